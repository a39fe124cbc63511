// Car repair bills and bill lines. The part line's serial numbers are stored after the line by its
// handler, one call of the serial operation per number; both parts-side choosers pick their procedure
// from the draft state (and the bill type) before the parameters are refreshed.
#include "appserver/catalog/Catalog.h"
#include "modules/carrepair/CarRepairHandlers.h"

namespace {
using quor::appserver::OperationRow;

// name, id, component, procedure, parameters, result, handler
const OperationRow kRows[] = {
    {"QX_InsertBillMasterDraft", 0x271a, "InsertProc", "AAAABPY;1",
     "OperatorID, CompanyID, STBillID, InDate, OwnNumber, BillStep, CarID, RepairStep, ServiceType, RepairType, "
     "MemberType, ActionerID, PlanOverDate, CClientID, IClientID, InMileage, OutMileage, InsureNo, OilStatus, "
     "GuestMemo, CertNo, OverDate, RepairPoint, AssureDate, RepairBillID, RepairAccountCode, WClientID, "
     "ConfirmSumTo, EstimateSumTo, RepairBookSumTo, SenderName, SenderSex, SenderMovePhone, SenderTelePhone, "
     "SenderAddress, IsRecOldPart, RecOldPart, PClientID, WarnNo, WarnerName, DriverName, DriverMovephone, "
     "InsurePersonID, InsurePersonMovephone, InsureAdventDate, ConfirmerID, WarnDate, InsureAdventAddress, "
     "BreakSite, ConfirmerName, InsureReceiverID, ConfirmDate, CPayPPer, CPayPSumTo, InsureState, InsureOddsReason, "
     "MasterCarID, MasterBillID, MasterInsureID, out nRet (I4)",
     "return value → nRet"},
    {"QP_InsertBillMaster", 0x3a9a, "InsertProc", "AAAABOX;1 if int(Draft) = 0 else AAAABOW;1",
     "OperatorID, CompanyID, Draft (not passed; picks the procedure), STBillID, QXBillID, WorkerID, CurrencyCode, "
     "CurrencyName, ServiceType, BatchOrder, DeductionSumTo, BackType, BackReason, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QP_InsertBillDetail", 0x27c0, "InsertProc",
     "AAAABOT;1 if Draft = 0 else AAAABOV;1 if int(BillType) in (117, 118) else AAAABOU;1 if Draft = 7 else AAAABOT;1",
     "OperatorID, CompanyID, Draft (not passed), BillType (not passed), STBillID, STBillDetailID, AccountTypeID, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QP_QueryBillMaster", 0x3a99, "VchProc", "AAAABOZ;1",
     "OperatorID, CompanyID, STBillID, out nRet (I4)",
     "return value → nRet"},
    {"QP_QueryBillDetail", 0x27c1, "VchProc", "AAAABOY;1",
     "OperatorID, CompanyID, dbName→@dbname, vchcode→@BillID, out nRet (I4)",
     "return value → nRet"},
    {"QX_DeleteBillMaster", 0x2728, "InsertProc", "AAAABPE;1",
     "OperatorID, CompanyID, UserGUID (not passed; accepted and unused), BillID, BillType, out OutWareID, "
     "out nRet (I4); @OutWareID = empty text",
     "@OutWareID → OutWareID; return value → nRet"},
    {"QX_GetLastNextBill", 0x2729, "QueryProc", "AAAABPJ;1",
     "OperatorID, CompanyID, BillID, BillType, Direction, Condition, out nReturnBillID (I4), out nRet (I4); "
     "@nReturnBillID = 0",
     "@nReturnBillID → nReturnBillID; return value → nRet"},
    {"QX_BatchAllotBill", 0x2731, "InsertProc", "AAAABPB;1",
     "OperatorID, CompanyID, BillID, BillDetailID, Orientation, GroupAName, RepairStep, WorkTypeName, Work1AID, "
     "Work2AID, Work3AID, Work4AID, Work1AQuantity, Work2AQuantity, Work3AQuantity, Work4AQuantity, out nRet (I4)",
     "return value → nRet"},
    {"QX_ExtractBillToClaim", 0x2739, "InsertProc", "AAAABPG;1",
     "OperatorID, CompanyID, BillID, AccountCode, Number, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailRepair", 0x271c, "InsertProc", "AAAABPW;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, RepairID, RepairName, RepairStep, AccountTypeID, "
     "WorkTypeName, TroubleID, TroubleReason, DispatcherID, ComplaintNo, UseQuantity, PlanQuantity, Quantity, Price, "
     "SumTo, Discount, DiscountPrice, DiscountSumTo, PriceFlag, GuestConfirm, NoDiscount, AddWork, "
     "ReRepair→@IsReRepair, PlanID, StartDate, PlanOverDate, OverDate, GroupAName, GroupBName, GroupCName, Work1AID, "
     "Work2AID, Work3AID, Work4AID, Work1BID, Work2BID, Work3BID, Work4BID, Work1CID, Work2CID, Work3CID, Work4CID, "
     "Work1AQuantity, Work2AQuantity, Work3AQuantity, Work4AQuantity, Work1BQuantity, Work2BQuantity, "
     "Work3BQuantity, Work4BQuantity, Work1CQuantity, Work2CQuantity, Work3CQuantity, Work4CQuantity, Memo, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailFree", 0x27c8, "InsertProc", "AAAABPS;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, RepairID, RepairStep, AccountTypeID, "
     "WorkTypeName, TroubleID, TroubleReason, DispatcherID, ComplaintNo, UseQuantity, PlanQuantity, Quantity, Price, "
     "SumTo, Discount, DiscountPrice, DiscountSumTo, PriceFlag, GuestConfirm, NoDiscount, AddWork, FreeID, "
     "FreeQuantity, ReRepair→@IsReRepair, PlanID, StartDate, PlanOverDate, OverDate, GroupAName, GroupBName, "
     "GroupCName, Work1AID, Work2AID, Work3AID, Work4AID, Work1BID, Work2BID, Work3BID, Work4BID, Work1CID, "
     "Work2CID, Work3CID, Work4CID, Work1AQuantity, Work2AQuantity, Work3AQuantity, Work4AQuantity, Work1BQuantity, "
     "Work2BQuantity, Work3BQuantity, Work4BQuantity, Work1CQuantity, Work2CQuantity, Work3CQuantity, "
     "Work4CQuantity, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailPart", 0x272d, "InsertProc", "AAAABPU;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, STBillID, STBillDetailID, PartID, "
     "RepairDetailID, AccountTypeID, FactoryCode, FactoryName, Quantity, Price, SumTo, Discount, DiscountPrice, "
     "DiscountSumTo, StockID, PositionID, CostingMode, BlockNumber, WareNumber, ProduceDate, CostPrice, UnitNo, "
     "UnitID, UnitRate, SerialNo (not passed; stored after the line), Memo, out nRet (I4)",
     "return value → nRet", quor::modules::carrepair::InsertBillDetailPart},
    {"QX_InsertBillDetailRequest", 0x271d, "InsertProc", "AAAABPX;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, BookBillID, PartID, RepairDetailID, "
     "AccountTypeID, ActionerID, RequestDate, RequestQuantity, OrderQuantity, ReceiveQuantity, ReseQuantity, "
     "BorrowQuantity, TakeQuantity, IsOrder, OrderTime, JobCode, Discount, DiscountPrice, Price, DiscountSumTo, "
     "SumTo, AffirmFlag, UnitNo, UnitID, UnitRate, SerialNo (not passed; accepted and unused), Memo, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailPlus", 0x271e, "InsertProc", "AAAABPV;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, PlusID, AccountTypeID, Quantity, CostPrice, "
     "CostSumTo, Discount, Price, SumTo, UserID, WareType, AUnit→@Unit, GroupName, OriginAdd, Memo, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailCheckIn", 0x271b, "InsertProc", "AAAABPQ;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, CheckInCode, CheckInName, CheckState, TroubleID, "
     "TroubleReason, RepairID, AccountTypeID, State, Quantity, Price, SumTo, Discount, PriceFlag, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailCheckOver", 0x2720, "InsertProc", "AAAABPR;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, CheckOverCode, CheckOverName, CheckState, "
     "TroubleID, TroubleReason, RepairID, AdviseMileage, AdviseDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailAdjunct", 0x271f, "InsertProc", "AAAABPP;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, AdjunctCode, AdjunctName, IsAdjunct, Quantity, "
     "Condition, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailAccount", 0x272b, "InsertProc", "AAAABPO;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, AccountCode, Date, AccountID, ClientID, "
     "PersonID, SumTo, BillType, Orientation, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertBillDetailOther", 0x2721, "InsertProc", "AAAABPT;1",
     "OperatorID, CompanyID, lMode, BillID, BillDetailID, SerialID, ImageType, ImageLeft, ImageTop, out nRet (I4)",
     "return value → nRet"},
};
}  // namespace

// The bill type only matters in QP_InsertBillDetail once Draft is non-zero, and it is tested
// before the check for 7. Draft 0 with BillType 117 gives AAAABOT;1, Draft 7 with 117 gives
// AAAABOV;1, Draft 7 with another type gives AAAABOU;1, and Draft 3 with another type falls back
// to AAAABOT;1. Swapping the tests would send 117 and 118 lines with Draft 7 to a different
// procedure. Draft and BillType stay in that parameter list although they are not passed, because
// the choice reads them. Only QX_InsertBillDetailPart fills the seventh field, so the other rows
// name no handler.
QUOR_OPERATION_GROUP(car_repair_bills, kRows)
