// The later finance operations (opening equities, business contrast, period totals, month-end
// totals), called by name on a real object against the recording fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appserver/optests/finance/FinanceCases.h"

namespace quor::appserver {
namespace {

using namespace optests;

class FinanceAdditions : public ::testing::TestWithParam<OpCase> {};
TEST_P(FinanceAdditions, RunAsTheirTablesSay) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rows, FinanceAdditions,
    ::testing::Values(
        Plain("GetCheckInitEquities", "AAAACGJ;1", Component::QueryProc, {"@OperatorID", "@CompanyID"}, 1),
        Plain("SetUpdateInitEquities", "AAAACGK;1", Component::QueryProc, {"@OperatorID", "@CompanyID"}, -1),
        // No company here.
        Plain("CW_AccQueryBusinessContrast", "AAAACGO;1", Component::QueryProc,
              {"@OperatorID", "@StartMonth", "@EndMonth"}, 2),
        // The bare code, without the group suffix the other four send.
        Plain("AccQueryPeriodAmountTotal", "AAAABGZ", Component::QueryProc, {"@Period"}, 0),
        Plain("RetryMonthFinishTotal", "AAAACHA;1", Component::QueryProc, {"@OperatorID", "@CompanyID"}, 3)),
    [](const auto& info) { return info.param.operation; });

class FinanceAdditionFailures : public ::testing::TestWithParam<FailureCase> {};
TEST_P(FinanceAdditionFailures, EndTheCallWithTheMessage) { RunFailure(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FinanceAdditionFailures,
    ::testing::Values(
        FailureCase{"a procedure that refuses to run", "RetryMonthFinishTotal", {S("op"), S("co"), OutArg(I(5))},
                    "AAAACHA;1", {In("@OperatorID"), In("@CompanyID")}, fake::Fails("month not closed"),
                    "month not closed", {{2, I(5)}}, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(FinanceAdditionRefusals, AWrongArgumentCountChangesNothing) {
  const OpCase total = Plain("AccQueryPeriodAmountTotal", "AAAABGZ", Component::QueryProc, {"@Period"}, 0);
  ExpectRefusedThenServes(total, {I(3), S("co"), OutArg(I(5))},
                          "AccQueryPeriodAmountTotal: expected 2 arguments, got 3");
}

}  // namespace
}  // namespace quor::appserver
