// The account set and port of the mobile-edition server and the settings of the phone-app
// cloud synchronisation, with a one-off synchronisation run that leaves the window responsive.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quor::db {
class Connection;
}

namespace quor::console {

inline constexpr const char* kNoAccountSetListText = "取消勾选客户端同步手机才会启动时读取账套列表";
inline constexpr const char* kSynchroTestDoneText = "遍历全部账套同步下载一次完成";
inline constexpr const char* kSynchroBusyText = "同步正在进行中，请稍后再试";
inline constexpr const char* kSynchroTestTimedOutText = "同步测试在5分钟内没有完成，同步仍在后台进行，请稍后再试";

class TfrmSelectMobileDB : public QDialog {
 public:
  explicit TfrmSelectMobileDB(QWidget* parent = nullptr);
  ~TfrmSelectMobileDB() override;

  QComboBox* cbDataBaseList = nullptr;
  QLineEdit* edtServerPort = nullptr;
  QCheckBox* cbxStartMobileAPP = nullptr;
  QPushButton* bbYes = nullptr;
  QPushButton* bbCancel = nullptr;
  QComboBox* edtAppInterval = nullptr;
  QCheckBox* cbxStartAutoSynchro = nullptr;
  QCheckBox* cbxAutoBillTransfer = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* bbYes2 = nullptr;
  QPushButton* bbCancel2 = nullptr;
  bool DatabaseChosen = false;

  void bbYesClick();
  void bbYes2Click();
  void Button4Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<db::Connection> Connection;
};

// The text in: the current mobile account set; out, when confirmed: the chosen one.
bool SelectMobileDB(std::string& database);

}  // namespace quor::console
