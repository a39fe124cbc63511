// A message dialog for tests: keeps every request it is shown and answers OK, so a test can check
// what the user would have read.
#pragma once

#include <vector>

#include "platform/dialog/MessageDialog.h"

namespace quor::testing {

class RecordingDialog : public MessageDialog {
 public:
  MessageAnswer Show(const MessageRequest& request) override {
    shown.push_back(request);
    return MessageAnswer::Ok;
  }
  std::vector<MessageRequest> shown;
};

}  // namespace quor::testing
