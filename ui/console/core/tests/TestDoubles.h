// Doubles of the console's tests: message boxes that answer from a script, and a private instance
// that counts the requests to end it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/dialog/MessageDialog.h"
#include "ui/console/core/ConsoleHooks.h"

namespace quor::console {

// Answers with the scripted answers in turn, then with the default.
class Scripted : public MessageDialog {
 public:
  MessageAnswer Show(const MessageRequest& r) override {
    shown.push_back(r.text);
    captions.push_back(r.caption);
    if (!answers.empty()) {
      MessageAnswer a = answers.front();
      answers.pop_front();
      return a;
    }
    return EffectiveDefaultAnswer(r.buttons, r.defaultAnswer);
  }
  std::vector<std::string> shown, captions;
  std::deque<MessageAnswer> answers;
};

// Always alive.
class FakeProcess : public RunningProcess {
 public:
  explicit FakeProcess(int* terminated) : terminated_(terminated) {}
  bool Alive() override { return true; }
  void Terminate() override { ++*terminated_; }

 private:
  int* terminated_;
};

}  // namespace quor::console
