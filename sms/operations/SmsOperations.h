// The SMS operations of the application server interface: one message, the modem's list, and one
// text to a list of phones.
#pragma once

namespace quor::appserver {
class OperationContext;
}

namespace quor::sms::operations {

void TelSendSmallMessage(appserver::OperationContext& ctx);
void TelReceSmallMessage(appserver::OperationContext& ctx);
void TelSendBatchMessage(appserver::OperationContext& ctx);

}  // namespace quor::sms::operations
