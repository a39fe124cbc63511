/*
 * Asks for the old SQL password and a new one typed twice, and hands the new one back without
 * changing anything on the server itself. ShowEditSqlPassword sets CurrentPassword before the
 * modal run because bbYesClick compares against it. Confirmed is set once every check has passed,
 * and becomes the function's answer.
 */
#include "ui/console/uEditSQLPassword.h"

#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/console/ConsoleUi.h"

namespace quor::console {

TfrmEditSQLPassword::TfrmEditSQLPassword(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("修改SQL数据库密码"));
  auto* layout = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setPlainText(Q("警告：\n　您现在修改的SQL数据库的管理员的密码，\n　该密码对系统十分重要，确定要修改吗？"));
  Memo1->setMaximumHeight(70);
  Memo1->installEventFilter(this);
  layout->addWidget(Memo1);
  auto* form = new QFormLayout;
  auto masked = [this] {
    auto* e = new QLineEdit(this);
    e->setEchoMode(QLineEdit::Password);
    return e;
  };
  edtOldPassword = masked();
  edtNewPassword1 = masked();
  edtNewPassword2 = masked();
  form->addRow(Q("原　密　码"), edtOldPassword);
  form->addRow(Q("新　密　码"), edtNewPassword1);
  form->addRow(Q("确认新密码"), edtNewPassword2);
  layout->addLayout(form);
  bbYes = new QPushButton(Q("确定"), this);
  bbCancel = new QPushButton(Q("取消"), this);
  bbYes->setDefault(true);
  layout->addLayout(ButtonRow({bbYes, bbCancel}));
  connect(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
  connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmEditSQLPassword::eventFilter(QObject* watched, QEvent* event) {
  // The warning cannot keep the focus (Memo1Enter).
  if (watched == Memo1 && event->type() == QEvent::FocusIn) edtOldPassword->setFocus();
  return QDialog::eventFilter(watched, event);
}

// Each failed check returns with the dialog still open, so the fields can be corrected and the
// button pressed again.
void TfrmEditSQLPassword::bbYesClick() {
  if (S(edtOldPassword->text()) != CurrentPassword) {
    Tip(kOldPasswordWrongText);
    return;
  }
  if (edtNewPassword1->text() != edtNewPassword2->text()) {
    Tip(kNewPasswordsDifferText);
    return;
  }
  // Both new fields are equal here, so testing the first covers both.
  if (edtNewPassword1->text().isEmpty() &&
      Tip(kEmptyPasswordQuestion, MessageIcon::Warning, MessageButtons::OkCancel) != MessageAnswer::Ok)
    return;
  Confirmed = true;
  accept();
}

bool ShowEditSqlPassword(const std::string& currentPassword, std::string& newPassword) {
  TfrmEditSQLPassword dlg;
  dlg.CurrentPassword = currentPassword;
  dlg.exec();
  // Closing the dialog only hides it, so the field can still be read; callers must test the answer
  // before using newPassword.
  newPassword = S(dlg.edtNewPassword1->text());
  return dlg.Confirmed;
}

}  // namespace quor::console
