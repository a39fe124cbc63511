/*
 * Edits two independent groups of settings in one dialog: the mobile edition's account set and
 * start switch, and the phone app's synchronisation. Each group has its own confirm button, which
 * writes just that group and closes the dialog. DatabaseChosen records which of the two was used,
 * and SelectMobileDB relies on it to decide whether the caller's account set changes. The test
 * button starts a background run that reports through a callback and may outlive the dialog.
 */
#include "ui/console/uSelectMobileDB.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/startup/ProcessValues.h"
#include "platform/db/Database.h"
#include "ui/console/ConsoleUi.h"
#include "ui/console/core/ConsoleData.h"
#include "ui/console/core/ConsoleHooks.h"
#include "ui/console/core/SynchroTest.h"

namespace quor::console {

TfrmSelectMobileDB::TfrmSelectMobileDB(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("选择使用账套"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q("手机端可在安卓市场和App Store搜索[Tavro手机版]下载安装。\n"
                                 "移动版支持离线开单和查询，手机版须在线使用。"),
                               this));

  auto* mobile = new QGroupBox(Q("移动版(支持安卓系统)"), this);
  auto* mf = new QFormLayout(mobile);
  cbDataBaseList = new QComboBox(mobile);
  cbDataBaseList->setMaxVisibleItems(10);
  // The filter sees the combo box's key presses before the box does, which is what lets
  // eventFilter below drop them.
  cbDataBaseList->installEventFilter(this);
  edtServerPort = new QLineEdit(mobile);
  edtServerPort->setReadOnly(true);
  edtServerPort->setStyleSheet("background: #d4d0c8;");
  cbxStartMobileAPP = new QCheckBox(Q("启动移动版服务端口，需要重启软件!"), mobile);
  bbYes = new QPushButton(Q("确定"), mobile);
  bbCancel = new QPushButton(Q("取消"), mobile);
  bbYes->setDefault(true);
  mf->addRow(Q("移动版使用账套："), cbDataBaseList);
  mf->addRow(Q("移动版使用端口："), edtServerPort);
  mf->addRow(cbxStartMobileAPP);
  mf->addRow(ButtonRow({bbYes, bbCancel}));
  layout->addWidget(mobile);

  auto* phone = new QGroupBox(Q("手机版(支持安卓和苹果)"), this);
  auto* pf = new QVBoxLayout(phone);
  auto* interval = new QHBoxLayout;
  edtAppInterval = new QComboBox(phone);
  // Editable, so an interval outside the presets, such as 45, can be typed, and setCurrentText
  // below can show a stored one.
  edtAppInterval->setEditable(true);
  edtAppInterval->addItems({"10", "30", "60", "120", "180", "300"});
  interval->addWidget(new QLabel(Q("手机版自动同步间隔"), phone));
  interval->addWidget(edtAppInterval);
  interval->addWidget(new QLabel(Q("分钟"), phone));
  interval->addStretch();
  pf->addLayout(interval);
  cbxStartAutoSynchro = new QCheckBox(Q("启动手机版与服务端数据同步"), phone);
  cbxAutoBillTransfer = new QCheckBox(Q("下载手机版单据后立即过账"), phone);
  pf->addWidget(cbxStartAutoSynchro);
  pf->addWidget(cbxAutoBillTransfer);
  auto* pb = new QHBoxLayout;
  Button4 = new QPushButton(Q("同步测试(全部账套同步一次)"), phone);
  bbYes2 = new QPushButton(Q("确定"), phone);
  bbCancel2 = new QPushButton(Q("取消"), phone);
  pb->addWidget(Button4);
  pb->addStretch();
  pb->addWidget(bbYes2);
  pb->addWidget(bbCancel2);
  pf->addLayout(pb);
  layout->addWidget(phone);

  connect(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
  connect(bbYes2, &QPushButton::clicked, this, [this] { bbYes2Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bbCancel2, &QPushButton::clicked, this, &QDialog::reject);

  // FormCreate: the list, then the settings.
  Connection = std::make_unique<db::Connection>();
  Connection->Properties() = MasterConnectionProperties(true);
  // The exception stops here so that the settings below are still loaded and the phone group stays
  // usable without a database list.
  try {
    LoadDatabaseList(*Connection, *cbDataBaseList, true);
  } catch (const std::exception&) {
    // An empty list is the only sign.
  }
  edtServerPort->setText(Q(ReadServerConfig(config::kMobilePort)));
  cbxStartMobileAPP->setChecked(ConfigTextToBool(ReadServerConfig(config::kStartMobileApp)));
  edtAppInterval->setCurrentText(Q(ReadServerConfig(config::kAppSynchroInterval)));
  cbxStartAutoSynchro->setChecked(ConfigTextToBool(ReadServerConfig(config::kStartAutoSynchro)));
  cbxAutoBillTransfer->setChecked(ConfigTextToBool(ReadServerConfig(config::kAutoBillTransfer)));
}

// Defined in this file because the header only declares db::Connection, and unique_ptr needs the
// complete type to delete it.
TfrmSelectMobileDB::~TfrmSelectMobileDB() {
  if (Connection) Connection->Close();
}

bool TfrmSelectMobileDB::eventFilter(QObject* watched, QEvent* event) {
  // Typed characters are discarded; Tab, the arrows and the other keys without text move on.
  if (watched == cbDataBaseList && event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Tab carries the text "\t", whose first character is not printable, so it passes; "a" or a
    // space is printable and is swallowed before the combo box can react to it.
    if (!text.isEmpty() && text.at(0).isPrint()) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmSelectMobileDB::bbYesClick() {
  // Set before accept(), since both confirm buttons give the same dialog result and this flag is
  // what tells them apart.
  DatabaseChosen = true;
  WriteServerConfig(config::kMobileDataBase, S(cbDataBaseList->currentText()));
  // The port is written as this fixed text, not read back from the read-only field, which shows
  // the value stored before.
  WriteServerConfig(config::kMobilePort, "212");
  WriteServerConfig(config::kStartMobileApp, BoolToConfigText(cbxStartMobileAPP->isChecked()));
  accept();
}

void TfrmSelectMobileDB::bbYes2Click() {
  DatabaseChosen = false;
  WriteServerConfig(config::kAppSynchroInterval, S(edtAppInterval->currentText()));
  const bool start = cbxStartAutoSynchro->isChecked();
  WriteServerConfig(config::kStartAutoSynchro, BoolToConfigText(start));
  // Besides being stored, the switch is set in the running process, so it does not wait for the
  // next start to be read from the configuration.
  ProcessValues::Get().StartAutoSynchro = start;
  const bool transfer = cbxAutoBillTransfer->isChecked();
  WriteServerConfig(config::kAutoBillTransfer, BoolToConfigText(transfer));
  // The hook is optional; when one is set, it passes the new value on to the running program.
  if (Hooks().setAutoBillTransfer) Hooks().setAutoBillTransfer(transfer);
  accept();
}

void TfrmSelectMobileDB::Button4Click() {
  // The window stays responsive while the run goes on; the button comes back with its outcome.
  QPointer<QPushButton> button = Button4;
  // The callback has to arrive after this handler has finished: the button is disabled and the
  // busy cursor set only once the start has succeeded. Run earlier, it would undo neither, and
  // both would remain.
  const bool started = StartSynchroTest([button](const SynchroTestOutcome& outcome) {
    // The cursor override belongs to the application, not the dialog, so it is taken back even
    // when the dialog has gone; the button is touched only if the QPointer shows it still exists.
    QApplication::restoreOverrideCursor();
    if (button) button->setEnabled(true);
    switch (outcome.kind) {
      case SynchroTestOutcome::kBusy: Notice(kSynchroBusyText); return;
      case SynchroTestOutcome::kTimedOut: Notice(kSynchroTestTimedOutText); return;
      case SynchroTestOutcome::kDone:
        // A finished run without a downloaded list gives two messages, this one and then the
        // completion text.
        if (!outcome.downloaded) Notice(kNoAccountSetListText);
        Notice(kSynchroTestDoneText);
        return;
    }
  });
  if (!started) {
    Notice(kSynchroBusyText);
    return;
  }
  Button4->setEnabled(false);
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

bool SelectMobileDB(std::string& database) {
  TfrmSelectMobileDB dlg;
  // An account set that is no longer listed gives index -1, which leaves the box without a
  // selection instead of preselecting some other entry.
  dlg.cbDataBaseList->setCurrentIndex(dlg.cbDataBaseList->findText(Q(database), Qt::MatchExactly | Qt::MatchCaseSensitive));
  dlg.exec();
  // After a cancel or a confirmed phone group the caller's text is left as it was and the answer
  // is false, even though the phone settings may have been written.
  if (dlg.DatabaseChosen) database = S(dlg.cbDataBaseList->currentText());
  return dlg.DatabaseChosen;
}

}  // namespace quor::console
