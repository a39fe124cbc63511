// The SQL Server connection settings of the whole server, with a connection test and the
// password change.
#pragma once

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quor::console {

inline constexpr const char* kCannotConnectText = "不能连接SQLServer服务器，请录入正确的服务器名称和登陆密码！";
inline constexpr const char* kCanConnectText = "可以正确连接SQLServer服务器！";
inline constexpr const char* kCannotConnectForPasswordText =
    "不能连接SQLServer服务器，请录入正确的服务器名称和登陆密码，必需连接正确了才能修改密码！";
inline constexpr const char* kChangePasswordFailedText = "修改数据库管理员密码出错，请检查连接是否正确！";
inline constexpr const char* kChangePasswordDoneText = "修改数据库管理员密码成功！";

// The dialog reads the configuration while it is constructed, so one instance shows the settings
// as they were at that moment. Child widgets are owned by Qt's parent chain; the pointers here
// must not be deleted.
class TfrmLoginServer : public QDialog {
 public:
  explicit TfrmLoginServer(QWidget* parent = nullptr);

  QButtonGroup* rgUserMode = nullptr;
  QRadioButton* rbSqlLogin = nullptr;
  QRadioButton* rbWinLogin = nullptr;
  QLineEdit* ServerName_Edit = nullptr;
  QLabel* lblUserName = nullptr;
  QLineEdit* UserName_Edit = nullptr;
  QLabel* lblPassword = nullptr;
  QLineEdit* Password_Edit = nullptr;
  QPushButton* bbYes = nullptr;
  QPushButton* bbCancel = nullptr;
  QPushButton* bbPassword = nullptr;
  // True once the settings have been written; ShowLoginServer returns it.
  bool Saved = false;

  int UserMode() const;
  void SetUserMode(int mode);
  // Shows or hides the user and password rows for the current mode. Call it after SetUserMode.
  void rgUserModeClick();
  void bbYesClick();
  void bbPasswordClick();

 private:
  bool TestLogin() const;
  // Writes without testing; callers run TestLogin first.
  void WriteSettings();
};

// Runs the dialog modally and answers whether settings were written.
bool ShowLoginServer();

}  // namespace quor::console
