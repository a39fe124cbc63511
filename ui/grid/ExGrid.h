// The grid engine without any window system: counts and extents, the layout of both axes, hit
// tests, the current cell and selection, scrolling positions, column operations, keyboard and
// mouse handling, editing state and the number rules of numeric columns. A widget feeds it the
// client size and the input events and paints what the layout says; the engine tells the widget
// through the virtual hooks when to repaint, where the editor goes and what the guides are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/grid/ExCurrency.h"
#include "ui/grid/GridCols.h"
#include "ui/grid/GridTypes.h"

namespace quor::grid {

enum TGridOption : uint16_t {
  goFixedVertLine = 1 << 0, goFixedHorzLine = 1 << 1, goVertLine = 1 << 2, goHorzLine = 1 << 3,
  goRangeSelect = 1 << 4, goDrawFocusSelected = 1 << 5, goRowSizing = 1 << 6, goColSizing = 1 << 7,
  goRowMoving = 1 << 8, goColMoving = 1 << 9, goEditing = 1 << 10, goTabs = 1 << 11,
  goRowSelect = 1 << 12, goMoreRowSelect = 1 << 13, goAlwaysShowEditor = 1 << 14,
  goThumbTracking = 1 << 15
};
using TGridOptions = uint16_t;

enum TGridDrawStateFlag : uint8_t { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = uint8_t;

enum class TGridMouseState { msNormal, msSelecting, msRowSizing, msColSizing, msRowMoving, msColMoving };

enum class TSortStyle { ssAutomatic, ssNormal, ssNumeric, ssNumericExtended, ssDateTime, ssTime, ssCustom };
enum class TSortDirection { sdAscending, sdDescending };

struct TSortOptions {
  bool CanSort = true;
  std::string SecondaryIndex;
  TSortStyle SortStyle = TSortStyle::ssCustom;
  bool SortCaseSensitive = false;
  int SortCol = 0;
  TSortDirection SortDirection = TSortDirection::sdAscending;
  bool UpdateOnSizeChange = false;
  // The comparison of ssCustom; cleared when a sort ends.
  std::function<int(const std::string&, const std::string&)> Compare;
};

// Keys the engine understands; the widget maps its toolkit's codes to these.
enum class TKey { None, Tab, Enter, Escape, PageUp, PageDown, End, Home, Left, Up, Right, Down,
                  Insert, Delete, F2, F3, Space, Backspace, Other };
enum TShiftFlag : uint8_t { ssShift = 1, ssCtrl = 2, ssAlt = 4, ssDouble = 8 };
using TShiftState = uint8_t;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

struct TAxisLayout {
  int LineWidth = 0;
  int FixedBoundary = 0;   // the fixed edge
  int FixedCellCount = 0;
  int FirstGridCell = 0;   // left column or top row
  int GridCellCount = 0;
  int GridExtent = 0;      // client extent
  int GridBoundary = 0;    // the cells edge
  int LastFullVisibleCell = 0;
  int FullVisBoundary = 0;
};

struct TGridLayout {
  TAxisLayout Horz, Vert;
};

// Mark a 0-based display column for sorting messages: SortClickCol etc.
class TCustomExGrid {
 public:
  TCustomExGrid();
  virtual ~TCustomExGrid();
  TCustomExGrid(const TCustomExGrid&) = delete;
  TCustomExGrid& operator=(const TCustomExGrid&) = delete;

  // ---------------------------------------------------------------- counts and extents
  int ColCount() const { return colCount_; }
  void SetColCount(int value);
  int RowCount() const { return rowCount_; }
  void SetRowCount(int value) { ChangeRowCount(value); }
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int value);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int value);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int v);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int v);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int v) { if (v != gridLineWidth_) { gridLineWidth_ = v; Invalidate(); } }
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int height);
  bool ColTabStop(int col) const;
  void SetColTabStop(int col, bool v);
  int ColCountV() const;
  virtual void SetCellCounts(int cols, int rows);

  // ---------------------------------------------------------------- options and looks
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions value);
  bool HasOption(TGridOptions o) const { return (options_ & o) != 0; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  int HeaderHeight() const { return headerHeight_; }
  // A right click at this height opens the header's own menu.
  bool HeaderMenuAt(int y) const { return fixedRows_ > 0 && y < headerHeight_ && HasHeaderMenu(); }
  void SetHeaderHeight(int v) { if (v != headerHeight_) { headerHeight_ = v; Invalidate(); } }
  int Ctl3DThickNess() const { return ctl3DThickness_; }
  void SetCtl3DThickNess(int v) { if (v <= 3 && v != ctl3DThickness_) { ctl3DThickness_ = v; Invalidate(); } }
  bool DrawFooter() const { return drawFooter_; }
  void SetDrawFooter(bool v) { if (v != drawFooter_) { drawFooter_ = v; Invalidate(); } }
  int FooterHeight() const { return footerHeight_; }
  void SetFooterHeight(int v) { if (v != footerHeight_) { footerHeight_ = v; Invalidate(); } }
  void SetDecimals(int defaultDecimal, int qty, int pri, int sum, int dis, int tax);

  TColor Color = clWindow;
  TColor FixedColor = clBtnFace;
  TColor BKColor = RGBColor(255, 255, 255);
  TColor LineColor = RGBColor(192, 192, 192);
  TColor HeaderColor = clBtnFace;
  TColor ZebraColor = 15532008;
  TColor FooterColor = 15658713;
  TColor EditFocusColor = 16773862;
  bool DrawZebra = true;
  bool DefaultDrawing = true;
  bool Ctl3D = true;
  int CaptionSumCol = 1;
  TButtonGlyphMode ButtonGlyphMode = TButtonGlyphMode::bmDETAIL;
  bool FixedRadixPoint = false, FixQuantityDecimal = false, FixPriceDecimal = false,
       FixTotalDecimal = false, FixTotal2Decimal = false;
  bool ShowLock = false, CtrlFixCol = false, AutoNext = false;
  int PrintFlag = 0;
  TFontSpec Font;

  TGridCols& GridCols() { return header_.Sections(); }
  const TGridCols& GridCols() const { return const_cast<TGridHeaderControl&>(header_).Sections(); }
  TMoneyStyle& CurrencyStyle() { return currencyStyle_; }
  const TMoneyStyle& CurrencyStyle() const { return currencyStyle_; }

  // ---------------------------------------------------------------- geometry
  void SetClientSize(int width, int height);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  TGridLayout ComputeLayout() const;
  TCellCoord CellFromPoint(int x, int y) const;
  TCellCoord LastScrollCell() const;
  TRect GetCellRect(int col, int row) const;
  TRect GetRangeRect(int left, int top, int right, int bottom) const;
  int VisibleColCount() const;
  int VisibleRowCount() const;
  // The y of the footer band's top edge (client coordinates), when it is drawn: where the cell
  // area ends, FooterHeight - 4 above the client bottom.
  int FooterTop() const { return clientHeight_ - footerHeight_ + 4; }

  // ---------------------------------------------------------------- position and selection
  int Col() const { return current_.X; }
  void SetCol(int c) { if (c != current_.X) GoToCell(c, current_.Y, true); }
  int Row() const { return current_.Y; }
  void SetRow(int r) { if (r != current_.Y) GoToCell(current_.X, r, true); }
  TCellCoord TopLeft() const { return topLeft_; }
  int LeftCol() const { return topLeft_.X; }
  int TopRow() const { return topLeft_.Y; }
  TCellCoord SelectionEnd() const { return anchor_; }
  TCellRange SelectionRange() const;
  void SetCurrentCell(int col, int row, bool moveAnchor, bool show);
  void ExtendSelection(TCellCoord cell);
  void GoToCell(int col, int row, bool moveAnchor);
  void ScrollTo(int left, int top);
  // A grid of one column scrolls horizontally by pixels.
  int PixelOffset() const { return colCount_ == 1 ? pixelOffset_ : 0; }
  int MaxPixelOffset() const;
  void SetPixelOffset(int offset);
  void ScrollIntoView(TCellCoord cell);

  // ---------------------------------------------------------------- row and column attributes
  void SetColColor(int col, TColor c);
  TColor GetColColor(int col) const;
  void SetRowColor(int row, TColor c);
  TColor GetRowColor(int row) const;
  bool HasRowColor(int row) const;
  void SetRowFont(int row, const TFontSpec& f);
  TFontSpec GetRowFont(int row) const;
  bool HasRowFont(int row) const;
  void SetRowSelected(int row, bool marked);
  bool GetRowSelected(int row) const;

  // ---------------------------------------------------------------- columns
  void AddMissingColumns();
  void SyncColumnSections();
  void MoveColumnTo(int from, int to, bool regroup);
  void MoveRowTo(int from, int to);
  int FindColByName(const std::string& name) const;
  int FindColByCaption(const std::string& caption) const;
  int FindColByIndex(int index) const;
  void HideColumn(int col);
  void HideColumnByName(const std::string& name) { HideColumn(FindColByName(name)); }
  void ShowColumn(int col);
  void FixColumn(int col);
  void UnfixColumn(int col);
  void SetLockedCols(int count);
  int LockedCols() const { return lockedCols_; }
  // Text before the first "|" of a caption; empty when there is none.
  static std::string CaptionGroup(const std::string& caption);

  // ---------------------------------------------------------------- editing
  bool EditingActive() const { return editingActive_; }
  void OpenEditor();
  void CloseEditor();
  void SetEditingActive(bool v);
  bool CanEditShow() const;
  TCellCoord EditorCell() const { return editorCell_; }
  // Stores the editor's text into the cell it was loaded from.
  void StoreEditorText(const std::string& text);
  // The character handling of typed characters; returns the character to pass on, 0 to drop it.
  char32_t FilterTypedChar(char32_t ch, const std::string& editorText) const;
  // The normalised number text of a numeric column; other columns' texts come back unchanged.
  std::string FormatNumberText(int col, const std::string& text) const;
  std::string NumberPattern(const TGridCol& c) const;
  // Tidies a date cell's text as leaving the cell does.
  std::string TidyDateText(TDataTypePro kind, const std::string& text) const;
  // Toggle text of a check cell under the column's CheckValue.
  static std::string ToggledCheckText(const std::string& checkValue, const std::string& text);
  static bool IsCheckedText(const std::string& text);
  // The text a date picked in the drop-down calendar gives a cell of the kind; `now` supplies the
  // time of day of date-and-time cells.
  static std::string CalendarText(TDataTypePro kind, double date, double now);
  // Next (Down) or previous (Up) combo item from the current text; empty when there are none.
  static std::string StepComboItem(const std::vector<std::string>& items, const std::string& text, bool down);

  // ---------------------------------------------------------------- input
  // Returns true when the key was consumed.
  virtual bool KeyDown(TKey key, TShiftState shift);
  // Character handling; returns the character to pass on (0: consumed or dropped).
  virtual char32_t KeyPress(char32_t ch);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // One tick of the 60 ms timer while selecting or moving.
  void TimerTick();
  TGridMouseState MouseState() const { return mouseState_; }
  int SizingPos() const { return sizingPos_; }
  int SizingIndex() const { return sizingIndex_; }
  int MoveFrom() const { return moveFrom_; }
  int MoveTo() const { return moveTo_; }
  bool LeftButtonDown() const { return leftButtonDown_; }
  // Shift state of the last mouse press.
  TShiftState LastShift() const { return lastShift_; }

  // ---------------------------------------------------------------- footer
  std::string ColumnSumText(int col) const;

  // ---------------------------------------------------------------- sort marks (header arrow)
  int SortClickCol = -1;
  int SortedCol = -1;
  bool SortAscending = true;

  // ---------------------------------------------------------------- events
  std::function<void()> OnEditing, OnEdited, OnClick, OnDblClick, OnTopLeftChanged, OnDrawHeader;
  std::function<void(int col, int row, bool& canSelect)> OnSelectCell;
  std::function<void(int col, bool& canLock)> OnSizeLineDblClick, OnHeaderDblClick;
  std::function<void(int from, int to)> OnColumnMoved, OnRowMoved;
  std::function<void(int col)> OnColumnSize;
  std::function<void(int col, int row, std::string& value)> OnGetEditText;
  std::function<void(int col, int row, const std::string& value)> OnSetEditText;
  std::function<void(TKey key, TShiftState shift)> OnKeyDown;
  std::function<void(char32_t& ch)> OnKeyPress;
  std::function<void(TMouseButton, TShiftState, int x, int y)> OnMouseDown, OnMouseUp;
  std::function<void()> OnButtonClick;

  bool LayoutChanged = false;
  int LastMouseCol = -1;

  virtual std::string GetCellEditText(int col, int row) const;
  virtual void SetCellEditText(int col, int row, const std::string& text);

  // ---------------------------------------------------------------- updates
  virtual void BeginUpdate();
  virtual void EndUpdate();
  bool Updating() const { return updateCount_ > 0; }
  bool UpdateDepthOne() const { return updateCount_ == 1; }

 protected:
  virtual void ChangeRowCount(int value);
  virtual bool SelectCell(int col, int row);
  virtual void DoColumnMoved(int from, int to);
  virtual void DoRowMoved(int from, int to);
  virtual void AfterRowMove(int, int) {}
  virtual void DoColWidthsChanged();
  virtual void DoTopLeftChanged();
  virtual void FitColumnWidth(int) {}
  virtual void HeaderMenuPopup(int, int) {}
  virtual bool HasHeaderMenu() const { return false; }
  virtual void DoDateCellLeave(int col, int row);

  // Window hooks: repaint, place or hide the editor, scroll bars changed.
  virtual void Invalidate() {}
  virtual void EditorShow(const TRect&) {}
  virtual void EditorConceal() {}
  virtual void EditorLoad(const std::string&) {}
  virtual std::string EditorText() const { return {}; }
  virtual void ScrollBarsChanged() {}
  virtual bool HasFocus() const { return true; }
  virtual bool HasEditor() const { return editorCell_.X >= 0; }
  // Esc while editing: the editor goes back to the text it was loaded with.
  virtual void EditorReset() { EditorLoad(GetCellEditText(current_.X, current_.Y)); }

  void SyncEditor(bool allowShow = false);
  void HideEditorWindow();
  void InitCellPositions();
  int FindColumnAt(int x);  // header column search of the mouse gestures
  bool FindSizingLine(int x, int y, TGridMouseState& state, int& index, int& pos, int& offset) const;

 private:
  // The selection's other corner; a row selection reaches the last column.
  void SetAnchor(TCellCoord cell);
  // With goMoreRowSelect the row marks are the rows of the selection.
  void MarkSelectedRows();
  void CalcAxis(TAxisLayout& a, bool horz, int first) const;
  int AxisExtent(bool horz, int i) const { return horz ? ColWidths(i) : RowHeights(i); }
  // The earliest first scrolling cell from which cell last still shows in full.
  int StartShowingLast(const TAxisLayout& a, bool horz, int last) const;
  int LastScrollOf(const TAxisLayout& a, bool horz) const;
  void KeepLockedColumns(int newLeft);
  void MoveColumnRaw(int from, int to);
  void DoAutoScroll(bool left, bool right, bool up, bool down);
  void MoveStep(int m, int c, const TAxisLayout& a);

  TGridHeaderControl header_;
  TMoneyStyle currencyStyle_;
  int colCount_ = 0, rowCount_ = 5, fixedCols_ = 1, fixedRows_ = 1;
  int defaultColWidth_ = 64, defaultRowHeight_ = 18, gridLineWidth_ = 1;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
                          goDrawFocusSelected | goColSizing | goColMoving | goEditing;
  bool readOnly_ = false;
  int headerHeight_ = 18, ctl3DThickness_ = 1, footerHeight_ = 30;
  bool drawFooter_ = false;
  std::vector<int> colWidths_, rowHeights_;
  std::vector<char> tabStops_;
  int clientWidth_ = 0, clientHeight_ = 0;
  TCellCoord current_{1, 1}, anchor_{1, 1}, topLeft_{1, 1};
  std::vector<std::optional<TColor>> colColors_, rowColors_;
  std::vector<std::optional<TFontSpec>> rowFonts_;
  std::vector<char> rowMarks_;
  bool editingActive_ = false;
  TCellCoord editorCell_{-1, -1};
  int lockedCols_ = 0;
  bool lockMoving_ = false, scrollFromMouse_ = false, movingLeft_ = false, leftButtonDown_ = false;
  int leftColBeforeMove_ = -1;
  TGridMouseState mouseState_ = TGridMouseState::msNormal;
  int sizingIndex_ = 0, sizingPos_ = 0, sizingOffset_ = 0, moveFrom_ = 0, moveTo_ = 0;
  int mouseX_ = 0, mouseY_ = 0;
  int updateCount_ = 0;
  TShiftState lastShift_ = 0;
  int pixelOffset_ = 0;
};

// The draw grid's level (its events, money and check cells, the column's read-only switch on
// selection) lives in TCustomExGrid and the painting widget; the name stays for callers.
using TDrawExGrid = TCustomExGrid;

}  // namespace quor::grid
