// The new-message pop-up: the sender and the text at the bottom-right corner of the desktop,
// closing itself after three seconds.
#pragma once

#include <QWidget>

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace quor::sms {

class TfrmPopupNewNote : public QWidget {
 public:
  TfrmPopupNewNote(const std::string& phone, const std::string& text);
  QLineEdit* PhoneField() const { return phone_; }
  QPlainTextEdit* Memo() const { return memo_; }
  QTimer* CloseTimer() const { return timer_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QLineEdit* phone_;
  QPlainTextEdit* memo_;
  QTimer* timer_;
};

// Shows one pop-up without waiting (main thread).
void ShowNewSmsPopupWindow(const std::string& phone, const std::string& text);
// Makes received messages pop up on this display.
void InstallNewSmsPopup();

}  // namespace quor::sms
