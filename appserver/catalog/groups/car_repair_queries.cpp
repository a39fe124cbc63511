// Car repair queries: working lists of the workshop. Each runs one procedure of the selected account
// set and leaves its rows to the provider of its component.
#include "appserver/catalog/Catalog.h"

namespace {
using quor::appserver::OperationRow;

// name, id, component, procedure, parameters, result
const OperationRow kRows[] = {
    // Reception and cars in the workshop.
    {"QX_QueryInFactory", 0x2748, "QueryProc", "AAAABSF;1",
     "OperatorID, CompanyID, CarID, ClientID, PersonID, Begindate→@BeginDate, Enddate→@EndDate, VINNumber, "
     "RegisterNo, Number, OwnNumber, RepairStep, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryInFactoryCar", 0x2755, "QueryProc", "AAAABSG;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, JSStartdate, JSEnddate, FactoryName, AuditingManID, Number, "
     "VINNumber, ClientID, CarID, CarTypeName, OwnNumber, ServiceType, RepairType, BeginInMileage, EndInMileage, "
     "ClientCode, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryInFactoryItem", 0x2792, "QueryProc", "AAAABSI;1",
     "OperatorID, CompanyID, FactoryName, CarTypeName, WorkTypeName, Number, ClientID, GroupName, WorkManID, "
     "BeginInDate, EndInDate, BeginOutDate, EndOutDate, OwnNumber, CarID, AuditingManID, RepairStep, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryBillStepCar", 0x27B8, "QueryProc", "AAAABRM;1",
     "OperatorID, CompanyID, BillType, BillStep, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairingCar", 0x278E, "QueryProc", "AAAABTG;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, AuditingManID, Number, CarID, VINNumber, ClientID, "
     "CarTypeName, RepairType, FactoryName, OwnNumber, ServiceType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairingItem", 0x278F, "QueryProc", "AAAABTH;1",
     "OperatorID, CompanyID, GroupName, WorkTypeName, RepairStep, BeginPlanOverDate, EndPlanOverDate, "
     "BeginInDate, EndInDate, WorkManID, Number, OwnNumber, CarID, AddWork, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryHisRepair", 0x272A, "QueryProc", "AAAABSE;1",
     "OperatorID, CompanyID, BillID, BillCount, out nRet (I4)",
     "return value → nRet"},

    // Completion checks, check-out and settled items.
    {"QX_QueryCheckOverCar", 0x2789, "QueryProc", "AAAABRQ;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginCompleteDate, EndCompleteDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryCheckOverItem", 0x278B, "QueryProc", "AAAABRR;1",
     "OperatorID, CompanyID, Number, VINNumber, CarID, FactoryName, WorkTypeName, AccountTypeID, GroupName, "
     "WorkManID, BeginPlanOverDate, EndPlanOverDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryCheckOverNotOut", 0x278A, "QueryProc", "AAAABRS;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryOutFactoryCar", 0x2754, "QueryProc", "AAAABSU;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, AuditingManID, BeginOutDate, EndOutDate, Number, VINNumber, "
     "ClientID, CarID, CarTypeName, OwnNumber, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryCheckOutNotDefray", 0x2791, "QueryProc", "AAAABRO;1",
     "OperatorID, CompanyID, BeginOverDate, EndOverDate, BeginInDate, EndInDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryCheckOutPlus", 0x2790, "QueryProc", "AAAABRP;1",
     "OperatorID, CompanyID, ItemCode, PlusCode, BeginInDate, EndInDate, BeginOverDate, EndOverDate, PlusID, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryBalanceItem", 0x275D, "QueryProc", "AAAABRE;1",
     "OperatorID, CompanyID, Number, ClientID, CarID, RepairID, WorkTypeName, RepairType, ServiceType, "
     "BeginInDate, EndInDate, BeginOverDate, EndOverDate, GroupAName, WorkManName, OwnNumber, AccountTypeID, "
     "out nRet (I4)",
     "return value → nRet"},

    // Parts.
    {"QX_QueryDetailPart", 0x2786, "QueryProc", "AAAABRV;1",
     "OperatorID, CompanyID, OutNumber, RepairNumber, CarID, BeginOutDate, EndOutDate, OwnNumber, DrawManID, "
     "BillManID, WareCode, WareID, ClassCode, AccountTypeID, WareType, ProducingArea, ClientCode, BeginInDate, "
     "EndInDate, BeginOverDate, EndOverDate, RepairStep, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryNotEnoughPart", 0x279F, "QueryProc", "AAAABST;1",
     "OperatorID, CompanyID, Begindate→@BeginDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairPart", 0x2751, "QueryProc", "AAAABTM;1",
     "OperatorID, CompanyID, RepairID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryCarDeviceInfo", 0x273B, "QueryProc", "AAAABRN;1",
     "OperatorID, CompanyID, WareID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryReplaceInfo", 0x273F, "QueryProc", "AAAABUB;1",
     "OperatorID, CompanyID, WareID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryCommBuyAndSals", 0x27D7, "QueryProc", "AAAABRU;1",
     "OperatorID, CompanyID, BillID, sBill, IsUniteWare, out nRet (I4)",
     "return value → nRet"},

    // Repair items, working times, packages and prices.
    {"QX_QueryRepairTime", 0x2750, "QueryProc", "AAAABUA;1",
     "OperatorID, CompanyID, RepairID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairOperation", 0x27CC, "QueryProc", "AAAABTL;1",
     "OperatorID, CompanyID, Begindate→@BeginDate, Enddate→@EndDate, PersonID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryPackagePart", 0x2753, "QueryProc", "AAAABSV;1",
     "OperatorID, CompanyID, PackageID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryPackageRepair", 0x2752, "QueryProc", "AAAABSW;1",
     "OperatorID, CompanyID, PackageID, out nRet (I4)",
     "return value → nRet"},
    // The four prices go in with the values they hold on entry and come back from the procedure's
    // outputs; the procedure's return value is not read.
    {"QX_QuerySingleRepairPriceTracker", 0x27DA, "InsertProc", "AAAABUC;1",
     "OperatorID, CompanyID, RepairID, szbtypeid→@szClientID, out dCostPrice (R8, in-out), "
     "out dSalePrice (R8, in-out)→@dSellPrice, out Param5 (R8, in-out)→@dBuyDiscount, "
     "out Param6 (R8, in-out)→@dSellDiscount",
     "@dCostPrice → dCostPrice; @dSellPrice → dSalePrice; @dBuyDiscount → Param5; @dSellDiscount → Param6"},

    // Bills: the master and its lines leave their rows on VchProc.
    {"QX_QueryBillAllQuery", 0x272E, "QueryProc", "AAAABRI;1",
     "OperatorID, CompanyID, BillType, CarID, ClientID, PersonID, Begindate→@BeginDate, Enddate→@EndDate, "
     "VINNumber, RegisterNo, Number, OwnNumber, RepairStep, BillStep, ServiceType, RepairType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryBillMaster", 0x2718, "VchProc", "AAAABRL;1",
     "OperatorID, CompanyID, BillID, BillType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryBillDetail", 0x2719, "VchProc", "AAAABRJ;1",
     "OperatorID, CompanyID, BillID, BillType, Orientation, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryBillDetailAllot", 0x272F, "QueryProc", "AAAABRK;1",
     "OperatorID, CompanyID, BillDetailID, out nRet (I4)",
     "return value → nRet"},

    // Basic information.
    {"QX_QueryBasicInfo", 0x2710, "BasicProc", "AAAABRG;1",
     "OperatorID, CompanyID, cMode, IndexID, Direction, Condition, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryBasicInfoFind", 0x274F, "BasicProc", "AAAABRH;1",
     "OperatorID, CompanyID, cMode, szUserCode→@CodeName, szFullName→@LongName, szComment→@Memo, szType→@type, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryBasicAnyTable", 0x2744, "QueryProc", "AAAABRF;1",
     "OperatorID, CompanyID, TableName, Condition, out nRet (I4)",
     "return value → nRet"},

    // Customers' cars, follow-up visits, maintenance plans and reminder lists.
    {"QX_QueryClientData", 0x275C, "QueryProc", "AAAABRT;1",
     "OperatorID, CompanyID, VINNumber, CarID, ClientID, FactoryName, CarTypeName, BeginLastInDate, "
     "EndLastInDate, BeginLastInMileage, EndLastInMileage, BeginFirstInDate, EndFirstInDate, Linkman, AreaID, "
     "AuditingManID, SaleCompany, CreditGrade, Levels, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryBackVisitRepairBill", 0x27CE, "QueryProc", "AAAABRD;1",
     "OperatorID, CompanyID, BillID, Status, CClientID, CarID, CarTypeName, FactoryName, BrandName, CarClassName, "
     "StartOutDate, EndOutDate, StartVisitDate, EndVisitDate, Content, FeedBack, PersonID, StartPlanVisitDate, "
     "EndPlanVisitDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryMaintainItem", 0x278C, "QueryProc", "AAAABSO;1",
     "OperatorID, CompanyID, VINNumber, ClientID, CarID, RepairID, BeginPlanDate, EndPlanDate, RepairCode, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryMaintainItemNotRun", 0x278D, "QueryProc", "AAAABSP;1",
     "OperatorID, CompanyID, VINNumber, ClientID, CarID, RepairID, BeginPlanDate, EndPlanDate, RepairCode, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairListMaintain", 0x27B2, "QueryProc", "AAAABTJ;1",
     "OperatorID, CompanyID, QueryType, Days, LicensePlate, PlanType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairListNotInFact", 0x27B3, "QueryProc", "AAAABTK;1",
     "OperatorID, CompanyID, TermType, Address, BeginNumber, EndNumber, Begindate→@BeginDate, Enddate→@EndDate, "
     "FRTType→@frttype, out nRet (I4)",
     "return value → nRet"},

    // Member cards and discounts.
    {"QX_QueryMemberCardFree", 0x27CB, "QueryProc", "AAAABSS;1",
     "OperatorID, CompanyID, CardNo, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryFreeRepairUseInfo", 0x27D0, "QueryProc", "AAAABRY;1",
     "OperatorID, CompanyID, Begindate→@BeginDate, Enddate→@EndDate, CardNo, CardTypeID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryPreferentialInfo", 0x27C5, "QueryProc", "AAAABTB;1",
     "OperatorID, CompanyID, cPub→@cmode, MemberTypeID, out nRet (I4)",
     "return value → nRet"},

    // Insurance and claims.
    {"QX_QueryAddInsureCar", 0x2795, "QueryProc", "AAAABRB;1",
     "OperatorID, CompanyID, VINNumber, ClientID, CarID, BeginEDate, EndEDate, BeginBDate, EndBDate, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryInsureInfo", 0x27DD, "QueryProc", "AAAABSL;1",
     "OperatorID, CompanyID, Begindate1→@BeginDate1, Enddate1→@EndDate1, Begindate2→@BeginDate2, "
     "Enddate2→@EndDate2, InsureState, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryInsureOrClaimCompensation", 0x27C3, "QueryProc", "AAAABSM;1",
     "OperatorID, CompanyID, cMode, CarID, VINNumber, BrandName, SPNumber, XCNumber, StartWarnDate, EndWarnDate, "
     "StartOutDate, EndOutDate, IsSelfSale, InsureBillState, WarnNo, ClientID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairIsDoInsureOrClaim", 0x27C2, "QueryProc", "AAAABTI;1",
     "OperatorID, CompanyID, cMode, StartInDate, EndInDate, StartOutDate, EndOutDate, FactoryName, CarID, "
     "out nRet (I4)",
     "return value → nRet"},
};
}  // namespace

// QX_QuerySingleRepairPriceTracker is the one row here without nRet, and its four in-out values
// must keep the same pairing on the way in and out: dSalePrice travels as @dSellPrice, Param5 as
// @dBuyDiscount and Param6 as @dSellDiscount. Changing one side alone would return a value under
// the wrong name. QX_QueryPreferentialInfo passes cPub as @cmode, so an edit there must not assume
// that @cmode comes from a parameter called cMode. The component also decides where rows are left:
// QX_QueryBillMaster and QX_QueryBillDetail use VchProc, the two basic information lookups use
// BasicProc, and QX_QueryBasicAnyTable stays on QueryProc.
QUOR_OPERATION_GROUP(car_repair_queries, kRows)
