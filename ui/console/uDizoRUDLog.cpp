/*
 * Shows the SQL Server error log in a read-only modal dialog, whose constructor finds the data
 * folder and loads the whole text before the window appears.
 */
#include "ui/console/uDizoRUDLog.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "host/sqlserver/SqlServer.h"
#include "ui/console/ConsoleUi.h"
#include "ui/console/core/ConsoleData.h"

namespace quor::console {

TfrmDizoRUDLog::TfrmDizoRUDLog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("查看MSDE启动日志"));
  resize(640, 420);
  auto* layout = new QVBoxLayout(this);
  memLog = new QPlainTextEdit(this);
  memLog->setReadOnly(true);
  layout->addWidget(memLog);
  const std::string folder = GetSqlDataPath();
  if (folder.empty()) {
    memLog->appendPlainText(Q(kNoErrorLogText));
    return;
  }
  // A failed read becomes a notice and leaves the dialog open with an empty view.
  try {
    memLog->setPlainText(Q(ReadErrorLog(ErrorLogPath(folder))));
  } catch (const std::exception& e) {
    Notice(e.what());
  }
}

void ShowDizoRUDLog() {
  TfrmDizoRUDLog dlg;
  dlg.exec();
}

}  // namespace quor::console
