/*
 * Builds three modal dialogs over a string grid: find, row filter and column setup. Each one fills
 * its widgets from the grid's state, runs exec() and carries the user's choices back. The button
 * handlers capture local variables by reference, which works because exec() does not return until
 * the dialog closes, so they must not be connected to anything that outlives the call. Find stores
 * its settings however it is closed, while filter and column setup change the grid only through
 * their confirming buttons.
 */
#include "ui/widgets/GridDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/dialog/MessageDialog.h"

namespace quor::ui {

using namespace quor::grid;

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

void ShowGridFindDialog(QWidget* parent, TStringExGrid& grid) {
  QDialog dlg(parent);
  dlg.setWindowTitle(U("查找表格"));
  auto* lay = new QGridLayout(&dlg);
  auto* cols = new QComboBox(&dlg);
  // Maps a combo index to a grid column, since hidden columns are left out of the list. Widths 0,
  // 80 and 60 give the map {1, 2}, so combo index 0 means column 1.
  std::vector<int> map;
  for (int c = 0; c < grid.ColCount(); ++c) {
    if (grid.ColWidths(c) <= 0) continue;
    cols->addItem(QString::fromStdString(grid.GridCols()[c].Caption2()));
    map.push_back(c);
  }
  // Starts at the column searched last, or at the current column when no search text is
  // remembered. If that column is hidden it is not in the map, and the combo stays on its first
  // entry.
  const auto cur = std::find(map.begin(), map.end(), grid.FindMemoryText.empty() ? grid.Col() : grid.FindCol);
  if (cur != map.end()) cols->setCurrentIndex(static_cast<int>(cur - map.begin()));
  auto* text = new QLineEdit(QString::fromStdString(grid.FindMemoryText), &dlg);
  // The array order has to match the numeric values of TFindDirection, because the index is cast
  // to the enum and back.
  QRadioButton* dirs[3] = {new QRadioButton(U("全局")), new QRadioButton(U("向上")), new QRadioButton(U("向下"))};
  dirs[static_cast<int>(grid.FindDirection)]->setChecked(true);
  lay->addWidget(new QLabel(U("指定列名")), 0, 0);
  lay->addWidget(cols, 0, 1);
  lay->addWidget(new QLabel(U("查找内容")), 1, 0);
  lay->addWidget(text, 1, 1);
  auto* dirBox = new QHBoxLayout;
  dirBox->addWidget(new QLabel(U("方向")));
  for (auto* r : dirs) dirBox->addWidget(r);
  lay->addLayout(dirBox, 2, 0, 1, 2);
  auto* find = new QPushButton(U("查   找"));
  auto* cancel = new QPushButton(U("取  消"));
  find->setDefault(true);
  lay->addWidget(find, 3, 0);
  lay->addWidget(cancel, 3, 1);
  auto direction = [&] {
    for (int i = 0; i < 3; ++i)
      if (dirs[i]->isChecked()) return static_cast<TFindDirection>(i);
    return TFindDirection::Global;
  };
  QObject::connect(find, &QPushButton::clicked, &dlg, [&] {
    if (cols->currentIndex() < 0) return;
    grid.FindInGridWith(map[static_cast<std::size_t>(cols->currentIndex())], text->text().toStdString(), direction());
  });
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  dlg.exec();
  // Runs after cancel too, so the next opening shows what was last entered. With no visible column
  // FindCol keeps its old value.
  if (cols->currentIndex() >= 0) grid.FindCol = map[static_cast<std::size_t>(cols->currentIndex())];
  grid.FindDirection = direction();
  grid.FindMemoryText = text->text().toStdString();
}

namespace {

// The condition list opens wide enough for its four columns and, as far as the screen allows,
// tall enough for all its rows.
void FitFilterTable(QTableWidget* table) {
  table->resizeColumnsToContents();
  // Minimum widths are counted in widths of the digit 0: at 7 pixels the first column gets at
  // least 56 and the last at least 168. The contents are measured first, so wider ones win.
  const int fm = table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  table->setColumnWidth(0, std::max(table->columnWidth(0), 8 * fm));
  table->setColumnWidth(1, std::max(table->columnWidth(1), 16 * fm));
  table->setColumnWidth(2, std::max(table->columnWidth(2), 10 * fm));
  table->setColumnWidth(3, std::max(table->columnWidth(3), 24 * fm));
  table->horizontalHeader()->setStretchLastSection(true);
  int width = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth() +
              table->verticalScrollBar()->sizeHint().width();
  for (int c = 0; c < table->columnCount(); ++c) width += table->columnWidth(c);
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  if (const QScreen* screen = table->screen()) {
    const QRect area = screen->availableGeometry();
    // Capped at 90% of the usable screen width and 70% of its height: 1920 by 1080 gives at most
    // 1728 by 756. Rows beyond that are reached by scrolling.
    width = std::min(width, area.width() * 9 / 10);
    height = std::min(height, area.height() * 7 / 10);
  }
  table->setMinimumSize(width, height);
}

}  // namespace

// The conditions come in as the starting rows and go out on OK as exactly 20 entries, blank ones
// included; incoming entries past the twentieth are not shown and are dropped then. They are
// replaced before the filter runs, so they keep the new rows even if it throws and the user then
// cancels.
void ShowGridFilterDialog(QWidget* parent, TStringExGrid& grid, std::vector<TFilterCondition>& conditions) {
  QDialog dlg(parent);
  dlg.setWindowTitle(U("表格过滤"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* table = new QTableWidget(20, 4, &dlg);
  table->setHorizontalHeaderLabels({U("关系"), U("字段名称"), U("操作符"), U("内容")});
  QStringList fields{QString()};
  // The leading empty entry stands for no field chosen. Hidden columns are listed too, so they can
  // be filtered on.
  for (int c = grid.FixedCols(); c < grid.ColCount(); ++c) fields << QString::fromStdString(grid.GridCols()[c].Caption());
  const QStringList ops{U("包含"), U("不包含"), U("="), U("<>"), U(">="), U(">"), U("<="), U("<")};
  std::vector<QComboBox*> rel(20), fld(20), op(20);
  for (int r = 0; r < 20; ++r) {
    rel[r] = new QComboBox;
    rel[r]->addItems({QString(), U("并且"), U("或者")});
    rel[r]->setEnabled(r > 0);
    fld[r] = new QComboBox;
    fld[r]->addItems(fields);
    op[r] = new QComboBox;
    op[r]->addItems(ops);
    table->setCellWidget(r, 0, rel[r]);
    table->setCellWidget(r, 1, fld[r]);
    table->setCellWidget(r, 2, op[r]);
    table->setItem(r, 3, new QTableWidgetItem);
    if (static_cast<std::size_t>(r) < conditions.size()) {
      const TFilterCondition& c = conditions[static_cast<std::size_t>(r)];
      // setCurrentText on a fixed list selects only an exact entry. A stored field whose caption
      // has since changed therefore leaves its combo on the blank first entry.
      rel[r]->setCurrentText(QString::fromStdString(c.relation));
      fld[r]->setCurrentText(QString::fromStdString(c.field));
      op[r]->setCurrentText(QString::fromStdString(c.op));
      table->item(r, 3)->setText(QString::fromStdString(c.value));
    }
  }
  lay->addWidget(table);
  FitFilterTable(table);
  auto* buttons = new QHBoxLayout;
  auto* clear = new QPushButton(U("清空"));
  auto* ok = new QPushButton(U("确定"));
  auto* cancel = new QPushButton(U("取消"));
  buttons->addWidget(clear);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  QObject::connect(clear, &QPushButton::clicked, &dlg, [&] {
    // Resets the widgets alone; the grid and the caller's conditions stay as they are until OK.
    for (int r = 0; r < 20; ++r) {
      rel[r]->setCurrentIndex(0);
      fld[r]->setCurrentIndex(0);
      op[r]->setCurrentIndex(0);
      table->item(r, 3)->setText(QString());
    }
  });
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
    std::vector<TFilterCondition> taken;
    for (int r = 0; r < 20; ++r)
      taken.push_back({rel[r]->currentText().toStdString(), fld[r]->currentText().toStdString(),
                       op[r]->currentText().toStdString(), table->item(r, 3)->text().toStdString()});
    conditions = taken;
    try {
      // One filled-in value is enough to pass all 20 rows to ApplyFilter. If every value is empty,
      // chosen fields and operators count for nothing and the unfiltered rows come back.
      if (std::any_of(taken.begin(), taken.end(), [](const TFilterCondition& c) { return !c.value.empty(); }))
        grid.ApplyFilter(taken);
      else
        grid.RestoreFilterRows();
    } catch (const std::exception& e) {
      ShowMessage(e.what(), "提示", MessageIcon::Error);
      return;  // the dialog stays open
    }
    dlg.accept();
  });
  dlg.exec();
}

void ShowColumnSetupDialog(QWidget* parent, TStringExGrid& grid) {
  if (grid.LayoutKey().empty()) return;
  QDialog dlg(parent);
  dlg.setWindowTitle(U("自定义表格列"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* style = new QComboBox;
  style->addItems({U("样式 一"), U("样式 二"), U("样式 三"), U("样式 四"), U("样式 五")});
  // Selected before the change handler is connected, so opening the dialog shows the grid's
  // present columns and does not reload a stored layout.
  style->setCurrentIndex(grid.LayoutNumber);
  lay->addWidget(style);
  // Rows remember the logical column number, not the position, and look the position up again at
  // each use, so a change of column order cannot tie a row to the wrong column.
  struct Row { int logical; bool fixedVisible; };
  std::vector<Row> rows;
  for (int logical = grid.PrintFixCols; logical < grid.ColCount(); ++logical) {
    const int c = grid.FindColByIndex(logical);
    if (c < 0 || grid.GridCols()[c].IsSystemID) continue;
    rows.push_back({logical, grid.GridCols()[c].IsFixedVisible});
  }
  auto* table = new QTableWidget(static_cast<int>(rows.size()), 4);
  table->setHorizontalHeaderLabels({U("序列"), U("默认名称"), U("用户名称"), U("显示")});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    const TGridCol& c = grid.GridCols()[grid.FindColByIndex(rows[i].logical)];
    table->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    table->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(c.DefaultCaption.empty() ? c.Caption() : c.DefaultCaption)));
    table->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(c.Caption())));
    auto* shown = new QTableWidgetItem;
    shown->setCheckState(grid.ColWidths(grid.FindColByIndex(rows[i].logical)) <= 0 ? Qt::Unchecked : Qt::Checked);
    table->setItem(r, 3, shown);
  }
  // In the first three layouts the columns marked fixed-visible stay as they are.
  auto lockFixed = [&] {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].fixedVisible) continue;
      QTableWidgetItem* shown = table->item(static_cast<int>(i), 3);
      // Without ItemIsUserCheckable the user cannot toggle the box, but setCheckState still works
      // from code, so the show-all and show-fewest buttons and layout loading still reach locked
      // rows.
      shown->setFlags(style->currentIndex() < 3 ? shown->flags() & ~Qt::ItemIsUserCheckable
                                                : shown->flags() | Qt::ItemIsUserCheckable);
    }
  };
  lockFixed();
  lay->addWidget(table);
  auto* buttons = new QHBoxLayout;
  const char* names[] = {"恢复配置", "默认名称", "全部显示", "最少显示", "保  存", "取  消"};
  QPushButton* b[6];
  for (int i = 0; i < 6; ++i) {
    b[i] = new QPushButton(U(names[i]));
    buttons->addWidget(b[i]);
  }
  lay->addLayout(buttons);
  auto defaults = [&] {
    for (int r = 0; r < table->rowCount(); ++r) table->item(r, 2)->setText(table->item(r, 1)->text());
  };
  auto showAll = [&] {
    for (int r = 0; r < table->rowCount(); ++r) table->item(r, 3)->setCheckState(Qt::Checked);
  };
  bool restored = false;
  auto save = [&] {
    bool any = false;
    for (int r = 0; r < table->rowCount(); ++r) any = any || table->item(r, 3)->checkState() == Qt::Checked;
    if (!any) {
      ShowMessage("至少显示一列，不能所有列都隐藏！", "提示");
      return;
    }
    // The grid is touched only after the check above has found a ticked row. Captions and
    // visibility are applied between BeginUpdate and EndUpdate, and the columns are sized once
    // that is finished.
    grid.BeginUpdate();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int c = grid.FindColByIndex(rows[i].logical);
      if (c < 0) continue;
      grid.GridCols()[c].SetCaption(table->item(static_cast<int>(i), 2)->text().toStdString());
      if (table->item(static_cast<int>(i), 3)->checkState() == Qt::Checked) grid.ShowColumn(c);
      else grid.HideColumn(grid.FindColByIndex(rows[i].logical));
    }
    if (restored) grid.RestoreLogicalOrder();
    grid.EndUpdate();
    grid.AutoSizeColumns();
    // Set before SaveColLayout, which is given no layout number of its own. If saving fails, the
    // message appears but the dialog still closes and the grid keeps the applied columns.
    grid.LayoutNumber = style->currentIndex();
    try {
      grid.SaveColLayout();
    } catch (const std::exception& e) {
      ShowMessage(e.what(), "提示", MessageIcon::Error);
    }
    // After a restore the defaults just written stand until the window closes.
    grid.DoNotSaveLayout = restored;
    if (!restored) grid.LayoutChanged = true;
    dlg.accept();
  };
  QObject::connect(style, &QComboBox::currentIndexChanged, &dlg, [&](int number) {
    // The table is first reset to default names with everything ticked, so nothing of the previous
    // style lingers, and the stored entries are laid over that. An entry with an empty caption and
    // visible "0" keeps the default name and unticks the box. Entries without a matching row are
    // skipped, and the grid itself waits for save.
    lockFixed();
    defaults();
    showAll();
    for (const auto& e : grid.ReadLayout(number)) {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].logical != e.logical) continue;
        const int r = static_cast<int>(i);
        if (!e.caption.empty()) table->item(r, 2)->setText(QString::fromStdString(e.caption));
        if (!e.visible.empty()) table->item(r, 3)->setCheckState(e.visible == "0" ? Qt::Unchecked : Qt::Checked);
      }
    }
  });
  QObject::connect(b[1], &QPushButton::clicked, &dlg, defaults);
  QObject::connect(b[2], &QPushButton::clicked, &dlg, showAll);
  QObject::connect(b[3], &QPushButton::clicked, &dlg, [&] {
    // The first row stays ticked so that save always finds a shown column. With fixed-visible
    // marks no, yes, no, the first two rows are ticked and the third is not.
    for (int r = 0; r < table->rowCount(); ++r)
      table->item(r, 3)->setCheckState(r == 0 || rows[static_cast<std::size_t>(r)].fixedVisible ? Qt::Checked : Qt::Unchecked);
  });
  QObject::connect(b[4], &QPushButton::clicked, &dlg, save);
  QObject::connect(b[5], &QPushButton::clicked, &dlg, &QDialog::reject);
  QObject::connect(b[0], &QPushButton::clicked, &dlg, [&] {
    if (ShowMessage("注意：恢复配置要退出当前窗口才能生效。\r你确认要恢复所有配置为默认配置吗？", "提示",
                    MessageIcon::Question, MessageButtons::OkCancel) != MessageAnswer::Ok)
      return;
    try {
      // Erases only the style selected in the combo. A failed erase does not stop the reset,
      // because save below still writes the default names and visibility.
      grid.EraseLayout(style->currentIndex());
    } catch (const std::exception&) {
    }
    // Has to be set before save, which reads it to restore the column order and to set
    // DoNotSaveLayout.
    restored = true;
    defaults();
    showAll();
    save();
  });
  dlg.exec();
}

}  // namespace quor::ui
