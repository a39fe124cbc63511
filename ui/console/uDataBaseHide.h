// Hidden account sets: which account sets the clients' list leaves out, and the shortcut key
// that shows each.
#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;

namespace quor::ui {
class TStringExGrid;
}

namespace quor::console {

inline constexpr const char* kHideSaveFailedText =
    "设置隐藏账套失败，请检查SQL是否能正确连接或至少已创建一个账套！";

class TfrmDataBaseHide : public QDialog {
 public:
  // Display columns.
  enum { kColRow = 0, kColHidden = 1, kColCaption = 2, kColDbName = 3, kColShortcut = 4 };
  explicit TfrmDataBaseHide(QWidget* parent = nullptr);

  ui::TStringExGrid* DataBaseGrid = nullptr;
  QRadioButton* rbCtrl = nullptr;
  QRadioButton* rbAlt = nullptr;
  QPushButton* bbYes = nullptr;
  QPushButton* bbExit = nullptr;

  void Reload();
  void bbYesClick();
  // The current cell is about to change: a shortcut cell being left gets its prefix.
  void DataBaseGridSelectCell();
  QString CellText(int row, int col) const;  // by display column; row 0 is the header
  void SetCellText(int row, int col, const QString& text);
  bool Save();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

bool ShowDataBaseHide();

}  // namespace quor::console
