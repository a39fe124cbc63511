// The finance ledger, account, period and report operations, called by name on a real object
// against the recording fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appserver/optests/finance/FinanceCases.h"

namespace quor::appserver {
namespace {

using namespace optests;

// A row states one call from both ends: the operation name and arguments going in, and the
// procedure, component, sent parameters and final arguments expected of it. The shared RunCase
// does the checking, so a further operation needs a new row here, not a new test body.
class FinanceLedgers : public ::testing::TestWithParam<OpCase> {};
TEST_P(FinanceLedgers, RunAsTheirTablesSay) { RunCase(GetParam()); }

// Fifteen criteria take argument indexes 0 to 14 in this order and put the result argument at 15.
// AccountCollect relies on that index, so adding a name here also moves its expected result and
// changes the counts in the refusal message below.
const std::initializer_list<const char*> kCollectCriteria = {
    "@OperatorId", "@IsZeroTotal", "@Period",      "@VoucherType", "@DebitSubject",
    "@LendSubject", "@Logic",      "@DebitCond",   "@LendCond",    "@AuditingMan",
    "@SubjectLevel", "@RangeType", "@RangeStart",  "@RangeEnd",    "@VoucherState"};

// Starts from a Plain row and overrides what differs. The refusal test at the end of the file uses
// the same row, so a change here affects both.
OpCase AccountCollect() {
  OpCase c = Plain("AccQueryAccountCollect", "AAAABFV", Component::QueryProc, kCollectCriteria, 0);
  c.label = "AccQueryAccountCollect only prepares, with its three counts at 0";
  // The result starts at 9, so the 0 expected afterwards has to be written by the call.
  c.args.back() = OutArg(I(9));
  // The caller has no arguments for these three; the operation adds them itself, starting at 0.
  for (const char* n : {"@VoucherCount", "@HaveKeepAcnt", "@AttachCount"}) c.sent.emplace_back(n, I(0));
  c.outputs = {"@VoucherCount", "@HaveKeepAcnt", "@AttachCount"};
  // If the procedure did run, it would answer -1 and set a count of 4. Expecting 0 tells preparing
  // apart from running.
  c.body = ReturnsAndSets(-1, {{"@VoucherCount", I(4)}});
  c.after = {{15, I(0)}};
  c.runs = false;
  return c;
}

// The rows built here differ only in what the procedure does and which totals come back. Both
// totals go in as 9.5 but are sent as 0, so the caller's old figures do not reach the procedure.
// There is no result argument, so return values such as -3 or 5 appear in no expectation.
OpCase YearAllTotal(fake::ProcBody body, Variant debit, Variant lend) {
  return OpCase{"AccGetYearAllTotal", "AccGetYearAllTotal", {I(1), S("1001"), OutArg(R(9.5)), OutArg(R(9.5))},
                "AAAABEW;1", Component::InsertProc, "",
                {{"@lMode", I(1)}, {"@szAtypeId", S("1001")}, {"@dDebittotal", I(0)}, {"@dLendTotal", I(0)}},
                {"@dDebittotal", "@dLendTotal"}, std::move(body), {{2, std::move(debit)}, {3, std::move(lend)}}};
}

// Totals come back as doubles whatever kind the procedure sets: text "12.5" becomes 12.5 and
// integer 7 becomes 7.0. Tests are named by index because googletest does not accept the spaces
// found in the labels; inserting a row in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Rows, FinanceLedgers,
    ::testing::Values(
        Plain("AccQueryMultiItemDetail", "AAAABGU", Component::QueryProc,
              {"@cMode", "@OperateID", "@DbName", "@lSPeriod", "@lEPeriod", "@lCheck", "@AccountID", "@BranchID",
               "@ClientID", "@PersonID", "@LongName", "@lOrderIdNdx", "@lOrderId"},
              3),
        AccountCollect(),
        Plain("AccQueryPrintAccountDetail", "AAAABHB", Component::MemoProc, {"@cMode", "@OperateID", "@AccountID"},
              1),
        Plain("AccUpdatePringAccountInfo", "AAAABIK", Component::QueryProc,
              {"@cMode", "@AccountID", "@PrintNextPage", "@PrintNextTotal", "@PrintBeforePage", "@PrintBeforeTotal",
               "@PrintMonthNewPage", "@PrintAllYear", "@PrintPageRowCount", "@PrintPageCount"},
              0),
        Plain("AccQueryPeriodHappenTotal", "AAAABHA", Component::QueryProc, {"@Period"}, 12),
        Plain("AccCalculateMonthSurplus", "AAAABDJ", Component::QueryProc, {"@cMode", "@Period"}, -1),
        Plain("AccQueryGraphicsCompare", "AAAABGO", Component::QueryProc, {"@AccountID"}, 2),
        YearAllTotal(ReturnsAndSets(-3, {{"@dDebittotal", S("12.5")}, {"@dLendTotal", I(7)}}), R(12.5), R(7.0)),
        // Outputs the procedure leaves alone come back as their starting values.
        YearAllTotal(fake::Returns(5), R(0.0), R(0.0)),
        OpCase{"AccGetCurrentTotal sends the group suffix and @EndDate", "AccGetCurrentTotal",
               {S("sel"), S("a1"), S("p1"), S("b1"), S("e1"), S("k1"), S("2024-12-31"), OutArg(), OutArg(R(1.0))},
               "CW_F_GetCurrentTotal;1", Component::InsertProc, "",
               {{"@szSelect", S("sel")}, {"@szAtypeid", S("a1")}, {"@szPtypeid", S("p1")}, {"@szBtypeid", S("b1")},
                {"@szEtypeid", S("e1")}, {"@szKtypeid", S("k1")}, {"@EndDate", S("2024-12-31")}, {"@dQty", I(0)},
                {"@dTotal", I(0)}},
               {"@dQty", "@dTotal"}, ReturnsAndSets(9, {{"@dQty", R(2.0)}, {"@dTotal", S("88.25")}}),
               {{7, R(2.0)}, {8, R(88.25)}}},
        OpCase{"AccQueryCurrentAccount has no result argument", "AccQueryCurrentAccount",
               {S("1001"), S("2024-01-01"), S("2024-01-31")}, "AAAABGK", Component::SubProc, "SubProvider",
               {{"@szATypeID", S("1001")}, {"@StartDate", S("2024-01-01")}, {"@EndDate", S("2024-01-31")}}, {},
               fake::Returns(-5)},
        Plain("AccInsertCurrentAccount", "AAAABFG", Component::InsertProc, {"@lDlyOrder", "@lGroupID", "@cTableTag"},
              6),
        Plain("AccSelectAccountInfo", "AAAABHI", Component::QueryProc, {"@SubjectLimit", "@HaveChild", "@OperatorId"},
              0),
        Plain("AccAccountSerialNumber", "AAAABDE", Component::QueryProc, {"@lPeriod"}, 4),
        Plain("AccUpdateAccountMonth", "AAAABHQ", Component::QueryProc, {"@Period", "@StartDate", "@EndDate", "@sMode"},
              1),
        Plain("AccPeriodFinishReckoning", "AAAABFU", Component::InsertProc, {"@cMode"}, -2),
        Plain("AccUpdateYearFinish", "AAAABIQ", Component::DeleteProc, {"@nMode"}, 0),
        Plain("AccUpdateInitWork", "AAAABIE", Component::DeleteProc, {"@nOver"}, 1),
        Plain("AccQueryAlmightyReport", "AAAABGE", Component::QueryProc, {"@ltypeID"}, 8),
        Plain("AccUpdateAlmightyReport", "AAAABHS", Component::InsertProc, {"@lTypeID", "@lOldTypeID"}, 0),
        Plain("AccQueryOpenTableData", "AAAABGY", Component::SubProc, {"@dbname", "@OperatorID"}, 5)),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Besides the message, a row lists the arguments expected after the failure, so it also pins which
// results were already written when the call stopped.
class FinanceLedgerFailures : public ::testing::TestWithParam<FailureCase> {};
TEST_P(FinanceLedgerFailures, EndTheCallWithTheMessage) { RunFailure(GetParam()); }

// With a null debit total both arguments keep 1.5 and 2.5, because the debit is read first. With a
// null running amount the quantity has already gone from 1.5 to 0.0, the starting value the
// procedure left alone, while the amount keeps 2.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, FinanceLedgerFailures,
    ::testing::Values(
        FailureCase{"a null debit total", "AccGetYearAllTotal", {I(1), S("a"), OutArg(R(1.5)), OutArg(R(2.5))},
                    "AAAABEW;1",
                    {In("@lMode"), In("@szAtypeId"), Out("@dDebittotal", VarType::Double),
                     Out("@dLendTotal", VarType::Double)},
                    SetsNull("@dDebittotal"), kNullDouble, {{2, R(1.5)}, {3, R(2.5)}}, true},
        // The quantity is read first, so it already holds the procedure's value.
        FailureCase{"a null running amount after the quantity", "AccGetCurrentTotal",
                    {S("s"), S("a"), S("p"), S("b"), S("e"), S("k"), S("d"), OutArg(R(1.5)), OutArg(R(2.5))},
                    "CW_F_GetCurrentTotal;1",
                    {In("@szSelect"), In("@szAtypeid"), In("@szPtypeid"), In("@szBtypeid"), In("@szEtypeid"),
                     In("@szKtypeid"), In("@EndDate"), Out("@dQty", VarType::Double), Out("@dTotal", VarType::Double)},
                    SetsNull("@dTotal"), kNullDouble, {{7, R(0.0)}, {8, R(2.5)}}, true},
        FailureCase{"a procedure error", "AccQueryCurrentAccount", {S("a"), S("d1"), S("d2")}, "AAAABGK",
                    {In("@szATypeID"), In("@StartDate"), In("@EndDate")}, fake::Fails("period closed"),
                    "period closed", {}, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The expected count includes the result argument where there is one: fifteen criteria plus a
// result make 16, while AccQueryCurrentAccount takes three inputs and nothing else.
TEST(FinanceLedgerRefusals, AWrongArgumentCountChangesNothing) {
  const OpCase collect = AccountCollect();
  std::vector<com::Arg> shortOfOne(collect.args.begin(), collect.args.end() - 1);
  ExpectRefusedThenServes(collect, shortOfOne, "AccQueryAccountCollect: expected 16 arguments, got 15");

  // The row itself is a valid call with three arguments; the refused list below adds an output
  // that the operation does not take.
  const OpCase current{"", "AccQueryCurrentAccount", {S("a"), S("d1"), S("d2")}, "AAAABGK", Component::SubProc, "",
                       {{"@szATypeID", S("a")}, {"@StartDate", S("d1")}, {"@EndDate", S("d2")}}};
  ExpectRefusedThenServes(current, {S("a"), S("d1"), S("d2"), OutArg(I(1))},
                          "AccQueryCurrentAccount: expected 3 arguments, got 4");
}

}  // namespace
}  // namespace quor::appserver
