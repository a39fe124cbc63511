// Grid engine: layout arithmetic, hit tests, selection and navigation, column operations, typed
// character filters, number normalisation and footer sums.
#include "ui/grid/ExGrid.h"

#include <gtest/gtest.h>

#include "ui/grid/StringGrid.h"

namespace quor::grid {
namespace {

// 5 columns of 64, rows of 18 with an 18-pixel header; 1 pixel lines.
struct Grid : ::testing::Test {
  TStringExGrid g;
  void SetUp() override {
    g.SetColCount(5);
    g.SetRowCount(20);
    g.SetClientSize(200, 100);
  }
};

TEST_F(Grid, LayoutWalksOnlyToTheClientEdge) {
  // The copy l is taken before the footer is switched on, so the footer checks below have to ask
  // for the layout again. Across, each column takes 64 + 1 pixels; the fourth would end at 260 and
  // is cut at 200. Down, a fifth data row would end at 114, past the 100 pixels.
  const TGridLayout l = g.ComputeLayout();
  EXPECT_EQ(l.Horz.FixedBoundary, 65);
  EXPECT_EQ(l.Horz.LastFullVisibleCell, 2);  // 65 + 65 + 65 = 195 <= 201
  EXPECT_EQ(l.Horz.GridBoundary, 200);       // the partly shown column ends at the client edge
  EXPECT_EQ(l.Vert.FixedBoundary, 19);
  EXPECT_EQ(l.Vert.LastFullVisibleCell, 4);  // 19 + 4 * 19 = 95
  g.SetDrawFooter(true);                     // the cells end FooterHeight - 4 above the bottom
  EXPECT_EQ(g.ComputeLayout().Vert.GridExtent, 100 - 26);
  EXPECT_EQ(g.FooterTop(), 100 - 26);        // and the footer band starts right there
}

TEST_F(Grid, HitTestsAndRectangles) {
  // A grid line belongs to the cell before it: column 0 covers x 0 to 64, so (64, 18) is still
  // cell 0,0 and (65, 19) is the first data cell. Row 5 starts at y = 95 and is only partly shown,
  // yet it is hit at 99. One coordinate outside gives -1 for both.
  struct Case { int x, y, col, row; } cases[] = {
      {0, 0, 0, 0}, {64, 18, 0, 0}, {65, 19, 1, 1}, {199, 99, 3, 5}, {-1, 5, -1, -1},
  };
  for (const Case& c : cases) {
    const TCellCoord cell = g.CellFromPoint(c.x, c.y);
    EXPECT_EQ(cell.X, c.col) << c.x << "," << c.y;
    EXPECT_EQ(cell.Y, c.row) << c.x << "," << c.y;
  }
  // The rectangle leaves out the lines: 65 + 64 = 129 and 19 + 18 = 37.
  EXPECT_EQ(g.GetCellRect(1, 1), (TRect{65, 19, 129, 37}));
  EXPECT_EQ(g.GetCellRect(3, 1).Right, 200);
  // With column 2 scrolled up against the fixed column, column 1 has no pixels left and x = 70
  // falls into column 2.
  g.ScrollTo(2, 1);
  EXPECT_TRUE(g.GetCellRect(1, 1).IsEmpty());
  EXPECT_EQ(g.CellFromPoint(70, 20).X, 2);
}

TEST_F(Grid, LastScrollCellAndRowCountRules) {
  EXPECT_EQ(g.LastScrollCell().X, 3);   // columns 3 and 4 fit beside the fixed one
  EXPECT_EQ(g.LastScrollCell().Y, 16);  // 4 rows of 19 fit below the header
  // The count never drops below one row here, and a single row cannot also be a fixed header, so
  // the fixed row goes as well.
  g.SetRowCount(0);
  EXPECT_EQ(g.RowCount(), 1);
  EXPECT_EQ(g.FixedRows(), 0);
  EXPECT_THROW(g.SetFixedRows(2), EInvalidGridOperation);
}

TEST_F(Grid, FixedRowsOnlyZeroOrOne) {
  try {
    g.SetFixedRows(2);
    // Reached only when no exception came; FAIL then leaves the test.
    FAIL();
  } catch (const EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), "固定行数暂时只支持 0 或 1 ！");
  }
  g.SetFixedRows(0);
  g.SetFixedRows(1);
  // With 5 columns, a column number of 9 is refused with an exception and not clamped to the last
  // column.
  EXPECT_THROW(g.SetCurrentCell(9, 1, true, true), EInvalidGridOperation);
}

TEST_F(Grid, GrowingRowsKeepsHeights) {
  // The height is set before the row count grows, so the test shows that existing heights survive
  // while new rows start at the default of 18.
  g.SetRowHeights(3, 40);
  g.SetRowCount(30);
  EXPECT_EQ(g.RowHeights(3), 40);
  EXPECT_EQ(g.RowHeights(25), 18);
  EXPECT_EQ(g.RowHeights(0), g.HeaderHeight());
}

// One key press and the cell expected after it.
struct KeyCase {
  TKey key;
  TShiftState shift;
  int col, row;
};

TEST_F(Grid, KeyboardNavigation) {
  // The cases build on each other, starting at cell 1,1, so their order matters. Home stops at
  // column 1 because column 0 is fixed, Up stays on row 1 below the header, PageDown lands on row
  // 4, the last one fully shown, and Left cannot enter the fixed column.
  const KeyCase cases[] = {
      {TKey::Right, 0, 2, 1}, {TKey::Down, 0, 2, 2},          {TKey::End, 0, 4, 2},
      {TKey::Home, 0, 1, 2},  {TKey::End, ssCtrl, 4, 19},     {TKey::Home, ssCtrl, 1, 1},
      {TKey::Up, 0, 1, 1},    {TKey::PageDown, 0, 1, 4},      {TKey::Left, 0, 1, 4},
  };
  for (const KeyCase& c : cases) {
    g.KeyDown(c.key, c.shift);
    EXPECT_EQ(g.Col(), c.col) << static_cast<int>(c.key);
    EXPECT_EQ(g.Row(), c.row) << static_cast<int>(c.key);
  }
}

TEST_F(Grid, TabWrapsAndSkipsHiddenColumns) {
  // Tab in the very last cell starts over at the first data cell.
  g.SetCurrentCell(4, 19, true, true);
  g.KeyDown(TKey::Tab, 0);
  EXPECT_EQ(g.Col(), 1);
  EXPECT_EQ(g.Row(), 1);
  g.SetCurrentCell(1, 3, true, true);
  g.KeyDown(TKey::Tab, ssShift);
  EXPECT_EQ(g.Col(), 4);  // backwards wraps to the last column of the previous row
  EXPECT_EQ(g.Row(), 2);
  // Column 4 is already the last one, so hiding it shifts no other position and column 3 becomes
  // the end of the row for Tab.
  g.HideColumn(4);
  g.SetCurrentCell(3, 2, true, true);
  g.KeyDown(TKey::Tab, 0);
  EXPECT_EQ(g.Col(), 1);
  EXPECT_EQ(g.Row(), 3);
}

TEST_F(Grid, RowSelectHomeGoesToTheFirstDataRow) {
  // With whole rows selected, Home moves between rows, from 7 to 1. Without this option it moves
  // within the row.
  g.SetOptions(g.Options() | goRowSelect);
  g.SetCurrentCell(1, 7, true, true);
  g.KeyDown(TKey::Home, 0);
  EXPECT_EQ(g.Row(), 1);
  EXPECT_FALSE(g.HasOption(goAlwaysShowEditor));
}

TEST_F(Grid, OptionsTieFocusSelectedToAlwaysShowEditor) {
  // The two options exclude each other: switching the editor on clears goDrawFocusSelected, and
  // switching it off sets that flag again without the caller asking for it.
  g.SetOptions(g.Options() | goAlwaysShowEditor);
  EXPECT_FALSE(g.HasOption(goDrawFocusSelected));
  g.SetOptions(g.Options() & ~goAlwaysShowEditor);
  EXPECT_TRUE(g.HasOption(goDrawFocusSelected));
}

TEST_F(Grid, HiddenColumnsGoToTheEnd) {
  for (int c = 0; c < 5; ++c) g.SetCell(c, 0, "C" + std::to_string(c));
  // The order becomes C0 C1 C3 C4 C2. A width of -1 marks a hidden column, in the grid and in the
  // column model alike, and ColCountV leaves it out.
  g.HideColumn(2);
  EXPECT_EQ(g.GridCols()[4].Caption(), "C2");
  EXPECT_EQ(g.ColWidths(4), -1);
  EXPECT_EQ(g.GridCols()[4].Width(), -1);
  EXPECT_EQ(g.ColCountV(), 4);
  // Dragging a visible column beyond the last visible one drops it at the last visible position.
  g.MoveColumnTo(1, 4, false);
  // The target 4 is taken by the hidden C2, so C1 lands at 3 and hidden columns stay behind all
  // visible ones.
  EXPECT_EQ(g.GridCols()[3].Caption(), "C1");
  EXPECT_EQ(g.GridCols()[4].Caption(), "C2");
  // Positions change when a column is shown or hidden, so the column is looked up again by its
  // logical index.
  g.ShowColumn(4);
  EXPECT_EQ(g.FindColByIndex(2), 2);
  EXPECT_GT(g.ColWidths(2), 0);
  // A hidden cell cannot be selected.
  g.HideColumn(3);
  const int hidden = g.FindColByIndex(4);
  EXPECT_EQ(hidden, 4);
  // Selecting a hidden cell does not throw; the current cell just does not end up there.
  g.SetCurrentCell(hidden, 2, true, true);
  EXPECT_NE(g.Col(), hidden);
}

TEST_F(Grid, MovingAColumnGathersItsCaptionGroup) {
  const char* caps[] = {"#", "单价|含税", "名称", "单价|不含税", "备注"};
  for (int c = 0; c < 5; ++c) g.SetCell(c, 0, caps[c]);
  // The text is written at position 3 while position and logical index still agree, so it can be
  // found later by logical index 3.
  g.SetCell(3, 2, "x");
  // The plain move gives #, 含税, 备注, 名称, 不含税. The two columns sharing the upper caption 单价 are then
  // brought together at positions 1 and 2.
  g.MoveColumnTo(4, 2, true);  // 备注 between the two, then the group is gathered
  EXPECT_EQ(g.GridCols()[1].Caption(), "单价|含税");
  EXPECT_EQ(g.GridCols()[2].Caption(), "单价|不含税");
  EXPECT_EQ(g.GetCellByColIndex(3, 2), "x");
  EXPECT_EQ(g.FindColByCaption("单价|不含税"), 2);
  EXPECT_EQ(g.FindColByName("gridcol4"), g.FindColByIndex(4));
  // An empty name matches no column.
  EXPECT_EQ(g.FindColByName(""), -1);
}

TEST_F(Grid, FixingAndLocking) {
  // Fixing moves the column to the end of the fixed block, here from position 3 to 1, and the
  // scrolling part then begins at 2.
  g.FixColumn(3);
  EXPECT_EQ(g.FixedCols(), 2);
  EXPECT_EQ(g.GridCols()[1].ColIndex, 3);
  EXPECT_EQ(g.LeftCol(), 2);
  g.UnfixColumn(1);
  EXPECT_EQ(g.FixedCols(), 1);
  g.SetLockedCols(1);
  EXPECT_EQ(g.LockedCols(), 1);
  // A count too large for five columns leaves the locked count at 1.
  g.SetLockedCols(9);
  EXPECT_EQ(g.LockedCols(), 1);
}

TEST_F(Grid, LoweringColCountDropsEntries) {
  g.SetColCount(3);
  EXPECT_EQ(g.GridCols().Count(), 3);
  EXPECT_EQ(g.ColCount(), 3);
}

// The editor field is the text already typed; an out value of 0 means the character is rejected.
struct CharCase {
  TDataTypePro kind;
  int dec;
  const char* editor;
  char32_t in, out;
};

TEST_F(Grid, TypedCharacterFilters) {
  using enum TDataTypePro;
  // A decimal point needs decimals to be allowed and no point in the text yet. Code columns turn
  // letters into capitals, so 'a' comes out as 'A'.
  const CharCase cases[] = {
      {dpInteger, 0, "", 'a', 0},     {dpInteger, 0, "-", '-', '-'}, {dpDecimal, 2, "1.", '.', 0},
      {dpDecimal, 2, "1", '.', '.'},  {dpDecimal, 0, "1", '.', 0},   {dpDecimal, 2, "", ',', 0},
      {dpDecimal, 2, "", '+', '+'},   {dpCode, 0, "", 'a', 'A'},     {dpCode, 0, "", '%', 0},
      {dpDate, 0, "", 'x', 0},        {dpDateTime, 0, "", ' ', ' '}, {dpDateTime, 0, "", ':', ':'},
      {dpString, 0, "", U'中', U'中'},
  };
  for (const CharCase& c : cases) {
    // FilterTypedChar takes no column and goes by the current one, which is column 1 at the start.
    // The kind is set before the decimals because choosing a numeric kind brings its own preset.
    TGridCol& col = g.GridCols()[1];
    col.SetDataTypePro(c.kind);
    col.SetDataDec(c.dec);
    EXPECT_EQ(g.FilterTypedChar(c.in, c.editor), c.out) << static_cast<int>(c.kind) << " " << static_cast<int>(c.in);
  }
}

struct NumberCase {
  const char* in;
  const char* out;
};

TEST_F(Grid, NumberTextNormalisation) {
  g.GridCols()[1].SetDataTypePro(TDataTypePro::dpCurrency);
  // Currency has two decimals, and this flag makes the text fill them up: -7 becomes -7.00.
  g.FixTotalDecimal = true;
  // Blanks and stray letters are dropped, so "ab-3" reads as -3, but the e of "1e-9" is an
  // exponent and the tiny value rounds to 0.00. Input without a number gives an empty text, not
  // zero.
  const NumberCase cases[] = {
      {"1 234.5", "1234.50"}, {"-7", "-7.00"}, {"ab-3", "-3.00"}, {"x", ""}, {"1e-9", "0.00"}, {"", ""},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(g.FormatNumberText(1, c.in), c.out) << c.in;
  EXPECT_EQ(g.FormatNumberText(2, "1 2"), "1 2");  // text columns are left alone
}

TEST_F(Grid, CheckAndComboHelpers) {
  // The first argument is the column's checked value and the second the cell's text. Any text
  // other than the checked value counts as unchecked, so toggling "x" gives "True".
  EXPECT_EQ(TCustomExGrid::ToggledCheckText("True", "True"), "False");
  EXPECT_EQ(TCustomExGrid::ToggledCheckText("True", "x"), "True");
  EXPECT_EQ(TCustomExGrid::ToggledCheckText("1", "1"), "0");
  EXPECT_EQ(TCustomExGrid::ToggledCheckText("T", "F"), "T");
  const std::vector<std::string> items{"a", "b", "c"};
  // Stepping forward from an empty text takes the first item, and from the last item it wraps
  // round. An empty list gives an empty text.
  EXPECT_EQ(TCustomExGrid::StepComboItem(items, "", true), "a");
  EXPECT_EQ(TCustomExGrid::StepComboItem(items, "c", true), "a");
  EXPECT_EQ(TCustomExGrid::StepComboItem(items, "b", false), "a");
  EXPECT_EQ(TCustomExGrid::StepComboItem({}, "b", true), "");
}

TEST_F(Grid, DateCellsAreTidiedWhenLeft) {
  g.GridCols()[1].SetDataTypePro(TDataTypePro::dpDate);
  g.GridCols()[2].SetDataTypePro(TDataTypePro::dpDateMonth);
  g.SetCell(1, 1, "2024-3-5");
  g.SetCell(1, 2, "not a date");
  g.SetCell(2, 1, "2024-13");
  // Tidying happens to the cell being left, so each move below treats the cell selected before it.
  // The last move, to column 3, is there to leave cell 2,1.
  g.SetCurrentCell(1, 1, true, true);
  g.SetCurrentCell(1, 2, true, true);
  g.SetCurrentCell(2, 1, true, true);
  g.SetCurrentCell(3, 1, true, true);
  EXPECT_EQ(g.GetCell(1, 1), "2024-03-05");
  // A full date that cannot be read is emptied, while the month column keeps its text even with
  // month 13.
  EXPECT_EQ(g.GetCell(1, 2), "");
  EXPECT_EQ(g.GetCell(2, 1), "2024-13");
}

TEST_F(Grid, FooterSums) {
  TGridCol& q = g.GridCols()[1];
  q.SetDataTypePro(TDataTypePro::dpQuantity);
  q.SetDataDec(2);
  g.SetCell(1, 1, "1.004");
  g.SetCell(1, 2, "2.006");
  // 1.004 + 2.006 = 3.010, shown with the column's two decimals. Rounding each cell first gives
  // 1.00 + 2.01, the same total, so the flag below changes nothing here.
  EXPECT_EQ(g.ColumnSumText(1), "3.01");
  g.FixQuantityDecimal = true;
  EXPECT_EQ(g.ColumnSumText(1), "3.01");
  g.ClearRows();
  EXPECT_EQ(g.ColumnSumText(1), "");
  // A fixed sum text is shown as it stands, even with no numbers in the column.
  q.FixColSumValue = true;
  q.ColSumValue = "固定";
  EXPECT_EQ(g.ColumnSumText(1), "固定");
  EXPECT_EQ(g.ColumnSumText(2), "");  // a text column has no total
}

TEST_F(Grid, EnterWithAutoNextMovesToTheNextEditableColumn) {
  g.AutoNext = true;
  g.GridCols()[2].SetReadOnly(true);
  g.SetCurrentCell(1, 1, true, true);
  // A return of 0 means the key was used up. Column 2 is read-only and is passed over.
  EXPECT_EQ(g.KeyPress(13), 0u);
  EXPECT_EQ(g.Col(), 3);
  // From the last column Enter goes on to the first data column of the next row.
  g.SetCurrentCell(4, 1, true, true);
  g.KeyPress(13);
  EXPECT_EQ(g.Row(), 2);
  EXPECT_EQ(g.Col(), 1);
  g.SetCurrentCell(4, 19, true, true);
  g.KeyPress(13);  // last column of the last row: Enter toggles editing instead
  EXPECT_TRUE(g.EditingActive());
}

TEST_F(Grid, MouseSizingAndFooterClicks) {
  // The line between columns 1 and 2 lies at x = 129.
  g.MouseDown(TMouseButton::mbLeft, 0, 129, 5);
  EXPECT_EQ(g.MouseState(), TGridMouseState::msColSizing);
  g.MouseMove(0, 150, 5);
  g.MouseUp(TMouseButton::mbLeft, 0, 150, 5);
  // The line was dragged from 129 to 150, so the width grows by 21, from 64 to 85.
  EXPECT_EQ(g.ColWidths(1), 85);
  EXPECT_TRUE(g.LayoutChanged);
  g.SetDrawFooter(true);
  bool down = false;
  g.OnMouseDown = [&](TMouseButton, TShiftState, int, int) { down = true; };
  // The footer starts at y = 74, so a click at 95 belongs to it: the mouse event is not raised and
  // the current row stays.
  g.MouseDown(TMouseButton::mbLeft, 0, 100, 95);
  EXPECT_FALSE(down);
  EXPECT_EQ(g.Row(), 1);
  // Row 3 covers y 57 to 75, so 72 is still a cell just above the footer.
  g.MouseDown(TMouseButton::mbLeft, 0, 100, 72);  // the last pixels of the cells are cells
  g.MouseUp(TMouseButton::mbLeft, 0, 100, 72);
  EXPECT_EQ(g.Row(), 3);
}

TEST_F(Grid, MouseColumnDrag) {
  for (int c = 0; c < 5; ++c) g.SetCell(c, 0, "C" + std::to_string(c));
  // x = 80 is inside column 1, away from its borders, so the press starts a move and not a resize.
  // The drop at x = 150 lies in column 2.
  g.MouseDown(TMouseButton::mbLeft, 0, 80, 5);
  EXPECT_EQ(g.MouseState(), TGridMouseState::msColMoving);
  g.MouseMove(0, 150, 5);
  g.MouseUp(TMouseButton::mbLeft, 0, 150, 5);
  EXPECT_EQ(g.GridCols()[2].Caption(), "C1");
  // A release on its own position changes nothing.
  g.MouseDown(TMouseButton::mbLeft, 0, 150, 5);
  g.MouseUp(TMouseButton::mbLeft, 0, 150, 5);
  EXPECT_EQ(g.GridCols()[2].Caption(), "C1");
}

}  // namespace
}  // namespace quor::grid

namespace quor::grid {
namespace {

TEST(CalendarText, ByCellKind) {
  const double day = 45356;  // 2024-03-05
  // The calendar gives only the day; a date-time cell takes its time from now, whose own date is
  // ignored.
  const double now = 45000.5 + 1.0 / 24 / 60;  // 12:01:00
  EXPECT_EQ(TCustomExGrid::CalendarText(TDataTypePro::dpDate, day, now), "2024-03-05");
  EXPECT_EQ(TCustomExGrid::CalendarText(TDataTypePro::dpDateMonth, day, now), "2024-03");
  EXPECT_EQ(TCustomExGrid::CalendarText(TDataTypePro::dpDateTime, day, now), "2024-03-05 12:01:00");
}

TEST(SizeLine, DoubleClickFitsTheColumn) {
  TStringExGrid g;
  g.SetColCount(3);
  g.SetRowCount(4);
  g.SetClientSize(300, 200);
  g.SetCell(1, 2, std::string(30, 'x'));
  // The border is at 65 + 64 = 129. The double click widens the column left of it to fit its long
  // text and leaves column 2 alone.
  g.MouseDown(TMouseButton::mbLeft, ssDouble, 129, 5);  // the right border of column 1
  EXPECT_GT(g.ColWidths(1), 64);
  EXPECT_EQ(g.ColWidths(2), 64);
}

}  // namespace
}  // namespace quor::grid

namespace quor::grid {
namespace {

TEST(OneColumnGrid, ScrollsByPixels) {
  TStringExGrid g;
  g.SetColCount(1);
  // A single column cannot be fixed, or nothing would be left to scroll.
  EXPECT_EQ(g.FixedCols(), 0);
  g.SetColWidths(0, 500);
  g.SetClientSize(200, 100);
  // 500 pixels of column in a client width of 200 leave 300 to scroll; larger offsets are clamped
  // to that.
  EXPECT_EQ(g.MaxPixelOffset(), 300);
  g.SetPixelOffset(120);
  EXPECT_EQ(g.PixelOffset(), 120);
  EXPECT_EQ(g.GetCellRect(0, 1).Left, 0);  // clipped to the client's left edge
  EXPECT_EQ(g.CellFromPoint(10, 30).X, 0);
  g.SetPixelOffset(999);
  EXPECT_EQ(g.PixelOffset(), 300);
  g.SetColCount(3);
  EXPECT_EQ(g.PixelOffset(), 0);  // only a one-column grid has an offset
}

}  // namespace
}  // namespace quor::grid

namespace quor::grid {
namespace {

TEST(HeaderGestures, CtrlClickFixesAndUnfixes) {
  TStringExGrid g;
  g.SetColCount(5);
  g.SetRowCount(5);
  g.SetClientSize(400, 200);
  g.CtrlFixCol = true;
  // The current cell starts at column 3 so that its jump to column 2 can be seen.
  g.SetCurrentCell(3, 3, true, true);
  g.MouseDown(TMouseButton::mbLeft, ssCtrl, 65 + 65 + 20, 5);  // the header of column 2
  g.MouseUp(TMouseButton::mbLeft, ssCtrl, 65 + 65 + 20, 5);
  EXPECT_EQ(g.FixedCols(), 2);
  EXPECT_EQ(g.GridCols()[1].ColIndex, 2);
  EXPECT_EQ(g.Col(), 2);  // the view and the current cell go back to the first scrolling cell
  // x = 85 lies in column 1, which is now fixed. The press alone unfixes it; no release is needed.
  g.MouseDown(TMouseButton::mbLeft, ssCtrl, 65 + 20, 5);  // a fixed column is unfixed
  EXPECT_EQ(g.FixedCols(), 1);
}

}  // namespace
}  // namespace quor::grid

namespace quor::grid {
namespace {

TEST(LockedColumns, StayInViewWhileScrolling) {
  TStringExGrid g;
  g.SetColCount(9);
  g.SetRowCount(5);
  g.SetClientSize(300, 200);
  // The comma sets the count and then checks it; ASSERT stops here because the rest makes no sense
  // without a locked column.
  ASSERT_TRUE((g.SetLockedCols(1), g.LockedCols() == 1));
  g.SetCurrentCell(8, 1, true, true);  // the keyboard's way: the view follows the cell
  EXPECT_GT(g.LeftCol(), 1);
  // A locked column stays in view by moving within the column order: logical column 1 is put at
  // whatever position is leftmost, so its position changes with each scroll.
  EXPECT_EQ(g.GridCols()[g.LeftCol()].ColIndex, 1);
  g.ScrollTo(g.LeftCol() - 1, 1);  // the scroll bar's way: one column per step
  EXPECT_EQ(g.GridCols()[g.LeftCol()].ColIndex, 1);
  // Moves into or out of the locked block are refused.
  const int left = g.LeftCol();
  // The refusal is silent: no exception, and the locked column keeps its place.
  g.MoveColumnTo(left, left + 2, false);
  EXPECT_EQ(g.GridCols()[left].ColIndex, 1);
}

}  // namespace
}  // namespace quor::grid
