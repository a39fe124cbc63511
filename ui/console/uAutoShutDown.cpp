/*
 * Shows and edits a countdown that lives outside the dialog and is held only by reference. Picker
 * changes are written straight into it, and its changed callback drives Refresh, which copies
 * state back to the widgets. ShowAutoShutDown frames the dialog's life: it loads settings for a
 * new countdown, switches the interval while the window is up and releases a countdown that isn't
 * running.
 */
#include "ui/console/uAutoShutDown.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "host/config/ServerConfig.h"
#include "ui/console/ConsoleUi.h"
#include "ui/console/core/AutoShutDown.h"

namespace quor::console {

TfrmAutoShutDown::TfrmAutoShutDown(TAutoShutDown& countdown, QWidget* parent)
    : QDialog(parent), countdown_(countdown) {
  setWindowTitle(Q("定时关电脑设置"));
  resize(283, 140);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  DatePicker = new QDateEdit(this);
  DatePicker->setDisplayFormat("yyyy-MM-dd");
  DatePicker->setCalendarPopup(true);
  TimePicker = new QTimeEdit(this);
  TimePicker->setDisplayFormat("hh:mm:ss");
  lblNtime = new QLabel("00:00:00", this);
  lblVTime = new QLabel("00:00:00", this);
  form->addRow(Q("关机日期："), DatePicker);
  form->addRow(Q("关机时间："), TimePicker);
  form->addRow(Q("现在时间："), lblNtime);
  form->addRow(Q("剩余时间："), lblVTime);
  layout->addLayout(form);
  cbxAutoStart = new QCheckBox(Q("每天启动程序时自动开始定时关机"), this);
  layout->addWidget(cbxAutoStart);
  btnStart = new QPushButton(Q("启动"), this);
  bbExit = new QPushButton(Q("退出"), this);
  layout->addLayout(ButtonRow({btnStart, bbExit}));
  connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
  connect(DatePicker, &QDateEdit::dateChanged, this, [this](QDate d) { countdown_.date = d; });
  connect(TimePicker, &QTimeEdit::timeChanged, this, [this](QTime t) { countdown_.time = t; });

  DatePicker->setDate(countdown_.date);
  TimePicker->setTime(countdown_.time);
  cbxAutoStart->setChecked(countdown_.autoStart);
  countdown_.changed = [this] { Refresh(); };
  Refresh();
}

// The callback captures this, and a running countdown outlives the window, so a leftover callback
// would call into a destroyed dialog.
TfrmAutoShutDown::~TfrmAutoShutDown() { countdown_.changed = nullptr; }

void TfrmAutoShutDown::Refresh() {
  const bool running = countdown_.Running();
  btnStart->setText(running ? Q("停止") : Q("启动"));
  DatePicker->setEnabled(!running);
  TimePicker->setEnabled(!running);
  // Only the date is copied back from the countdown, not the time; setDate fires dateChanged,
  // which stores the same value again.
  if (DatePicker->date() != countdown_.date) DatePicker->setDate(countdown_.date);
  lblNtime->setText(Q(countdown_.nowText));
  lblVTime->setText(Q(countdown_.remainingText));
}

void TfrmAutoShutDown::btnStartClick() {
  countdown_.date = DatePicker->date();
  countdown_.time = TimePicker->time();
  countdown_.Toggle();
}

void TfrmAutoShutDown::FormClose() {
  // Closing from the title bar gets here twice, since QDialog::closeEvent rejects the dialog and
  // so calls done(); the flag stops a second config write.
  if (closed_) return;
  closed_ = true;
  countdown_.autoStart = cbxAutoStart->isChecked();
  WriteServerConfig(config::kAutoShutDown, BoolToConfigText(cbxAutoStart->isChecked()));
}

void TfrmAutoShutDown::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TfrmAutoShutDown::done(int result) {
  FormClose();
  QDialog::done(result);
}

void ShowAutoShutDown(int mode) {
  if (mode == 1) {
    ArmAutoShutDown();
    return;
  }
  // Has to be asked before AutoShutDown() is called, so that a countdown that already exists skips
  // Load.
  const bool fresh = !AutoShutDownExists();
  TAutoShutDown& countdown = AutoShutDown();
  if (fresh && !countdown.Load()) Notice(countdown.loadError);
  countdown.SetInterval(kShownInterval);
  {
    TfrmAutoShutDown dlg(countdown);
    dlg.exec();
  }
  countdown.SetInterval(kArmedInterval);
  if (!countdown.Running()) ReleaseAutoShutDown();
}

}  // namespace quor::console
