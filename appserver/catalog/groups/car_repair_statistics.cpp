// Car repair statistics and settlement accounts. Each runs one procedure on QueryProc and leaves its
// rows to QueryProvider.
#include "appserver/catalog/Catalog.h"

namespace {
using quor::appserver::OperationRow;

// name, id, component, procedure, parameters, result
const OperationRow kRows[] = {
    // Settlement accounts by kind, and the expense accounts.
    {"QX_QueryAccountAll", 0x275B, "QueryProc", "AAAABQV;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "Number, OwnNumber, ServiceType, RepairType, CheckOuterID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryAccountClient", 0x2756, "QueryProc", "AAAABQW;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "RepairType, Number, OwnNumber, ServiceType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryAccountInner", 0x2759, "QueryProc", "AAAABQX;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryAccountInsurance", 0x2758, "QueryProc", "AAAABQY;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryAccountPayFor", 0x2757, "QueryProc", "AAAABQZ;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryAccountReRepair", 0x275A, "QueryProc", "AAAABRA;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryExpenseAccount", 0x2797, "QueryProc", "AAAABRX;1",
     "OperatorID, CompanyID, CarID, BeginOverDate, EndOverDate, Number, out nRet (I4)",
     "return value → nRet"},

    // Statistics of the settlement accounts and of repeat repairs.
    {"QX_StatAccountAll", 0x2768, "QueryProc", "AAAABUF;1",
     "OperatorID, CompanyID, StatType, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, "
     "AuditingManID, Number, OwnNumber, ServiceType, RepairType, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatAccountClient", 0x277F, "QueryProc", "AAAABUG;1",
     "OperatorID, CompanyID, StatType, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, "
     "AuditingManID, RepairType, Number, OwnNumber, ServiceType, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatAccountInner", 0x2771, "QueryProc", "AAAABUH;1",
     "OperatorID, CompanyID, StatType, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, "
     "AuditingManID, Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatAccountInsurance", 0x276E, "QueryProc", "AAAABUI;1",
     "OperatorID, CompanyID, StatType, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, "
     "AuditingManID, Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatAccountPayFor", 0x276B, "QueryProc", "AAAABUJ;1",
     "OperatorID, CompanyID, StatType, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, "
     "AuditingManID, Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatAccountReRepairByDay", 0x2773, "QueryProc", "AAAABUK;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatAccountReRepairByMonth", 0x2775, "QueryProc", "AAAABUL;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatAccountReRepairByRepairType", 0x2774, "QueryProc", "AAAABUM;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, BeginOverDate, EndOverDate, FactoryName, AuditingManID, "
     "Number, OwnNumber, CarID, out nRet (I4)",
     "return value → nRet"},

    // Statistics of the repair lists; QX_StatInFactoryCar takes StatType last.
    {"QX_StatBalanceItem", 0x277B, "QueryProc", "AAAABUN;1",
     "OperatorID, CompanyID, StatType, Number, CarID, RepairID, WorkTypeName, RepairType, ServiceType, "
     "BeginInDate, EndInDate, BeginOverDate, EndOverDate, GroupAName, OwnNumber, AccountTypeID, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatClientData", 0x2776, "QueryProc", "AAAABUO;1",
     "OperatorID, CompanyID, StatType, VINNumber, CarID, ClientID, FactoryName, CarTypeName, BeginLastInDate, "
     "EndLastInDate, BeginLastInMileage, EndLastInMileage, BeginFirstInDate, EndFirstInDate, Linkman, AreaID, "
     "AuditingManID, SaleCompany, CreditGrade, Levels, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatDetailPart", 0x2787, "QueryProc", "AAAABUP;1",
     "OperatorID, CompanyID, StatType, OutNumber, RepairNumber, CarID, BeginOutDate, EndOutDate, OwnNumber, "
     "DrawManID, BillManID, WareCode, WareID, ClassCode, AccountTypeID, WareType, ProducingArea, ClientCode, "
     "BeginInDate, EndInDate, BeginOverDate, EndOverDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatInFactoryCar", 0x2760, "QueryProc", "AAAABUQ;1",
     "OperatorID, CompanyID, BeginInDate, EndInDate, FactoryName, AuditingManID, Number, VINNumber, ClientID, "
     "CarID, CarTypeName, OwnNumber, ServiceType, RepairType, BeginInMileage, EndInMileage, ClientCode, StatType, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_StatOutFactoryCar", 0x27D5, "QueryProc", "AAAABUR;1",
     "OperatorID, CompanyID, StatType, BeginInDate, EndInDate, AuditingManID, BeginOutDate, EndOutDate, Number, "
     "VINNumber, ClientID, CarID, CarTypeName, OwnNumber, out nRet (I4)",
     "return value → nRet"},
    {"QX_StatRepairDetail", 0x27D6, "QueryProc", "AAAABUS;1",
     "OperatorID, CompanyID, StatType, QueryType, Begindate→@BeginDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},

    // Repair statistics over a date range.
    {"QX_QueryRepairStatCheckOut", 0x27D1, "QueryProc", "AAAABTN;1",
     "OperatorID, CompanyID, Mode, AccountType, Begindate→@BeginDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatExesDay", 0x27A5, "QueryProc", "AAAABTO;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatExesMonth", 0x27A9, "QueryProc", "AAAABTP;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatExesYear", 0x27AC, "QueryProc", "AAAABTQ;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatExploit", 0x27AE, "QueryProc", "AAAABTR;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, StatType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatInFactory", 0x27AF, "QueryProc", "AAAABTS;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, StatType, Unite, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatManHour", 0x27B1, "QueryProc", "AAAABTT;1",
     "OperatorID, CompanyID, Begindate, Enddate, StatType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatOutFactory", 0x27B0, "QueryProc", "AAAABTU;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, StatType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatPaymentDay", 0x27A6, "QueryProc", "AAAABTV;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatProfitDay", 0x27A7, "QueryProc", "AAAABTW;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatProfitMonth", 0x27AA, "QueryProc", "AAAABTX;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatProfitYear", 0x27AD, "QueryProc", "AAAABTY;1",
     "OperatorID, CompanyID, Begindate, Enddate, AccountType, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairStatRepairCount", 0x27D9, "QueryProc", "AAAABTZ;1",
     "OperatorID, CompanyID, QueryType, StartDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},

    // Repair analyses.
    {"QX_QueryRepairAssayInSchedule", 0x27A3, "QueryProc", "AAAABTC;1",
     "OperatorID, CompanyID, OneDayComplete, QueryType, QueryField, Begindate→@BeginDate, Enddate→@EndDate, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairAssayItemSchedule", 0x27A4, "QueryProc", "AAAABTD;1",
     "OperatorID, CompanyID, QueryType, QueryField, Begindate→@BeginDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairAssayOutAfter", 0x27A2, "QueryProc", "AAAABTE;1",
     "OperatorID, CompanyID, Begindate, Enddate, CarType, StatType, Unite, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryRepairAssayOutFront", 0x27A1, "QueryProc", "AAAABTF;1",
     "OperatorID, CompanyID, QueryType, Begindate→@BeginDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},

    // Parts analyses and statistics.
    {"QX_QueryPartAssaySpilth", 0x27B4, "QueryProc", "AAAABSX;1",
     "OperatorID, CompanyID, Code, AType→@Type, AClass→@Class, Loan, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryPartAssayWant", 0x27B5, "QueryProc", "AAAABSY;1",
     "OperatorID, CompanyID, Code, AType→@Type, AClass→@Class, Loan, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryPartStatInOut", 0x27B6, "QueryProc", "AAAABSZ;1",
     "OperatorID, CompanyID, StockID, Begindate, Enddate, Term, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryPartStatSellDay", 0x27B7, "QueryProc", "AAAABTA;1",
     "OperatorID, CompanyID, Begindate, Enddate, out nRet (I4)",
     "return value → nRet"},

    // The GB totals and reports.
    {"QX_QueryGBALLTotal", 0x279B, "QueryProc", "AAAABRZ;1",
     "OperatorID, CompanyID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryGBTypeTotal", 0x279A, "QueryProc", "AAAABSD;1",
     "OperatorID, CompanyID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryGBHandReport", 0x279C, "QueryProc", "AAAABSA;1",
     "OperatorID, CompanyID, Date, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryGBInFactReport", 0x279D, "QueryProc", "AAAABSB;1",
     "OperatorID, CompanyID, Date, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryGBNotHandReport", 0x279E, "QueryProc", "AAAABSC;1",
     "OperatorID, CompanyID, out nRet (I4)",
     "return value → nRet"},

    // Workshop counts, takings and other statistics.
    {"QX_QueryInFactoryCount", 0x2793, "QueryProc", "AAAABSH;1",
     "OperatorID, CompanyID, Begindate→@BeginDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryWeekTaking", 0x2794, "QueryProc", "AAAABUE;1",
     "OperatorID, CompanyID, Begindate→@BeginDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryMaintainRece", 0x2798, "QueryProc", "AAAABSQ;1",
     "OperatorID, CompanyID, BeginAccountdate→@BeginAccountDate, EndAccountdate→@EndAccountDate, BeginInDate, "
     "EndInDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryMaintainStat", 0x2799, "QueryProc", "AAAABSR;1",
     "OperatorID, CompanyID, Begindate→@BeginDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryStatCIW", 0x27A0, "QueryProc", "AAAABUD;1",
     "OperatorID, CompanyID, Begindate→@BeginDate, Enddate→@EndDate, CIWCode, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryAllotQuantityStat", 0x27D2, "QueryProc", "AAAABRC;1",
     "OperatorID, CompanyID, cStatMode, RepairID, GroupName, StartDate, Enddate→@EndDate, PersonID, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryEachBillGainStat", 0x27D3, "QueryProc", "AAAABRW;1",
     "OperatorID, CompanyID, StartInDate, EndInDate, StartAccountDate, EndAccountdate→@EndAccountDate, CarID, "
     "CarTypeName, PersonID, EconomyManID, out nRet (I4)",
     "return value → nRet"},

    // Insurance statistics.
    {"QX_QueryInsureStat", 0x27D8, "QueryProc", "AAAABSN;1",
     "OperatorID, CompanyID, InsureType, StartDate, Enddate→@EndDate, CCheckOutStartDate, CCheckOutEndDate, "
     "PCheckOutStartDate, PCheckOutEndDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryInsureConfirmStat", 0x27DB, "QueryProc", "AAAABSJ;1",
     "OperatorID, CompanyID, InsureID, StartDate, Enddate→@EndDate, out nRet (I4)",
     "return value → nRet"},
    {"QX_QueryInsureCount", 0x27DC, "QueryProc", "AAAABSK;1",
     "OperatorID, CompanyID, Begindate→@BeginDate, Enddate→@EndDate, ClientID, CarID, out nRet (I4)",
     "return value → nRet"},
};
}  // namespace

// Date parameter names must be checked row by row, since similar rows differ.
// QX_QueryRepairStatCheckOut renames Begindate to @BeginDate, while QX_QueryRepairStatExesDay
// lists Begindate unchanged, and QX_QueryEachBillGainStat renames only EndAccountdate, to
// @EndAccountDate. The position of StatType varies too: the QX_StatAccount rows that have it place
// it straight after CompanyID, but QX_QueryRepairStatExploit places it after AccountType. The
// repeat repair statistics have no StatType; the grouping is chosen by calling one of three
// operations, by day, month or repair type, which share one parameter list. Each kRows has
// internal linkage through its unnamed namespace, so the group files can reuse the name without
// clashing.
QUOR_OPERATION_GROUP(car_repair_statistics, kRows)
