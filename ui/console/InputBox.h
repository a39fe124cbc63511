// A one-line input box.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quor::console {

class Tinput_box : public QDialog {
 public:
  explicit Tinput_box(QWidget* parent = nullptr);
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* ok_button = nullptr;
  QPushButton* cancel_button = nullptr;
  int Confirmed = 0;

  void ok_buttonClick();
  void cancel_buttonClick() { close(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

// Mode 1 hides the Cancel button, mode 2 shows it. The text receives the edit's text, also when
// cancelled. Answers 1 when confirmed, else 0.
int ShowInputBox(int mode, const std::string& caption, const std::string& prompt, std::string& text);

}  // namespace quor::console
