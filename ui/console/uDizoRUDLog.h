// The SQL Server error log, read only.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace quor::console {

inline constexpr const char* kNoErrorLogText = "此功能只支持SQL2005以上版本！";

class TfrmDizoRUDLog : public QDialog {
 public:
  explicit TfrmDizoRUDLog(QWidget* parent = nullptr);
  QPlainTextEdit* memLog = nullptr;
};

void ShowDizoRUDLog();

}  // namespace quor::console
