/*
 * Edits the stored SQL Server login and saves it only after a connection with the entered values
 * has worked. The constructor fills the fields from the configuration, or from the private
 * instance's values in MSDE mode. Both the OK and the change-password path run TestLogin first,
 * then WriteSettings, then accept. Saved carries the result out to ShowLoginServer.
 */
#include "ui/console/LoginServer.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "host/sqlserver/SqlServer.h"
#include "host/startup/ProcessValues.h"
#include "ui/console/ConsoleUi.h"
#include "ui/console/uEditSQLPassword.h"

namespace quor::console {

TfrmLoginServer::TfrmLoginServer(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("SQL服务器设置"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* groupLayout = new QHBoxLayout(group);
  rgUserMode = new QButtonGroup(this);
  rbSqlLogin = new QRadioButton(Q("SQL用户登录"), group);
  rbWinLogin = new QRadioButton(Q("Win用户登录"), group);
  // The ids are the stored mode numbers: 0 is the SQL login, 1 the Windows login. UserMode and
  // SetUserMode rely on them.
  rgUserMode->addButton(rbSqlLogin, 0);
  rgUserMode->addButton(rbWinLogin, 1);
  groupLayout->addWidget(rbSqlLogin);
  groupLayout->addWidget(rbWinLogin);
  layout->addWidget(group);

  auto* form = new QFormLayout;
  ServerName_Edit = new QLineEdit(this);
  UserName_Edit = new QLineEdit(this);
  Password_Edit = new QLineEdit(this);
  Password_Edit->setEchoMode(QLineEdit::Password);
  lblUserName = new QLabel(Q("用户名称"), this);
  lblPassword = new QLabel(Q("密  码"), this);
  form->addRow(Q("服务器名"), ServerName_Edit);
  form->addRow(lblUserName, UserName_Edit);
  form->addRow(lblPassword, Password_Edit);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  bbPassword = new QPushButton(Q("修改密码"), this);
  bbYes = new QPushButton(Q("确定"), this);
  bbCancel = new QPushButton(Q("取消"), this);
  bbYes->setDefault(true);
  buttons->addWidget(bbPassword);
  buttons->addStretch();
  buttons->addWidget(bbYes);
  buttons->addWidget(bbCancel);
  layout->addLayout(buttons);

  // idClicked comes from user clicks only, not from setChecked, so code that calls SetUserMode
  // must call rgUserModeClick itself.
  connect(rgUserMode, &QButtonGroup::idClicked, this, [this](int) { rgUserModeClick(); });
  connect(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
  connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bbPassword, &QPushButton::clicked, this, [this] { bbPasswordClick(); });

  // FormCreate
  SetUserMode(ConfigTextToInt(ReadServerConfig(config::kSqlUserMode)));
  UserName_Edit->setText(Q(ReadServerConfig(config::kUserName)));
  Password_Edit->setText(Q(UnscramblePassword(ReadServerConfig(config::kPassword))));
  ServerName_Edit->setText(Q(ReadServerConfig(config::kServerName)));
  rgUserModeClick();
  // These values replace the ones just loaded. The server name is fixed here, and the mode is
  // forced to SQL login, so the fields have to be shown again if the stored mode had hidden them.
  if (ProcessValues::Get().MsdeMode()) {
    ServerName_Edit->setEnabled(false);
    SetUserMode(0);
    ServerName_Edit->setText(Q(kPrivateInstanceServer));
    UserName_Edit->setText("sa");
    Password_Edit->setText(Q(UnscramblePassword(ReadServerConfig(config::kPrivateInstancePassword))));
    rgUserModeClick();
  }
}

// With no button checked, checkedId is -1 and the answer is 0, the SQL login.
int TfrmLoginServer::UserMode() const { return rgUserMode->checkedId() == 1 ? 1 : 0; }

// A mode other than 1 selects the SQL login, so an unexpected stored number still leaves one
// button checked.
void TfrmLoginServer::SetUserMode(int mode) { (mode == 1 ? rbWinLogin : rbSqlLogin)->setChecked(true); }

void TfrmLoginServer::rgUserModeClick() {
  const bool sqlLogin = UserMode() == 0;
  // Hiding keeps the texts: in Windows mode the user name and password are still passed to the
  // test and written back.
  for (QWidget* w : {static_cast<QWidget*>(lblUserName), static_cast<QWidget*>(UserName_Edit),
                     static_cast<QWidget*>(lblPassword), static_cast<QWidget*>(Password_Edit)})
    w->setVisible(sqlLogin);
}

// Tests what the fields hold now, not what is stored.
bool TfrmLoginServer::TestLogin() const {
  return TestSqlLogin(UserMode(), S(ServerName_Edit->text()), S(UserName_Edit->text()), S(Password_Edit->text()));
}

void TfrmLoginServer::WriteSettings() {
  WriteServerConfig(config::kSqlUserMode, std::to_string(UserMode()));
  WriteServerConfig("SERVERNAME", S(ServerName_Edit->text()));
  WriteServerConfig(config::kUserName, S(UserName_Edit->text()));
  // Stored scrambled because the constructor unscrambles it on loading; the two must stay a pair.
  WriteServerConfig(config::kPassword, ScramblePassword(S(Password_Edit->text())));
  Saved = true;
}

void TfrmLoginServer::bbYesClick() {
  // On failure the dialog stays open with the entries intact and nothing is written.
  if (!TestLogin()) {
    Tip(kCannotConnectText);
    return;
  }
  WriteSettings();
  Tip(kCanConnectText);
  accept();
}

// The order matters: the old login must work before a new password is asked for, and the server
// must accept the change before the configuration is touched. A cancelled or failed change leaves
// the stored settings as they were.
void TfrmLoginServer::bbPasswordClick() {
  if (!TestLogin()) {
    Tip(kCannotConnectForPasswordText);
    return;
  }
  std::string newPassword;
  const std::string oldPassword = S(Password_Edit->text());
  if (!ShowEditSqlPassword(oldPassword, newPassword)) return;
  if (!ChangeSqlPassword(S(ServerName_Edit->text()), S(UserName_Edit->text()), oldPassword, newPassword)) {
    Tip(kChangePasswordFailedText, MessageIcon::None);
    return;
  }
  // Must precede WriteSettings, which reads the password from this field; otherwise the old
  // password would be stored after the server has switched to the new one.
  Password_Edit->setText(Q(newPassword));
  Tip(kChangePasswordDoneText, MessageIcon::None);
  WriteSettings();
  accept();
}

bool ShowLoginServer() {
  TfrmLoginServer dlg;
  dlg.exec();
  // Saved is set by WriteSettings alone, so leaving by Cancel answers false.
  return dlg.Saved;
}

}  // namespace quor::console
