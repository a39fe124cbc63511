// The web-edition wizard: the server login, the web virtual directory of the "Web" folder, and
// the virtual directory of each account set.
#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace quor::ui {
class TStringExGrid;
}

namespace quor::console {

inline constexpr const char* kVirtualDirFailedText = "配置IIS服务器虚拟目录失败，请手工配置！";
inline constexpr const char* kVirtualSetupDoneText = "恭喜您，配置IIS服务器虚拟目录和账套关系成功！";
inline constexpr const char* kVirtualSetupSaveFailedText = "配置账套关系失败，请检查后重新配置！";

class TfrmVirtualSetup : public QDialog {
 public:
  enum Page { kServerPage = 0, kVirtualDirPage = 1, kAccountSetPage = 2 };
  explicit TfrmVirtualSetup(QWidget* parent = nullptr);

  QStackedWidget* WizardNotebook = nullptr;
  QLineEdit* edtServerName = nullptr;
  QLineEdit* edtLoginUser = nullptr;
  QLineEdit* edtLoginPass = nullptr;
  QLineEdit* edtDummyDir = nullptr;
  ui::TStringExGrid* DataBaseGrid = nullptr;
  QPushButton* bbYes = nullptr;
  QPushButton* bbExit = nullptr;
  QPushButton* bbUp = nullptr;
  QStringList VirtualDirItems;  // the drop-down of the "虚拟目录" column

  int PageIndex() const;
  void bbYesClick();
  void bbUpClick();
  void WizardNotebookPageChanged();
  void ReloadGrid();
  bool SaveGrid();
  // Column 3's text of a row (row 0 is the header).
  QString VirtualDirAt(int row) const;
  void SetVirtualDirAt(int row, const QString& text);
  QString CellText(int row, int col) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetPage(int page);
};

bool ShowVirtualSetup();

}  // namespace quor::console
