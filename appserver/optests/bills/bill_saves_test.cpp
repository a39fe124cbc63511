// Bill save routines: the header and line procedure matrices, serial-number lists, posting, deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "appserver/optests/bills/BillsTestSupport.h"
#include "appserver/saves/BillSaves.h"
#include "appserver/saves/SerialNumbers.h"
#include "tests/support/TempProgramFolder.h"

namespace quor::appserver {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// ---- the header ----

const std::vector<std::string> kCommon = {
    "@OperatorID", "@CompanyID",   "@Date",          "@number",       "@BillType",        "@summary",
    "@Memo",       "@ClientID",    "@PersonID",      "@StockID",      "@StockID2",        "@ifcheck",
    "@checke",     "@period",      "@accounte",      "@AuditingMan",  "@draft",           "@Abolish",
    "@nAdjunctCount", "@nBillMode", "@szGatheringDate", "@BalanceGridMode", "@szProjectid", "@DefDiscount",
    "@DefTaxRate", "@MemoOne",     "@MemoTwo",       "@NetPayNumber"};
const std::vector<std::string> kVipAndInvoice = {"@BackBillID",  "@VIPCardID", "@VIPDiscFlag", "@VIPSaveFlag",
                                                 "@VIPDisCount", "@VIPCardOdd", "@InvoiceType", "@InvoiceNo",
                                                 "@InvoiceDate", "@InvoiceSumTo"};
const std::vector<std::string> kService = {"@ServeRate", "@ServeTerm",    "@ServeCount",   "@ServeDone",
                                           "@ChangeSumTo", "@IsRetailBill", "@NormalChange", "@IsConveyBill"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<std::string> kHeaderProcs = {"AAAAART;1", "AAAAARV;1", "AAAABBD;1", "AAAAARU;1", "AAAABBF;1"};

struct HeaderCase {
  std::string label;
  Variant draft, billId;
  std::string expectProc;
  std::vector<std::string> expectSet;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

// Every value distinct, so that what a parameter received tells which argument it came from.
std::vector<Variant> Header(const Variant& draft, const Variant& billId) {
  std::vector<Variant> h;
  const auto names = saves::BillMasterArguments();
  for (size_t i = 0; i < names.size(); ++i) h.emplace_back("h" + std::to_string(i));
  h[static_cast<size_t>(saves::BillMasterArgumentIndex("Draft"))] = draft;
  h[static_cast<size_t>(saves::BillMasterArgumentIndex("lVchcode"))] = billId;
  // Integer arguments given as texts of numbers: they are sent as integers.
  int n = 100;
  for (const char* name : {"iCardID", "ServeCount", "ServeDone", "IsRetailBill", "IsMobileBill", "NormalChange",
                           "IsPrepareBill"}) {
    h[static_cast<size_t>(saves::BillMasterArgumentIndex(name))] = Variant(std::to_string(n++));
  }
  return h;
}

const Variant& HeaderValue(const std::vector<Variant>& h, const char* name) {
  return h[static_cast<size_t>(saves::BillMasterArgumentIndex(name))];
}

class BillSaveTest : public ::testing::Test {
 protected:
  FakeServer server;
};

class HeaderMatrix : public BillSaveTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderMatrix, DraftStateAndBillIdChooseProcedureAndParameters) {
  const HeaderCase& c = GetParam();
  const std::vector<std::string> all =
      Join({kCommon, kVipAndInvoice, kService, {"@BillID", "@nSumTo", "@FreightID", "@IsMobileBill", "@IsPrepareBill",
                                                "@ShopID", "@AuditingMan1", "@MachineNum"}});
  for (const auto& p : kHeaderProcs) server.db->Declare(p, Specs(all), fake::Returns(41));
  auto obj = server.NewObject();
  const std::vector<Variant> header = Header(c.draft, c.billId);
  EXPECT_EQ(saves::SaveBillMaster(obj->InsertProc, obj->ReturnValueName(), header), 41);

  const auto executed = server.db->Calls(fake::CallKind::Execute);
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].target, c.expectProc);
  EXPECT_EQ(SetNames(executed[0]), Folded(Join({kCommon, c.expectSet})));
  EXPECT_EQ(executed[0].Value("@Date"), HeaderValue(header, "szDate"));
  EXPECT_EQ(executed[0].Value("@nBillMode"), HeaderValue(header, "nBillType"));
  EXPECT_EQ(executed[0].Value("@nSumTo"), HeaderValue(header, "nTotal"));
  if (Folded(c.expectSet).count("@auditingman1")) {
    EXPECT_EQ(executed[0].Value("@AuditingMan1"), HeaderValue(header, "InvoiceType"));
  }
  if (Folded(c.expectSet).count("@billid")) {
    EXPECT_EQ(executed[0].Value("@BillID"), c.billId);
  }
  if (Folded(c.expectSet).count("@vipcardid")) {
    EXPECT_EQ(executed[0].Value("@VIPCardID"), I(100));
  }
  if (Folded(c.expectSet).count("@ismobilebill")) {
    EXPECT_EQ(executed[0].Value("@IsMobileBill"), I(104));
  }
}

const std::vector<std::string> kNew = Join({kVipAndInvoice, {"@nSumTo", "@FreightID"}, kService,
                                            {"@IsMobileBill", "@IsPrepareBill", "@ShopID"}});
const std::vector<std::string> kRedNew = Join({kVipAndInvoice, {"@nSumTo", "@ShopID"}});
const std::vector<std::string> kExisting = Join({{"@BillID"}, kVipAndInvoice, {"@nSumTo", "@FreightID"}, kService});
const std::vector<std::string> kDraftNew = {"@nSumTo", "@FreightID", "@ShopID", "@AuditingMan1"};
const std::vector<std::string> kDraftExisting = {"@BillID", "@nSumTo", "@FreightID", "@AuditingMan1"};

INSTANTIATE_TEST_SUITE_P(
    Header, HeaderMatrix,
    ::testing::Values(HeaderCase{"posted state, new bill", I(1), I(0), "AAAAART;1", kNew},
                      HeaderCase{"posted state, id -100", I(3), I(-100), "AAAAARV;1", kRedNew},
                      HeaderCase{"posted state, existing bill", I(2), I(5), "AAAABBD;1", kExisting},
                      HeaderCase{"draft 0, new bill", I(0), I(0), "AAAAARU;1", kDraftNew},
                      HeaderCase{"draft 8, new bill", I(8), I(0), "AAAAARU;1", kDraftNew},
                      HeaderCase{"draft 0, existing bill", I(0), I(7), "AAAABBF;1", kDraftExisting},
                      HeaderCase{"draft 8, id -100 still updates", I(8), I(-100), "AAAABBF;1", kDraftExisting},
                      HeaderCase{"draft as text", S("8"), S("12"), "AAAABBF;1", kDraftExisting}));

TEST_F(BillSaveTest, HeaderThatDoesNotChooseFailsBeforeAnythingIsPrepared) {
  auto obj = server.NewObject();
  EXPECT_ANY_THROW(saves::SaveBillMaster(obj->InsertProc, obj->ReturnValueName(), Header(Variant::Null(), I(0))));
  EXPECT_TRUE(server.db->Calls().empty());
  EXPECT_THROW(saves::SaveBillMaster(obj->InsertProc, obj->ReturnValueName(), std::vector<Variant>(52)),
               std::invalid_argument);
}

// ---- the line ----

std::vector<Variant> Line(const std::map<std::string, Variant>& given) {
  std::vector<Variant> line;
  const auto names = saves::BillDetailArguments();
  for (size_t i = 0; i < names.size(); ++i) {
    auto it = given.find(std::string(names[i]));
    line.push_back(it != given.end() ? it->second : Variant("l" + std::to_string(i)));
  }
  return line;
}

const std::vector<std::string> kLineProcs = {"AAAAARQ;1", "AAAAARS;1", "AAAAARR;1"};

struct LineCase {
  std::string label;
  Variant draft, billType;
  std::string expectProc;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class LineMatrix : public BillSaveTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineMatrix, DraftStateThenBillTypeChooseTheProcedure) {
  const LineCase& c = GetParam();
  std::vector<std::string> declared = BillLineParams();
  declared.insert(declared.end(), {"@SerialNo", "@Draft"});
  for (const auto& p : kLineProcs) server.db->Declare(p, Specs(declared), fake::Returns(0));
  auto obj = server.NewObject();
  saves::BillDetailResult out;
  saves::SaveBillDetail(obj->InsertProc, obj->ReturnValueName(),
                        Line({{"Draft", c.draft}, {"nVchType", c.billType}, {"SerialNo", S("S1\nM1")}}), out);
  const auto executed = server.db->Calls(fake::CallKind::Execute);
  ASSERT_EQ(executed.size(), 1u) << "a line stored with 0 stores no serial number";
  EXPECT_EQ(executed[0].target, c.expectProc);
  std::set<std::string> expectSet = Folded(BillLineParams());
  if (c.billType.IsEmpty()) expectSet.erase("@billtype");
  EXPECT_EQ(SetNames(executed[0]), expectSet);
  EXPECT_EQ(executed[0].Value("@TaxSumTo"), S("l32"));
  EXPECT_EQ(executed[0].Value("@nOrderDetailID"), S("l44"));
  EXPECT_EQ(executed[0].Value("@EligibleProve"), S("l65"));
  EXPECT_EQ(out.outDetailID, 0);
  EXPECT_EQ(out.nRet, 0);
}

INSTANTIATE_TEST_SUITE_P(Line, LineMatrix,
                         ::testing::Values(LineCase{"draft 0 wins over type 117", I(0), I(117), "AAAAARQ;1"},
                                           LineCase{"type 118 in state 7", I(7), I(118), "AAAAARS;1"},
                                           LineCase{"state 8, type 112", I(8), I(112), "AAAAARR;1"},
                                           LineCase{"state 7, type 112", I(7), I(112), "AAAAARR;1"},
                                           LineCase{"state 3, type 112", I(3), I(112), "AAAAARQ;1"},
                                           LineCase{"type 117 as text", I(3), S("117"), "AAAAARS;1"},
                                           LineCase{"empty state counts as 0", Variant(), I(118), "AAAAARQ;1"}));

// ---- serial-number lists ----

struct SplitCase {
  std::string label;
  std::string text;
  int width;
  std::vector<std::vector<std::string>> expect;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class SerialSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SerialSplit, EntriesAsTheyAreRead) {
  const SplitCase& c = GetParam();
  std::vector<std::vector<std::string>> got;
  for (const auto& e : saves::SerialEntries(c.text, c.width)) {
    got.push_back(c.width == 2 ? std::vector<std::string>{e.serial, e.memo}
                               : std::vector<std::string>{e.serial, e.memo, e.status});
  }
  EXPECT_EQ(got, c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SerialSplit,
    ::testing::Values(
        SplitCase{"empty text", "", 2, {}},
        SplitCase{"pairs", "A1\nm1\nA2\nm2", 2, {{"A1", "m1"}, {"A2", "m2"}}},
        SplitCase{"a blank serial skips its memo", "A1\r\nm1\r\n\r\nx\r\nB2", 2, {{"A1", "m1"}, {"B2", ""}}},
        SplitCase{"blanks and tabs are blank", " \t\nmemo\nC3\n", 2, {{"C3", ""}}},
        SplitCase{"a trailing break adds nothing", "A1\nm1\n", 2, {{"A1", "m1"}}},
        SplitCase{"lone CR and CR LF both break", "A1\rm1\r\nA2\nm2\r\n", 2, {{"A1", "m1"}, {"A2", "m2"}}},
        SplitCase{"LF CR is two breaks", "A1\n\rA2\nm2", 2, {{"A1", ""}, {"A2", "m2"}}},
        SplitCase{"values are not trimmed", " A1 \n m1 ", 2, {{" A1 ", " m1 "}}},
        SplitCase{"a lone break", "\n", 2, {}},
        SplitCase{"count: a lone serial is not taken", "S1\nM1\n1\nS2", 3, {{"S1", "M1", "1"}}},
        SplitCase{"count: a missing status is empty", "S1\nM1\n1\nS2\nM2", 3, {{"S1", "M1", "1"}, {"S2", "M2", ""}}},
        SplitCase{"count: blank serial skipped", "\nM1\n1\nS2\nM2\n0\n", 3, {{"S2", "M2", "0"}}}));

struct DetailSerialCase {
  std::string label;
  Variant draft;
  std::string text;
  std::vector<int32_t> serialReturns;  // the serial procedure's answers, in turn
  std::vector<std::pair<std::string, std::string>> expectStored;
  int32_t expectNRet;
};
void PrintTo(const DetailSerialCase& c, std::ostream* os) { *os << c.label; }

class DetailSerials : public BillSaveTest, public ::testing::WithParamInterface<DetailSerialCase> {};

TEST_P(DetailSerials, StoredLineStoresItsSerialNumbers) {
  const DetailSerialCase& c = GetParam();
  std::vector<std::string> declared = BillLineParams();
  for (const auto& p : kLineProcs) server.db->Declare(p, Specs(declared), fake::Returns(31));
  const std::vector<std::string> serialParams = {"@OperatorID", "@CompanyID", "@BillType", "@BillID",
                                                 "@LineNumber", "@BillDate",  "@WareID",   "@ClientID",
                                                 "@StockID",    "@PersonID",  "@SerialNo", "@Memo"};
  auto answers = std::make_shared<std::vector<int32_t>>(c.serialReturns);
  auto body = [answers](fake::ProcCall& call) {
    int32_t r = 0;
    if (!answers->empty()) {
      r = answers->front();
      answers->erase(answers->begin());
    }
    call.SetReturn(Variant(r));
  };
  server.db->Declare("AAAABBH;1", Specs(serialParams), body);
  server.db->Declare("AAAABBG;1", Specs(serialParams), body);
  auto obj = server.NewObject();
  saves::BillDetailResult out;
  saves::SaveBillDetail(obj->InsertProc, obj->ReturnValueName(),
                        Line({{"Draft", c.draft}, {"nVchType", I(11)}, {"nVchCode", S("900")}, {"SerialNo", Variant(c.text)},
                              {"szDate", S("2024-03-15")}, {"szptypeid", S("P1")}, {"szbtypeid", S("B1")},
                              {"szktypeid", S("K1")}, {"szetypeid", S("E1")}}),
                        out);
  const std::string serialProc = c.draft.ToInt32() == 7 ? "AAAABBH;1" : "AAAABBG;1";
  const std::string otherProc = c.draft.ToInt32() == 7 ? "AAAABBG;1" : "AAAABBH;1";
  const auto calls = server.db->CallsTo(serialProc);
  EXPECT_TRUE(server.db->CallsTo(otherProc).empty());
  ASSERT_EQ(calls.size(), c.expectStored.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Value("@SerialNo"), Variant(c.expectStored[i].first));
    EXPECT_EQ(calls[i].Value("@Memo"), Variant(c.expectStored[i].second));
    EXPECT_EQ(calls[i].Value("@LineNumber"), I(31));
    EXPECT_EQ(calls[i].Value("@BillID"), I(900));
    EXPECT_EQ(calls[i].Value("@BillType"), I(11));
    EXPECT_EQ(calls[i].Value("@BillDate"), S("2024-03-15"));
    EXPECT_EQ(calls[i].Value("@WareID"), S("P1"));
    EXPECT_EQ(calls[i].Value("@PersonID"), S("E1"));
  }
  EXPECT_EQ(out.outDetailID, 31);
  EXPECT_EQ(out.nRet, c.expectNRet);
}

INSTANTIATE_TEST_SUITE_P(
    Serials, DetailSerials,
    ::testing::Values(
        DetailSerialCase{"draft serials, blank entry skipped", I(3), "A1\r\nm1\r\n\r\nx\r\nB2", {0, 0},
                         {{"A1", "m1"}, {"B2", ""}}, 0},
        DetailSerialCase{"order serials in state 7", I(7), "A1\r\nm1\r\n\r\nx\r\nB2", {0, 0},
                         {{"A1", "m1"}, {"B2", ""}}, 0},
        DetailSerialCase{"a refused serial stops the loop", I(3), "A1\nm1\nA2\nm2\nA3\nm3", {0, -7},
                         {{"A1", "m1"}, {"A2", "m2"}}, -7},
        DetailSerialCase{"no serials: nRet 0", I(3), "", {}, {}, 0},
        DetailSerialCase{"a trailing break adds no entry", I(1), "A1\nm1\n", {0}, {{"A1", "m1"}}, 0}));

TEST_F(BillSaveTest, ALineNotStoredStoresNoSerialNumber) {
  for (int32_t ret : {0, -3}) {
    SCOPED_TRACE(ret);
    for (const auto& p : kLineProcs) server.db->Declare(p, Specs(BillLineParams()), fake::Returns(ret));
    server.db->ClearLog();
    auto obj = server.NewObject();
    saves::BillDetailResult out;
    saves::SaveBillDetail(obj->InsertProc, obj->ReturnValueName(), Line({{"Draft", I(3)}, {"nVchType", I(11)},
                                                                         {"SerialNo", S("A1\nm1")}}), out);
    EXPECT_EQ(server.db->Calls(fake::CallKind::Execute).size(), 1u);
    EXPECT_EQ(out.outDetailID, ret);
    EXPECT_EQ(out.nRet, ret);
  }
}

// ---- posting ----

struct TransferCase {
  std::string label;
  int32_t ret;
  std::optional<Variant> errorReturn;  // none: the procedure leaves it alone
  Variant wareText;
  int32_t expect;
  std::string expectWare;
};
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.label; }

class Transfer : public BillSaveTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(Transfer, ZeroNeedsTheErrorOutput) {
  const TransferCase& c = GetParam();
  server.db->Declare("AAAABBL;1",
                     {In("@OperatorID"), In("@CompanyID"), In("@nBillID"), In("@iWriteIntoPrice"),
                      Out("@szWareIDo"), Out("@szClientIDo"), Out("@szAccountIDo"), Out("@szStockIDo"),
                      Out("@ErrorReturn", VarType::Smallint)},
                     [c](fake::ProcCall& call) {
                       EXPECT_EQ(call.In("@ErrorReturn"), Variant::FromSmallint(-1090));
                       EXPECT_EQ(call.In("@szStockIDo"), S(""));
                       if (c.errorReturn) call.SetOutput("@ErrorReturn", *c.errorReturn);
                       call.SetOutput("@szWareIDo", c.wareText);
                       call.SetOutput("@szClientIDo", Variant::Null());
                       call.SetReturn(Variant(c.ret));
                     });
  auto obj = server.NewObject();
  saves::TransferResult out;
  saves::TransferBill(obj->InsertProc, obj->ReturnValueName(), S("op"), S("co"), I(35), I(1), out);
  EXPECT_EQ(out.iReturn, c.expect);
  EXPECT_EQ(out.wareIDo, c.expectWare);
  EXPECT_EQ(out.clientIDo, "") << "a NULL text after the posting is an empty text";
  EXPECT_EQ(server.db->LastCallTo("AAAABBL;1").Value("@nBillID"), I(35));
}

INSTANTIATE_TEST_SUITE_P(
    Posting, Transfer,
    ::testing::Values(TransferCase{"0 confirmed", 0, Variant::FromSmallint(0), S("W1"), 0, "W1"},
                      TransferCase{"0 not confirmed", 0, std::nullopt, S("W1"), -1090, "W1"},
                      TransferCase{"0 with an error of its own", 0, Variant::FromSmallint(-12), S(""), -12, ""},
                      TransferCase{"5 whatever the error output", 5, std::nullopt, Variant::Null(), 5, ""},
                      TransferCase{"negative return", -3, Variant::FromSmallint(0), S("W2"), -3, "W2"}));

// ---- deletion ----

struct DeleteCase {
  std::string label;
  Variant userGuid;
  std::string expectRemoved;  // folder under the program folder that goes; "" = nothing does
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.label; }

class DeleteAttachments : public BillSaveTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteAttachments, RemovesOnlyTheBillsFolderInsideAnnex) {
  const DeleteCase& c = GetParam();
  quor::testing::TempProgramFolder program;
  const fs::path root = program.path();
  const std::vector<std::string> folders = {"Annex/@G_112_35", "Annex/@G_112_36", "victim_112_35", "Annex/x",
                                            "Annex/@_112_35", "Annex/@用户甲_112_35"};
  for (const auto& f : folders) {
    fs::create_directories(root / f / "sub");
    std::ofstream(root / f / "sub" / "file.txt") << "x";
  }
  server.db->Declare("AAAAAPG;1", {In("@OperatorID"), In("@CompanyID"), In("@BillID")}, fake::Returns(2));
  auto obj = server.NewObject();
  EXPECT_EQ(saves::DeleteBill(obj->DeleteProc, obj->ReturnValueName(), S("op"), S("co"), c.userGuid, S("112"),
                              Variant(35.0)),
            2);
  EXPECT_EQ(server.db->LastCallTo("AAAAAPG;1").Value("@BillID"), Variant(35.0));
  for (const auto& f : folders) {
    EXPECT_EQ(fs::exists(root / f), f != c.expectRemoved) << f;
  }
  EXPECT_TRUE(fs::exists(root / "Annex"));
}

INSTANTIATE_TEST_SUITE_P(
    Delete, DeleteAttachments,
    ::testing::Values(DeleteCase{"plain name", S("G"), "Annex/@G_112_35"},
                      DeleteCase{"Chinese name", S("用户甲"), "Annex/@用户甲_112_35"},
                      DeleteCase{"empty name", S(""), "Annex/@_112_35"},
                      DeleteCase{"no folder for this name", S("H"), ""},
                      DeleteCase{"parent steps", S("/../../victim"), ""},
                      DeleteCase{"parent step alone", S(".."), ""},
                      DeleteCase{"backslash", S("G\\..\\..\\victim"), ""},
                      DeleteCase{"separator", S("x/../G"), ""},
                      DeleteCase{"drive", S("C:G"), ""},
                      DeleteCase{"null", Variant::Null(), ""}));

TEST_F(BillSaveTest, AFailedDeletionRemovesNothing) {
  quor::testing::TempProgramFolder program;
  fs::create_directories(program.path() / "Annex/@G_112_35");
  server.db->Declare("AAAAAPG;1", {In("@OperatorID"), In("@CompanyID"), In("@BillID")},
                     fake::Fails("The DELETE statement conflicted with the REFERENCE constraint."));
  auto obj = server.NewObject();
  EXPECT_ANY_THROW(saves::DeleteBill(obj->DeleteProc, obj->ReturnValueName(), S("op"), S("co"), S("G"), I(112), I(35)));
  EXPECT_TRUE(fs::exists(program.path() / "Annex/@G_112_35"));
}

}  // namespace
}  // namespace quor::appserver
