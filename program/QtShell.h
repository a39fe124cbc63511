// The Qt side of the program: the application object's shell and, with a display, message boxes.
#pragma once

#include <functional>

#include <QCoreApplication>

#include "host/startup/StartupModules.h"
#include "platform/dialog/MessageDialog.h"

namespace quor {

class QtMainThread;

// A display is there to show windows on: X11 or Wayland, and Qt not told to draw off screen.
bool HasUsableDisplay();

class QtShell final : public ApplicationShell {
 public:
  // onInitialize runs when the application is initialised, after the edition check has passed.
  QtShell(bool withWindows, QtMainThread& mainThread, std::function<void()> onInitialize = {})
      : withWindows_(withWindows), mainThread_(mainThread), onInitialize_(std::move(onInitialize)) {}
  void Initialize(bool serviceMode) override;
  void SetTitle(const std::string& title) override;
  void SetIcon(const std::string& iconFile) override;
  int RunMessageLoop() override;

 private:
  bool withWindows_;
  QtMainThread& mainThread_;
  std::function<void()> onInitialize_;
};

// QMessageBox, always shown from the main thread (other threads wait for the answer).
class QtMessageDialog final : public MessageDialog {
 public:
  MessageAnswer Show(const MessageRequest& request) override;
};

}  // namespace quor
