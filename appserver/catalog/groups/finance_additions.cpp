// Later finance operations: opening equities, business contrast, period totals, month-end totals.
#include "appserver/catalog/Catalog.h"

namespace {
using quor::appserver::OperationRow;

// name, id, component, procedure, parameters, result
const OperationRow kRows[] = {
    // Unlike the older finance operations, these pass the company.
    {"GetCheckInitEquities", 0xbf8, "QueryProc", "AAAACGJ;1", "OperatorID; CompanyID; out iReturn (I4)",
     "return value → iReturn"},
    {"SetUpdateInitEquities", 0xbf9, "QueryProc", "AAAACGK;1", "OperatorID; CompanyID; out iReturn (I4)",
     "return value → iReturn"},
    {"CW_AccQueryBusinessContrast", 0xbfb, "QueryProc", "AAAACGO;1",
     "OperatorID; StartMonth; EndMonth; out iReturn (I4)",
     "return value → iReturn"},
    {"AccQueryPeriodAmountTotal", 0xc03, "QueryProc", "AAAABGZ", "Period; out nRet (I4)", "return value → nRet"},
    {"RetryMonthFinishTotal", 0xc06, "QueryProc", "AAAACHA;1", "OperatorID; CompanyID; out iReturn (I4)",
     "return value → iReturn"},
};
}  // namespace

QUOR_OPERATION_GROUP(finance_additions, kRows)
