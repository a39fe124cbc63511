// Changing the SQL Server password of the configured login: the old one checked against the
// login dialog's field, the new one typed twice.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quor::console {

inline constexpr const char* kOldPasswordWrongText = "原密码录入错误，请重新录入正确的密码！";
inline constexpr const char* kNewPasswordsDifferText = "新密码和确认密码不相同，请录入正确的密码！";
inline constexpr const char* kEmptyPasswordQuestion =
    "你录入的新密码为空，如果网络版这样会不安全！你确认要清空当前数据库的登陆密码吗？";

class TfrmEditSQLPassword : public QDialog {
 public:
  explicit TfrmEditSQLPassword(QWidget* parent = nullptr);

  QPlainTextEdit* Memo1 = nullptr;
  QLineEdit* edtOldPassword = nullptr;
  QLineEdit* edtNewPassword1 = nullptr;
  QLineEdit* edtNewPassword2 = nullptr;
  QPushButton* bbYes = nullptr;
  QPushButton* bbCancel = nullptr;
  std::string CurrentPassword;
  bool Confirmed = false;

  void bbYesClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The new password is edtNewPassword1's text when the window closes (also when cancelled).
bool ShowEditSqlPassword(const std::string& currentPassword, std::string& newPassword);

}  // namespace quor::console
