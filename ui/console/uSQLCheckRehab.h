// Repairing a damaged account-set database with the consistency check, after its connections
// have been ended.
#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QPushButton;

namespace quor::db {
class Connection;
}

namespace quor::console {

inline constexpr const char* kRepairAskText =
    "修复数据库将强制断开该账套所有客户端的连接，客户端未保存的数据会丢失。确定要开始修复吗？";
inline constexpr const char* kRepairDoneText =
    "恭喜了，修复数据库成功，如果还是未解决错误，可以尝试一下手工SQL修复。\r\n"
    "修复方法可以网上搜索一下关键字 [DBCC CHECKDB]，还不行就请联系供应商！";

class TfrmSQLCheckRehab : public QDialog {
 public:
  explicit TfrmSQLCheckRehab(QWidget* parent = nullptr);
  ~TfrmSQLCheckRehab() override;

  QComboBox* cbDataBaseList = nullptr;
  QPushButton* bbYes = nullptr;
  QPushButton* bbCancel = nullptr;

  void bbYesClick();

 private:
  std::unique_ptr<db::Connection> Connection;
};

void ShowSQLCheckRehab();

}  // namespace quor::console
