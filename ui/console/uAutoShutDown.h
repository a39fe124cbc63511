// The timed-shutdown window: a view over the process's countdown (ui/console/core/AutoShutDown).
#pragma once

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace quor::console {

class TAutoShutDown;

class TfrmAutoShutDown : public QDialog {
 public:
  explicit TfrmAutoShutDown(TAutoShutDown& countdown, QWidget* parent = nullptr);
  ~TfrmAutoShutDown() override;

  QDateEdit* DatePicker = nullptr;
  QTimeEdit* TimePicker = nullptr;
  QLabel* lblNtime = nullptr;
  QLabel* lblVTime = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* bbExit = nullptr;
  QCheckBox* cbxAutoStart = nullptr;

  void btnStartClick();
  // Shows the countdown's state.
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void FormClose();
  TAutoShutDown& countdown_;
  bool closed_ = false;
};

// Mode 1 arms the countdown in the background; any other mode shows the window modally (ticking
// every second while shown). The countdown is released again unless it runs.
void ShowAutoShutDown(int mode);

}  // namespace quor::console
