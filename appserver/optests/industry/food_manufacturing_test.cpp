// Food trade, catering and manufacturing operations: every plain row by its table, the waste book's
// fixed return name, the back-enrol entry and the workshop record's insert-or-update mode.
#include <gtest/gtest.h>

#include "appserver/optests/industry/NamedCase.h"

namespace quor::appserver::optests {
namespace {

// Covers food licence, catering and manufacturing operations in three groups. Plain rows run
// through PlainRows; the waste book row runs there too, but from its own array, because the old
// server test needs it separately; and the workshop record gets cases built by ModeCase, as its
// mode argument is translated before it is sent. The component cannot be told from an operation's
// name: QueryLicenseMature uses QueryProc, while QueryFoodBusinessLicense uses BasicProc.
const NamedCase kPlainRows[] = {
    {"CY_FoodFinishToSaleBill", "AAAABMT;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "RandomTag", "BillID", "BillDate", "ChainStore", "PersonID", "ClientID", "StockID"}},
    {"QueryFoodBusinessLicense", "AAAAAWA;1", Component::BasicProc,
     {"OperatorID", "CompanyID", "WorkMode", "ClientID", "LongName", "BusinessNo", "LegalPerson", "EconomicNature",
      "RegisterCapital", "ValidDate", "OperationMode", "EnterpriseType", "RegisterAddress", "LicenseAuthority",
      "LicensingDate", "BusinessImage"}},
    {"QueryFoodApprobateLicense", "AAAAAVZ;1", Component::BasicProc,
     {"OperatorID", "CompanyID", "WorkMode", "ClientID", "LongName", "PermitName", "PermitNo", "LegalPerson",
      "UnitAddress", "ValidDate", "LicenseAuthority", "LicensingDate", "PermitExtent", "PermitImage"}},
    {"SP_UpdateBillDetailSpotCheck", "AAAABVT;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "BillDetailID", "CheckDate", "CheckRate", "CheckPersonID", "CheckResult",
      "DealOpinion"}},
    {"QueryLicenseMature", "AAAACDK;1", Component::QueryProc,
     {"OperatorID", "CompanyID", "Method", "Mode", "Date"}},
    {"QueryFoodAuthorizeLicense", "AAAACFW;1", Component::BasicProc,
     {"OperatorID", "CompanyID", "WorkMode", "ClientID", "AuthorizeNo", "SalePerson", "IdentityNumber", "ValidDate",
      "LicensingDate", "SaleArea", "Memo", "AuthorizeImage"}},
    {"SP_InsertWareExpansionInfo", "P_SP_InsertWareExpansionInfo;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "SelfID", "AliasName", "PermitCode", "TradeMark", "ValidCheck", "ChemName",
      "LatinName", "MaintainType", "MaintainDay", "PackStd", "PackageStd", "StorageCon", "RegNum", "RegNumDate",
      "PermitCodeDate", "ManageType", "IsImport", "Country", "Manufacture"}},
    {"QueryFoodContractNoteBook", "AAAACGX;1", Component::BasicProc,
     {"OperatorID", "CompanyID", "WorkMode", "ClientID", "LongName", "ContractName", "ContractNo", "LegalPerson",
      "UnitAddress", "ValidDate", "ContractAuthority", "ContractDate", "ContractExtent", "ContractSumTo",
      "ContractImage1", "ContractImage2", "ContractImage3", "ContractImage4"}},
    {"SC_QueryMaterielInfo", "P_SC_QueryMaterielInfo;1", Component::QueryProc,
     {"OperatorID", "CompanyID", "cMode", "WareID"}},
    {"SC_QueryMrpBillMaster", "P_SC_QueryMrpBillMaster;1", Component::QueryProc,
     {"OperatorID", "CompanyID", "szBeginDate", "szEndDate", "SouBillNumber"}},
    {"SC_QueryMrpNeedReport", "P_SC_QueryMrpNeedReport;1", Component::QueryProc,
     {"OperatorID", "CompanyID", "CustomParam"}},
    {"SC_QueryMrpBuyAdvise", "P_SC_QueryMrpBuyAdvise;1", Component::QueryProc,
     {"OperatorID", "CompanyID", "cMode", "CustomParam"}},
    {"SC_QueryMrpYieldAdvise", "P_SC_QueryMrpYieldAdvise;1", Component::QueryProc,
     {"OperatorID", "CompanyID", "CustomParam"}},
    {"SC_UpdateBillMasterOrder", "P_SC_UpdateBillMasterOrder;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "SourceBillType", "SourceBillID", "WorkShopID", "PersonID2",
      "ProduceType", "PlanUseTime", "PlanStartDate", "PlanEndDate", "ProduceOver"}},
    {"SP_UpdateBillDetailBackEnrol", "AAAABVS;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "BillDetailID", "iMode", "BackEnrolDate", "BackCausation", "BackToAddress",
      "BackPersonID", "BusinessSign"}},
};

// Both this table and the waste book feed PlainRows in the same file, so the two instantiations
// need different prefixes.
INSTANTIATE_TEST_SUITE_P(FoodAndManufacturing, PlainRows, ::testing::ValuesIn(NamedCases(kPlainRows)));

// An array although it holds one row, so that it can be handed to NamedCases and to the old server
// check alike. Every row placed here is also expected to fail on an old server, so a plain row
// does not belong in it.
const NamedCase kWasteBook[] = {
    {"SP_QueryFoodWasteBook", "AAAABVR;1", Component::QueryProc,
     {"OperatorID", "CompanyID", "WorkMode", "StartDate", "Enddate→@EndDate", "PersonID", "ClientID", "StockID"}},
};

// On a current server the waste book has to pass the same checks as any plain row; only the old
// server test below treats it differently.
INSTANTIATE_TEST_SUITE_P(FoodFixedName, PlainRows, ::testing::ValuesIn(NamedCases(kWasteBook)));

// Takes finished OpCase values, because a row of names alone cannot say which mode goes in and
// which letter comes out.
class WorkShopModes : public ::testing::TestWithParam<OpCase> {};
TEST_P(WorkShopModes, RunAsTheirTableSays) { RunCase(GetParam()); }

// Mode 0 is sent as I, and the other numbers tried are sent as U. The value 2 shows that update is
// not tied to 1, and the real number -1.0 shows that neither a negative sign nor a non-integer
// type turns it into an insert.
INSTANTIATE_TEST_SUITE_P(Forms, WorkShopModes,
                         ::testing::Values(ModeCase("InsertWorkShopInfo", "AAAACEI;1", I(0), "I"),
                                           ModeCase("InsertWorkShopInfo", "AAAACEI;1", I(2), "U"),
                                           ModeCase("InsertWorkShopInfo", "AAAACEI;1", R(-1.0), "U")));

// Completes the mode cases above: a value that cannot be read as a number must fail the call and
// not fall back to either letter.
TEST(FoodFailures, AWorkShopModeThatIsNoNumberFailsTheCall) { ExpectModeRefused("InsertWorkShopInfo", "AAAACEI;1"); }

TEST(FoodFailures, TheWasteBookFailsOnAnOldServerWhileThePlainRowsWork) {
  // QueryLicenseMature serves as the row that must keep working. It uses QueryProc just as the
  // waste book does, so a difference between the two cannot come from the component. RowOf finds
  // it by name, so it has to stay in kPlainRows.
  ExpectFixedNameRowsFailOnAnOldServer(kWasteBook, RowOf(kPlainRows, "QueryLicenseMature"));
}

}  // namespace
}  // namespace quor::appserver::optests
