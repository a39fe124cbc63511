// The fixed-asset and wage operations, called by name on a real object against the recording fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appserver/optests/finance/FinanceCases.h"

namespace quor::appserver {
namespace {

using namespace optests;

// Turns tables of expected calls into tests. Rows of calls that succeed are OpCase values, built
// by Plain, by the helpers below or written out in place, and go to RunCase. Rows of calls that
// must fail are FailureCase values and go to RunFailure, while wrong argument counts go through
// ExpectRefusedThenServes. In every row the arguments run inputs first, then outputs, then the
// return value, and expected results are keyed by zero-based argument index. A parameter added to
// a hand-written row therefore shifts the indexes in its last list.
class FinanceAssets : public ::testing::TestWithParam<OpCase> {};
TEST_P(FinanceAssets, RunAsTheirTablesSay) { RunCase(GetParam()); }

// The 27 names are in argument order, because Plain derives each test value from the position:
// "@szType" gets 100, "@BillID" gets "v1" and "@acountCode", at index 26, gets 126. The table row
// and the refusal test both read this list, so a name added here also changes the argument counts
// quoted in the refusal message.
const std::initializer_list<const char*> kAssetCard = {
    "@szType",   "@BillID",     "@CodeName", "@Date",    "@LongName",  "@FixTypeID",   "@Stand",
    "@DepartmentID", "@Addminus", "@StateID", "@OriTotal", "@Hisdep",  "@Netvalue",    "@Pvalrate",
    "@Pvalue",   "@Deptype",    "@Pmonth",   "@Amonth",  "@Gunite",    "@Monthrate",   "@Monthdep",
    "@Depatypeid", "@Stockplace", "@period", "@Deleted", "@WorkUnite", "@acountCode"};

// The plain form with a message output in front of the return value.
OpCase WithMessage(OpCase c, fake::ProcBody body, Variant message) {
  // Plain left the return value as its single expectation. It has to be taken out here, before the
  // list is replaced below.
  const int32_t ret = c.after.back().second.ToInt32();
  // The result slot Plain added becomes the message slot, and a new last slot takes the return
  // value. The entry text "old" differs from the empty text that is sent, so a row fails if the
  // caller's text is passed on or is still there afterwards.
  c.args.back() = OutArg(S("old"));
  c.args.push_back(OutArg());
  c.sent.emplace_back("@ErrorMessage", S(""));
  c.outputs = {"@ErrorMessage"};
  c.body = std::move(body);
  // Both indexes count back from the end, so this works for any number of inputs. With two inputs
  // there are four arguments: the message is expected at 2 and the return value at 3. The message
  // is compared as a variant, which lets a row expect Null as well as text.
  c.after = {{c.args.size() - 2, std::move(message)}, {c.args.size() - 1, I(ret)}};
  return c;
}

// The caller passes 99 in the voucher slot, yet the parameter is expected to go out as an empty
// variant. What the procedure sets comes back without conversion, so 7001 stays an integer and
// Null stays Null instead of ending the call. The return value is fixed at 0 in the expectations,
// so the body given here has to return 0.
OpCase Depreciation(fake::ProcBody body, Variant vchcode) {
  return OpCase{"FixStartAssetsDepreciation sends the voucher code empty", "FixStartAssetsDepreciation",
                {I(6), S("2024-06-30"), S("au"), I(1), OutArg(I(99)), OutArg()}, "AAAABKP", Component::InsertProc, "",
                {{"@lPeriod", I(6)}, {"@szDate", S("2024-06-30")}, {"@AuditingMan", S("au")}, {"@lFixAndCW", I(1)},
                 {"@lVchcode", Variant()}},
                {"@lVchcode"}, std::move(body), {{4, std::move(vchcode)}, {5, I(0)}}};
}

// Both totals enter as 7.0 but are sent as integer 0, so the caller's figures never reach the
// procedure. They come back as doubles: a text "120.5" becomes 120.5, and a total the procedure
// does not set becomes 0.0, neither the 7.0 passed in nor an integer. The body must return the
// same number as ret, since the two are given separately.
OpCase CalcSalary(fake::ProcBody body, Variant sum, Variant tax, int32_t ret) {
  return OpCase{"WagGetCalcSalarySumTo", "WagGetCalcSalarySumTo",
                {S("2024-01-01"), S("2024-01-31"), OutArg(R(7.0)), OutArg(R(7.0)), OutArg()}, "AAAABLI",
                Component::QueryProc, "QueryProvider",
                {{"@sStart", S("2024-01-01")}, {"@sStop", S("2024-01-31")}, {"@dsumTotal", I(0)}, {"@dtaxtotal", I(0)}},
                {"@dsumTotal", "@dtaxtotal"}, std::move(body), {{2, std::move(sum)}, {3, std::move(tax)}, {4, I(ret)}}};
}

// Tests are named by row index because operations repeat: Case5 and Case6 are both
// FixDeleteAssetsIncrease, once with a message and once with Null. GoogleTest needs unique names
// within an instantiation, so the operation name alone would not do. A row inserted in the middle
// renames the rows after it.
INSTANTIATE_TEST_SUITE_P(
    Assets, FinanceAssets,
    ::testing::Values(
        Plain("FixInsertAssetsBasicInfo", "AAAABKC", Component::BasicProc,
              {"@szDbName", "@szFullname", "@szcomment", "@lntype"}, 11),
        Plain("FixUpdateAssetsBasicInfo", "AAAABKS", Component::BasicProc,
              {"@lorderno", "@szFullname", "@szComment", "@lntype"}, 0),
        Plain("FixDeleteAssetsBasicInfo", "AAAABJX", Component::BasicProc, {"@lorderno"}, 1),
        Plain("FixQueryAssetsBasicInfo", "AAAABKK", Component::BasicProc, {"@szDbName"}, 2),
        Plain("FixInsertAssetsIncrease", "AAAABKD", Component::InsertProc, kAssetCard, 501),
        WithMessage(Plain("FixDeleteAssetsIncrease", "AAAABJY", Component::DeleteProc, {"@szType", "@BillID"}, -2),
                    ReturnsAndSets(-2, {{"@ErrorMessage", S("已计提折旧")}}), S("已计提折旧")),
        WithMessage(Plain("FixDeleteAssetsIncrease", "AAAABJY", Component::DeleteProc, {"@szType", "@BillID"}, 0),
                    ReturnsAndSets(0, {{"@ErrorMessage", Variant::Null()}}), Variant::Null()),
        Plain("FixQueryAssetsIncrease", "AAAABKL", Component::QueryProc, {"@szType", "@lPeriod", "@dDate1", "@dDate2"},
              3),
        Plain("FixQueryAssetsAccessory", "AAAABKJ", Component::QueryProc,
              {"@cType", "@BillID", "@LongName", "@Stand", "@units", "@Quantity", "@SumTo", "@Userdate", "@Comment"},
              1),
        Plain("FixInsertAssetsWorkload", "AAAABKG", Component::InsertProc, {"@lFixVchcode", "@dWorkDays", "@szPeriod"},
              0),
        Plain("FixQueryAssetsWorkload", "AAAABKN", Component::QueryProc, {"@szPeriod"}, 4),
        Depreciation(ReturnsAndSets(0, {{"@lVchcode", I(7001)}}), I(7001)),
        Depreciation(ReturnsAndSets(0, {{"@lVchcode", Variant::Null()}}), Variant::Null()),
        Plain("FixBackAssetsDepreciation", "AAAABJV", Component::InsertProc, {"@szPeriod"}, -1),
        // A message the procedure leaves alone comes back as the empty text it started as.
        WithMessage(Plain("FixInsertAssetsVoucher", "AAAABKF", Component::InsertProc,
                          {"@cType", "@Date", "@Period", "@AuditingMan", "@AccountID", "@SumTo", "@szTmp", "@lTmp",
                           "@lClearnin", "@lClearnout", "@Projectid"},
                          12),
                    fake::Returns(12), S("")),
        Plain("FixDeleteBillDly", "Z_deletedly;1", Component::DeleteProc, {"@dbname", "@BillID"}, 0),
        Plain("FixDeleteBillDlyNdx", "P_CW_deleteDlyndx", Component::DeleteProc, {"@BillID"}, 0)),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A second instantiation of the same fixture; its own prefix keeps its Case0 apart from the one in
// Assets. For a list without parameters, Plain yields just the result argument, so its return
// value is expected at index 0. The quantity total is written out because Plain has no slot for an
// output: it is sent as 0, set as the text "16.5" and expected back as the double 16.5.
INSTANTIATE_TEST_SUITE_P(
    Wages, FinanceAssets,
    ::testing::Values(
        Plain("WagInsertSalaryItemInfo", "AAAABLM", Component::InsertProc,
              {"@lID", "@szName", "@cType", "@szState", "@lUnDel", "@cModal", "@lOrderID"}, 5),
        Plain("WagDeleteSalaryItemInfo", "AAAABLF", Component::DeleteProc, {"@lId"}, 0),
        // The three lists send no parameter at all.
        Plain("WagQuerySalaryItemInfo", "AAAABLR", Component::QueryProc, {}, 3),
        Plain("WagInsertSalaryClassInfo", "AAAABLL", Component::InsertProc,
              {"@lId", "@szTypeId", "@szName", "@szMemo", "@lUnDel", "@cModal"}, 6),
        Plain("WagDeleteSalaryClassInfo", "AAAABLE", Component::DeleteProc, {"@lId"}, 1),
        Plain("WagQuerySalaryClassInfo", "AAAABLQ", Component::QueryProc, {}, 2),
        Plain("WagInsertSalaryOrderInfo", "AAAABLN", Component::InsertProc,
              {"@lId", "@szTypeId", "@szWorkKinds", "@szName", "@dCost", "@lUnDel", "@cModal"}, 7),
        Plain("WagDeleteSalaryOrderInfo", "AAAABLG", Component::DeleteProc, {"@lId"}, 0),
        Plain("WagQuerySalaryOrderInfo", "AAAABLS", Component::QueryProc, {}, 1),
        Plain("WagUpdatePersonBasicSalary", "AAAABMB", Component::InsertProc, {"@lID", "@nPay", "@lIncumbency"}, 0),
        Plain("WagUpdateSalaryBizDetail", "AAAABMC", Component::InsertProc,
              {"@lETypeRec", "@lSalaryID", "@szDate", "@dTotal"}, 0),
        Plain("WagDeleteSalaryBizDetail", "AAAABLD", Component::DeleteProc, {"@lETypeRec", "@szDate"}, 2),
        Plain("WagQuerySalaryBizDetail", "AAAABLP", Component::QueryProc, {"@lEID", "@szStartDate", "@szEndDate"}, 9),
        Plain("WagInsertSalaryQtyInfo", "AAAABLO", Component::InsertProc,
              {"@lId", "@szETypeId", "@szDate", "@lWorkOId", "@dQty", "@dTotal", "@cModal"}, 4),
        Plain("WagDeleteSalaryQtyDetail", "AAAABLH", Component::DeleteProc, {"@lID"}, 0),
        Plain("WagQuerySalaryQtyDetail", "AAAABLT", Component::QueryProc, {"@cCurrent", "@szStartDate", "@szEndDate"},
              8),
        OpCase{"WagQuerySalaryQtySumTo", "WagQuerySalaryQtySumTo",
               {S("e1"), S("2024-01-01"), S("2024-01-31"), OutArg(), OutArg()}, "AAAABLU", Component::QueryProc,
               "QueryProvider",
               {{"@szETypeID", S("e1")}, {"@szStartDate", S("2024-01-01")}, {"@szEndDate", S("2024-01-31")},
                {"@dTotal", I(0)}},
               {"@dTotal"}, ReturnsAndSets(4, {{"@dTotal", S("16.5")}}), {{3, R(16.5)}, {4, I(4)}}},
        CalcSalary(ReturnsAndSets(1, {{"@dsumTotal", R(5000.0)}, {"@dtaxtotal", S("120.5")}}), R(5000.0), R(120.5),
                   1),
        // Totals the procedure leaves alone come back as their starting values.
        CalcSalary(fake::Returns(0), R(0.0), R(0.0), 0),
        Plain("WagQueryTemplateMaster", "AAAABLW", Component::QueryProc, {"@sMode"}, 1),
        Plain("WagQueryTemplateDetail", "AAAABLV", Component::QueryProc, {"@nID", "@sMode"}, 2),
        Plain("WagUpdateTemplateMaster", "AAAABME", Component::QueryProc,
              {"@nID", "@sName", "@sUserCode", "@nUse", "@sBZ", "@sMode"}, 3),
        Plain("WagUpdateTemplateDetail", "AAAABMD", Component::QueryProc,
              {"@nRec", "@nID", "@sETypeID", "@nOId", "@dQty", "@nUse", "@sMode"}, 4)),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A fixture of its own, since the parameter type differs. RunFailure compares the error text
// exactly and expects an empty return variant, so a reworded message breaks these rows.
class FinanceAssetFailures : public ::testing::TestWithParam<FailureCase> {};
TEST_P(FinanceAssetFailures, EndTheCallWithTheMessage) { RunFailure(GetParam()); }

// The entry values of the out arguments show how far a call got. With a null salary total the
// first conversion fails, so 1.5 and 2.5 both stay. With a null tax total the salary was already
// converted from the 0 it was sent as, so 1.5 has become 0.0 while 2.5 and the result slot's 6
// stay. In the last row the procedure is declared with "@lID2", so the "@lId" that is sent finds
// no match; that call still counts as having reached the database.
INSTANTIATE_TEST_SUITE_P(
    Cases, FinanceAssetFailures,
    ::testing::Values(
        FailureCase{"a null quantity total", "WagQuerySalaryQtySumTo",
                    {S("e"), S("d1"), S("d2"), OutArg(R(1.5)), OutArg(I(4))}, "AAAABLU",
                    {In("@szETypeID"), In("@szStartDate"), In("@szEndDate"), Out("@dTotal", VarType::Double)},
                    SetsNull("@dTotal"), kNullDouble, {{3, R(1.5)}, {4, I(4)}}, true},
        FailureCase{"a null salary total", "WagGetCalcSalarySumTo",
                    {S("d1"), S("d2"), OutArg(R(1.5)), OutArg(R(2.5)), OutArg()}, "AAAABLI",
                    {In("@sStart"), In("@sStop"), Out("@dsumTotal", VarType::Double),
                     Out("@dtaxtotal", VarType::Double)},
                    SetsNull("@dsumTotal"), kNullDouble, {{2, R(1.5)}, {3, R(2.5)}}, true},
        // The salary total is read first, so it already holds the procedure's value.
        FailureCase{"a null tax total after the salary total", "WagGetCalcSalarySumTo",
                    {S("d1"), S("d2"), OutArg(R(1.5)), OutArg(R(2.5)), OutArg(I(6))}, "AAAABLI",
                    {In("@sStart"), In("@sStop"), Out("@dsumTotal", VarType::Double),
                     Out("@dtaxtotal", VarType::Double)},
                    SetsNull("@dtaxtotal"), kNullDouble, {{2, R(0.0)}, {3, R(2.5)}, {4, I(6)}}, true},
        FailureCase{"an unknown wage item parameter", "WagDeleteSalaryItemInfo", {I(3), OutArg(I(1))}, "AAAABLF",
                    {In("@lID2")}, {}, "Parameter '@lId' not found", {{1, I(1)}}, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(FinanceAssetRefusals, AWrongArgumentCountChangesNothing) {
  const OpCase card = Plain("FixInsertAssetsIncrease", "AAAABKD", Component::InsertProc, kAssetCard, 501);
  // All but the last argument: the 27 inputs remain and the result slot is missing, one short of
  // the 28 the operation takes.
  std::vector<com::Arg> noResult(card.args.begin(), card.args.end() - 1);
  ExpectRefusedThenServes(card, noResult, "FixInsertAssetsIncrease: expected 28 arguments, got 27");

  // The smallest case: the operation has no inputs, yet an empty argument list is still refused
  // because the result slot counts as an argument. An ASSERT that fails inside the helper leaves
  // only the helper, so this second check runs even if the first one stopped early.
  const OpCase items = Plain("WagQuerySalaryItemInfo", "AAAABLR", Component::QueryProc, {}, 3);
  ExpectRefusedThenServes(items, {}, "WagQuerySalaryItemInfo: expected 1 arguments, got 0");
}

}  // namespace
}  // namespace quor::appserver
