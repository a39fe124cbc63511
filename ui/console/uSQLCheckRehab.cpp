/*
 * Lets the user pick an account-set database and runs the repair on it. One connection serves the
 * dialog for its whole life: the constructor fills the list through it, bbYesClick repairs through
 * it, and the destructor closes it. The dialog stays open after a repair, successful or not, so
 * another database can be chosen.
 */
#include "ui/console/uSQLCheckRehab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/db/Database.h"
#include "ui/console/ConsoleUi.h"
#include "ui/console/core/ConsoleData.h"

namespace quor::console {

TfrmSQLCheckRehab::TfrmSQLCheckRehab(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("修复SQLServer数据库错误"));
  auto* layout = new QVBoxLayout(this);
  auto* info = new QPlainTextEdit(this);
  info->setReadOnly(true);
  info->setPlainText(Q("断电、非正常关机、病毒等原因可能损坏数据库文件，使程序出现各种奇怪的错误。\n"
                       "大部分这类错误可以在这里修复。\n"
                       "修复时会强制断开该账套所有客户端的连接。"));
  info->setMaximumHeight(80);
  layout->addWidget(info);
  layout->addWidget(new QLabel(Q("选择需要修复的账套："), this));
  cbDataBaseList = new QComboBox(this);
  layout->addWidget(cbDataBaseList);
  bbYes = new QPushButton(Q("开始修复"), this);
  bbCancel = new QPushButton(Q("取消"), this);
  bbYes->setDefault(true);
  layout->addLayout(ButtonRow({bbYes, bbCancel}));
  connect(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
  connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);

  Connection = std::make_unique<db::Connection>();
  Connection->Properties() = MasterConnectionProperties(false);
  // A failed listing is shown and goes no further; leaving the constructor, the exception would
  // keep the dialog from opening at all.
  try {
    LoadDatabaseList(*Connection, *cbDataBaseList, false);
  } catch (const std::exception& e) {
    Notice(e.what());
  }
}

TfrmSQLCheckRehab::~TfrmSQLCheckRehab() {
  if (Connection) Connection->Close();
}

void TfrmSQLCheckRehab::bbYesClick() {
  const std::string name = cbDataBaseList->currentIndex() >= 0 ? S(cbDataBaseList->currentText()) : std::string();
  if (Tip(kRepairAskText, MessageIcon::Question, MessageButtons::OkCancel) != MessageAnswer::Ok) return;
  // Errors handed to the callback are shown while the repair is running. The outcome alone decides
  // whether the success text appears; its own error is shown separately.
  RepairOutcome out =
      RepairDatabase(*Connection, name, [](const std::string& error) { Notice(error); });
  if (!out.ok) {
    Notice(out.error);
    return;
  }
  Tip(kRepairDoneText);
}

void ShowSQLCheckRehab() {
  TfrmSQLCheckRehab dlg;
  dlg.exec();
}

}  // namespace quor::console
