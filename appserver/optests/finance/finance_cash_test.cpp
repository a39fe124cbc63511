// The cash and bank, bank reconciliation, cheque-book and fund-flow operations, called by name on a
// real object against the recording fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appserver/optests/finance/FinanceCases.h"

namespace quor::appserver {
namespace {

using namespace optests;

// Checks calls against tables of what should be sent and what should come back, with most of the
// care going to arguments that are both read and written. OpCase rows go to RunCase; FailureCase
// rows go to RunFailure, which also checks which out arguments were already overwritten when the
// call ended. The day-book call needs the most setup, so DayCharge builds its good form, and
// DayChargeParams and DayChargeArgs build the pieces for its failures. These three must agree on
// sixteen inputs, then the entry id at index 16, the serial number at 17 and the return value at
// 18.
class FinanceCash : public ::testing::TestWithParam<OpCase> {};
TEST_P(FinanceCash, RunAsTheirTablesSay) { RunCase(GetParam()); }

// A day-book entry whose id and serial number arrive as OutDailyAcntID and OutSerialNo.
OpCase DayCharge(Variant acntId, Variant serialNo, fake::ProcBody body, Variant acntAfter, Variant serialAfter,
                 int32_t ret) {
  // Plain fills the sixteen inputs and adds one result slot, which is then reworked. The
  // "@DailyAcntID" input at index 2 gets 102 and is separate from "@OutDailyAcntID", which carries
  // 35, so a mix-up of the two shows.
  OpCase c = Plain("CasUpdateMoneyBankDayCharge", "AAAABJO", Component::QueryProc,
                   {"@Type", "@UpdateType", "@DailyAcntID", "@Period", "@KeepAcntDate", "@SerialNo", "@BillID",
                    "@AccountID", "@OtherATypeID", "@PersonID", "@Summary", "@DebitTotal", "@LendTotal",
                    "@SettlementType", "@SettlementNo", "@SettlementDate"},
                   ret);
  // The slot Plain made for the result becomes the entry id, and two more follow it, giving 19
  // arguments in all.
  c.args.back() = OutArg(std::move(acntId));
  c.args.push_back(OutArg(std::move(serialNo)));
  c.args.push_back(OutArg());
  // The sent values are fixed at integers 35 and 2 whatever the variants passed in, so acntId and
  // serialNo must convert to exactly these. That is how a row passing "35" and 2.0 proves the
  // conversion on the way in.
  c.sent.emplace_back("@OutDailyAcntID", I(35));
  c.sent.emplace_back("@OutSerialNo", I(2));
  c.outputs = {"@OutDailyAcntID", "@OutSerialNo"};
  c.body = std::move(body);
  // Replaces the expectation Plain made, whose index 16 now belongs to the entry id. The body is
  // supplied apart from ret, so it must return that same number.
  c.after = {{16, std::move(acntAfter)}, {17, std::move(serialAfter)}, {18, I(ret)}};
  return c;
}

// For operations that set up the procedure call without executing it. The body returns -1 while
// the result is expected to be 0, so a procedure that did run would show in the result argument.
// Clearing runs also makes ExpectRefusedThenServes expect zero Execute calls instead of one.
OpCase NotRun(OpCase c) {
  c.label += " only prepares";
  c.body = fake::Returns(-1);
  c.after = {{c.args.size() - 1, I(0)}};
  c.runs = false;
  return c;
}

// Rows are named by index since operations repeat; Case0 and Case1 are both the day-book entry.
// Balances enter as values such as 8.0, are sent as integer 0 and come back as doubles, so one the
// procedure leaves alone ends as 0.0, not 8.0. CasStartAccountCheck differs in that its output is
// not converted: "old" is replaced by an empty text on the way out, and the integer 1001 or Null
// comes back as it was set. Where a procedure sets a text, as with the serial number "3", the
// expected value is the converted 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, FinanceCash,
    ::testing::Values(
        DayCharge(I(35), I(2), ReturnsAndSets(1, {{"@OutDailyAcntID", I(36)}, {"@OutSerialNo", S("3")}}), I(36), I(3),
                  1),
        // Arriving as text, sent as integers; left alone by the procedure, they come back as sent.
        DayCharge(S("35"), R(2.0), fake::Returns(0), I(35), I(2), 0),
        OpCase{"CasMoneyBankDayChargeInit", "CasMoneyBankDayChargeInit",
               {S("现金"), S("1001"), S("2024-06-30"), OutArg(R(5.0)), OutArg()}, "AAAABIZ", Component::InsertProc, "",
               {{"@Type", S("现金")}, {"@AccountID", S("1001")}, {"@EndDate", S("2024-06-30")}, {"@Balance", I(0)}},
               {"@Balance"}, ReturnsAndSets(2, {{"@Balance", S("1234.5")}}), {{3, R(1234.5)}, {4, I(2)}}},
        NotRun(Plain("CasQueryMoneyBankDayCharge", "AAAABJI", Component::QueryProc, {"@Type", "@DailyAcntID"}, 0)),
        Plain("CasQueryCurrentSerialNo", "AAAABJH", Component::QueryProc, {"@Type", "@szDate"}, 17),
        Plain("CasCashBankDayReport", "AAAABIU", Component::QueryProc,
              {"@cMode", "@lSUserCode", "@lEUserCode", "@lSClass", "@lEClass", "@CurDate"}, 1),
        Plain("CasCashBankRunReport", "AAAABIV", Component::QueryProc,
              {"@cMode", "@AccountID", "@ReceiveSumTo", "@PayableSumTo", "@StartDate", "@EndDate"}, 2),
        NotRun(Plain("CasQueryCheckCurrentMoney", "AAAABJG", Component::QueryProc,
                     {"@AccountID", "@StartDate", "@EndDate", "@vMode"}, 0)),
        OpCase{"CasQueryCashBackBalanceInit left alone gives 0.0", "CasQueryCashBackBalanceInit",
               {S("银行"), S("1002"), OutArg(R(8.0)), OutArg()}, "AAAABJD", Component::InsertProc, "",
               {{"@Type", S("银行")}, {"@AccountID", S("1002")}, {"@Balance", I(0)}}, {"@Balance"}, fake::Returns(1),
               {{2, R(0.0)}, {3, I(1)}}},
        Plain("CasUpdateCashBackBalance", "AAAABJM", Component::QueryProc,
              {"@Type", "@AccountID", "@DebitTotal", "@LendTotal"}, 0),
        OpCase{"CasQueryBankCollateNoteInit left alone gives 0.0 and 0.0", "CasQueryBankCollateNoteInit",
               {S("银行"), S("1002"), OutArg(R(8.0)), OutArg(R(9.0)), OutArg()}, "AAAABJC", Component::InsertProc, "",
               {{"@Type", S("银行")}, {"@AccountID", S("1002")}, {"@NotRecTotal", I(0)}, {"@NotPayTotal", I(0)}},
               {"@NotRecTotal", "@NotPayTotal"}, fake::Returns(3), {{2, R(0.0)}, {3, R(0.0)}, {4, I(3)}}},
        OpCase{"CasQueryBankCollateNoteInit", "CasQueryBankCollateNoteInit",
               {S("银行"), S("1002"), OutArg(), OutArg(), OutArg()}, "AAAABJC", Component::InsertProc, "",
               {{"@Type", S("银行")}, {"@AccountID", S("1002")}, {"@NotRecTotal", I(0)}, {"@NotPayTotal", I(0)}},
               {"@NotRecTotal", "@NotPayTotal"},
               ReturnsAndSets(0, {{"@NotRecTotal", R(10.5)}, {"@NotPayTotal", S("3")}}),
               {{2, R(10.5)}, {3, R(3.0)}, {4, I(0)}}},
        // The account, not a book, comes first here.
        Plain("CasQueryBankCollateNote", "AAAABJB", Component::QueryProc, {"@szATypeID", "@szEndDate"}, 4),
        NotRun(Plain("CasQueryBankCollateDetail", "AAAABJA", Component::QueryProc,
                     {"@Type", "@AccountID", "@HaveIsCheck"}, 0)),
        Plain("CasCheckBankCollate", "AAAABIX", Component::QueryProc,
              {"@Type", "@IsCheck", "@IsAutoCheck", "@DailyAcntID", "@CheckDate", "@EndDate"}, 1),
        OpCase{"CasStartAccountCheck hands the account over with its type", "CasStartAccountCheck",
               {OutArg(S("old")), OutArg()}, "AAAABJK", Component::QueryProc, "QueryProvider",
               {{"@OutAccountID", S("")}}, {"@OutAccountID"}, ReturnsAndSets(-4, {{"@OutAccountID", I(1001)}}),
               {{0, I(1001)}, {1, I(-4)}}},
        OpCase{"CasStartAccountCheck passes a null account through", "CasStartAccountCheck",
               {OutArg(S("old")), OutArg()}, "AAAABJK", Component::QueryProc, "QueryProvider",
               {{"@OutAccountID", S("")}}, {"@OutAccountID"},
               ReturnsAndSets(2, {{"@OutAccountID", Variant::Null()}}), {{0, Variant::Null()}, {1, I(2)}}},
        Plain("CasUpdateChequeBookManage", "AAAABJN", Component::QueryProc,
              {"@bankname", "@buytime", "@buynum", "@buyman", "@checktype", "@bankid"}, 0),
        Plain("CasQueryCasOtherBillManage", "AAAABJF", Component::QueryProc,
              {"@Mode", "@ID", "@TicketNo", "@ClientID", "@SumTo", "@ToDate", "@Memo", "@Finish"}, 3),
        Plain("AccInsertActiveCapitalType", "AAAABFB", Component::InsertProc,
              {"@lID", "@szUpCode", "@szUserCode", "@szName", "@szDirection", "@dD_Ttl", "@dL_Ttl", "@lMonth",
               "@lType"},
              21),
        // A delete that runs on the insert component.
        Plain("AccDeleteActiveCapitalType", "AAAABDX", Component::InsertProc, {"@lID"}, 0),
        Plain("AccQueryActiveCapitalBasic", "AAAABFY", Component::QueryProc, {"@lSon"}, 1),
        Plain("AccInsertActiveCapitalTab", "AAAABFA", Component::InsertProc,
              {"@lId", "@szDate", "@lVoucherId", "@lTypeId", "@dInput", "@dOutput", "@lFinish"}, 9),
        Plain("AccQueryActiveCapitalTab", "AAAABGA", Component::QueryProc, {"@lVouchId"}, 2),
        Plain("AccQueryActiveCapitalVoucher", "AAAABGB", Component::QueryProc,
              {"@szStartDate", "@szEndDate", "@lCashOver"}, 5),
        Plain("AccQueryActiveCapitalNode", "AAAABFZ", Component::QueryProc, {"@szStartDate", "@szEndDate"}, 6),
        Plain("AccLockCashFlowVoucher", "AAAABFQ", Component::QueryProc, {"@nVchCode", "@szETypeID", "@nTag"}, 1)),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Declares the procedure for the failure rows, where RunFailure takes the parameters from the row
// itself. The names repeat those in DayCharge and have to change together with them; a name that
// is sent but not declared would end the call with a "not found" message before the null value
// under test mattered.
std::vector<fake::ParamSpec> DayChargeParams() {
  std::vector<fake::ParamSpec> p;
  for (const char* n : {"@Type", "@UpdateType", "@DailyAcntID", "@Period", "@KeepAcntDate", "@SerialNo", "@BillID",
                        "@AccountID", "@OtherATypeID", "@PersonID", "@Summary", "@DebitTotal", "@LendTotal",
                        "@SettlementType", "@SettlementNo", "@SettlementDate"}) {
    p.push_back(In(n));
  }
  p.push_back(Out("@OutDailyAcntID", VarType::Integer));
  p.push_back(Out("@OutSerialNo", VarType::Integer));
  return p;
}
// The sixteen inputs can all be the same text because the rows built by DayCharge already check
// that each reaches its own parameter. Even "@DebitTotal" accepts "v", as inputs are passed on
// unconverted; only the entry id and serial number have to be integers.
std::vector<com::Arg> DayChargeArgs(Variant acntId) {
  std::vector<com::Arg> a;
  for (int i = 0; i < 16; ++i) a.emplace_back(S("v"));
  a.push_back(OutArg(std::move(acntId)));
  // Fixed entry values for the serial number and the result, so that the failure rows can tell an
  // untouched slot (2 and -7) from a written one.
  a.push_back(OutArg(I(2)));
  a.push_back(OutArg(I(-7)));
  return a;
}

class FinanceCashFailures : public ::testing::TestWithParam<FailureCase> {};
TEST_P(FinanceCashFailures, EndTheCallWithTheMessage) { RunFailure(GetParam()); }

// The expected out arguments follow the order of reading. A null entry id stops the call before
// anything is written, leaving 35, 2 and -7. A null outstanding payment comes after the receipts,
// which were sent as 0 and have turned 1.5 into 0.0, while 2.5 and 4 stay. The row with "abc" is
// the one that must not reach the database: the text fails on the way in, so its empty body is
// never needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FinanceCashFailures,
    ::testing::Values(
        FailureCase{"a null entry id", "CasUpdateMoneyBankDayCharge", DayChargeArgs(I(35)), "AAAABJO",
                    DayChargeParams(), SetsNull("@OutDailyAcntID"), kNullInteger,
                    {{16, I(35)}, {17, I(2)}, {18, I(-7)}}, true},
        // The entry id is read first, so it already holds the procedure's value.
        FailureCase{"a null serial number after the entry id", "CasUpdateMoneyBankDayCharge", DayChargeArgs(I(35)),
                    "AAAABJO", DayChargeParams(),
                    [](fake::ProcCall& c) {
                      // SetsNull covers a single output, so this row has its own body. The 40
                      // differs from the 35 passed in, which makes it visible at index 16 that the
                      // entry id was written before the null serial number ended the call.
                      c.SetOutput("@OutDailyAcntID", I(40));
                      c.SetOutput("@OutSerialNo", Variant::Null());
                    },
                    kNullInteger, {{16, I(40)}, {17, I(2)}, {18, I(-7)}}, true},
        FailureCase{"an entry id that is no number changes nothing", "CasUpdateMoneyBankDayCharge",
                    DayChargeArgs(S("abc")), "AAAABJO", DayChargeParams(), {},
                    "Could not convert variant of type (OleStr) into type (Integer)", {{16, S("abc")}, {17, I(2)}},
                    false},
        FailureCase{"a null balance", "CasMoneyBankDayChargeInit",
                    {S("t"), S("a"), S("d"), OutArg(R(1.5)), OutArg(I(4))},
                    "AAAABIZ", {In("@Type"), In("@AccountID"), In("@EndDate"), Out("@Balance", VarType::Double)},
                    SetsNull("@Balance"), kNullDouble, {{3, R(1.5)}, {4, I(4)}}, true},
        FailureCase{"a null opening balance", "CasQueryCashBackBalanceInit", {S("t"), S("a"), OutArg(R(1.5)), OutArg()},
                    "AAAABJD", {In("@Type"), In("@AccountID"), Out("@Balance", VarType::Double)},
                    SetsNull("@Balance"), kNullDouble, {{2, R(1.5)}}, true},
        FailureCase{"a null outstanding payment after the receipts", "CasQueryBankCollateNoteInit",
                    {S("t"), S("a"), OutArg(R(1.5)), OutArg(R(2.5)), OutArg(I(4))}, "AAAABJC",
                    {In("@Type"), In("@AccountID"), Out("@NotRecTotal", VarType::Double),
                     Out("@NotPayTotal", VarType::Double)},
                    SetsNull("@NotPayTotal"), kNullDouble, {{2, R(0.0)}, {3, R(2.5)}, {4, I(4)}}, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(FinanceCashRefusals, AWrongArgumentCountOrABadEntryIdChangesNothing) {
  const OpCase good = DayCharge(I(35), I(2), fake::Returns(0), I(35), I(2), 0);
  // A copy of the 19 good arguments plus one, giving the 20 in the message. The helper then makes
  // the unchanged good call on the same object, so a refusal that left something behind would show
  // there.
  std::vector<com::Arg> extra = good.args;
  extra.emplace_back(S("one too many"));
  ExpectRefusedThenServes(good, extra, "CasUpdateMoneyBankDayCharge: expected 19 arguments, got 20");

  std::vector<com::Arg> badId = good.args;
  // Index 17 is the serial number, so the entry id before it still converts. The call must be
  // refused all the same before the database is reached, with 35 left in place at index 16; the
  // failure table has the matching case of a bad value at index 16.
  badId[17] = OutArg(S("第二"));
  ExpectRefusedThenServes(good, badId, "Could not convert variant of type (OleStr) into type (Integer)");
}

}  // namespace
}  // namespace quor::appserver
