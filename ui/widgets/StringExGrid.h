// TStringExGrid: the list control of the console and SMS windows. A QAbstractScrollArea that paints
// the string grid engine (grid::TStringExGrid, reached through Grid()) and routes keyboard and
// mouse input to it. Only the visible cells are laid out and painted, so large tables cost what
// one screen costs.
//
// Typical use:
//   auto* g = new ui::TStringExGrid(form);
//   g->setObjectName("OnlineUserGrid");            // part of the saved layout's key
//   auto& e = g->Grid();
//   e.SetColCount(4); e.SetRowCount(1 + n);
//   e.SetCell(1, 0, "用户"); e.GridCols()[1].ColName = "UserName";
//   e.SetCell(1, r, "张三");                        // or SetCellByColIndex for logical columns
//   g->LoadColLayout("");                           // after the columns are set up
//   e.OnDblClick = [&] { ... e.Row() ... };
// Exports: e.ExportToExcel(file, sheet), g->ExportToWord(title), e.ExportToHTML(file).
#pragma once

#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "ui/grid/StringGrid.h"
#include "ui/widgets/ExEdit.h"

namespace quor::ui {

class TStringExGrid;

// The in-place editor: a typed edit that takes its kind from the current column.
class TInplaceEdit : public TCustomExEdit {
  Q_OBJECT
 public:
  explicit TInplaceEdit(TStringExGrid* grid);
  bool IsCheckCell = false;
  grid::TControlType DropDownKind = grid::TControlType::ctDefault;

  // The drop-down list of combo cells and the calendar of date cells, made on first use.
  void OpenDropDown();
  void CloseDropDown(bool accept);
  bool DropDownVisible() const;
  QListWidget* DropDownList() const { return list_; }
  QCalendarWidget* DropDownCalendar() const { return calendar_; }

 protected:
  bool PreviewKey(QKeyEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  TStringExGrid* grid_;
  QListWidget* list_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
  QWidget* calendarDays_ = nullptr;
  QString searchText_;
  QElapsedTimer lastSearchKey_;
  bool doubleFromPress_ = false;  // the press before this double-click already counted as one
};

class TStringExGrid : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TStringExGrid(QWidget* parent = nullptr);
  ~TStringExGrid() override;

  grid::TStringExGrid& Grid();
  const grid::TStringExGrid& Grid() const;

  // Takes the caption of the window the grid sits in and the grid's objectName for the key.
  bool LoadColLayout(const std::string& suffix);
  // The Word export: an .odt table of the exported rows and visible columns.
  bool WriteOdtFile(const std::string& file) const;
  void ExportToWord(const std::string& title);
  // The header menu; rebuilt when CanHeaderMenu is switched on.
  QMenu* HeaderMenu() const { return headerMenu_; }
  void SetCanHeaderMenu(bool on);
  // Called before a header menu item acts; clearing canEvent stops the item's action.
  std::function<void(QAction* item, bool& canEvent)> OnClickMenuEvent;
  TInplaceEdit* Editor() const { return editor_; }

  // Key handling shared with the editor.
  bool HandleGridKey(QKeyEvent* e);
  // With goTabs, Tab and Shift+Tab move between the cells instead of to the next control.
  bool TakesTab(const QEvent* e) const;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void scrollContentsBy(int, int) override {}

 private:
  class Engine;
  friend class Engine;
  friend class TInplaceEdit;
  void UpdateScrollBars();
  void PaintCells(QPainter& p);
  void PaintHeader(QPainter& p);
  void PaintFooter(QPainter& p);
  void DrawDataCell(QPainter& p, int col, int row, const QRect& r, bool selected, const QColor& textColor);
  void BuildHeaderMenu();
  void RunMenuItem(QAction* a, const std::function<void()>& action);
  void ShowEditorAt(const grid::TRect& r);
  void ConcealEditor();
  // Editing ends when the focus leaves both the grid and its editor.
  void FocusLeft(QFocusEvent* e);

  std::unique_ptr<Engine> engine_;
  TInplaceEdit* editor_ = nullptr;
  QMenu* headerMenu_ = nullptr;
  QTimer mouseTimer_;
  QElapsedTimer lastClick_;  // the last left-button press on the cells
  bool syncingBars_ = false;
  bool destroying_ = false;
};

}  // namespace quor::ui
