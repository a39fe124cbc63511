#include "ui/console/uDataBaseHide.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/console/ConsoleUi.h"
#include "ui/console/core/ConsoleData.h"

namespace quor::console {

TfrmDataBaseHide::TfrmDataBaseHide(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("账套隐藏"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q("账套隐藏功能可以使客户端登陆时账套列表默认不显示指定账套。\n"
                                 "账套列表中默认不显示所有隐藏账套，按 Alt+F2 显示隐藏账套。"),
                               this));
  DataBaseGrid = new QTableWidget(6, 5, this);
  DataBaseGrid->setHorizontalHeaderLabels({Q("行号"), Q("隐藏"), Q("账套名称"), Q("数据库名称"), Q("显示快捷键")});
  const int widths[] = {30, 32, 124, 122, 109};
  for (int c = 0; c < 5; ++c) DataBaseGrid->setColumnWidth(c, widths[c]);
  DataBaseGrid->verticalHeader()->hide();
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
  for (QPushButton* b : {bbYes, bbExit}) b->setAutoDefault(false);
  connect(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
  connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
  connect(DataBaseGrid, &QTableWidget::currentCellChanged, this,
          [this](int, int, int prevRow, int prevCol) {
            if (prevRow >= 0) DataBaseGridSelectCell(prevRow + 1, prevCol);
          });
  resize(480, 300);
}

QString TfrmDataBaseHide::CellText(int row, int col) const {
  if (col == kColHidden) {
    auto* item = DataBaseGrid->item(row - 1, col);
    return item && item->checkState() == Qt::Checked ? "1" : "0";
  }
  auto* item = DataBaseGrid->item(row - 1, col);
  return item ? item->text() : QString();
}

void TfrmDataBaseHide::SetCellText(int row, int col, const QString& text) {
  auto* item = DataBaseGrid->item(row - 1, col);
  if (!item) {
    item = new QTableWidgetItem;
    DataBaseGrid->setItem(row - 1, col, item);
  }
  if (col == kColHidden) {
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(text == "1" ? Qt::Checked : Qt::Unchecked);
  } else {
    item->setText(text);
    if (col != kColShortcut) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
}

void TfrmDataBaseHide::Reload() {
  DataBaseGrid->clearContents();
  db::Connection connection;
  connection.Properties() = MasterConnectionProperties(false);
  const std::vector<AccountSetRow> rows = LoadAccountSets(connection);
  DataBaseGrid->setRowCount(std::max<int>(7, static_cast<int>(rows.size()) + 1) - 1);
  const QColor grey(228, 225, 220);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    SetCellText(row, kColRow, QString::number(row));
    SetCellText(row, kColHidden, QString::number(rows[i].setHide));
    SetCellText(row, kColCaption, Q(rows[i].caption));
    SetCellText(row, kColDbName, Q(rows[i].dbName));
    SetCellText(row, kColShortcut, Q(rows[i].shortcutKey));
    DataBaseGrid->item(row - 1, kColCaption)->setBackground(grey);
    DataBaseGrid->item(row - 1, kColDbName)->setBackground(grey);
  }
}

void TfrmDataBaseHide::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  DataBaseGrid->setCurrentCell(0, kColHidden);
}

void TfrmDataBaseHide::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmDataBaseHide::DataBaseGridSelectCell(int row, int col) {
  if (col != kColShortcut) return;
  const std::string prefix = rbCtrl->isChecked() ? "Ctrl" : rbAlt->isChecked() ? "Alt" : "";
  const QString text = CellText(row, col);
  const QString changed = Q(WithShortcutPrefix(S(text), prefix));
  if (changed != text) SetCellText(row, col, changed);
}

bool TfrmDataBaseHide::Save() {
  std::vector<AccountSetRow> rows;
  for (int row = 1; row <= DataBaseGrid->rowCount(); ++row) {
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
  const int row = DataBaseGrid->currentRow(), col = DataBaseGrid->currentColumn();
  if (row >= 0) DataBaseGridSelectCell(row + 1, col);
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
