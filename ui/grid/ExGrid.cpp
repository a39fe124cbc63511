/*
 * Keeps the state of a grid control (counts, sizes, scroll position, selection, column order) and
 * changes it in answer to keys and mouse. Navigation ends in SetCurrentCell or ExtendSelection,
 * which move current_ and anchor_ and scroll by ScrollIntoView; pixel positions come from
 * ComputeLayout, worked out afresh on each call. Cell text passes through GetCellEditText and
 * SetCellEditText, and the in-place editor follows current_ through SyncEditor. Column moves go
 * through MoveColumnRaw, which keeps widths, colours, positions and column objects in step. Code
 * that changes counts or sizes has to bring topLeft_, current_ and anchor_ back into range.
 */
#include "ui/grid/ExGrid.h"

#include <algorithm>
#include <cmath>

#include "platform/format/DateTimeFormat.h"
#include "platform/format/NumberFormat.h"
#include "platform/text/Text.h"
#include "platform/variant/Variant.h"

namespace quor::grid {

namespace {
constexpr const char* kIndexOutOfRange = "Grid index out of range";
constexpr int kMaxListSize = 134217725;
}  // namespace

TCustomExGrid::TCustomExGrid() {
  colCount_ = 2;
  AddMissingColumns();
  InitCellPositions();
}

TCustomExGrid::~TCustomExGrid() = default;

// ------------------------------------------------------------------ counts and extents

int TCustomExGrid::ColWidths(int col) const {
  // colWidths_ stays empty until a column gets a width of its own, so an empty list means the
  // default for every column. A width of -1 marks a hidden column.
  if (col >= 0 && static_cast<std::size_t>(col) < colWidths_.size() && col < colCount_)
    return colWidths_[static_cast<std::size_t>(col)];
  return defaultColWidth_;
}

void TCustomExGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= colCount_) throw EInvalidGridOperation(kIndexOutOfRange);
  if (colWidths_.empty()) colWidths_.assign(static_cast<std::size_t>(colCount_), defaultColWidth_);
  int& slot = colWidths_[static_cast<std::size_t>(col)];
  if (slot == width) return;
  slot = width;
  // The column object holds a second copy of the width, which MoveColumnTo and the Tab key read,
  // so both must change together.
  if (col < GridCols().Count()) GridCols().Items(col).SetWidth(width);
  Invalidate();
  DoColWidthsChanged();
}

int TCustomExGrid::RowHeights(int row) const {
  // The header row takes its height from headerHeight_; rowHeights_ is not consulted for row 0
  // while there is a fixed row.
  if (row == 0 && fixedRows_ > 0) return headerHeight_;
  if (row >= 0 && static_cast<std::size_t>(row) < rowHeights_.size() && row < rowCount_)
    return rowHeights_[static_cast<std::size_t>(row)];
  return defaultRowHeight_;
}

void TCustomExGrid::SetRowHeights(int row, int height) {
  if (row < 0 || row >= rowCount_) throw EInvalidGridOperation(kIndexOutOfRange);
  if (rowHeights_.empty()) rowHeights_.assign(static_cast<std::size_t>(rowCount_), defaultRowHeight_);
  int& slot = rowHeights_[static_cast<std::size_t>(row)];
  if (slot == height) return;
  slot = height;
  Invalidate();
}

bool TCustomExGrid::ColTabStop(int col) const {
  if (col >= 0 && static_cast<std::size_t>(col) < tabStops_.size()) return tabStops_[static_cast<std::size_t>(col)];
  return true;
}

void TCustomExGrid::SetColTabStop(int col, bool v) {
  if (col < 0 || col >= colCount_) throw EInvalidGridOperation(kIndexOutOfRange);
  if (tabStops_.empty()) tabStops_.assign(static_cast<std::size_t>(colCount_), 1);
  tabStops_[static_cast<std::size_t>(col)] = v;
}

int TCustomExGrid::ColCountV() const {
  int n = 0;
  for (int c = 0; c < colCount_; ++c)
    if (ColWidths(c) > 0) ++n;
  return n;
}

void TCustomExGrid::SetDefaultColWidth(int v) {
  defaultColWidth_ = v;
  // An empty list means the default width everywhere, so widths set for single columns are given
  // up here.
  colWidths_.clear();
  DoColWidthsChanged();
  Invalidate();
}

void TCustomExGrid::SetDefaultRowHeight(int v) {
  defaultRowHeight_ = v;
  rowHeights_.clear();
  Invalidate();
}

// The one place that applies new counts. It has no early exit for unchanged counts, because
// EndUpdate calls it with the present ones just to bring the positions back into range. Callers
// make sure that at least one row or column remains.
void TCustomExGrid::SetCellCounts(int cols, int rows) {
  if (static_cast<long long>(cols) > kMaxListSize || static_cast<long long>(rows) > kMaxListSize)
    throw EInvalidGridOperation("Grid too large for operation");
  colCount_ = cols;
  rowCount_ = rows;
  if (fixedCols_ > cols) fixedCols_ = cols - 1;
  if (fixedRows_ > rows) fixedRows_ = rows - 1;
  if (fixedCols_ < 0) fixedCols_ = 0;
  if (fixedRows_ < 0) fixedRows_ = 0;
  // Lists never filled stay empty and go on meaning the default; filled ones must match the new
  // counts.
  if (!colWidths_.empty()) colWidths_.resize(static_cast<std::size_t>(cols), defaultColWidth_);
  if (!tabStops_.empty()) tabStops_.resize(static_cast<std::size_t>(cols), 1);
  if (!rowHeights_.empty()) rowHeights_.resize(static_cast<std::size_t>(rows), defaultRowHeight_);
  TCellCoord cell = current_;
  // A current cell past the new end moves to the last one: with 10 rows cut to 4, row 7 becomes
  // row 3. The fixed cells remain the lower bound.
  if (cell.Y >= rowCount_ && cell.Y > fixedRows_) cell.Y = rowCount_ - 1;
  if (cell.X >= colCount_ && cell.X > fixedCols_) cell.X = colCount_ - 1;
  cell.X = std::max(cell.X, fixedCols_);
  cell.Y = std::max(cell.Y, fixedRows_);
  topLeft_.X = std::clamp(topLeft_.X, fixedCols_, std::max(fixedCols_, colCount_ - 1));
  topLeft_.Y = std::clamp(topLeft_.Y, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
  // A moved current cell takes the anchor with it and so collapses the selection; otherwise the
  // anchor is only cut back to the new size.
  if (!(cell == current_)) {
    current_ = cell;
    SetAnchor(cell);
  }
  if (anchor_.X >= colCount_) anchor_.X = colCount_ - 1;
  if (anchor_.Y >= rowCount_) anchor_.Y = rowCount_ - 1;
  // Needs the new counts and a topLeft_ already in range, since the layout starts from both. It
  // pulls the view back so that the last page stays filled.
  const TCellCoord last = LastScrollCell();
  topLeft_.X = std::min(topLeft_.X, std::max(last.X, fixedCols_));
  topLeft_.Y = std::min(topLeft_.Y, std::max(last.Y, fixedRows_));
  Invalidate();
  ScrollBarsChanged();
}

void TCustomExGrid::ChangeRowCount(int value) {
  if (value == rowCount_) return;
  if (value < 1) value = 1;
  // At least one row stays scrollable: asking for 1 row with a fixed header leaves no fixed row.
  if (fixedRows_ >= value) fixedRows_ = value - 1;
  SetCellCounts(colCount_, value);
}

void TCustomExGrid::SetColCount(int value) {
  if (value == colCount_) return;
  if (value < GridCols().Count() && value >= 0) {
    // Surplus column objects go from the end, so the remaining indexes stay valid. Column 0 is
    // spared: asking for 0 columns of 3 deletes 2 and 1 and leaves one.
    for (int i = GridCols().Count() - 1; i >= std::max(value, 1); --i) {
      GridCols().Delete(i);
      --colCount_;
    }
    if (colCount_ > GridCols().Count()) colCount_ = GridCols().Count();
    if (fixedCols_ >= colCount_) fixedCols_ = colCount_ - 1;  // a grid keeps one scrolling column
    SetCellCounts(colCount_, rowCount_);
    return;
  }
  if (value < 1) value = 1;
  if (fixedCols_ >= value) fixedCols_ = value - 1;
  SetCellCounts(value, rowCount_);
  // Comes after SetCellCounts because the new objects take their number and widths from the
  // updated counts.
  if (GridCols().Count() < colCount_) AddMissingColumns();
  if (HasOption(goRowSelect)) anchor_.X = colCount_ - 1;
  Invalidate();
}

void TCustomExGrid::SetFixedCols(int value) {
  if (value < 0) throw EInvalidGridOperation(kIndexOutOfRange);
  if (value >= colCount_) throw EInvalidGridOperation("Fixed column count must be less than column count");
  fixedCols_ = value;
  // Changing the fixed columns sends the current cell, the anchor and the scroll position back to
  // the first scrolling cell.
  InitCellPositions();
  Invalidate();
}

void TCustomExGrid::SetFixedRows(int value) {
  if (value < 0) throw EInvalidGridOperation(kIndexOutOfRange);
  if (value > 1) throw EInvalidGridOperation("固定行数暂时只支持 0 或 1 ！");
  if (value >= rowCount_) throw EInvalidGridOperation("Fixed row count must be less than row count");
  fixedRows_ = value;
  InitCellPositions();
  Invalidate();
}

void TCustomExGrid::InitCellPositions() {
  topLeft_ = {fixedCols_, fixedRows_};
  current_ = topLeft_;
  SetAnchor(topLeft_);
}

void TCustomExGrid::SetAnchor(TCellCoord cell) {
  anchor_ = cell;
  // In row selection the anchor sits in the last column and the current cell in the first
  // scrolling one, so the range between them covers the row.
  if (HasOption(goRowSelect)) anchor_.X = colCount_ - 1;
}

void TCustomExGrid::SetOptions(TGridOptions value) {
  if (value == options_) return;
  // Multiple row marking starts with the first data row marked, so there is a marked row from the
  // outset.
  if ((value & goMoreRowSelect) && rowCount_ > fixedRows_) SetRowSelected(fixedRows_, true);
  // Row selection rules out a permanent editor, and a permanent editor rules out the focus
  // highlight. The first test has to run first, because it can clear the flag the second one looks
  // at.
  if (value & goRowSelect) value &= static_cast<TGridOptions>(~goAlwaysShowEditor);
  if (value & goAlwaysShowEditor) value &= static_cast<TGridOptions>(~goDrawFocusSelected);
  else value |= goDrawFocusSelected;
  options_ = value;
  // options_ must be set by now, since SyncEditor decides by it whether the editor may show.
  if ((options_ & goAlwaysShowEditor) && !editingActive_) OpenEditor();
  if (options_ & goRowSelect) {
    current_.X = fixedCols_;
    anchor_ = {colCount_ - 1, current_.Y};
  }
  Invalidate();
}

void TCustomExGrid::SetReadOnly(bool v) {
  readOnly_ = v;
  if (v) {
    options_ &= static_cast<TGridOptions>(~goEditing);
    // Hiding stores the editor's text in the cell, so an entry in progress is kept when the grid
    // turns read-only.
    HideEditorWindow();
  } else {
    options_ |= goEditing;
  }
  Invalidate();
}

void TCustomExGrid::SetDecimals(int def, int qty, int pri, int sum, int dis, int tax) {
  TGridCols& c = GridCols();
  c.DefaultDecimal = def; c.DecimalQTY = qty; c.DecimalPRI = pri;
  c.DecimalSUM = sum; c.DecimalDIS = dis; c.DecimalTAX = tax;
  Invalidate();
}

// ------------------------------------------------------------------ geometry

void TCustomExGrid::SetClientSize(int width, int height) {
  if (width == clientWidth_ && height == clientHeight_) return;
  clientWidth_ = width;
  clientHeight_ = height;
  // A wider client area needs less sideways shift, and a larger one can show more cells, so both
  // the pixel offset and the first cell may have to move back.
  pixelOffset_ = std::min(pixelOffset_, MaxPixelOffset());
  const TCellCoord last = LastScrollCell();
  if (topLeft_.X > last.X || topLeft_.Y > last.Y) {
    topLeft_.X = std::min(topLeft_.X, std::max(last.X, fixedCols_));
    topLeft_.Y = std::min(topLeft_.Y, std::max(last.Y, fixedRows_));
    DoTopLeftChanged();
  }
  ScrollBarsChanged();
  Invalidate();
}

// Measures one axis from the given first scrolling cell: the end of the fixed band, the end of the
// drawn cells, and the last cell that is wholly visible. Cells with a negative extent are hidden
// and take neither space nor a line. With no cell wholly visible, LastFullVisibleCell is first -
// 1.
void TCustomExGrid::CalcAxis(TAxisLayout& a, bool horz, int first) const {
  const bool lines = horz ? (options_ & (goFixedVertLine | goVertLine)) : (options_ & (goFixedHorzLine | goHorzLine));
  a.LineWidth = lines ? gridLineWidth_ : 0;
  a.FixedCellCount = horz ? fixedCols_ : fixedRows_;
  a.GridCellCount = horz ? colCount_ : rowCount_;
  a.FirstGridCell = first;
  a.GridExtent = horz ? clientWidth_ : (drawFooter_ ? FooterTop() : clientHeight_);
  a.FixedBoundary = 0;
  for (int i = 0; i < a.FixedCellCount; ++i) {
    const int e = AxisExtent(horz, i);
    if (e >= 0) a.FixedBoundary += e + a.LineWidth;
  }
  int edge = a.FixedBoundary - (horz ? PixelOffset() : 0);
  a.GridBoundary = std::max(edge, a.FixedBoundary);
  a.LastFullVisibleCell = first - 1;
  for (int i = first; i < a.GridCellCount; ++i) {
    const int e = AxisExtent(horz, i);
    if (e < 0) continue;
    edge += e + a.LineWidth;
    // A cell still counts as full when only its closing line falls outside: with an extent of 200
    // and lines of 1, cells of 100 and 99 end at 201, which passes; two cells of 100 end at 202,
    // which does not.
    if (edge > a.GridExtent + a.LineWidth) {
      a.GridBoundary = a.GridExtent;
      break;
    }
    a.GridBoundary = edge;
    // With a pixel offset the first cell begins left of the fixed boundary and so is not wholly
    // visible.
    if (edge - e - a.LineWidth >= a.FixedBoundary) a.LastFullVisibleCell = i;
  }
  a.FullVisBoundary = a.FixedBoundary;
  for (int i = first; i <= a.LastFullVisibleCell; ++i) {
    const int e = AxisExtent(horz, i);
    if (e >= 0) a.FullVisBoundary += e + a.LineWidth;
  }
}

TGridLayout TCustomExGrid::ComputeLayout() const {
  TGridLayout g;
  CalcAxis(g.Horz, true, topLeft_.X);
  CalcAxis(g.Vert, false, topLeft_.Y);
  return g;
}

TCellCoord TCustomExGrid::CellFromPoint(int x, int y) const {
  const TGridLayout g = ComputeLayout();
  auto axis = [this](const TAxisLayout& a, bool horz, int p) {
    if (p < 0) return -1;
    int start = a.FirstGridCell, edge = a.FixedBoundary - (horz ? PixelOffset() : 0), stop = a.GridCellCount;
    // Points in the fixed band are looked up from cell 0 without the scroll offset, because fixed
    // cells do not move.
    if (p < a.FixedBoundary) {
      start = 0;
      edge = 0;
      stop = a.FixedCellCount;
    }
    for (int i = start; i < stop; ++i) {
      const int e = AxisExtent(horz, i);
      if (e < 0) continue;
      edge += e + a.LineWidth;
      if (edge > p) return i;
      if (edge > a.GridExtent + a.LineWidth) break;
    }
    return -1;
  };
  TCellCoord c{axis(g.Horz, true, x), axis(g.Vert, false, y)};
  // A hit on one axis alone is no cell; callers can test X alone for a miss.
  if (c.X < 0 || c.Y < 0) c = {-1, -1};
  return c;
}

// Walks back from the last cell while whole cells still fit and returns the first cell of that
// stretch. With room for 201 and cells of 49 plus a line of 1, four cells take 200 and a fifth
// would need 250, so the answer is last - 3. A cell larger than the room yields itself.
int TCustomExGrid::StartShowingLast(const TAxisLayout& a, bool horz, int last) const {
  const int room = a.GridExtent + a.LineWidth - a.FixedBoundary;
  int total = 0, start = last;
  for (int i = last; i >= a.FixedCellCount; --i) {
    const int e = AxisExtent(horz, i);
    const int add = e < 0 ? 0 : e + a.LineWidth;
    if (total + add > room) break;
    total += add;
    start = i;
  }
  return start;
}

int TCustomExGrid::LastScrollOf(const TAxisLayout& a, bool horz) const {
  return std::max(StartShowingLast(a, horz, a.GridCellCount - 1), a.FixedCellCount);
}

TCellCoord TCustomExGrid::LastScrollCell() const {
  const TGridLayout g = ComputeLayout();
  return {LastScrollOf(g.Horz, true), LastScrollOf(g.Vert, false)};
}

// Gives the visible part of a cell range. Cells scrolled out of view are cut off at either end,
// and the result is an empty rectangle when nothing on an axis remains.
TRect TCustomExGrid::GetRangeRect(int left, int top, int right, int bottom) const {
  if (right < left || bottom < top) return {};
  const TGridLayout g = ComputeLayout();
  auto span = [this](const TAxisLayout& a, bool horz, int from, int to, int& p0, int& p1) {
    if (from > a.LastFullVisibleCell + 1) return false;
    if (from >= a.FixedCellCount && from < a.FirstGridCell) {
      if (to < a.FirstGridCell) return false;
      from = a.FirstGridCell;
    }
    // A range running from the fixed cells into scrolled-out ones shows only its fixed part, so it
    // ends at the last fixed cell.
    if (from < a.FixedCellCount && to >= a.FixedCellCount && to < a.FirstGridCell) to = a.FixedCellCount - 1;
    if (to > a.LastFullVisibleCell + 1) to = std::min(a.LastFullVisibleCell + 1, a.GridCellCount - 1);
    auto pos = [&](int cell) {
      int p = 0;
      if (cell < a.FixedCellCount) {
        // With lines of 1 or 0 pixels, a hidden cell of extent -1 adds exactly nothing: max(-1,
        // -1) + 1 = 0 and max(-1, 0) + 0 = 0.
        for (int i = 0; i < cell; ++i) p += std::max(AxisExtent(horz, i), -a.LineWidth) + a.LineWidth;
      } else {
        p = a.FixedBoundary - (horz ? PixelOffset() : 0);
        for (int i = a.FirstGridCell; i < cell; ++i) {
          const int e = AxisExtent(horz, i);
          if (e >= 0) p += e + a.LineWidth;
        }
      }
      return p;
    };
    p0 = pos(from);
    const int e = std::max(AxisExtent(horz, to), 0);
    p1 = std::min(pos(to) + e, a.GridExtent);
    if (from >= a.FixedCellCount) p0 = std::max(p0, a.FixedBoundary);
    return p1 > p0;
  };
  TRect r;
  if (!span(g.Horz, true, left, right, r.Left, r.Right)) return {};
  if (!span(g.Vert, false, top, bottom, r.Top, r.Bottom)) return {};
  return r;
}

TRect TCustomExGrid::GetCellRect(int col, int row) const { return GetRangeRect(col, row, col, row); }

int TCustomExGrid::VisibleColCount() const {
  const TGridLayout g = ComputeLayout();
  return g.Horz.LastFullVisibleCell - g.Horz.FirstGridCell + 1;
}

int TCustomExGrid::VisibleRowCount() const {
  const TGridLayout g = ComputeLayout();
  return g.Vert.LastFullVisibleCell - g.Vert.FirstGridCell + 1;
}

// ------------------------------------------------------------------ position and selection

TCellRange TCustomExGrid::SelectionRange() const {
  return {std::min(current_.X, anchor_.X), std::min(current_.Y, anchor_.Y), std::max(current_.X, anchor_.X),
          std::max(current_.Y, anchor_.Y)};
}

// Brings a date cell into the standard form when it is left. A text that cannot be read as a date
// comes back empty from TidyDateText, so the cell is cleared.
void TCustomExGrid::DoDateCellLeave(int col, int row) {
  if (col < 0 || col >= GridCols().Count() || row < fixedRows_ || row >= rowCount_) return;
  const TDataTypePro kind = GridCols().Items(col).DataTypePro();
  if (kind != TDataTypePro::dpDate && kind != TDataTypePro::dpDateTime && kind != TDataTypePro::dpDateMonth) return;
  const std::string text = GetCellEditText(col, row);
  const std::string tidy = TidyDateText(kind, text);
  // The editor gets the tidy text as well, because closing it stores its text in the cell and
  // would otherwise put the old form back.
  if (editorCell_ == TCellCoord{col, row}) EditorLoad(tidy);
  SetCellEditText(col, row, tidy);
}

// The old cell is finished first (date tidied, editor closed and its text stored), and only then
// is the new one offered to SelectCell. A refusal leaves current_ alone, but the editor is closed
// by then unless it is permanent.
void TCustomExGrid::SetCurrentCell(int col, int row, bool moveAnchor, bool show) {
  if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) throw EInvalidGridOperation(kIndexOutOfRange);
  DoDateCellLeave(current_.X, current_.Y);
  if (!HasOption(goAlwaysShowEditor)) CloseEditor();
  if (!SelectCell(col, row)) return;
  // Lets DoTopLeftChanged see how far this move scrolls and bring the locked columns along.
  leftColBeforeMove_ = topLeft_.X;
  // Stepping left onto the last locked column means going to the column hidden before the block.
  // With topLeft_.X 3 and two locked columns, the target is 4; the scroll puts the hidden column 2
  // at place 4 and the block at 2 and 3, so column 4 is then the wanted one.
  if (movingLeft_ && lockedCols_ > 0 && col == topLeft_.X + lockedCols_ - 1 && topLeft_.X > fixedCols_) {
    movingLeft_ = false;
    ScrollTo(topLeft_.X - 1, topLeft_.Y);
  }
  current_ = {col, row};
  // The anchor is set before current_.X jumps to the first scrolling column.
  if (moveAnchor || !HasOption(goRangeSelect)) SetAnchor(current_);
  if (HasOption(goRowSelect)) current_.X = fixedCols_;
  if (show) ScrollIntoView(current_);
  if (HasOption(goMoreRowSelect)) MarkSelectedRows();
  Invalidate();
}

void TCustomExGrid::MarkSelectedRows() {
  // Marks made one by one with Ctrl are lost here: below the fixed rows, only the selected range
  // stays marked.
  for (std::size_t r = static_cast<std::size_t>(fixedRows_); r < rowMarks_.size(); ++r) rowMarks_[r] = 0;
  const TCellRange s = SelectionRange();
  for (int r = s.Top; r <= s.Bottom; ++r) SetRowSelected(r, true);
}

void TCustomExGrid::ExtendSelection(TCellCoord cell) {
  if (!(HasOption(goRangeSelect) && !HasOption(goEditing))) {
    SetCurrentCell(cell.X, cell.Y, true, true);
    return;
  }
  // The anchor is the end that moves, while current_ stays where the selection began. Without
  // range selection, or while editing is allowed, the call is an ordinary move.
  SetAnchor(cell);
  ScrollIntoView(cell);
  if (HasOption(goMoreRowSelect)) MarkSelectedRows();
  Invalidate();
}

void TCustomExGrid::GoToCell(int col, int row, bool moveAnchor) {
  SetCurrentCell(col, row, moveAnchor, true);
  SyncEditor();
  if (OnClick) OnClick();
}

// More than a question: unless the grid is read-only, goEditing is switched to suit the target
// column, even when the handler then refuses the cell. Code that tests goEditing after a move sees
// the new column's setting. Hidden columns are refused before the handler is asked.
bool TCustomExGrid::SelectCell(int col, int row) {
  if (drawFooter_) Invalidate();
  if (ColWidths(col) <= 0) return false;
  bool can = true;
  if (OnSelectCell) OnSelectCell(col, row, can);
  if (!readOnly_ && col < GridCols().Count()) {
    if (GridCols().Items(col).ReadOnly()) options_ &= static_cast<TGridOptions>(~goEditing);
    else options_ |= goEditing;
  }
  return can;
}

void TCustomExGrid::ScrollTo(int left, int top) {
  if (left == topLeft_.X && top == topLeft_.Y) return;
  // With locked columns a sideways scroll is a column move. KeepLockedColumns goes one step at
  // most, whatever distance was asked, so the real position is read back from topLeft_.
  if (lockedCols_ > 0 && !lockMoving_ && left != topLeft_.X) {
    KeepLockedColumns(left);
    left = topLeft_.X;
    leftColBeforeMove_ = -1;  // the block has been kept already
  }
  topLeft_ = {left, top};
  DoTopLeftChanged();
  Invalidate();
  ScrollBarsChanged();
}

// Keeps the locked block at the left edge by passing one column across it. With topLeft_.X 1 and
// columns 1 and 2 locked, a scroll to the right moves column 3 to place 1; the block is then at 2
// and 3, where the view now begins. Scrolling left does the reverse.
void TCustomExGrid::KeepLockedColumns(int newLeft) {
  const int l = topLeft_.X;
  // While set, MoveColumnTo accepts moves through the locked block, and ScrollTo and
  // DoTopLeftChanged do not start another shift.
  lockMoving_ = true;
  if (newLeft > l) {
    if (l + lockedCols_ < colCount_ && ColWidths(l + lockedCols_) > 0) {
      MoveColumnTo(l + lockedCols_, l, false);
      topLeft_.X = l + 1;
    }
  } else if (l - 1 >= fixedCols_) {
    MoveColumnTo(l - 1, l - 1 + lockedCols_, false);
    topLeft_.X = l - 1;
  }
  lockMoving_ = false;
}

int TCustomExGrid::MaxPixelOffset() const {
  // Only a grid with a single column scrolls by pixels, as it has no other column to scroll to: a
  // column of 500 in a client width of 300 can shift by 200.
  if (colCount_ != 1) return 0;
  return std::max(0, ColWidths(0) - clientWidth_);
}

void TCustomExGrid::SetPixelOffset(int offset) {
  offset = std::clamp(offset, 0, MaxPixelOffset());
  if (offset == pixelOffset_) return;
  pixelOffset_ = offset;
  Invalidate();
  ScrollBarsChanged();
}

// Scrolls as little as needed: a cell before the view becomes its first cell, and one behind it
// becomes the last that fits. Fixed cells need no scrolling.
void TCustomExGrid::ScrollIntoView(TCellCoord cell) {
  const TGridLayout g = ComputeLayout();
  TCellCoord tl = topLeft_;
  auto fit = [this](const TAxisLayout& a, bool horz, int c, int& first) {
    if (c < a.FixedCellCount) return;
    if (c < first) { first = c; return; }
    if (c <= a.LastFullVisibleCell) return;
    first = std::max(StartShowingLast(a, horz, c), first);
  };
  fit(g.Horz, true, cell.X, tl.X);
  fit(g.Vert, false, cell.Y, tl.Y);
  if (!(tl == topLeft_)) {
    // Set directly and not through ScrollTo, which would go one column at most when columns are
    // locked; DoTopLeftChanged then pulls the block along over the whole distance.
    topLeft_ = tl;
    DoTopLeftChanged();
    Invalidate();
    ScrollBarsChanged();
  }
}

void TCustomExGrid::DoTopLeftChanged() {
  if (editingActive_) SyncEditor();
  // A keyboard scroll to the right pulls the locked block along: each step puts the column after
  // the block in front of it.
  if (lockedCols_ > 0 && !lockMoving_ && !scrollFromMouse_ && leftColBeforeMove_ >= fixedCols_ &&
      topLeft_.X > leftColBeforeMove_) {
    // Scrolling from 1 to 3 with two locked columns takes two moves: 3 to 1, then 4 to 2. The
    // order A B C D becomes C A B D and then C D A B, and the block A B stands at 3, where the
    // view begins.
    const int from = leftColBeforeMove_;
    lockMoving_ = true;
    for (int i = 0; i < topLeft_.X - from; ++i) {
      const int next = from + i + lockedCols_;
      if (next >= colCount_) break;
      MoveColumnTo(next, from + i, false);
    }
    lockMoving_ = false;
  }
  // Both notes serve a single scroll and are cleared, so that a later one does not shift the block
  // by mistake.
  scrollFromMouse_ = false;
  leftColBeforeMove_ = -1;
  if (OnTopLeftChanged) OnTopLeftChanged();
}

// ------------------------------------------------------------------ attributes

namespace {
// Grows the list on demand; the gaps stay empty optionals, which the getters read as "use the
// grid's own setting".
template <class T>
void SetSlot(std::vector<std::optional<T>>& list, int i, const T& v) {
  if (i < 0) return;
  if (static_cast<std::size_t>(i) >= list.size()) list.resize(static_cast<std::size_t>(i) + 1);
  list[static_cast<std::size_t>(i)] = v;
}
template <class T>
const std::optional<T>* Slot(const std::vector<std::optional<T>>& list, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(i)];
}
}  // namespace

void TCustomExGrid::SetColColor(int col, TColor c) { SetSlot(colColors_, col, c); Invalidate(); }
TColor TCustomExGrid::GetColColor(int col) const {
  auto* s = Slot(colColors_, col);
  return s && *s ? **s : Color;
}
void TCustomExGrid::SetRowColor(int row, TColor c) { SetSlot(rowColors_, row, c); Invalidate(); }
TColor TCustomExGrid::GetRowColor(int row) const {
  auto* s = Slot(rowColors_, row);
  return s && *s ? **s : Color;
}
bool TCustomExGrid::HasRowColor(int row) const {
  auto* s = Slot(rowColors_, row);
  return s && *s;
}
void TCustomExGrid::SetRowFont(int row, const TFontSpec& f) { SetSlot(rowFonts_, row, f); Invalidate(); }
TFontSpec TCustomExGrid::GetRowFont(int row) const {
  auto* s = Slot(rowFonts_, row);
  return s && *s ? **s : Font;
}
bool TCustomExGrid::HasRowFont(int row) const {
  auto* s = Slot(rowFonts_, row);
  return s && *s;
}
void TCustomExGrid::SetRowSelected(int row, bool marked) {
  if (row < 0) return;
  if (static_cast<std::size_t>(row) >= rowMarks_.size()) {
    // Rows beyond the list count as unmarked, so only setting a mark needs to enlarge it.
    if (!marked) return;
    rowMarks_.resize(static_cast<std::size_t>(row) + 1, 0);
  }
  rowMarks_[static_cast<std::size_t>(row)] = marked;
  Invalidate();
}
bool TCustomExGrid::GetRowSelected(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < rowMarks_.size() && rowMarks_[static_cast<std::size_t>(row)];
}

// ------------------------------------------------------------------ columns

void TCustomExGrid::AddMissingColumns() {
  int left = 0;
  // Starts at the number of existing column objects, so those keep their settings and a second
  // call adds nothing.
  for (int n = GridCols().Count(); n < colCount_; ++n) {
    TGridCol& c = GridCols().Add();
    c.ColName = "GridCol" + std::to_string(n);
    c.SetWidthAlign(ColWidths(n), TAlignment::taLeftJustify);
    c.DataType = TFieldType::ftString;
    c.SetDataWidth(6);
    c.SetReadOnly(false);
    c.TopPos = 0;
    c.LeftPos = left;
    left += ColWidths(n) + (HasOption(goVertLine) ? 1 : 0);
  }
}

void TCustomExGrid::SyncColumnSections() {
  // The column collection decides when the two counts differ.
  if (GridCols().Count() != colCount_) colCount_ = GridCols().Count();
  int x = 0;
  const int lw = HasOption(goVertLine) ? 1 : 0;
  for (int i = 0; i < colCount_; ++i) {
    TGridCol& c = GridCols().Items(i);
    c.SetWidth(ColWidths(i));
    c.TopPos = 0;
    if (i == fixedCols_) x -= PixelOffset();
    // Columns scrolled out to the left keep an outdated LeftPos, which is why FindColumnAt passes
    // over them.
    if (i < fixedCols_ || i >= topLeft_.X) {
      c.LeftPos = x;
      if (c.Width() >= 0) x += c.Width() + lw;  // a hidden column takes no space
    }
  }
}

// "Stock|Quantity" belongs to the group "Stock"; a caption without a bar has no group and gives an
// empty string.
std::string TCustomExGrid::CaptionGroup(const std::string& caption) {
  const auto p = caption.find('|');
  return p == std::string::npos ? std::string() : caption.substr(0, p);
}

// Every per-column list has to move here together with the column object; a new one left out would
// stay at the old place. Empty lists mean defaults and need no move.
void TCustomExGrid::MoveColumnRaw(int from, int to) {
  if (!colWidths_.empty()) MoveListEntry(colWidths_, from, to);
  if (!tabStops_.empty()) MoveListEntry(tabStops_, from, to);
  if (!colColors_.empty()) {
    // The colour list reaches only as far as the last coloured column, so it is lengthened to
    // cover both places first.
    const std::size_t need = static_cast<std::size_t>(std::max(from, to)) + 1;
    if (colColors_.size() < need) colColors_.resize(need);
    MoveListEntry(colColors_, from, to);
  }
  GridCols().MoveItem(from, to);
  for (int i = std::min(from, to); i <= std::max(from, to); ++i) GridCols().Items(i).SetWidth(ColWidths(i));
  // The current cell, the anchor and the open editor go along with their column instead of staying
  // at a number that now means another one.
  current_.X = MovedIndex(current_.X, from, to);
  anchor_.X = MovedIndex(anchor_.X, from, to);
  if (editorCell_.X >= 0) editorCell_.X = MovedIndex(editorCell_.X, from, to);
  DoColumnMoved(from, to);
  if (!colWidths_.empty()) DoColWidthsChanged();
}

void TCustomExGrid::MoveColumnTo(int from, int to, bool regroup) {
  if (from == to) return;
  if (from < 0 || to < 0 || from >= colCount_ || to >= colCount_) return;
  if (lockedCols_ > 0 && !lockMoving_) {
    const int l = topLeft_.X;
    // The locked columns are those from the first scrolled one onward; a move out of or into the
    // block is refused unless the scrolling code itself asks for it.
    auto locked = [&](int c) { return c >= l && c < l + lockedCols_; };
    if (locked(from) || locked(to)) return;
  }
  if (GridCols().Count() < colCount_) AddMissingColumns();
  if (GridCols().Items(from).Width() > 0) {
    int v = 0;
    while (v < colCount_ && GridCols().Items(v).Width() > 0) ++v;
    // Hidden columns stand at the right end, and a visible one may not land among them. With five
    // columns of which 3 and 4 are hidden, moving column 0 to 4 puts it at 2.
    if (to >= v) {
      to = v - 1;
      if (from == v - 1) return;
    }
  }
  MoveColumnRaw(from, to);
  if (regroup && !lockMoving_) {
    const bool movedLeft = to < from;
    auto visible = [&](int c) { return GridCols().Items(c).Width() > 0; };
    // A move to the left is regrouped from the left, so that the others of a group join its
    // leftmost column: "A|x", "B|y", "A|z" becomes "A|x", "A|z", "B|y". After each group the scan
    // goes on behind its last member.
    if (movedLeft) {
      for (int i = 0; i < colCount_; ++i) {
        if (!visible(i)) continue;
        const std::string g = CaptionGroup(GridCols().Items(i).Caption());
        if (g.empty()) continue;
        int place = i + 1;
        for (int j = i + 1; j < colCount_; ++j) {
          if (!visible(j) || CaptionGroup(GridCols().Items(j).Caption()) != g) continue;
          if (j != place) MoveColumnRaw(j, place);
          ++place;
        }
        i = place - 1;
      }
    } else {
      // The mirror case: after a move to the right the scan starts at the right end, so the group
      // gathers at the place where its rightmost column was dropped.
      for (int i = colCount_ - 1; i >= 0; --i) {
        if (!visible(i)) continue;
        const std::string g = CaptionGroup(GridCols().Items(i).Caption());
        if (g.empty()) continue;
        int place = i - 1;
        for (int j = i - 1; j >= 0; --j) {
          if (!visible(j) || CaptionGroup(GridCols().Items(j).Caption()) != g) continue;
          if (j != place) MoveColumnRaw(j, place);
          --place;
        }
        i = place + 1;
      }
    }
  }
  SyncEditor();
  Invalidate();
}

void TCustomExGrid::MoveRowTo(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= rowCount_ || to >= rowCount_) return;
  if (!rowHeights_.empty()) MoveListEntry(rowHeights_, from, to);
  current_.Y = MovedIndex(current_.Y, from, to);
  anchor_.Y = MovedIndex(anchor_.Y, from, to);
  if (editorCell_.Y >= 0) editorCell_.Y = MovedIndex(editorCell_.Y, from, to);
  // OnRowMoved runs before the editor is synchronized, so an owner that moves its data there has
  // done so when a cell is read again.
  DoRowMoved(from, to);
  SyncEditor();
  AfterRowMove(from, to);
  Invalidate();
}

int TCustomExGrid::FindColByName(const std::string& name) const {
  // An empty name finds nothing, instead of the first column that has no name.
  if (name.empty()) return -1;
  for (int i = 0; i < GridCols().Count(); ++i)
    if (EqualsIgnoreCase(GridCols().Items(i).ColName, name)) return i;
  return -1;
}

int TCustomExGrid::FindColByCaption(const std::string& caption) const {
  if (caption.empty()) return -1;
  for (int i = 0; i < GridCols().Count(); ++i)
    if (EqualsIgnoreCase(GridCols().Items(i).Caption(), caption)) return i;
  return -1;
}

int TCustomExGrid::FindColByIndex(int index) const {
  // ColIndex belongs to the column object and travels with it, so it can differ from the column's
  // present place.
  for (int i = 0; i < GridCols().Count(); ++i)
    if (GridCols().Items(i).ColIndex == index) return i;
  return -1;
}

void TCustomExGrid::HideColumn(int col) {
  if (col < fixedCols_ || col >= colCount_ || ColWidths(col) < 1) return;
  if (lockedCols_ > 0 && col >= topLeft_.X && col < topLeft_.X + lockedCols_) return;
  TGridCol& c = GridCols().Items(col);
  // The width must be saved before SetColWidths, which writes -1 into the column object too. The
  // hidden column then goes to the right end, where MoveColumnTo and the Tab and Enter keys expect
  // it.
  c.SavedWidth = c.Width();
  SetColWidths(col, -1);
  c.SetWidth(-1);
  MoveColumnTo(col, colCount_ - 1, false);
}

void TCustomExGrid::ShowColumn(int col) {
  if (col < 0 || col >= colCount_) return;
  TGridCol& c = GridCols().Items(col);
  if (ColWidths(col) > 0 || c.Width() > 0) return;
  c.SetWidth(c.SavedWidth);
  SetColWidths(col, c.SavedWidth > 0 ? c.SavedWidth : defaultColWidth_);
  FitColumnWidth(col);
  // Back to the place named by ColIndex, but not beyond the last visible column, as MoveColumnTo
  // limits it.
  MoveColumnTo(col, std::clamp(c.ColIndex, 0, colCount_ - 1), false);
}

void TCustomExGrid::FixColumn(int col) {
  if (fixedCols_ + lockedCols_ >= colCount_ - 1 || col < fixedCols_ || col >= colCount_) return;
  // Fixing a column of the locked block takes it out of the block, which gets one shorter.
  if (lockedCols_ > 0 && col >= topLeft_.X && col < topLeft_.X + lockedCols_) --lockedCols_;
  lockMoving_ = true;
  MoveColumnTo(col, fixedCols_, false);
  lockMoving_ = false;
  SetFixedCols(fixedCols_ + 1);
}

void TCustomExGrid::UnfixColumn(int col) {
  if (fixedCols_ + lockedCols_ > colCount_ - 1 || col < 0 || col >= fixedCols_) return;
  const int l = topLeft_.X;
  const int old = fixedCols_;
  fixedCols_ = col;
  lockMoving_ = true;
  // The column lands behind the remaining fixed and locked ones. With two fixed columns, two
  // locked and topLeft_.X 2, column 0 goes to 2 + 2 - 1 = 3, and the block then follows the one
  // column still fixed.
  MoveColumnTo(col, std::max(col, l + lockedCols_ - 1), false);
  lockMoving_ = false;
  SetFixedCols(old - 1);
}

void TCustomExGrid::SetLockedCols(int count) {
  // An unsuitable count is ignored without an error; at least two columns must remain outside the
  // fixed and locked ones.
  if (count < 0 || count + fixedCols_ >= colCount_ - 1) return;
  lockedCols_ = count;
  Invalidate();
}

// ------------------------------------------------------------------ editing

bool TCustomExGrid::CanEditShow() const {
  return HasOption(goEditing) && !HasOption(goRowSelect) && editingActive_ &&
         (HasOption(goAlwaysShowEditor) || HasFocus());
}

void TCustomExGrid::OpenEditor() {
  // Must be set before SyncEditor, which shows the editor only when CanEditShow finds this flag.
  editingActive_ = true;
  SyncEditor();
  if (OnEditing) OnEditing();
}

void TCustomExGrid::CloseEditor() {
  if (!editingActive_) return;
  editingActive_ = false;
  // The text is stored before OnEdited is raised, so the handler finds the new value in the cell.
  // The test above keeps the event from firing for an editor that is not open.
  HideEditorWindow();
  if (OnEdited) OnEdited();
}

void TCustomExGrid::SetEditingActive(bool v) {
  if (v) OpenEditor();
  else CloseEditor();
}

void TCustomExGrid::SyncEditor(bool allowShow) {
  if (!CanEditShow() && !HasOption(goAlwaysShowEditor)) return;
  if (!(editorCell_ == current_)) {
    // The old cell's text has to be stored while editorCell_ still points to it; only then is the
    // new cell taken and its text loaded. If the editor is already on the current cell, its text
    // is left alone and only its place is refreshed.
    HideEditorWindow();
    editorCell_ = current_;
    EditorLoad(GetCellEditText(current_.X, current_.Y));
  }
  if (CanEditShow() || (allowShow && HasOption(goAlwaysShowEditor) && HasOption(goEditing) &&
                        !HasOption(goRowSelect) && HasFocus()))
    EditorShow(GetCellRect(current_.X, current_.Y));
}

void TCustomExGrid::HideEditorWindow() {
  // Without an editor window (options set before the grid is first shown) there is no text to
  // take back, and the cell keeps its own.
  if (editorCell_.X >= 0 && HasEditor()) StoreEditorText(EditorText());
  // Cleared after the store above, which uses it as the address.
  editorCell_ = {-1, -1};
  EditorConceal();
}

void TCustomExGrid::StoreEditorText(const std::string& text) {
  // The cell may have gone when the grid shrank under the open editor; its text is then dropped.
  if (editorCell_.X < 0 || editorCell_.X >= colCount_ || editorCell_.Y < 0 || editorCell_.Y >= rowCount_) return;
  SetCellEditText(editorCell_.X, editorCell_.Y, text);
}

std::string TCustomExGrid::GetCellEditText(int col, int row) const {
  std::string v;
  if (OnGetEditText) OnGetEditText(col, row, v);
  return v;
}

void TCustomExGrid::SetCellEditText(int col, int row, const std::string& text) {
  if (OnSetEditText) OnSetEditText(col, row, text);
}

// Returns the character to insert, possibly changed, or 0 to swallow it. Digits, the minus and the
// control codes for copy, paste, cut, Backspace, Enter and Delete pass for every kind of column,
// so the later tests only judge the rest.
char32_t TCustomExGrid::FilterTypedChar(char32_t ch, const std::string& editorText) const {
  if (ch == 0 || ch == 3 || ch == 8 || ch == 13 || ch == 22 || ch == 24 || ch == '-' || (ch >= '0' && ch <= '9') ||
      ch == 127)
    return ch;
  if (current_.X < 0 || current_.X >= GridCols().Count()) return ch;
  const TGridCol& c = GridCols().Items(current_.X);
  using enum TDataTypePro;
  const TDataTypePro k = c.DataTypePro();
  if (k == dpInteger) return 0;
  if (c.ControlType() == TControlType::ctCurrency && currencyStyle_.DrawCurrency()) return ch;
  if (IsNumericKind(k)) {
    // The range from '*' to '9' also lets '+', '-', '.' and '/' through; the comma is taken out. A
    // point needs a column with decimals and a text that has none yet.
    if (ch < '*' || ch > '9' || ch == ',') return 0;
    if (ch == '.' && (c.DataDec() <= 0 || editorText.find('.') != std::string::npos)) return 0;
    return ch;
  }
  if (k == dpDate || k == dpDateMonth) return (ch < '-' || ch > '9') ? 0 : ch;
  if (k == dpDateTime) return ch == ' ' ? ch : ((ch < '-' || ch > ':') ? 0 : ch);
  if (k == dpCode) {
    if (ch >= 'a' && ch <= 'z') return ch - 32;
    if (ch == 8 || ch == '*' || ch == '-' || ch == '.' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
        ch == '_')
      return ch;
    return 0;
  }
  return ch;
}

std::string TCustomExGrid::NumberPattern(const TGridCol& c) const {
  using enum TDataTypePro;
  const TDataTypePro k = c.DataTypePro();
  // Checked first, so a plain-text currency column gets two decimals whatever its own setting. The
  // later cases differ in padding: zeros keep the decimals in line, while "#" leaves trailing
  // zeros out.
  if (FixTotal2Decimal && c.ControlType() == TControlType::ctCurrency && !currencyStyle_.DrawCurrency())
    return DecimalFormatMask(true, 2);
  if ((FixQuantityDecimal && k == dpQuantity) || (FixPriceDecimal && k == dpPrice) || (FixTotalDecimal && k == dpCurrency))
    return DecimalFormatMask(true, c.DataDec());
  return DecimalFormatMask(FixedRadixPoint, c.DataDec());
}

std::string TCustomExGrid::FormatNumberText(int col, const std::string& text) const {
  if (col < 0 || col >= GridCols().Count()) return text;
  const TGridCol& c = GridCols().Items(col);
  if (!IsNumericKind(c.DataTypePro())) return text;
  const std::string pattern = NumberPattern(c);
  double v;
  if (text.find_first_of("Ee") == std::string::npos) {
    std::string t = text;
    bool negative = false;
    // Everything up to the first minus is dropped and the sign put back at the end, so "- 12" and
    // "12" share one path. Inner blanks go as well, so "1 234" reads as 1234. Blank input, or a
    // lone minus, gives an empty text, and so does anything that is no number.
    const auto minus = t.find('-');
    if (minus != std::string::npos) {
      negative = true;
      t.erase(0, minus + 1);
    }
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    if (TrimBlanks(t).empty()) return t;
    if (!TryExStrToFloat(t, v)) return {};
    std::string out = FormatFloatPattern(pattern, v);
    return negative ? "-" + out : out;
  }
  if (!TryExStrToFloat(text, v)) return {};
  if (v < 0.0000001) v = 0;
  return FormatFloatPattern(pattern, v);
}

std::string TCustomExGrid::TidyDateText(TDataTypePro kind, const std::string& text) const {
  if (text.empty()) return text;
  if (kind == TDataTypePro::dpDateMonth) return text;
  double v;
  if (!TryParseDateTime(text, v)) return {};
  return FormatDateTimePattern(kind == TDataTypePro::dpDateTime ? "yyyy/mm/dd hh:nn:ss" : "yyyy/mm/dd", v);
}

std::string TCustomExGrid::CalendarText(TDataTypePro kind, double date, double now) {
  const double day = std::floor(date);
  if (kind == TDataTypePro::dpDateMonth) return FormatDateTimePattern("yyyy/mm", day);
  // A calendar supplies a day without a time, so the time of day is taken from now.
  if (kind == TDataTypePro::dpDateTime)
    return FormatDateTimePattern("yyyy/mm/dd", day) + " " + FormatDateTimePattern("hh:nn:ss", now - std::floor(now));
  return FormatDateTimePattern("yyyy/mm/dd", day);
}

bool TCustomExGrid::IsCheckedText(const std::string& t) { return t == "True" || t == "T" || t == "1"; }

std::string TCustomExGrid::ToggledCheckText(const std::string& checkValue, const std::string& text) {
  std::string on = "1", off = "0";
  if (checkValue == "True") { on = "True"; off = "False"; }
  else if (checkValue == "T") { on = "T"; off = "F"; }
  // Only the exact "on" text counts as checked here, so an empty or foreign text toggles to on.
  return text == on ? off : on;
}

std::string TCustomExGrid::StepComboItem(const std::vector<std::string>& items, const std::string& text, bool down) {
  if (items.empty()) return {};
  int i = -1;
  for (std::size_t k = 0; k < items.size(); ++k)
    if (items[k] == text) { i = static_cast<int>(k); break; }
  const int n = static_cast<int>(items.size());
  // Down wraps round from the last item to the first, while up stops at the first. A text not in
  // the list starts at -1, and either direction then gives the first item.
  if (down) i = (i + 1) % n;
  else i = i > 0 ? i - 1 : 0;
  return items[static_cast<std::size_t>(i)];
}

// ------------------------------------------------------------------ notifications

void TCustomExGrid::DoColumnMoved(int from, int to) {
  if (OnColumnMoved) OnColumnMoved(from, to);
  // Only changes made with the left button held count as the user's own; moves made by the program
  // do not mark the layout as changed.
  if (leftButtonDown_) LayoutChanged = true;
}

void TCustomExGrid::DoRowMoved(int from, int to) {
  if (OnRowMoved) OnRowMoved(from, to);
}

void TCustomExGrid::DoColWidthsChanged() {
  if (leftButtonDown_) {
    if (OnColumnSize) OnColumnSize(LastMouseCol);
    LayoutChanged = true;
  }
}

void TCustomExGrid::BeginUpdate() {
  // Calls may be nested; the outermost one closes the editor window and so stores its text before
  // the update begins.
  if (updateCount_++ == 0) HideEditorWindow();
}

void TCustomExGrid::EndUpdate() {
  // Only the outermost call acts, and one without a matching BeginUpdate is ignored. Running
  // SetCellCounts again brings positions back into range after whatever was changed in between.
  if (updateCount_ > 0 && --updateCount_ == 0) {
    SetCellCounts(colCount_, rowCount_);
    Invalidate();
  }
}

// ------------------------------------------------------------------ keyboard

bool TCustomExGrid::KeyDown(TKey key, TShiftState shift) {
  // Escape during editing only resets the editor; it neither moves the cell nor reaches OnKeyDown.
  if (key == TKey::Escape && editingActive_) {
    EditorReset();
    return true;
  }
  if (OnKeyDown) OnKeyDown(key, shift);
  scrollFromMouse_ = false;
  const TGridLayout g = ComputeLayout();
  // One less than the number of whole cells, so a page keeps one old cell in sight: with rows 1 to
  // 10 visible a page is 9. At least 1, so that paging moves even when a single cell fits.
  const int pageW = std::max(1, g.Horz.LastFullVisibleCell - g.Horz.FirstGridCell);
  const int pageH = std::max(1, g.Vert.LastFullVisibleCell - g.Vert.FirstGridCell);
  const bool rowSel = HasOption(goRowSelect);
  TCellCoord cell = current_, tl = topLeft_;
  bool consumed = true;
  if (shift & ssCtrl) {
    switch (key) {
      case TKey::PageUp: cell.Y = tl.Y; break;
      case TKey::PageDown: cell.Y = g.Vert.LastFullVisibleCell; break;
      case TKey::End: cell = {colCount_ - 1, rowCount_ - 1}; break;
      case TKey::Home: cell = {fixedCols_, fixedRows_}; break;
      case TKey::Left: if (!rowSel) { movingLeft_ = true; cell.X -= pageW; tl.X -= pageW; } break;
      case TKey::Right: if (!rowSel) { cell.X += pageW; tl.X += pageW; } break;
      case TKey::Up: tl.Y -= 1; break;
      case TKey::Down: tl.Y += 1; break;
      default: consumed = false; break;
    }
  } else {
    switch (key) {
      case TKey::Tab: {
        if (shift & ssAlt) { consumed = false; break; }
        bool back = shift & ssShift;
        const TCellCoord start = current_;
        do {
          if (back) {
            --cell.X;
            if (cell.X < fixedCols_) {
              cell.X = colCount_ - 1;
              --cell.Y;
              if (cell.Y < fixedRows_) cell.Y = rowCount_ - 1;
            }
            back = false;  // counts as released for the following rounds
            if (!(shift & ssShift)) break;
          } else {
            ++cell.X;
            // Hidden columns stand at the right end, so the first one met ends the row and Tab
            // goes on in the next.
            if (cell.X < colCount_ && cell.X < GridCols().Count() && GridCols().Items(cell.X).Width() < 1)
              cell.X = colCount_;
            if (cell.X >= colCount_) {
              cell.X = fixedCols_;
              ++cell.Y;
              if (cell.Y >= rowCount_) cell.Y = fixedRows_;
            }
          }
        } while (!ColTabStop(cell.X) && !(cell == start));
        break;
      }
      case TKey::PageUp: cell.Y -= pageH; tl.Y -= pageH; break;
      case TKey::PageDown: cell.Y += pageH; tl.Y += pageH; break;
      case TKey::End: if (rowSel) cell.Y = rowCount_ - 1; else cell.X = colCount_ - 1; break;
      case TKey::Home: if (rowSel) cell.Y = fixedRows_; else cell.X = fixedCols_; break;
      case TKey::Left: movingLeft_ = true; if (rowSel) --cell.Y; else --cell.X; break;
      case TKey::Right: if (rowSel) ++cell.Y; else ++cell.X; break;
      case TKey::Up: --cell.Y; break;
      case TKey::Down: ++cell.Y; break;
      case TKey::F2: SetEditingActive(true); break;
      default: consumed = false; break;
    }
  }
  const TCellCoord last = LastScrollCell();
  // The steps above may overshoot freely; the limits are applied here once for all keys. The view
  // scrolls before the cell moves, so a page key shifts the picture by a page and ScrollIntoView
  // has little left to do.
  tl.X = std::clamp(tl.X, fixedCols_, std::max(last.X, fixedCols_));
  tl.Y = std::clamp(tl.Y, fixedRows_, std::max(last.Y, fixedRows_));
  if (!(tl == topLeft_)) ScrollTo(tl.X, tl.Y);
  cell.X = std::clamp(cell.X, fixedCols_, colCount_ - 1);
  cell.Y = std::clamp(cell.Y, fixedRows_, rowCount_ - 1);
  // With Shift held the anchor is not moved, which widens the selection where range selection is
  // on.
  if (!(cell == current_)) GoToCell(cell.X, cell.Y, !(shift & ssShift));
  return consumed;
}

char32_t TCustomExGrid::KeyPress(char32_t ch) {
  if (ch == 13 && !editingActive_ && HasEditor()) {
    OpenEditor();
    return 0;
  }
  if (ch == 13 && AutoNext) {
    for (int c = current_.X + 1;; ++c) {
      // The end of the grid or the first hidden column ends the row. Enter then goes to the first
      // editable, visible column of the next row; on the last row it leaves the loop and is
      // treated as an ordinary Enter.
      if (c >= colCount_ || (c < GridCols().Count() && GridCols().Items(c).Width() < 1)) {
        if (current_.Y < rowCount_ - 1) {
          int first = fixedCols_;
          for (int k = fixedCols_; k < colCount_; ++k)
            if (!GridCols().Items(k).ReadOnly() && GridCols().Items(k).Width() > 0) { first = k; break; }
          SetCurrentCell(first, current_.Y + 1, true, true);
          SyncEditor();
          return 0;
        }
        break;
      }
      if (!GridCols().Items(c).ReadOnly()) {
        SetCol(c);
        return 0;
      }
    }
  }
  if (OnKeyPress) OnKeyPress(ch);
  // Filtering comes after OnKeyPress. Enter passes the filter and opens or closes the editor
  // below.
  ch = FilterTypedChar(ch, EditorText());
  if (ch == 0) return 0;
  if (ch == 13 && !HasOption(goAlwaysShowEditor)) {
    if (editingActive_) CloseEditor();
    else OpenEditor();
    return 0;
  }
  return ch;
}

// ------------------------------------------------------------------ mouse

bool TCustomExGrid::FindSizingLine(int x, int y, TGridMouseState& state, int& index, int& pos, int& offset) const {
  state = TGridMouseState::msNormal;
  index = -1;
  if (!HasOption(goRowSizing) && !HasOption(goColSizing)) return false;
  const TGridLayout g = ComputeLayout();
  auto scan = [this](const TAxisLayout& a, bool horz, int p, int& idx, int& line, int& off) {
    // A line is too thin to hit, so a band of at least 7 pixels counts: with a line of 1 it runs
    // from 3 pixels before the edge to 4 after it.
    const int band = std::max(a.LineWidth, 7);
    const int back = (band - a.LineWidth) / 2;
    int edge = a.FixedBoundary;
    for (int i = a.FirstGridCell; i < a.GridCellCount; ++i) {
      const int e = AxisExtent(horz, i);
      if (e < 0) continue;
      edge += e;
      if (edge > a.GridBoundary) break;
      if (p >= edge - back && p <= edge - back + band) {
        idx = i;
        line = edge;
        // The distance from pointer to edge is kept for the drag, so the line does not jump to the
        // pointer. Position and offset are filled in only when a line is found.
        off = edge - p;
        return true;
      }
      edge += a.LineWidth;
    }
    return false;
  };
  // Columns are sized in the header band and rows in the fixed columns, so a press among the data
  // cells never starts sizing.
  if (x > g.Horz.FixedBoundary && HasOption(goColSizing) && y < g.Vert.FixedBoundary) {
    if (scan(g.Horz, true, x, index, pos, offset)) state = TGridMouseState::msColSizing;
  } else if (y > g.Vert.FixedBoundary && HasOption(goRowSizing) && x < g.Horz.FixedBoundary) {
    if (scan(g.Vert, false, y, index, pos, offset)) state = TGridMouseState::msRowSizing;
  }
  return state != TGridMouseState::msNormal;
}

int TCustomExGrid::FindColumnAt(int x) {
  SyncColumnSections();
  for (int i = 0; i < colCount_; ++i) {
    if (i >= fixedCols_ && i < topLeft_.X) continue;
    const TGridCol& c = GridCols().Items(i);
    if (c.Width() <= 0) continue;
    // The 4 extra pixels give a click just past the right edge to the column left of the line.
    if (c.LeftPos + c.Width() + 4 > x) return i;
  }
  return -1;
}

void TCustomExGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  scrollFromMouse_ = false;
  mouseX_ = x;
  mouseY_ = y;
  lastShift_ = shift;
  if (button == TMouseButton::mbLeft) leftButtonDown_ = true;
  const TCellCoord cell = CellFromPoint(x, y);
  LastMouseCol = cell.X;
  // Ctrl and double clicks are dealt with apart and return early: they neither move the current
  // cell nor start a drag.
  if (button == TMouseButton::mbLeft && (shift & (ssCtrl | ssDouble))) {
    TGridMouseState st;
    int idx, pos, off;
    FindSizingLine(x, y, st, idx, pos, off);
    const bool onLine = st != TGridMouseState::msNormal;
    const bool inHeader = y > 0 && y < headerHeight_ && GridCols().Count() > 0 && x > GridCols().Items(0).LeftPos;
    if (onLine || inHeader) {
      const int col = onLine ? idx : FindColumnAt(x);
      if ((shift & ssDouble) && onLine && OnSizeLineDblClick) {
        bool canLock = false;
        OnSizeLineDblClick(col, canLock);
        // Locks from the first scrolled column through this one: with topLeft_.X 2, a double click
        // on the line of column 4 locks 4 - 2 + 1 = 3 columns.
        if (canLock) SetLockedCols(col - topLeft_.X + 1);
      } else if ((shift & ssCtrl) && !onLine && (CtrlFixCol || OnHeaderDblClick) && col >= 0) {
        bool canLock = false;
        if (OnHeaderDblClick) OnHeaderDblClick(col, canLock);
        if (canLock || CtrlFixCol) {
          if (col < fixedCols_) UnfixColumn(col);
          else FixColumn(col);
        }
      }
      return;
    }
    if ((shift & ssDouble) && !(shift & ssCtrl)) {
      if (OnDblClick) OnDblClick();
    } else if ((shift & ssCtrl) && HasOption(goMoreRowSelect) && cell.Y >= fixedRows_) {
      SetRowSelected(cell.Y, !GetRowSelected(cell.Y));
    }
    return;
  }
  if (button == TMouseButton::mbLeft) {
    TGridMouseState st;
    int idx, pos, off;
    if (FindSizingLine(x, y, st, idx, pos, off)) {
      // Only notes the drag. MouseMove shifts the line, and the new size is applied in MouseUp.
      mouseState_ = st;
      sizingIndex_ = idx;
      sizingPos_ = pos;
      sizingOffset_ = off;
      Invalidate();
      return;
    }
    if (drawFooter_ && y >= FooterTop()) return;
    if (cell.X < 0) {
      if (OnMouseDown) OnMouseDown(button, shift, x, y);
      return;
    }
    if (cell.X < fixedCols_ || cell.Y < fixedRows_) {
      // A fixed column is the handle for moving a row and the header for moving a column. The
      // corner belongs to both and starts neither.
      if (HasOption(goRowMoving) && cell.X < fixedCols_ && cell.Y >= fixedRows_) {
        mouseState_ = TGridMouseState::msRowMoving;
        moveFrom_ = moveTo_ = cell.Y;
      } else if (HasOption(goColMoving) && cell.Y < fixedRows_ && cell.X >= fixedCols_) {
        mouseState_ = TGridMouseState::msColMoving;
        moveFrom_ = moveTo_ = cell.X;
      }
      Invalidate();
    } else if (HasOption(goEditing)) {
      // The first click on a cell goes there, and a click on the cell already current opens the
      // editor.
      if (!(cell == current_)) {
        leftColBeforeMove_ = -1;
        SetCurrentCell(cell.X, cell.Y, true, true);
        SyncEditor();
        // goEditing is tested again because SelectCell may have cleared it for a read-only column.
        if (HasOption(goAlwaysShowEditor) && HasOption(goEditing) && !HasOption(goRowSelect)) OpenEditor();
      } else {
        OpenEditor();
      }
      if (OnClick) OnClick();
    } else {
      mouseState_ = TGridMouseState::msSelecting;
      if (shift & ssShift) ExtendSelection(cell);
      else SetCurrentCell(cell.X, cell.Y, true, true);
    }
  } else if (button == TMouseButton::mbRight && HeaderMenuAt(y)) {
    HeaderMenuPopup(x, y);
    return;
  }
  if (OnMouseDown) OnMouseDown(button, shift, x, y);
  SyncEditor();
}

void TCustomExGrid::MoveStep(int m, int c, const TAxisLayout& a) {
  if (c == moveTo_) return;
  // Outside the visible cells the drop mark is held at the first or last whole one; TimerTick does
  // the scrolling from there.
  if (m < a.FixedBoundary) {
    c = a.FirstGridCell;
  } else if (m >= a.FullVisBoundary) {
    c = a.LastFullVisibleCell;
  }
  if (c < 0) return;
  moveTo_ = c;
  Invalidate();
}

void TCustomExGrid::MouseMove(TShiftState, int x, int y) {
  // Marks any scroll that follows as caused by the mouse, so DoTopLeftChanged does not shift the
  // locked block.
  scrollFromMouse_ = true;
  leftColBeforeMove_ = -1;
  mouseX_ = x;
  mouseY_ = y;
  const TGridLayout g = ComputeLayout();
  switch (mouseState_) {
    case TGridMouseState::msColSizing: sizingPos_ = x + sizingOffset_; Invalidate(); break;
    case TGridMouseState::msRowSizing: sizingPos_ = y + sizingOffset_; Invalidate(); break;
    case TGridMouseState::msSelecting: {
      const TCellCoord c = CellFromPoint(x, y);
      if (c.X >= fixedCols_ && c.Y >= fixedRows_ && !(c == anchor_)) ExtendSelection(c);
      break;
    }
    case TGridMouseState::msColMoving: {
      // The pointer's height is held inside the header, so a drag that strays down over the data
      // still finds its column.
      const TCellCoord c = CellFromPoint(x, std::min(y, g.Vert.FixedBoundary - 1));
      MoveStep(x, c.X, g.Horz);
      break;
    }
    case TGridMouseState::msRowMoving: {
      const TCellCoord c = CellFromPoint(std::min(x, g.Horz.FixedBoundary - 1), y);
      MoveStep(y, c.Y, g.Vert);
      break;
    }
    default: break;
  }
}

void TCustomExGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  scrollFromMouse_ = true;
  switch (mouseState_) {
    case TGridMouseState::msSelecting:
      // Takes in the release point before mouseState_ is reset, since MouseMove extends the
      // selection only in this state.
      MouseMove(shift, x, y);
      if (OnClick) OnClick();
      break;
    case TGridMouseState::msColSizing: {
      const TRect r = GetCellRect(sizingIndex_, 0);
      const int size = sizingPos_ - r.Left;
      // A size of 1 or less is ignored, so dragging a line to the left edge does not hide the
      // column.
      if (size > 1) SetColWidths(sizingIndex_, size);
      break;
    }
    case TGridMouseState::msRowSizing: {
      const TRect r = GetCellRect(0, sizingIndex_);
      const int size = sizingPos_ - r.Top;
      if (size > 1) SetRowHeights(sizingIndex_, size);
      break;
    }
    case TGridMouseState::msColMoving:
      if (moveTo_ != moveFrom_) MoveColumnTo(moveFrom_, moveTo_, true);
      SyncEditor();
      break;
    case TGridMouseState::msRowMoving:
      if (moveTo_ != moveFrom_) MoveRowTo(moveFrom_, moveTo_);
      SyncEditor();
      break;
    default: break;
  }
  mouseState_ = TGridMouseState::msNormal;
  Invalidate();
  if (OnMouseUp) OnMouseUp(button, shift, x, y);
  // Cleared last, because the width and column changes above test it to tell the user's actions
  // from the program's.
  if (button == TMouseButton::mbLeft) leftButtonDown_ = false;
}

void TCustomExGrid::DoAutoScroll(bool left, bool right, bool up, bool down) {
  // Moves the anchor, the free end of the selection, one cell per call; ExtendSelection brings
  // that cell into view.
  TCellCoord c = anchor_;
  const TCellCoord last = {colCount_ - 1, rowCount_ - 1};
  if (left && c.X > fixedCols_) --c.X;
  if (right && c.X < last.X) ++c.X;
  if (up && c.Y > fixedRows_) --c.Y;
  if (down && c.Y < last.Y) ++c.Y;
  if (!(c == anchor_)) ExtendSelection(c);
}

void TCustomExGrid::TimerTick() {
  const TGridLayout g = ComputeLayout();
  // Works from the last known pointer position, so scrolling goes on while the mouse rests outside
  // the cells.
  if (mouseState_ == TGridMouseState::msSelecting) {
    DoAutoScroll(mouseX_ < g.Horz.FixedBoundary, mouseX_ >= g.Horz.FullVisBoundary, mouseY_ < g.Vert.FixedBoundary,
                 mouseY_ >= g.Vert.FullVisBoundary);
  } else if (mouseState_ == TGridMouseState::msColMoving) {
    // Scrolls only once the drop mark has reached the last whole column, and then moves the mark
    // on, so that it keeps pace with the view.
    if (mouseX_ >= g.Horz.FullVisBoundary && moveTo_ == g.Horz.LastFullVisibleCell && moveTo_ < colCount_ - 1) {
      ScrollTo(topLeft_.X + 1, topLeft_.Y);
      moveTo_ = std::min(moveTo_ + 1, colCount_ - 1);
    } else if (mouseX_ < g.Horz.FixedBoundary && topLeft_.X > fixedCols_) {
      ScrollTo(topLeft_.X - 1, topLeft_.Y);
      moveTo_ = topLeft_.X;
    }
  }
}

// ------------------------------------------------------------------ footer

std::string TCustomExGrid::ColumnSumText(int col) const {
  if (col < 0 || col >= GridCols().Count()) return {};
  const TGridCol& c = GridCols().Items(col);
  using enum TDataTypePro;
  const TDataTypePro k = c.DataTypePro();
  // Prices and non-numeric kinds have no sum and give an empty text.
  if (k != dpInteger && k != dpDecimal && k != dpQuantity && k != dpCurrency) return {};
  if (c.FixColSumValue) return c.ColSumValue;
  const std::string pattern = NumberPattern(c);
  double sum = 0;
  bool any = false;
  for (int r = 1; r < rowCount_; ++r) {
    const std::string t = GetCellEditText(col, r);
    if (t.empty()) continue;
    any = true;
    // Each value is rounded to the shown decimals before adding, so the sum agrees with the cells
    // on display: three times 1.004 with two decimals gives 3.00, where adding first would give
    // 3.01. Text that is no number adds 0.
    sum += ExStrToFloat(FormatFloatPattern(pattern, ExStrToFloat(t, 0)), 0);
  }
  // A column with only empty cells shows nothing, which sets it apart from a true sum of zero.
  return any ? FormatFloatPattern(pattern, sum) : std::string();
}

}  // namespace quor::grid
