// Car repair bill workflow and record writes: every row by its table, the four text outputs of the
// bill data, a procedure that lacks a renamed parameter, and names that differ only in case.
#include <gtest/gtest.h>

#include "appserver/optests/industry/NamedCase.h"

namespace quor::appserver::optests {
namespace {

// Checks the bill workflow writes at three levels. Plain rows go from the table through NamedCases
// into PlainRows; QX_UpdateBillData, with its four text outputs, gets a hand-built OpCase from
// BillDataCase; and two tests take a row out of the table with RowOf and alter what the procedure
// declares before the call. Those lookups go by operation name, so renaming or removing
// QX_UpdateReplaceInfo or QX_UpdateBillToPay here also affects CaseBlind and the failure test.
// QX_SetSystemValue is the one row without OperatorID and CompanyID.
const NamedCase kPlainRows[] = {
    {"QX_UpdateBillToCheckOver", "AAAABVC;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "CheckOverDate", "CheckOverID", "TesterID", "IsItemOver"}},
    {"QX_UpdateBillState", "AAAABVA;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "Mode"}},
    {"QX_UpdateBillToSettle", "AAAABVH;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "WChargeID", "WCharge", "PChargeID", "PCharge", "CPayPPer", "CPayPSumTo",
      "IncSumTo", "ManageSumTo", "DeductionSumTo", "CheckOuterID", "CheckOutDate", "InvoiceType", "InvoiceNo",
      "CheckOutMemo"}},
    {"QX_UpdateBillToPay", "AAAABVF;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "CurrencyCode", "CurrencyName", "CurrencySumTo", "AccounterID",
      "AccountDate", "AccountMemo", "CClientID", "IClientID", "WClientID", "PClientID", "CPaySumTo", "IPaySumTo",
      "WPaySumTo", "PPaySumTo", "CVipPaySumTo", "InvoiceType", "InvoiceNo", "VipCardID", "VIPDiscFlag",
      "VIPSaveFlag", "VIPDisCount→@VipDiscount"}},
    {"QX_UpdateBillToOut", "AAAABVD;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "BillType", "OutDate", "OutMileage", "OuterID", "OutTesterID", "OutMemo"}},
    {"QX_UpdateBillBook", "AAAABUT;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "BillType"}},
    {"QX_SetSystemValue", "P_QX_SetSystemValue;1", Component::InsertProc,
     {"szName", "szValue", "szMemo"}},
    {"QX_UpdateBillMainPlan", "AAAABUW;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "PlanID"}},
    {"QX_UpdateBillDetailAllot", "AAAABUV;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillDetailID", "RepairStep", "IsReRepair", "StartDate", "PlanOverDate", "OverDate",
      "PlanQuantity", "UseQuantity", "GroupAName", "GroupBName", "GroupCName", "Work1AID", "Work2AID", "Work3AID",
      "Work4AID", "Work1BID", "Work2BID", "Work3BID", "Work4BID", "Work1CID", "Work2CID", "Work3CID", "Work4CID",
      "Work1AQuantity", "Work2AQuantity", "Work3AQuantity", "Work4AQuantity", "Work1BQuantity", "Work2BQuantity",
      "Work3BQuantity", "Work4BQuantity", "Work1CQuantity", "Work2CQuantity", "Work3CQuantity", "Work4CQuantity"}},
    {"QX_UpdateMonthPerMileage", "AAAABVN;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "CarID", "BillCount", "DefaultMileage", "IsCover"}},
    {"QX_UpdateRepayChargeData", "AAAABVO;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "CheckOutDate", "IncSumTo", "ManageSumTo", "DeductionSumTo", "BookSumTo",
      "CPaySumTo", "AccountDate", "InvoiceNo", "InvoiceType"}},
    {"QX_UpdateClaimBillToConfig", "AAAABVK;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "BillType", "OutDate", "OuterID", "AState→@State"}},
    {"QX_UpdateCarDeviceInfo", "AAAABVJ;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "Mode→@MODE", "WareID", "DeviceType", "Configure", "Setup"}},
    {"QX_UpdateReplaceInfo", "AAAABVP;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "Mode→@MODE", "WareID", "SubWareID", "Memo"}},
    {"QX_InsertTroubleInfo", "AAAABQU;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "ParentID", "CodeName", "LongName", "Class1", "Class2", "Memo"}},
    {"QX_UpdateFreeBillToOut", "AAAABVM;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "BillType", "CPayPSumTo", "CPayPPer", "IncSumTo", "ManageSumTo",
      "DeductionSumTo", "CurrencyCode", "CurrencyName", "CurrencySumTo", "AccounterID", "AccountDate", "AccountMemo",
      "CClientID", "IClientID", "WClientID", "PClientID", "CPaySumTo", "IPaySumTo", "WPaySumTo", "PPaySumTo",
      "CVipPaySumTo", "InvoiceType", "InvoiceNo", "VipCardID", "VIPDiscFlag", "VIPSaveFlag",
      "VIPDisCount→@VipDiscount", "OutMileage"}},
    {"QX_UpdateWareInfoAppendOther", "AAAABVQ;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "WareID", "FactoryName", "FactoryCode", "CarTypeName", "CarTypeCode", "PartTypeID",
      "RepairTypeID", "CurrencyCode", "CurrencyCarType", "IsWareKind"}},
    {"QX_InsertCarInfoClient", "AAAABQB;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "MasterManType", "MasterManClass", "MasterManSex", "MasterManMovePhone",
      "MasterManTelePhone", "MasterManHomeTelePhone", "MasterManAddress", "MasterManAddPostNo", "MasterManLive",
      "MasterManLivePostNo", "MasterManCountry", "MasterManProvince", "MasterManCity", "MasterManStreet",
      "MasterManHomePage", "MasterManCertNo", "MasterManBirthday", "MasterManMarriage", "MasterManHomeRec",
      "MasterManJob", "MasterManJobTel", "MasterManFax", "MasterManEMail", "MasterManWork", "MasterManTrade",
      "MasterManDuty", "MasterManNative", "MasterManKnow", "MasterManLike", "DriverName", "DriverMovephone"}},
    {"QX_UpdateBillMasterDraftAppend", "AAAABUX;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "STBillID", "ShouldSumTo", "InsureReceiverDate", "RepairState"}},
    {"QX_UpdateBillSerialPartDraft", "AAAABUZ;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "SerialNo", "Memo"}},
};

// Covers the table exactly as written; the cases that change a row work on their own OpCase, so
// these runs keep the original parameter names.
INSTANTIATE_TEST_SUITE_P(CarRepairWorkflow, PlainRows, ::testing::ValuesIn(NamedCases(kPlainRows)));

// Builds one QX_UpdateBillData case by hand, since a plain row has no place for text outputs. The
// caller chooses how the fake procedure behaves and which four texts must come back, while the
// arguments and the parameters sent stay the same in each case.
OpCase BillDataCase(std::string label, fake::ProcBody body, std::vector<Variant> texts) {
  // The initialiser is positional, so its entries must follow the field order of OpCase. The four
  // output arguments go in holding p2 to p5, yet the parameters are expected to be sent as empty
  // strings: what the caller left in them must not reach the procedure. It also means a p value
  // still present after the call shows that an output was not written back.
  OpCase c{std::move(label),
           "QX_UpdateBillData",
           {S("o"), S("c"), I(501), I(502), I(1), OutArg(S("p2")), OutArg(S("p3")), OutArg(S("p4")), OutArg(S("p5")),
            OutArg()},
           "AAAABUU;1",
           Component::InsertProc,
           "",
           {{"@OperatorID", S("o")}, {"@CompanyID", S("c")}, {"@BillID", I(501)}, {"@ToBillID", I(502)},
            {"@iWriteIntoPrice", I(1)}, {"@szWareIDo", S("")}, {"@szClientIDo", S("")}, {"@szAccountIDo", S("")},
            {"@szStockIDo", S("")}},
           {"@szWareIDo", "@szClientIDo", "@szAccountIDo", "@szStockIDo"},
           std::move(body)};
  // The outputs occupy argument positions 5 to 8, after the five inputs at 0 to 4. With W1, C1, A1
  // and K1 this expects W1 at 5, C1 at 6, A1 at 7 and K1 at 8. A fifth text would land on position
  // 9, which belongs to the return value, so texts should hold four entries.
  for (size_t i = 0; i < texts.size(); ++i) c.after.emplace_back(5 + i, texts[i]);
  // Position 9 is the last argument and receives the procedure's return value. The 6 has to match
  // the 6 given to fake::Returns and ReturnsAndSets where the cases are listed.
  c.after.emplace_back(9, I(6));
  return c;
}

// The case the procedure declares, differently spelt from what the row sends.
OpCase CaseBlind() {
  // Starts from the real table row, so the case follows later changes to its parameters, and
  // alters only the local copy.
  OpCase c = ToOpCase(RowOf(kPlainRows, "QX_UpdateReplaceInfo"), 2);
  c.label = "QX_UpdateReplaceInfo binds @MODE to a procedure that declares @mode";
  // The reference binding matters: the name is changed inside c.sent itself, and a copy would
  // leave the case as it was. If the row stopped using @MODE, the loop would match nothing and the
  // case would quietly become an ordinary run of the row.
  for (auto& [name, value] : c.sent) {
    if (name == "@MODE") name = "@mode";
  }
  return c;
}

class WorkflowForms : public ::testing::TestWithParam<OpCase> {};
TEST_P(WorkflowForms, RunAsTheirTableSays) { RunCase(GetParam()); }

// The first case expects four equal texts and so could not reveal swapped outputs; the second
// gives each output its own value, which makes any change of order visible.
INSTANTIATE_TEST_SUITE_P(
    Forms, WorkflowForms,
    ::testing::Values(
        BillDataCase("QX_UpdateBillData gives four empty texts when the procedure sets none", fake::Returns(6),
                     {S(""), S(""), S(""), S("")}),
        BillDataCase("QX_UpdateBillData hands the four outputs over in their order",
                     ReturnsAndSets(6, {{"@szWareIDo", S("W1")},
                                     {"@szClientIDo", S("C1")},
                                     {"@szAccountIDo", S("A1")},
                                     {"@szStockIDo", S("K1")}}),
                     {S("W1"), S("C1"), S("A1"), S("K1")}),
        CaseBlind()));

// Shows that the error names the parameter as the procedure spells it, @VipDiscount, and not the
// argument name VIPDisCount from the row.
TEST(WorkflowFailures, AProcedureWithoutTheRenamedParameterFailsWithItsName) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  OpCase c = ToOpCase(RowOf(kPlainRows, "QX_UpdateBillToPay"), 0);
  // Removes the parameter from the list that Declare works from, so this must come before Declare.
  // The arguments in c.args stay complete: the caller passes everything and only the procedure
  // falls short.
  std::erase_if(c.sent, [](const auto& s) { return s.first == "@VipDiscount"; });
  Declare(*server.db, c);
  auto obj = server.NewObject();
  const Outcome out = CallOp(*obj, c.operation, c.args);
  EXPECT_EQ(out.error, "Parameter '@VipDiscount' not found");
  // The failure has to come while parameters are bound, before anything is executed, so no payment
  // is written with a value left out.
  EXPECT_TRUE(server.db->Calls(fake::CallKind::Execute).empty());
  // The last argument, where a successful call puts its return value, must read -7 and not a
  // result, because no procedure ran.
  EXPECT_EQ(c.args.back().value, I(-7));
}

}  // namespace
}  // namespace quor::appserver::optests
