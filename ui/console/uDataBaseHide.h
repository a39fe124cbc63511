// Hidden account sets: which account sets the clients' list leaves out, and the shortcut key
// that shows each.
#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;
class QTableWidget;

namespace quor::console {

inline constexpr const char* kHideSaveFailedText =
    "设置隐藏账套失败，请检查SQL是否能正确连接或至少已创建一个账套！";

class TfrmDataBaseHide : public QDialog {
 public:
  // Display columns.
  enum { kColRow = 0, kColHidden = 1, kColCaption = 2, kColDbName = 3, kColShortcut = 4 };
  explicit TfrmDataBaseHide(QWidget* parent = nullptr);

  QTableWidget* DataBaseGrid = nullptr;
  QRadioButton* rbCtrl = nullptr;
  QRadioButton* rbAlt = nullptr;
  QPushButton* bbYes = nullptr;
  QPushButton* bbExit = nullptr;

  void Reload();
  void bbYesClick();
  // The current cell is about to leave (row, col): a shortcut cell gets its prefix.
  void DataBaseGridSelectCell(int row, int col);
  QString CellText(int row, int col) const;  // rows 1-based
  void SetCellText(int row, int col, const QString& text);
  bool Save();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

bool ShowDataBaseHide();

}  // namespace quor::console
