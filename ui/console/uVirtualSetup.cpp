/*
 * Runs a three-page wizard that ties account sets to IIS virtual directories. bbYesClick drives
 * it: the first page tests the SQL login and loads the account sets into the grid, the second
 * creates the virtual directory and collects the existing ones as choices, and the last saves the
 * grid. ReloadGrid and SaveGrid each build a fresh connection from the first page's fields, so
 * those must keep their contents until the end. Going back undoes nothing that was already
 * created.
 */
#include "ui/console/uVirtualSetup.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "host/config/ServerConfig.h"
#include "host/hostsvc/WebDirs.h"
#include "host/sqlserver/SqlServer.h"
#include "ui/console/ConsoleUi.h"
#include "ui/console/core/ConsoleData.h"
#include "ui/widgets/StringExGrid.h"

namespace quor::console {
TfrmVirtualSetup::TfrmVirtualSetup(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("配置WEB版"));
  auto* layout = new QVBoxLayout(this);
  WizardNotebook = new QStackedWidget(this);
  layout->addWidget(WizardNotebook);

  auto* page1 = new QWidget;
  auto* f1 = new QFormLayout(page1);
  edtServerName = new QLineEdit(page1);
  edtLoginUser = new QLineEdit(page1);
  edtLoginPass = new QLineEdit(page1);
  edtLoginPass->setEchoMode(QLineEdit::Password);
  f1->addRow(new QLabel(Q("服务器连接"), page1));
  f1->addRow(Q("服务器名称："), edtServerName);
  f1->addRow(Q("管理员名称："), edtLoginUser);
  f1->addRow(Q("管理员密码："), edtLoginPass);
  f1->addRow(new QLabel(Q("服务器名称是账套数据库所在的SQL Server服务器，本机可用(LOCAL)。"), page1));
  f1->addRow(new QLabel(Q("管理员须能读写账套列表，通常为sa。"), page1));
  WizardNotebook->addWidget(page1);

  auto* page2 = new QWidget;
  auto* f2 = new QFormLayout(page2);
  edtDummyDir = new QLineEdit(Q("Web"), page2);
  f2->addRow(new QLabel(Q("IIS虚拟目录"), page2));
  f2->addRow(Q("虚拟目录名称："), edtDummyDir);
  f2->addRow(new QLabel(Q("WEB版的网址为 http://服务器/虚拟目录名称/。"), page2));
  f2->addRow(new QLabel(Q("虚拟目录指向程序目录下的Web文件夹。"), page2));
  WizardNotebook->addWidget(page2);

  auto* page3 = new QWidget;
  auto* v3 = new QVBoxLayout(page3);
  v3->addWidget(new QLabel(Q("配置账套与虚拟目录关系："), page3));
  v3->addWidget(new QLabel(Q("每个账套只在为它配置的虚拟目录下显示。"), page3));
  v3->addWidget(new QLabel(Q("虚拟目录为空的账套在所有虚拟目录下显示。"), page3));
  DataBaseGrid = new ui::TStringExGrid(page3);
  DataBaseGrid->setObjectName("DataBaseGrid");
  grid::TStringExGrid& g = DataBaseGrid->Grid();
  g.SetColCount(4);
  // Seven rows are the header and six lines for account sets; ReloadGrid keeps this as the
  // minimum.
  g.SetRowCount(7);
  g.SetFixedRows(1);
  const char* captions[] = {"行号", "账套名称", "数据库名称", "虚拟目录"};
  const int widths[] = {30, 99, 92, 96};
  for (int c = 0; c < 4; ++c) {
    g.GridCols()[c].ColIndex = c;
    // Only column 3, the virtual directory, can be edited. The database name in column 2
    // identifies the account set when saving, so it must stay as loaded.
    g.GridCols()[c].SetReadOnly(c < 3);
    g.SetCell(c, 0, captions[c]);
    g.SetColWidths(c, widths[c]);
  }
  g.GridCols()[3].SetControlType(grid::TControlType::ctCombo);
  g.SetOptions(g.Options() | grid::goEditing | grid::goAlwaysShowEditor);
  v3->addWidget(DataBaseGrid);
  WizardNotebook->addWidget(page3);

  auto* buttons = new QHBoxLayout;
  bbUp = new QPushButton(Q("< 上一步"), this);
  bbYes = new QPushButton(Q("下一步(&N) >"), this);
  bbExit = new QPushButton(Q("退出(&X)"), this);
  bbUp->setEnabled(false);
  buttons->addStretch();
  buttons->addWidget(bbUp);
  buttons->addWidget(bbYes);
  buttons->addWidget(bbExit);
  layout->addLayout(buttons);
  // Push buttons in a QDialog are auto-default and would take Enter as a click; with that off, the
  // key reaches keyPressEvent.
  for (QPushButton* b : {bbUp, bbYes, bbExit}) b->setAutoDefault(false);
  connect(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
  connect(bbUp, &QPushButton::clicked, this, [this] { bbUpClick(); });
  connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
  // Connected after the pages are added: adding the first page already changes the current index,
  // at a time when bbYes does not exist yet.
  connect(WizardNotebook, &QStackedWidget::currentChanged, this, [this](int) { WizardNotebookPageChanged(); });

  edtServerName->setText(Q(ReadServerConfig(config::kServerName)));
  edtLoginUser->setText(Q(ReadServerConfig(config::kWebLoginUser)));
  g.SetCurrentCell(1, 1, true, false);
}

// Pages are known by the order in which the constructor adds them, so the page constants must
// match that order.
int TfrmVirtualSetup::PageIndex() const { return WizardNotebook->currentIndex(); }

void TfrmVirtualSetup::SetPage(int page) { WizardNotebook->setCurrentIndex(page); }

void TfrmVirtualSetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts at the login page with an empty password, so the login has to be entered
  // and tested again.
  SetPage(kServerPage);
  edtLoginPass->clear();
}

void TfrmVirtualSetup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter steps through the fields like Tab, except in the password field, the last one of the
    // login, where it acts as the next button.
    if (focusWidget() == edtLoginPass) bbYesClick();
    else focusNextChild();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmVirtualSetup::WizardNotebookPageChanged() {
  bbYes->setText(PageIndex() == kAccountSetPage ? Q("完成(&F)") : Q("下一步(&N) >"));
}

void TfrmVirtualSetup::bbYesClick() {
  switch (PageIndex()) {
    case kServerPage:
      if (!TestSqlLogin(0, S(edtServerName->text()), S(edtLoginUser->text()), S(edtLoginPass->text()))) {
        Tip("不能连接SQLServer服务器，请录入正确的服务器名称和登陆密码！");
        return;
      }
      // Loading happens on leaving the login page, so returning there and going on again discards
      // unsaved choices in the grid. Going back only to the second page keeps them.
      ReloadGrid();
      SetPage(kVirtualDirPage);
      bbUp->setEnabled(true);
      return;
    case kVirtualDirPage: {
      const std::string alias = S(edtDummyDir->text());
      // The parts are joined without a separator, so GetExeDir() has to end with one.
      const std::string folder = GetExeDir() + "Web";
      bool created = false;
      try {
        created = CreateIisVirtualDir(alias, alias, folder);
      } catch (const std::exception&) {
      }
      if (!created) Tip(kVirtualDirFailedText, MessageIcon::None);
      std::string found;
      // If the lookup fails, the choices from an earlier pass stay in place.
      if (FindIisVirtualDirs(folder, found)) {
        VirtualDirItems.clear();
        // The names come as lines; "Web\r\nShop\r\n" gives Web and Shop, because a run of line
        // breaks counts as one separator and the empty end is skipped.
        for (const QString& line : Q(found).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts))
          VirtualDirItems << line;
        std::vector<std::string>& items = DataBaseGrid->Grid().GridCols()[3].ComboItems;
        items.clear();
        for (const QString& item : VirtualDirItems) items.push_back(S(item));
      }
      SetPage(kAccountSetPage);
      return;
    }
    default:
      // A failed save leaves the dialog on this page with the grid intact, so it can be tried
      // again.
      if (SaveGrid()) {
        Tip(kVirtualSetupDoneText, MessageIcon::None);
        accept();
      } else {
        Tip(kVirtualSetupSaveFailedText, MessageIcon::None);
      }
  }
}

void TfrmVirtualSetup::bbUpClick() {
  if (PageIndex() == kAccountSetPage) {
    SetPage(kVirtualDirPage);
  } else if (PageIndex() == kVirtualDirPage) {
    SetPage(kServerPage);
    bbUp->setEnabled(false);
  }
}

// Takes the row first, whereas the grid's GetCell takes the column first; swapped arguments would
// compile and read another cell.
QString TfrmVirtualSetup::CellText(int row, int col) const { return Q(DataBaseGrid->Grid().GetCell(col, row)); }

QString TfrmVirtualSetup::VirtualDirAt(int row) const { return CellText(row, 3); }

void TfrmVirtualSetup::SetVirtualDirAt(int row, const QString& text) {
  DataBaseGrid->Grid().SetCell(3, row, S(text));
  DataBaseGrid->viewport()->update();
}

void TfrmVirtualSetup::ReloadGrid() {
  grid::TStringExGrid& g = DataBaseGrid->Grid();
  // Cleared first so that a shorter list leaves no account sets from the previous login behind.
  g.ClearRows();
  db::Connection connection;
  connection.Properties() =
      SqlLoginProperties(S(edtServerName->text()), S(edtLoginUser->text()), S(edtLoginPass->text()));
  const std::vector<AccountSetRow> rows = LoadAccountSets(connection);
  // One row is added for the header: 3 account sets still give 7 rows, 10 give 11.
  g.SetRowCount(std::max<int>(7, static_cast<int>(rows.size()) + 1));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    g.SetCell(0, row, std::to_string(row));
    g.SetCell(1, row, rows[i].caption);
    g.SetCell(2, row, rows[i].dbName);
    g.SetCell(3, row, rows[i].virtualDir);
  }
  DataBaseGrid->viewport()->update();
}

bool TfrmVirtualSetup::SaveGrid() {
  std::vector<AccountSetRow> rows;
  // Starts below the header and takes the padding rows too: with 3 account sets in 7 rows, six
  // entries are passed on, the last three with an empty dbName.
  for (int row = 1; row < DataBaseGrid->Grid().RowCount(); ++row) {
    AccountSetRow a;
    a.dbName = S(CellText(row, 2));
    a.virtualDir = S(VirtualDirAt(row));
    rows.push_back(std::move(a));
  }
  db::Connection connection;
  connection.Properties() =
      SqlLoginProperties(S(edtServerName->text()), S(edtLoginUser->text()), S(edtLoginPass->text()));
  return SaveVirtualDirs(connection, rows);
}

bool ShowVirtualSetup() {
  TfrmVirtualSetup dlg;
  // True only after a successful save, the one place that accepts the dialog; leaving early gives
  // false even if a virtual directory was created.
  return dlg.exec() == QDialog::Accepted;
}

}  // namespace quor::console
