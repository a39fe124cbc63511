// Car repair bills and bill lines: every row by its table, the parts-side choosers, the outputs of
// the deletion and the bill step, and the part line with its serial numbers.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "appserver/optests/industry/NamedCase.h"

namespace quor::appserver::optests {
namespace {

// Checks the operations on repair bills and their lines, from plain table rows to calls that
// choose a procedure or make several. Table rows go through ToOpCase, and hand-built cases cover
// the choosers and the operations with an extra output. The part line is different: one client
// call runs the line procedure, takes its return value as the line id and then stores serial
// numbers one by one under that id. Its fixture scripts both procedures through fields that the
// tests set before the call, and records how often the serial one ran.
const NamedCase kPlainRows[] = {
    {"QX_InsertBillMasterDraft", "AAAABPY;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "STBillID", "InDate", "OwnNumber", "BillStep", "CarID", "RepairStep", "ServiceType",
      "RepairType", "MemberType", "ActionerID", "PlanOverDate", "CClientID", "IClientID", "InMileage", "OutMileage",
      "InsureNo", "OilStatus", "GuestMemo", "CertNo", "OverDate", "RepairPoint", "AssureDate", "RepairBillID",
      "RepairAccountCode", "WClientID", "ConfirmSumTo", "EstimateSumTo", "RepairBookSumTo", "SenderName",
      "SenderSex", "SenderMovePhone", "SenderTelePhone", "SenderAddress", "IsRecOldPart", "RecOldPart", "PClientID",
      "WarnNo", "WarnerName", "DriverName", "DriverMovephone", "InsurePersonID", "InsurePersonMovephone",
      "InsureAdventDate", "ConfirmerID", "WarnDate", "InsureAdventAddress", "BreakSite", "ConfirmerName",
      "InsureReceiverID", "ConfirmDate", "CPayPPer", "CPayPSumTo", "InsureState", "InsureOddsReason", "MasterCarID",
      "MasterBillID", "MasterInsureID"}},
    {"QP_QueryBillMaster", "AAAABOZ;1", Component::VchProc,
     {"OperatorID", "CompanyID", "STBillID"}},
    {"QP_QueryBillDetail", "AAAABOY;1", Component::VchProc,
     {"OperatorID", "CompanyID", "dbName→@dbname", "vchcode→@BillID"}},
    {"QX_BatchAllotBill", "AAAABPB;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "BillDetailID", "Orientation", "GroupAName", "RepairStep", "WorkTypeName",
      "Work1AID", "Work2AID", "Work3AID", "Work4AID", "Work1AQuantity", "Work2AQuantity", "Work3AQuantity",
      "Work4AQuantity"}},
    {"QX_ExtractBillToClaim", "AAAABPG;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "BillID", "AccountCode", "Number"}},
    {"QX_InsertBillDetailRepair", "AAAABPW;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "RepairID", "RepairName",
      "RepairStep", "AccountTypeID", "WorkTypeName", "TroubleID", "TroubleReason", "DispatcherID", "ComplaintNo",
      "UseQuantity", "PlanQuantity", "Quantity", "Price", "SumTo", "Discount", "DiscountPrice", "DiscountSumTo",
      "PriceFlag", "GuestConfirm", "NoDiscount", "AddWork", "ReRepair→@IsReRepair", "PlanID", "StartDate",
      "PlanOverDate", "OverDate", "GroupAName", "GroupBName", "GroupCName", "Work1AID", "Work2AID", "Work3AID",
      "Work4AID", "Work1BID", "Work2BID", "Work3BID", "Work4BID", "Work1CID", "Work2CID", "Work3CID", "Work4CID",
      "Work1AQuantity", "Work2AQuantity", "Work3AQuantity", "Work4AQuantity", "Work1BQuantity", "Work2BQuantity",
      "Work3BQuantity", "Work4BQuantity", "Work1CQuantity", "Work2CQuantity", "Work3CQuantity", "Work4CQuantity",
      "Memo"}},
    {"QX_InsertBillDetailFree", "AAAABPS;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "RepairID", "RepairStep",
      "AccountTypeID", "WorkTypeName", "TroubleID", "TroubleReason", "DispatcherID", "ComplaintNo", "UseQuantity",
      "PlanQuantity", "Quantity", "Price", "SumTo", "Discount", "DiscountPrice", "DiscountSumTo", "PriceFlag",
      "GuestConfirm", "NoDiscount", "AddWork", "FreeID", "FreeQuantity", "ReRepair→@IsReRepair", "PlanID",
      "StartDate", "PlanOverDate", "OverDate", "GroupAName", "GroupBName", "GroupCName", "Work1AID", "Work2AID",
      "Work3AID", "Work4AID", "Work1BID", "Work2BID", "Work3BID", "Work4BID", "Work1CID", "Work2CID", "Work3CID",
      "Work4CID", "Work1AQuantity", "Work2AQuantity", "Work3AQuantity", "Work4AQuantity", "Work1BQuantity",
      "Work2BQuantity", "Work3BQuantity", "Work4BQuantity", "Work1CQuantity", "Work2CQuantity", "Work3CQuantity",
      "Work4CQuantity"}},
    {"QX_InsertBillDetailRequest", "AAAABPX;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "BookBillID", "PartID",
      "RepairDetailID", "AccountTypeID", "ActionerID", "RequestDate", "RequestQuantity", "OrderQuantity",
      "ReceiveQuantity", "ReseQuantity", "BorrowQuantity", "TakeQuantity", "IsOrder", "OrderTime", "JobCode",
      "Discount", "DiscountPrice", "Price", "DiscountSumTo", "SumTo", "AffirmFlag", "UnitNo", "UnitID", "UnitRate",
      "SerialNo!", "Memo"}},
    {"QX_InsertBillDetailPlus", "AAAABPV;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "PlusID", "AccountTypeID",
      "Quantity", "CostPrice", "CostSumTo", "Discount", "Price", "SumTo", "UserID", "WareType", "AUnit→@Unit",
      "GroupName", "OriginAdd", "Memo"}},
    {"QX_InsertBillDetailCheckIn", "AAAABPQ;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "CheckInCode", "CheckInName",
      "CheckState", "TroubleID", "TroubleReason", "RepairID", "AccountTypeID", "State", "Quantity", "Price", "SumTo",
      "Discount", "PriceFlag"}},
    {"QX_InsertBillDetailCheckOver", "AAAABPR;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "CheckOverCode", "CheckOverName",
      "CheckState", "TroubleID", "TroubleReason", "RepairID", "AdviseMileage", "AdviseDate"}},
    {"QX_InsertBillDetailAdjunct", "AAAABPP;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "AdjunctCode", "AdjunctName",
      "IsAdjunct", "Quantity", "Condition"}},
    {"QX_InsertBillDetailAccount", "AAAABPO;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "AccountCode", "Date", "AccountID",
      "ClientID", "PersonID", "SumTo", "BillType", "Orientation"}},
    {"QX_InsertBillDetailOther", "AAAABPT;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "lMode", "BillID", "BillDetailID", "SerialID", "ImageType", "ImageLeft", "ImageTop"}},
};

// Fourteen rows share four return codes, so each code is met at least three times. The request
// line is the row with a dropped argument: the client passes 32 inputs and SerialNo is not among
// the 31 sent.
INSTANTIATE_TEST_SUITE_P(CarRepairBills, PlainRows, ::testing::ValuesIn(NamedCases(kPlainRows)));

// ---- the parts-side choosers ----

OpCase MasterCase(Variant draft, const char* procedure) {
  // The draft sits third among the client's arguments and decides the procedure; it is left out of
  // the expected parameters below.
  OpCase c{"QP_InsertBillMaster draft " + draft.DebugString() + " runs " + procedure, "QP_InsertBillMaster",
           {S("o"), S("c"), draft}, procedure, Component::InsertProc};
  c.sent = {{"@OperatorID", S("o")}, {"@CompanyID", S("c")}};
  for (const char* n : {"STBillID", "QXBillID", "WorkerID", "CurrencyCode", "CurrencyName", "ServiceType",
                        "BatchOrder", "DeductionSumTo", "BackType", "BackReason", "CarID"}) {
    // Each argument carries its own name as its value, so two swapped parameters cannot pass
    // unnoticed.
    c.args.emplace_back(S(n));
    c.sent.emplace_back(std::string("@") + n, S(n));
  }
  c.args.push_back(OutArg());
  c.body = fake::Returns(4);
  // Three leading arguments and the eleven named ones fill positions 0 to 13, which puts the
  // result at 14. Adding a name to the list means moving this index.
  c.after = {{14, I(4)}};
  return c;
}

// The draft and the bill type take positions 2 and 3 and are both absent from the expected
// parameters. The three ids differ from one another (31, 32, 33), so a shift by one or two places
// after leaving them out would be seen.
OpCase DetailCase(Variant draft, Variant billType, const char* procedure) {
  OpCase c{"QP_InsertBillDetail draft " + draft.DebugString() + ", type " + billType.DebugString() + " runs " +
               procedure,
           "QP_InsertBillDetail",
           {S("o"), S("c"), draft, billType, I(31), I(32), I(33), OutArg()},
           procedure,
           Component::InsertProc,
           "",
           {{"@OperatorID", S("o")}, {"@CompanyID", S("c")}, {"@STBillID", I(31)}, {"@STBillDetailID", I(32)},
            {"@AccountTypeID", I(33)}}};
  // A negative code is an ordinary result here: the call succeeds and hands -2 to the client at
  // position 7.
  c.body = fake::Returns(-2);
  c.after = {{7, I(-2)}};
  return c;
}

// Also used by the output cases further down, since their check is the same: run the case and
// compare what was sent and what came back.
class Choosers : public ::testing::TestWithParam<OpCase> {};
TEST_P(Choosers, PickTheProcedureAndSendNeitherDraftNorBillType) { RunCase(GetParam()); }

// For the master, a draft of 0, the text "0" or 0.4 picks AAAABOX;1, while 1 and -1 both pick
// AAAABOW;1, so what counts is zero or not after conversion to a whole number. For the detail,
// draft 0 picks AAAABOT;1 without reading the type, which is why a type that is no number passes
// there. With another draft the type decides: 117 and 118 give AAAABOV;1, 34 gives AAAABOU;1 and
// 119 falls back to AAAABOT;1.
INSTANTIATE_TEST_SUITE_P(
    PartsSide, Choosers,
    ::testing::Values(MasterCase(I(0), "AAAABOX;1"), MasterCase(I(1), "AAAABOW;1"), MasterCase(I(-1), "AAAABOW;1"),
                      MasterCase(S("0"), "AAAABOX;1"), MasterCase(R(0.4), "AAAABOX;1"),
                      DetailCase(I(0), I(117), "AAAABOT;1"), DetailCase(I(0), S("not a number"), "AAAABOT;1"),
                      DetailCase(I(7), I(118), "AAAABOV;1"), DetailCase(I(1), I(117), "AAAABOV;1"),
                      DetailCase(I(7), I(34), "AAAABOU;1"), DetailCase(S("7"), S("34"), "AAAABOU;1"),
                      DetailCase(I(1), I(119), "AAAABOT;1")));

// A draft or bill type that the choice must convert and cannot: nothing runs.
TEST(ChooserFailures, AnUnconvertibleChoiceFailsBeforeAnyProcedureRuns) {
  catalog::InstallBuiltInCatalog();
  // No procedure is declared on this server, because neither call should get as far as running
  // one.
  FakeServer server;
  auto obj = server.NewObject();
  std::vector<com::Arg> master{S("o"), S("c"), S("草稿")};
  // Eleven fillers bring the list to the length the operation takes, so that the draft is the only
  // thing wrong with the call.
  for (int i = 0; i < 11; ++i) master.emplace_back(S("v"));
  master.push_back(OutArg(I(-7)));
  // The draft has to be nonzero here. With 0 the bill type is not read, and the bad text would do
  // no harm.
  std::vector<com::Arg> detail{S("o"), S("c"), I(7), S("单据"), I(1), I(2), I(3), OutArg(I(-7))};
  // Looping over pointers lets the calls work on the original vectors, and the address tells which
  // operation a list belongs to.
  for (auto* call : {&master, &detail}) {
    const Outcome out = CallOp(*obj, call == &master ? "QP_InsertBillMaster" : "QP_InsertBillDetail", *call);
    EXPECT_FALSE(out.ok());
    EXPECT_NE(out.error.find("Could not convert variant"), std::string::npos) << out.error;
    // The starting -7 must survive, which shows that a failed choice does not write the client's
    // result.
    EXPECT_EQ(call->back().value, I(-7));
  }
  // Both calls share the server, so one check at the end covers them together.
  EXPECT_TRUE(server.db->Calls(fake::CallKind::Execute).empty());
}

// ---- outputs ----

INSTANTIATE_TEST_SUITE_P(
    Outputs, Choosers,
    ::testing::Values(
        OpCase{"QX_DeleteBillMaster sends an empty @OutWareID, drops UserGUID and hands the goods back",
               "QX_DeleteBillMaster",
               {S("o"), S("c"), S("{guid}"), I(501), I(200), OutArg(S("stale")), OutArg()},
               "AAAABPE;1",
               Component::InsertProc,
               "",
               {{"@OperatorID", S("o")}, {"@CompanyID", S("c")}, {"@BillID", I(501)}, {"@BillType", I(200)},
                {"@OutWareID", S("")}},
               {"@OutWareID"},
               ReturnsAndSets(1, {{"@OutWareID", S("W01,W02")}}),
               {{5, S("W01,W02")}, {6, I(1)}}},
        OpCase{"QX_DeleteBillMaster gives the empty text back when the procedure leaves its output alone",
               "QX_DeleteBillMaster",
               {S("o"), S("c"), Variant(), I(501), I(200), OutArg(S("stale")), OutArg()},
               "AAAABPE;1",
               Component::InsertProc,
               "",
               {{"@OperatorID", S("o")}, {"@CompanyID", S("c")}, {"@BillID", I(501)}, {"@BillType", I(200)},
                {"@OutWareID", S("")}},
               {"@OutWareID"},
               fake::Returns(-1),
               {{5, S("")}, {6, I(-1)}}},
        OpCase{"QX_GetLastNextBill sends 0 whatever the client holds and hands the next bill over as an integer",
               "QX_GetLastNextBill",
               {S("o"), S("c"), I(501), I(200), S("N"), S("cond"), OutArg(I(99)), OutArg()},
               "AAAABPJ;1",
               Component::QueryProc,
               "QueryProvider",
               {{"@OperatorID", S("o")}, {"@CompanyID", S("c")}, {"@BillID", I(501)}, {"@BillType", I(200)},
                {"@Direction", S("N")}, {"@Condition", S("cond")}, {"@nReturnBillID", I(0)}},
               {"@nReturnBillID"},
               ReturnsAndSets(0, {{"@nReturnBillID", S("502")}}),
               {{6, I(502)}, {7, I(0)}}}));

// ---- the part line and its serial numbers ----

constexpr int32_t kPartArgs = 32;
// Positions in the argument list built from kPartParams: SerialNo is the thirtieth of 31 names,
// hence 29, and the result follows the last name at 31. These constants and kPartArgs must move
// together with the list.
constexpr size_t kSerialArg = 29;
constexpr size_t kPartResult = 31;
const char* const kPartParams[] = {
    "OperatorID",   "CompanyID",   "lMode",       "BillID",      "BillDetailID",  "SerialID",   "STBillID",
    "STBillDetailID", "PartID",    "RepairDetailID", "AccountTypeID", "FactoryCode", "FactoryName", "Quantity",
    "Price",        "SumTo",       "Discount",    "DiscountPrice", "DiscountSumTo", "StockID",  "PositionID",
    "CostingMode",  "BlockNumber", "WareNumber",  "ProduceDate", "CostPrice",     "UnitNo",     "UnitID",
    "UnitRate",     "SerialNo",    "Memo"};

using SerialCall = std::tuple<Variant, std::string, std::string>;  // IndexID, SerialNo, Memo

// One run of the part line: what the two procedures are scripted to return, the serial text the
// client passes, and the serial calls and final result expected from it.
struct PartLineCase {
  std::string label;
  // A positive value is the id of the stored line and becomes the IndexID of the serial calls.
  // With 0 or a negative value no serial call is expected.
  int32_t lineReturn = 0;
  std::string serialText;
  std::vector<int32_t> serialReturns;  // one per serial call; 0 beyond
  // Compared as a whole, so the order and number of calls matter as well as their values.
  std::vector<SerialCall> calls;
  // What the client must receive. It is 0 when all goes well, not the line id; otherwise it is the
  // negative line code or the nonzero code of a refused serial number.
  int32_t nRet = 0;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PartLineCase. It makes a failure show the label.
void PrintTo(const PartLineCase& c, std::ostream* os) { *os << c.label; }

// Fixture for the part line: a fake server with the line and serial procedures, both steered by
// the fields below.
class PartLine : public ::testing::Test {
 protected:
  void SetUp() override {
    catalog::InstallBuiltInCatalog();
    std::vector<fake::ParamSpec> line;
    for (const char* p : kPartParams) {
      // The serial text is not a parameter of the line procedure. The operation splits it up and
      // sends the pieces to AAAABUZ;1 instead.
      if (std::string_view(p) != "SerialNo") line.push_back(In(std::string("@") + p, VarType::Variant));
    }
    // The callback reads lineReturn_ when the procedure runs, not when it is declared, so a test
    // can still set it after SetUp.
    server_.db->Declare("AAAABPU;1", line, [this](fake::ProcCall& c) { c.SetReturn(I(lineReturn_)); });
    server_.db->Declare("AAAABUZ;1",
                        {In("@OperatorID"), In("@CompanyID"), In("@IndexID", VarType::Integer), In("@SerialNo"),
                         In("@Memo")},
                        [this](fake::ProcCall& c) {
                          // The counter goes up before anything can fail, so it includes a call
                          // that ends in an error.
                          const size_t n = serialCalls_++;
                          // failAt_ counts from one while n counts from zero: a failAt_ of 2 hits
                          // the call where n is 1.
                          if (failAt_ && n + 1 == *failAt_) c.Fail("序列号已存在");
                          // Calls past the end of the list return 0, which the operation takes as
                          // accepted. An empty list therefore accepts them all.
                          c.SetReturn(I(n < serialReturns_.size() ? serialReturns_[n] : 0));
                        });
    obj_ = server_.NewObject();
  }

  // Builds the client's arguments with each name as its own value, apart from the serial text, and
  // -7 in the result slot to reveal whether it was written.
  std::vector<com::Arg> Args(const std::string& serialText) {
    std::vector<com::Arg> args;
    for (const char* p : kPartParams) args.emplace_back(std::string_view(p) == "SerialNo" ? Variant(serialText) : S(p));
    args.push_back(OutArg(I(-7)));
    return args;
  }

  // Turns the recorded serial calls into comparable tuples and checks the operator and company on
  // the way. Those checks expect the values Args gives, so it does not suit calls made with other
  // arguments.
  std::vector<SerialCall> SerialCalls() const {
    std::vector<SerialCall> out;
    for (const auto& call : server_.db->CallsTo("AAAABUZ;1")) {
      EXPECT_EQ(call.Value("@OperatorID"), S("OperatorID"));
      EXPECT_EQ(call.Value("@CompanyID"), S("CompanyID"));
      out.emplace_back(call.Value("@IndexID"), call.Value("@SerialNo").ToString(), call.Value("@Memo").ToString());
    }
    return out;
  }

  FakeServer server_;
  // Declared after server_, so it is destroyed first, while the server that made it still exists.
  std::unique_ptr<TDataModuleServer> obj_;
  int32_t lineReturn_ = 0;
  std::vector<int32_t> serialReturns_;
  size_t serialCalls_ = 0;
  // Left unset, no serial call fails.
  std::optional<size_t> failAt_;
};

// WithParamInterface adds the parameter to a fixture that already derives from Test, so plain
// TEST_F tests can go on using PartLine without one.
class PartLineSerials : public PartLine, public ::testing::WithParamInterface<PartLineCase> {};

TEST_P(PartLineSerials, StoreEachNonBlankPairUnderTheLineId) {
  const PartLineCase& c = GetParam();
  lineReturn_ = c.lineReturn;
  serialReturns_ = c.serialReturns;
  std::vector<com::Arg> args = Args(c.serialText);
  // Must hold before the fixed positions are used below.
  ASSERT_EQ(args.size(), static_cast<size_t>(kPartArgs));
  const Outcome out = CallOp(*obj_, "QX_InsertBillDetailPart", args);
  // A refusal by return code is not an error of the call: even the cases ending in -3, 5 or -52
  // must succeed here.
  ASSERT_TRUE(out.ok()) << out.error;
  const auto line = server_.db->CallsTo("AAAABPU;1");
  // The line is stored once, however many serial numbers follow; the check is fatal because the
  // next line reads the first entry.
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].Value("@Memo"), S("Memo"));
  EXPECT_EQ(SerialCalls(), c.calls);
  EXPECT_EQ(args[kPartResult].value, I(c.nRet));
  // The client's serial text must come back as it was passed, although the operation has split it.
  EXPECT_EQ(args[kSerialArg].value, Variant(c.serialText));
}

// The text is read as lines in pairs, serial number then memo. In the first case the lines are S1,
// m1, a blank, x, S2 and m2, so the blank serial takes x with it and S2 still pairs with m2. In
// the last case CR, LF and CRLF each end one line, and the serial that is only a control character
// counts as blank, so "not sent" is skipped as its memo. A nonzero code, positive or negative,
// stops the loop.
INSTANTIATE_TEST_SUITE_P(
    Serials, PartLineSerials,
    ::testing::Values(
        PartLineCase{"a blank serial line skips its pair, memo line included",
                     12,
                     "S1\r\nm1\r\n \r\nx\r\nS2\r\nm2",
                     {},
                     {{I(12), "S1", "m1"}, {I(12), "S2", "m2"}},
                     0},
        PartLineCase{"an empty serial text stores the line alone", 12, "", {}, {}, 0},
        PartLineCase{"a line the procedure refuses with 0 gets no serial numbers", 0, "S1\nm1", {}, {}, 0},
        PartLineCase{"a negative code reaches the client and no serial call is made", -3, "S1\nm1", {}, {}, -3},
        PartLineCase{"a refused serial number ends the loop and its code reaches the client",
                     12,
                     "S1\nm1\nS2\nm2",
                     {5},
                     {{I(12), "S1", "m1"}},
                     5},
        PartLineCase{"a final serial without its memo line is stored with an empty memo",
                     12,
                     "S1\nm1\nS2",
                     {},
                     {{I(12), "S1", "m1"}, {I(12), "S2", ""}},
                     0},
        PartLineCase{"the second of three serial numbers refused: the third is never sent",
                     40,
                     "A\n\nB\n\nC\n",
                     {0, -52},
                     {{I(40), "A", ""}, {I(40), "B", ""}},
                     -52},
        PartLineCase{"breaks of every kind count once and the serial number is sent untrimmed",
                     7,
                     "\tS1 \rm1\nS2\r\n\r\n\x01\r\nnot sent\r\n",
                     {},
                     {{I(7), "\tS1 ", "m1"}, {I(7), "S2", ""}},
                     0}));

// Three pairs are given and the second serial call fails, so the third must not be tried. Unlike a
// refusal by code, this fails the whole operation and passes on the procedure's message.
TEST_F(PartLine, AFailingSerialCallEndsTheOperationWithItsMessageAndKeepsWhatWasStored) {
  lineReturn_ = 12;
  failAt_ = 2;
  std::vector<com::Arg> args = Args("S1\nm1\nS2\nm2\nS3\nm3");
  const Outcome out = CallOp(*obj_, "QX_InsertBillDetailPart", args);
  EXPECT_FALSE(out.ok());
  EXPECT_NE(out.error.find("序列号已存在"), std::string::npos) << out.error;
  EXPECT_EQ(server_.db->CallsTo("AAAABPU;1").size(), 1u);
  // Two is the accepted S1 plus the failing S2.
  EXPECT_EQ(serialCalls_, 2u);
}

// The serial text has to be converted before the line is stored; otherwise the line would already
// be in place when the Null is refused.
TEST_F(PartLine, ASerialTextThatIsNoTextFailsTheCallWithNothingStored) {
  lineReturn_ = 12;
  std::vector<com::Arg> args = Args("");
  // Args takes a string and cannot carry a Null, so it is put in afterwards.
  args[kSerialArg] = Variant::Null();
  const Outcome out = CallOp(*obj_, "QX_InsertBillDetailPart", args);
  EXPECT_FALSE(out.ok());
  EXPECT_NE(out.error.find("Could not convert variant of type (Null)"), std::string::npos) << out.error;
  // Covers the line procedure too, not just the serial one.
  EXPECT_TRUE(server_.db->Calls(fake::CallKind::Execute).empty());
  EXPECT_EQ(args[kPartResult].value, I(-7));
}

// The operation a client calls directly runs the same procedure as the part line's loop. Its
// refusal code -52 arrives in the result after the five inputs, and the call still succeeds.
TEST_F(PartLine, TheSerialOperationAnswersClientsOnItsOwn) {
  serialReturns_ = {-52};
  std::vector<com::Arg> args{S("o"), S("c"), I(12), S("SN-1"), S("备注"), OutArg(I(9))};
  const Outcome out = CallOp(*obj_, "QX_UpdateBillSerialPartDraft", args);
  ASSERT_TRUE(out.ok()) << out.error;
  EXPECT_EQ(args[5].value, I(-52));
  const auto call = server_.db->LastCallTo("AAAABUZ;1");
  EXPECT_EQ(call.Value("@IndexID"), I(12));
  EXPECT_EQ(call.Value("@SerialNo"), S("SN-1"));
  EXPECT_EQ(call.Value("@Memo"), S("备注"));
}

// The counterpart of a refusal by code: when the procedure itself fails, the call fails and the
// client's 9 stays in place.
TEST_F(PartLine, AFailingSerialProcedureLeavesTheClientsResultUnwritten) {
  failAt_ = 1;
  std::vector<com::Arg> args{S("o"), S("c"), I(12), S("SN-1"), S(""), OutArg(I(9))};
  const Outcome out = CallOp(*obj_, "QX_UpdateBillSerialPartDraft", args);
  EXPECT_FALSE(out.ok());
  EXPECT_NE(out.error.find("序列号已存在"), std::string::npos) << out.error;
  EXPECT_EQ(args[5].value, I(9));
}

}  // namespace
}  // namespace quor::appserver::optests
