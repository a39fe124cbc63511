// SMS operations: the process's one GSM modem, shared by every client.
#include "appserver/catalog/Catalog.h"
#include "sms/operations/SmsOperations.h"

namespace {
using quor::appserver::OperationRow;
namespace h = quor::sms::operations;

// name, id, component, procedure, parameters, result, handler
const OperationRow kRows[] = {
    {"TelSendSmallMessage", 0x4F6, "—", "—", "szPhone, szContent, out Value (BOOL, retval)", "", &h::TelSendSmallMessage},
    {"TelReceSmallMessage", 0x4F7, "—", "—", "out szContent, out Value (BOOL, retval)", "", &h::TelReceSmallMessage},
    {"TelSendBatchMessage", 0x4F8, "—", "—", "szPhoneList, szContent, out szReturnList, out Value (BOOL, retval)", "",
     &h::TelSendBatchMessage},
};
}  // namespace

QUOR_OPERATION_GROUP(sms, kRows)
