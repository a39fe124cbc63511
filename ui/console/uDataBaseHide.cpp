/*
 * Lets the user mark account sets as hidden and give them shortcut keys, in a grid that holds the
 * working copy of the data. Reload fills the grid from the database and runs before the dialog is
 * shown; Save rebuilds the rows from cell text rather than from what was loaded. Row 0 is the
 * header, so account set i sits in grid row i + 1. The dialog is accepted only after a successful
 * save.
 */
#include "ui/console/uDataBaseHide.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/console/ConsoleUi.h"
#include "ui/console/core/ConsoleData.h"
#include "ui/widgets/StringExGrid.h"

namespace quor::console {

TfrmDataBaseHide::TfrmDataBaseHide(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("账套隐藏"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q("账套隐藏功能可以使客户端登陆时账套列表默认不显示指定账套。\n"
                                 "账套列表中默认不显示所有隐藏账套，按 Alt+F2 显示隐藏账套。"),
                               this));
  DataBaseGrid = new ui::TStringExGrid(this);
  DataBaseGrid->setObjectName("DataBaseGrid");
  grid::TStringExGrid& g = DataBaseGrid->Grid();
  g.SetColCount(5);
  g.SetRowCount(7);
  g.SetFixedRows(1);
  // The array position is the index passed to GridCols, SetCell and SetColWidths, while logical
  // goes into ColIndex: 隐藏 stands at position 1 but has ColIndex 3. Only that column and the
  // shortcut column can be edited.
  struct Column {
    const char* caption;
    int width, logical;
    bool readOnly;
  } columns[] = {{"行号", 30, 0, true}, {"隐藏", 32, 3, false}, {"账套名称", 124, 1, true},
                 {"数据库名称", 122, 2, true}, {"显示快捷键", 109, 4, false}};
  for (int c = 0; c < 5; ++c) {
    g.GridCols()[c].ColIndex = columns[c].logical;
    g.GridCols()[c].SetReadOnly(columns[c].readOnly);
    g.SetCell(c, 0, columns[c].caption);
    g.SetColWidths(c, columns[c].width);
  }
  g.GridCols()[kColHidden].SetControlType(grid::TControlType::ctCheck);
  // Must match the text Reload writes with std::to_string(setHide), so that a flag of 1 shows as
  // ticked.
  g.GridCols()[kColHidden].CheckValue = std::string(1, '1');
  g.SetOptions(g.Options() | grid::goEditing | grid::goAlwaysShowEditor);
  g.SortOptions.CanSort = false;
  g.SetColColor(kColCaption, 14475748);
  g.SetColColor(kColDbName, 14475748);
  g.OnSelectCell = [this](int, int, bool&) { DataBaseGridSelectCell(); };
  layout->addWidget(DataBaseGrid);
  auto* bottom = new QHBoxLayout;
  rbCtrl = new QRadioButton("Ctrl", this);
  rbAlt = new QRadioButton("Alt", this);
  rbCtrl->setChecked(true);
  bbYes = new QPushButton(Q("确定(&O)"), this);
  bbExit = new QPushButton(Q("退出(&X)"), this);
  bottom->addWidget(rbCtrl);
  bottom->addWidget(rbAlt);
  bottom->addStretch();
  bottom->addWidget(bbYes);
  bottom->addWidget(bbExit);
  layout->addLayout(bottom);
  // A QDialog would otherwise let Enter press an auto-default button; here keyPressEvent turns
  // Enter into a move to the next widget.
  for (QPushButton* b : {bbYes, bbExit}) b->setAutoDefault(false);
  connect(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
  connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
  resize(480, 300);
}

// Takes the row first, whereas the grid's GetCell and SetCell take the column first.
QString TfrmDataBaseHide::CellText(int row, int col) const { return Q(DataBaseGrid->Grid().GetCell(col, row)); }

void TfrmDataBaseHide::SetCellText(int row, int col, const QString& text) {
  DataBaseGrid->Grid().SetCell(col, row, S(text));
  DataBaseGrid->viewport()->update();
}

void TfrmDataBaseHide::Reload() {
  grid::TStringExGrid& g = DataBaseGrid->Grid();
  g.ClearRows();
  db::Connection connection;
  connection.Properties() = MasterConnectionProperties(false);
  const std::vector<AccountSetRow> rows = LoadAccountSets(connection);
  // One row is added for the header and at least 7 are kept: 3 account sets give max(7, 4) = 7
  // with three blank rows, 10 give 11.
  g.SetRowCount(std::max<int>(7, static_cast<int>(rows.size()) + 1));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    g.SetCell(kColRow, row, std::to_string(row));
    g.SetCell(kColHidden, row, std::to_string(rows[i].setHide));
    g.SetCell(kColCaption, row, rows[i].caption);
    g.SetCell(kColDbName, row, rows[i].dbName);
    g.SetCell(kColShortcut, row, rows[i].shortcutKey);
  }
  DataBaseGrid->viewport()->update();
}

void TfrmDataBaseHide::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (DataBaseGrid->Grid().RowCount() > 1) DataBaseGrid->Grid().SetCurrentCell(kColHidden, 1, true, true);
}

void TfrmDataBaseHide::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Works on the grid's current cell, not on the arguments of OnSelectCell, and leaves other columns
// and the header alone.
void TfrmDataBaseHide::DataBaseGridSelectCell() {
  const int row = DataBaseGrid->Grid().Row(), col = DataBaseGrid->Grid().Col();
  if (col != kColShortcut || row < 1) return;
  const std::string prefix = rbCtrl->isChecked() ? "Ctrl" : rbAlt->isChecked() ? "Alt" : "";
  const QString text = CellText(row, col);
  const QString changed = Q(WithShortcutPrefix(S(text), prefix));
  if (changed != text) SetCellText(row, col, changed);
}

bool TfrmDataBaseHide::Save() {
  std::vector<AccountSetRow> rows;
  // Blank padding rows are collected too, so SaveHiddenFlags also gets entries with an empty
  // dbName.
  for (int row = 1; row < DataBaseGrid->Grid().RowCount(); ++row) {
    AccountSetRow a;
    a.dbName = S(CellText(row, kColDbName));
    a.setHide = HiddenFlagOf(S(CellText(row, kColHidden)));
    a.shortcutKey = S(CellText(row, kColShortcut));
    rows.push_back(std::move(a));
  }
  db::Connection connection;
  connection.Properties() = MasterConnectionProperties(false);
  return SaveHiddenFlags(connection, rows);
}

void TfrmDataBaseHide::bbYesClick() {
  // An edit still open in the shortcut column counts as left.
  DataBaseGridSelectCell();
  // A failed save leaves the dialog open with the edits still in the grid, so the user can try
  // again.
  if (Save()) {
    accept();
    return;
  }
  Tip(kHideSaveFailedText, MessageIcon::None);
}

bool ShowDataBaseHide() {
  TfrmDataBaseHide dlg;
  dlg.Reload();
  return dlg.exec() == QDialog::Accepted;
}

}  // namespace quor::console
