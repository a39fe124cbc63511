// String grid: cells and logical columns, sorting, find, filter, saved layouts and exports.
#include "ui/grid/StringGrid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/dialog/MessageDialog.h"
#include "platform/ini/IniFile.h"

namespace quor::grid {
namespace {

namespace fs = std::filesystem;

// Stands in for the message box: it answers Ok at once, so no test waits for a user, and keeps the
// texts for checking.
class RecordingDialog final : public MessageDialog {
 public:
  MessageAnswer Show(const MessageRequest& r) override {
    texts.push_back(r.text);
    return MessageAnswer::Ok;
  }
  std::vector<std::string> texts;
};

struct StringGridTest : ::testing::Test {
  TStringExGrid g;
  std::shared_ptr<RecordingDialog> dialog = std::make_shared<RecordingDialog>();
  fs::path dir;
  void SetUp() override {
    // The dialog is set for the whole process, so TearDown has to take it back before the next
    // test.
    SetMessageDialog(dialog);
    g.SetColCount(4);
    g.SetRowCount(8);
    g.SetClientSize(400, 300);
    // Process id and test name together keep tests running at the same time out of each other's
    // directory.
    dir = fs::temp_directory_path() / ("grid_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    SetMessageDialog(nullptr);
    fs::remove_all(dir);
  }
  // The first text goes to row 1, because row 0 is the header.
  void Fill(int col, std::vector<std::string> texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) g.SetCell(col, static_cast<int>(i) + 1, texts[i]);
  }
  std::vector<std::string> Column(int col, int n) {
    std::vector<std::string> out;
    for (int r = 1; r <= n; ++r) out.push_back(g.GetCell(col, r));
    return out;
  }
};

TEST_F(StringGridTest, HeaderRowIsTheColumnModel) {
  // Writing to row 0 sets the column's caption, and reading it back gives only the lower line of a
  // two-line caption.
  g.SetCell(1, 0, "数量|单价");
  EXPECT_EQ(g.GetCell(1, 0), "单价");
  EXPECT_EQ(g.GridCols()[1].Caption1(), "数量");
  // A header cell beyond the last column creates the columns up to it, while a data cell out there
  // is stored without changing the count.
  g.SetCell(7, 0, "新列");
  EXPECT_EQ(g.ColCount(), 8);
  EXPECT_EQ(g.GridCols()[7].Caption(), "新列");
  g.SetCell(9, 3, "x");  // a data row beyond the columns keeps the count
  EXPECT_EQ(g.ColCount(), 8);
  EXPECT_EQ(g.GetCell(9, 3), "x");
}

TEST_F(StringGridTest, LogicalColumnsFollowMoves) {
  g.SetCellByColIndex(3, 2, "three");
  g.MoveColumnTo(3, 1, false);
  EXPECT_EQ(g.GetCell(1, 2), "three");
  EXPECT_EQ(g.GetCellByColIndex(3, 2), "three");
  // An unknown logical index reads as an empty text, not as an error.
  EXPECT_EQ(g.GetCellByColIndex(42, 2), "");
}

TEST_F(StringGridTest, RestoringPutsShownColumnsBackInLogicalOrder) {
  g.SetColCount(6);
  for (int c = 0; c < 6; ++c) {
    g.SetColWidths(c, 40);
    g.SetCellByColIndex(c, 1, "c" + std::to_string(c));
  }
  // 0 1 2 3 4 5 becomes 0 5 1 2 3 4 with this move.
  g.MoveColumnTo(5, 1, false);
  g.MoveColumnTo(4, 2, false);  // logical order after the move: 0 5 3 1 2 4
  // Logical column 2 stands at position 4 by now, hence the lookup. Hiding sends it to the end,
  // and restoring sorts only the columns still shown.
  g.HideColumn(g.FindColByIndex(2));
  g.RestoreLogicalOrder();
  std::vector<int> shown;
  for (int c = 0; c < g.ColCount(); ++c)
    if (g.ColWidths(c) >= 0) shown.push_back(g.GridCols().Items(c).ColIndex);
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 3, 4, 5}));
  // The cells of every column, the hidden one included, must have followed it through all the
  // moves.
  for (int l = 0; l < 6; ++l) EXPECT_EQ(g.GetCellByColIndex(l, 1), "c" + std::to_string(l));
}

TEST_F(StringGridTest, RowViewsAddAndClear) {
  g.SetCell(0, 2, "a");
  g.SetCell(1, 2, "b");
  // Add writes into the next free cell of the row and returns its column. With four columns the
  // last free one is 3, so the third Add finds none and returns -1.
  EXPECT_EQ(g.Rows(2).Add("c"), 2);
  EXPECT_EQ(g.GetCell(2, 2), "c");
  EXPECT_EQ(g.Rows(2).Add("d"), 3);
  EXPECT_EQ(g.Rows(2).Add("e"), -1);
  // A row view cannot push its cells aside, so Insert is refused.
  EXPECT_THROW(g.Rows(2).Insert(0, "x"), EInvalidGridOperation);
  g.Cols(1).Clear();
  EXPECT_EQ(g.GetCell(1, 2), "");
}

TEST_F(StringGridTest, ClearRowsKeepsCountAndCaptions) {
  g.SetCell(1, 0, "名称");
  g.SetCell(1, 3, "x");
  g.SetRowColor(3, RGBColor(1, 2, 3));
  g.SetRowSelected(3, true);
  // Only data rows are emptied, together with their colour and selection. Clearing row 0 itself,
  // further down, also resets the column's kind to text.
  g.ClearRows();
  EXPECT_EQ(g.RowCount(), 8);
  EXPECT_EQ(g.GetCell(1, 0), "名称");
  EXPECT_EQ(g.GetCell(1, 3), "");
  EXPECT_EQ(g.GetRowColor(3), g.Color);
  EXPECT_FALSE(g.GetRowSelected(3));
  g.GridCols()[1].SetDataTypePro(TDataTypePro::dpCurrency);
  g.ClearRow(0);
  EXPECT_EQ(g.GridCols()[1].Caption(), "");
  EXPECT_EQ(g.GridCols()[1].DataTypePro(), TDataTypePro::dpString);
}

TEST_F(StringGridTest, NumericCellsStoreTheNormalisedText) {
  TGridCol& c = g.GridCols()[1];
  c.SetDataTypePro(TDataTypePro::dpCurrency);
  // With this flag numbers are filled up to the column's decimals when they are written, so the
  // stored text is already 1234.50.
  g.FixedRadixPoint = true;
  g.SetCell(1, 1, "1234.5");
  g.SetCell(1, 2, "0");
  EXPECT_EQ(g.GetCell(1, 1), "1234.50");
  EXPECT_EQ(g.DisplayText(1, 1), "1234.50");
  // Zero is stored as 0.00 but shown as nothing unless ShowZero is set, and then as a bare 0.
  EXPECT_EQ(g.DisplayText(1, 2), "");
  c.ShowZero = true;
  EXPECT_EQ(g.DisplayText(1, 2), "0");
  EXPECT_EQ(g.GetCell(1, 2), "0.00");
  c.ColName = "金额";
  double v = 0;
  EXPECT_TRUE(g.GetCellNumber(1, "金额", v));
  EXPECT_EQ(v, 1234.5);
  EXPECT_FALSE(g.GetCellNumber(1, "无", v));
  // The search compares the stored text, so 0.00 finds the row although the cell shows nothing.
  EXPECT_EQ(g.FindRowByText(1, "0.00"), 2);
  g.GridCols()[2].SetDataTypePro(TDataTypePro::dpOrderNo);
  // An order number column shows the row number; nothing was written to this cell.
  EXPECT_EQ(g.DisplayText(2, 5), "5");
}

TEST_F(StringGridTest, CellsWrittenBeforeTheColumnKindAreShownInItsFormatAndKeptAsWritten) {
  using enum TDataTypePro;
  struct Case {
    TDataTypePro kind;
    int dec;
    const char* stored;
    const char* shown;
  } cases[] = {
      {dpCurrency, 2, "1234.5", "1234.50"},
      {dpQuantity, 3, " 1 234.5", "1234.500"},
      {dpPrice, 2, "-3", "-3.00"},
      {dpDecimal, 2, "待定", "待定"},  // no number: kept, not emptied
      {dpDecimal, 2, "12abc", "12abc"},
      {dpDecimal, 2, "0", ""},           // zero shows nothing
      {dpString, 2, "1234.5", "1234.5"},
  };
  g.FixedRadixPoint = true;
  for (const Case& c : cases) {
    TGridCol& col = g.GridCols()[1];
    // The column goes back to text before each write, or the numeric kind of the previous case
    // would normalise the text on the way in and the raw form would be lost.
    col.SetDataTypePro(dpString);
    g.SetCell(1, 1, c.stored);
    col.SetDataTypePro(c.kind);
    col.SetDataDec(c.dec);
    EXPECT_EQ(g.DisplayText(1, 1), c.shown) << c.stored;
    // Drawing reads the cell: what finding and exporting see stays as it was written.
    EXPECT_EQ(g.GetCell(1, 1), c.stored) << c.stored;
    EXPECT_EQ(g.FindRowByText(1, c.stored), 1) << c.stored;
  }
  g.GridCols()[1].SetDataTypePro(dpDecimal);
  g.SetCell(1, 2, "待定");  // a number column keeps a written text that is no number
  EXPECT_EQ(g.GetCell(1, 2), "待定");
}

// The width counts positions, and a Chinese character takes two. In five positions 张三 uses four
// and the next character would need six, so the break comes before it.
TEST(WrapAutoEnter, BreaksAtTheWidthOrAtALineFeed) {
  struct Case {
    const char* text;
    int positions;
    const char* first;
    const char* second;
    bool wrapped;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef", "", false},
      {"abcdefg", 6, "abcdef", "g", true},
      {"张三李四", 5, "张三", "李四", true},  // a two-position character never straddles the break
      {"ab\ncd", 10, "ab", "cd", true},
      {"ab\r\ncd", 10, "ab", "cd", true},
      {"abcdef\ngh", 3, "abc", "def\ngh", true},
      {"", 4, "", "", false},
  };
  for (const Case& c : cases) {
    // Only one break is made per call: "abcdef" followed by a line feed and "gh" gives "abc", and
    // the rest keeps its own line feed for a further call. The line feed at a break, with its
    // carriage return, belongs to neither part.
    const auto w = TStringExGrid::WrapAutoEnter(c.text, c.positions);
    EXPECT_EQ(w.first, c.first) << c.text;
    EXPECT_EQ(w.second, c.second) << c.text;
    EXPECT_EQ(w.wrapped, c.wrapped) << c.text;
  }
}

TEST_F(StringGridTest, SortStyles) {
  // Numeric order puts text that is no number after the numbers, plain order compares character by
  // character so 10 precedes 9, and the extended order compares the number after the letters.
  // Chinese names follow their pinyin: Li, Wang, Zhang.
  struct Case {
    TSortStyle style;
    TSortDirection dir;
    std::vector<std::string> in, out;
  } cases[] = {
      {TSortStyle::ssNumeric, TSortDirection::sdAscending, {"10", "9", "x", "1"}, {"1", "9", "10", "x"}},
      {TSortStyle::ssNormal, TSortDirection::sdAscending, {"10", "9", "1"}, {"1", "10", "9"}},
      {TSortStyle::ssNumericExtended, TSortDirection::sdAscending, {"A10", "A9", "A1"}, {"A1", "A9", "A10"}},
      {TSortStyle::ssNormal, TSortDirection::sdDescending, {"b", "a", "c"}, {"c", "b", "a"}},
      {TSortStyle::ssNormal, TSortDirection::sdAscending, {"王五", "张三", "李四"}, {"李四", "王五", "张三"}},
      {TSortStyle::ssNormal, TSortDirection::sdAscending, {"b", "B", "a"}, {"a", "b", "B"}},
      {TSortStyle::ssAutomatic, TSortDirection::sdAscending, {"2024-01-05", "2023-12-31"}, {"2023-12-31", "2024-01-05"}},
  };
  for (const Case& c : cases) {
    // Without this, rows left over from a longer case would be sorted along with a shorter one.
    g.ClearRows();
    Fill(1, c.in);
    g.SortOptions.SortStyle = c.style;
    g.SortOptions.SortDirection = c.dir;
    g.SortByColumn(1);
    EXPECT_EQ(Column(1, static_cast<int>(c.out.size())), c.out) << static_cast<int>(c.style);
    EXPECT_EQ(g.SortOptions.SortStyle, c.style);  // an automatic choice is for that sort only
  }
}

TEST_F(StringGridTest, AutomaticStyleTriesEveryCellAsEachKind) {
  // A style is chosen only if every cell fits it. One date among numbers, or one empty cell, makes
  // the column plain text, while dates with and without a time go together.
  struct Case {
    std::vector<std::string> cells;
    TSortStyle style;
  } cases[] = {
      {{"5", "2024-01-02", "2023-06-30"}, TSortStyle::ssNormal},
      {{"2024-01-02", "5"}, TSortStyle::ssNormal},
      {{"5", "-7.5", "1e3"}, TSortStyle::ssNumeric},
      {{"2024-01-02", "2023-06-30 08:15:00"}, TSortStyle::ssDateTime},
      {{"5", "10:00"}, TSortStyle::ssNormal},
      {{"5", "x"}, TSortStyle::ssNormal},
      {{"1", ""}, TSortStyle::ssNormal},
  };
  for (const Case& c : cases) {
    g.ClearRows();
    // Column 0 is filled so that a row whose tested cell is empty is not a blank row.
    Fill(0, std::vector<std::string>(c.cells.size(), "k"));
    Fill(1, c.cells);
    EXPECT_EQ(g.DetectSortStyle(1, static_cast<int>(c.cells.size())), c.style) << c.cells[0] << " " << c.cells[1];
  }
}

TEST_F(StringGridTest, EqualKeysKeepTheirOrderAndRowsCarryTheirLooks) {
  Fill(0, {"1", "2", "3", "4"});
  Fill(1, {"b", "a", "b", "a"});
  g.SetRowColor(2, RGBColor(9, 9, 9));
  g.SetRowSelected(2, true);
  g.SortOptions.SortStyle = TSortStyle::ssNormal;
  g.SortByColumn(1);
  // The two a rows come first in their old order, 2 then 4, followed by 1 and 3.
  EXPECT_EQ(Column(0, 4), (std::vector<std::string>{"2", "4", "1", "3"}));
  // Old row 2 is now row 1, and its colour and selection came with it.
  EXPECT_EQ(g.GetRowColor(1), RGBColor(9, 9, 9));
  EXPECT_TRUE(g.GetRowSelected(1));
  EXPECT_FALSE(g.GetRowSelected(2));
  g.SortOptions.SortDirection = TSortDirection::sdDescending;
  g.SortByColumn(1);
  // Descending order is not the ascending one read backwards: equal keys still keep their order,
  // so 1 stays before 3 and 2 before 4.
  EXPECT_EQ(Column(0, 4), (std::vector<std::string>{"1", "3", "2", "4"}));
}

TEST_F(StringGridTest, SortStopsAtTheFirstEmptyRowAndCustomFollowsTheKind) {
  g.SetRowCount(12);
  // Rows 1 to 4 are sorted, since row 4 has text in column 0. Row 5 is wholly blank and ends the
  // range, so the 0 in row 7 stays where it is. The empty cell sorts before the numbers.
  Fill(1, {"3", "1", "2", "", "", "", "0"});
  g.SetCell(0, 4, "keep");  // column 0 filled: the row is still taken
  g.GridCols()[1].SetDataTypePro(TDataTypePro::dpInteger);
  g.SortByColumn(1);
  EXPECT_EQ(g.LastSortRow(1), 4);
  EXPECT_EQ(Column(1, 7), (std::vector<std::string>{"", "1", "2", "3", "", "", "0"}));
  // The style was left at ssCustom, which takes its order from the column's kind, here integer.
  EXPECT_EQ(g.SortOptions.SortStyle, TSortStyle::ssCustom);
}

TEST_F(StringGridTest, SecondaryKeys) {
  Fill(1, {"b", "a", "b", "a"});
  Fill(2, {"2", "2", "1", "1"});
  g.SortOptions.SortStyle = TSortStyle::ssNormal;
  // The clicked column still leads and column 2 decides between equal values. The rows (b,2) (a,2)
  // (b,1) (a,1) become (a,1) (a,2) (b,1) (b,2).
  g.SortOptions.SecondaryIndex = "2,1";
  g.SortByColumn(1);
  EXPECT_EQ(Column(2, 4), (std::vector<std::string>{"1", "2", "1", "2"}));
  EXPECT_EQ(Column(1, 4), (std::vector<std::string>{"a", "a", "b", "b"}));
}

TEST_F(StringGridTest, HeaderClicksSortAndToggle) {
  g.SetCell(2, 0, "名称");
  Fill(2, {"b", "c", "a"});
  g.SortOptions.SortStyle = TSortStyle::ssNormal;
  const TRect r = g.GetCellRect(2, 0);
  // The middle of the header keeps the click clear of the borders, where a press means sizing.
  const int x = (r.Left + r.Right) / 2;
  g.MouseDown(TMouseButton::mbLeft, 0, x, 5);
  g.MouseUp(TMouseButton::mbLeft, 0, x, 5);
  EXPECT_EQ(Column(2, 3), (std::vector<std::string>{"a", "b", "c"}));
  g.MouseDown(TMouseButton::mbLeft, 0, x, 5);
  g.MouseUp(TMouseButton::mbLeft, 0, x, 5);
  EXPECT_EQ(Column(2, 3), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_FALSE(g.SortAscending);
  // A release near the border does not sort.
  g.MouseDown(TMouseButton::mbLeft, 0, r.Right - 2, 5);
  g.MouseUp(TMouseButton::mbLeft, 0, r.Right - 2, 5);
  // Had this click sorted, the direction would have toggled back to a, b, c.
  EXPECT_EQ(Column(2, 3), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(StringGridTest, FindDirections) {
  Fill(1, {"abc", "xbz", "abd"});
  g.SetCurrentCell(1, 3, true, true);
  // Up starts above the current row: row 2 does not contain the text, row 1 does.
  EXPECT_TRUE(g.FindInGridWith(1, "ab", TFindDirection::Up));
  EXPECT_EQ(g.Row(), 1);
  // A global search begins at the top, so it finds row 1 again although that is the current row.
  // FindNext then goes on below it to row 3.
  EXPECT_TRUE(g.FindInGridWith(1, "ab", TFindDirection::Global));
  EXPECT_EQ(g.Row(), 1);
  EXPECT_TRUE(g.FindNext());
  EXPECT_EQ(g.Row(), 3);
  g.SetCurrentCell(1, 7, true, true);
  EXPECT_FALSE(g.FindInGridWith(1, "ab", TFindDirection::Down));
  EXPECT_EQ(dialog->texts.back(), "没有找到符合条件的数据！");
  // A search text of blanks is turned down with its own message before any row is searched.
  EXPECT_FALSE(g.FindInGridWith(1, "  ", TFindDirection::Down));
  EXPECT_EQ(dialog->texts.back(), "请输入正确的查找内容！");
  EXPECT_FALSE(g.FindInGridWith(1, "AB", TFindDirection::Global));  // case-sensitive
}

TEST_F(StringGridTest, ConditionTests) {
  using enum TDataTypePro;
  // Contains also matches the pinyin initials, so ZS finds 张三 in either case, but 不包含 looks at the
  // text alone and passes for the same pair. A decimal cell that is no number passes <= 0. An
  // empty cell contains only the empty text.
  struct Case {
    TDataTypePro kind;
    const char* op;
    const char* cell;
    const char* value;
    bool pass;
  } cases[] = {
      {dpString, "包含", "张三", "ZS", true},    {dpString, "包含", "张三", "zs", true},
      {dpString, "包含", "a zs b", "ZS", true},  {dpString, "不包含", "张三", "ZS", true},
      {dpDecimal, "=", "10.00", "10", true},     {dpDecimal, "=", "10.5", "10", false},
      {dpString, "=", "a b c", "ABC", true},     {dpString, "=", "ABC", "ABC", true},
      {dpDecimal, ">", "6", "5", true},          {dpDecimal, "<=", "x", "0", true},
      {dpString, "包含", "", "A", false},        {dpString, "包含", "", "", true},
      {dpDate, ">=", "2024-03-05", "2024-03-05", true}, {dpString, "like", "a", "A", false},
  };
  for (const Case& c : cases) {
    // The test is static and works on a bare cell, so no grid has to be filled.
    TCell cell;
    cell.text = c.cell;
    EXPECT_EQ(TStringExGrid::ConditionPasses(c.kind, c.op, cell, c.value), c.pass) << c.cell << " " << c.op << " " << c.value;
  }
  TCell bad;
  bad.text = "soon";
  // A date that cannot be read is an error and not a failed condition; this is what can stop a
  // filter halfway.
  EXPECT_THROW(TStringExGrid::ConditionPasses(dpDate, ">", bad, "2024-01-01"), EInvalidGridOperation);
}

TEST_F(StringGridTest, QuickFilterByPinyinAndRestore) {
  g.SetCell(1, 0, "名称");
  g.SetCell(2, 0, "备注");
  Fill(1, {"张三", "李四", "zs"});
  Fill(2, {"", "", ""});
  g.SetRowColor(2, RGBColor(1, 1, 1));
  // Matching rows move up to the top and the rows below them are blank. 张三 matches by its initials
  // and zs by its text.
  g.FilterRows(true, "zs");
  EXPECT_TRUE(g.FilterActive());
  EXPECT_EQ(Column(1, 3), (std::vector<std::string>{"张三", "zs", ""}));
  // An empty filter text puts back all the rows with their colours.
  g.FilterRows(true, "");
  EXPECT_EQ(Column(1, 3), (std::vector<std::string>{"张三", "李四", "zs"}));
  EXPECT_EQ(g.GetRowColor(2), RGBColor(1, 1, 1));
  EXPECT_FALSE(g.FilterActive());
}

TEST_F(StringGridTest, GroupsOfOrAndAnd) {
  g.SetCell(1, 0, "名称");
  g.SetCell(2, 0, "数量");
  g.GridCols()[2].SetDataTypePro(TDataTypePro::dpQuantity);
  Fill(1, {"B1", "A1", "A2", "B2", "C"});
  Fill(2, {"9", "1", "8", "7", "9"});
  g.FilterRows(true, "x");  // takes the snapshot
  // The conditions are read from left to right: A or B collects A1 A2 B1 B2, then the quantity
  // test drops A1 with its 1. The result keeps the order in which the conditions took the rows,
  // not the original one. The rows come from the snapshot, since the filter "x" left none in view.
  g.ApplyFilter({{"", "名称", "包含", "A"}, {"或者", "名称", "包含", "B"}, {"并且", "数量", ">", "5"}});
  EXPECT_EQ(Column(1, 4), (std::vector<std::string>{"A2", "B1", "B2", ""}));
  // A condition without a column name lets no row through.
  g.ApplyFilter({{"", "名称", "包含", "A"}, {"并且", "", "包含", "A"}});
  EXPECT_EQ(Column(1, 1), (std::vector<std::string>{""}));
}

TEST_F(StringGridTest, AFilterThatFailsKeepsTheRowsTakenSoFar) {
  g.SetCell(1, 0, "名称");
  g.SetCell(2, 0, "日期");
  g.GridCols()[2].SetDataTypePro(TDataTypePro::dpDate);
  Fill(1, {"A1", "B1", "A2", "B2", "A3"});
  Fill(2, {"2024-01-01", "2024-02-01", "2024-03-01", "soon", "2024-04-01"});
  g.FilterRows(true, "x");  // takes the snapshot
  // A2 also meets the date condition before "soon" is reached, yet it appears once: a row already
  // taken is not added again.
  EXPECT_THROW(g.ApplyFilter({{"", "名称", "包含", "A"}, {"或者", "日期", ">", "2024-01-15"}}), EInvalidGridOperation);
  // All the A rows by the first condition, then B1 before the date test stopped at "soon".
  EXPECT_EQ(Column(1, 5), (std::vector<std::string>{"A1", "A2", "A3", "B1", ""}));
  // The filter starts afresh from the snapshot. B1 passes both conditions, then B2 raises the
  // error and only B1 is left.
  EXPECT_THROW(g.ApplyFilter({{"", "名称", "包含", "B"}, {"并且", "日期", "<", "2024-12-31"}}), EInvalidGridOperation);
  EXPECT_EQ(Column(1, 2), (std::vector<std::string>{"B1", ""}));
}

TEST_F(StringGridTest, LayoutKeys) {
  // Blanks at the edge and the bracketed count are cut, so the key stays the same while the number
  // in the window caption changes. An empty last part still leaves its underscore.
  EXPECT_EQ(TStringExGrid::MakeLayoutKey(" 在线用户【3】", "OnlineUserGrid", ""), "在线用户_OnlineUserGrid_");
  EXPECT_EQ(TStringExGrid::MakeLayoutKey("短信", "G", "x"), "短信_G_x");
}

TEST_F(StringGridTest, LayoutSaveAndLoad) {
  const fs::path file = dir / "WinGrid.Dat";
  // The key is built from the form caption and the grid name, so each grid needs the same setup to
  // find the same layout.
  auto make = [&](TStringExGrid& grid) {
    grid.SetColCount(4);
    grid.SetLayoutFile(file);
    grid.ParentFormCaption = "在线用户【2】";
    grid.Name = "OnlineUserGrid";
    grid.AutoColWidth = false;
    const char* caps[] = {"#", "用户", "地址", "时间"};
    for (int c = 0; c < 4; ++c) grid.SetCell(c, 0, caps[c]);
  };
  {
    TStringExGrid a;
    make(a);
    EXPECT_FALSE(a.LoadColLayout(""));
    // The order becomes 0 3 1 2. Position 2, widened next, is logical column 1, and position 3,
    // hidden after that, is logical column 2.
    a.MoveColumnTo(3, 1, false);
    a.SetColWidths(2, 99);
    a.HideColumn(3);
    a.GridCols()[1].SetCaption("登录时间");
    a.SaveColLayout();
  }
  const IniFile ini(file);
  // The section name is the layout key, which ends in an underscore, followed by an underscore and
  // the layout's number. All the lists are in order of position, and a width of -1 stands for a
  // hidden column.
  EXPECT_EQ(ini.ReadString("在线用户_OnlineUserGrid__0", "ColIndex", ""), "0,3,1,2");
  EXPECT_EQ(ini.ReadString("在线用户_OnlineUserGrid__0", "ColVisibe", ""), "1,1,1,0");
  EXPECT_EQ(ini.ReadString("在线用户_OnlineUserGrid__0", "ColWidth", ""), "64,64,99,-1");
  EXPECT_EQ(ini.ReadString("MasterSetup", "在线用户_OnlineUserGrid_", ""), "0");
  TStringExGrid b;
  make(b);
  EXPECT_TRUE(b.LoadColLayout(""));
  EXPECT_EQ(b.GridCols()[1].Caption(), "登录时间");
  // The caption the grid had before loading is kept as the default, next to the renamed one.
  EXPECT_EQ(b.GridCols()[1].DefaultCaption, "时间");
  EXPECT_EQ(b.GridCols()[2].ColIndex, 1);
  EXPECT_EQ(b.ColWidths(2), 99);
  EXPECT_EQ(b.GridCols()[3].ColIndex, 2);
  EXPECT_EQ(b.ColWidths(3), -1);
  const auto entries = b.ReadLayout(0);
  ASSERT_EQ(entries.size(), 3u);  // logical column 0 is left out
  EXPECT_EQ(entries[0].logical, 3);
  EXPECT_EQ(entries[0].caption, "登录时间");
  EXPECT_EQ(entries[2].visible, "0");
  EXPECT_TRUE(b.ReadLayout(1).empty());
  // A ninth column makes the saved layout another grid's.
  TStringExGrid c;
  make(c);
  c.SetColCount(5);
  // The file was saved for four columns; a different count makes the load return false.
  EXPECT_FALSE(c.LoadColLayout(""));
}

TEST_F(StringGridTest, DamagedLayoutsAreIgnored) {
  const fs::path file = dir / "WinGrid.Dat";
  // In turn: a master entry naming a layout that has no section, indexes out of range or not a
  // number, the same index several times, and bytes that are no ini file.
  const char* bodies[] = {
      "[MasterSetup]\nF_G_=7\n[F_G__0]\nColCount=4\nColIndex=0,1,2,3\nColCaption=a,b,c,d\n",
      "[MasterSetup]\nF_G_=0\n[F_G__0]\nColCount=4\nColIndex=0,9,x,3\nColCaption=a,b,c,d\n",
      "[MasterSetup]\nF_G_=0\n[F_G__0]\nColCount=4\nColIndex=0,1,1,1\nColWidth=5,-3,zz\n",
      "\xff\xfe garbage [[[ \n=\n",
  };
  for (const char* body : bodies) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the grid reads it.
    std::ofstream(file, std::ios::binary) << body;
    TStringExGrid grid;
    grid.SetColCount(4);
    grid.SetLayoutFile(file);
    grid.ParentFormCaption = "F";
    grid.Name = "G";
    grid.AutoColWidth = false;
    for (int k = 0; k < 4; ++k) grid.SetCell(k, 0, "c" + std::to_string(k));
    EXPECT_NO_THROW(grid.LoadColLayout(""));
    EXPECT_EQ(grid.GridCols()[1].ColIndex, 1);
    // The files hold other captions, such as b, so a layout applied in part would show here.
    EXPECT_EQ(grid.GridCols()[1].Caption(), "c1") << body;
  }
}

TEST_F(StringGridTest, SystemColumnsAreHiddenOnLoadUnlessFixedVisible) {
  g.SetLayoutFile(dir / "none.dat");
  g.ParentFormCaption = "F";
  g.GridCols()[2].IsSystemID = true;
  g.GridCols()[3].IsSystemID = true;
  g.GridCols()[3].IsFixedVisible = true;
  // System columns are hidden even though there is no layout file to load; IsFixedVisible keeps
  // one of them in view.
  g.LoadColLayout("");
  EXPECT_EQ(g.ColWidths(g.FindColByIndex(2)), -1);
  EXPECT_GT(g.ColWidths(g.FindColByIndex(3)), 0);
  EXPECT_EQ(g.LayoutLists()[0], "0,1");  // system columns are left out of saved layouts
}

TEST_F(StringGridTest, ExcelLettersAndExportExtent) {
  EXPECT_EQ(TStringExGrid::ExcelColumnLetters(1), "A");
  EXPECT_EQ(TStringExGrid::ExcelColumnLetters(26), "Z");
  EXPECT_EQ(TStringExGrid::ExcelColumnLetters(27), "AA");
  // There is no zero digit: 52 is 1 * 26 + 26, so AZ, and 53 is 2 * 26 + 1, so BA.
  EXPECT_EQ(TStringExGrid::ExcelColumnLetters(52), "AZ");
  EXPECT_EQ(TStringExGrid::ExcelColumnLetters(53), "BA");
  // Rows after two blank ones still count: export goes to the last non-blank row.
  g.SetCell(1, 1, "a");
  g.SetCell(1, 5, "b");
  // The header counts too: row 0 and rows 1 to 5 make 6.
  EXPECT_EQ(g.ExportRowCount(), 6);
  g.HideColumn(2);
  EXPECT_EQ(g.ExportColumns(), (std::vector<int>{0, 1, 2}));
}

// Returns the text of one file inside the archive, read through the unzip program. If nothing can
// be read the result is empty, and a search for expected text then fails the test.
std::string ReadZipEntry(const fs::path& zip, const std::string& entry) {
  const std::string cmd = "unzip -p '" + zip.string() + "' '" + entry + "'";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

TEST_F(StringGridTest, ExcelFileHoldsTextAndNumbers) {
  g.SetCell(1, 0, "名称");
  g.SetCell(2, 0, "金额");
  g.SetCell(3, 0, "隐藏");
  g.GridCols()[2].SetDataTypePro(TDataTypePro::dpCurrency);
  g.SetCell(1, 1, "张<三>");
  g.SetCell(2, 1, "12.5");
  g.SetCell(1, 4, "last");
  g.HideColumn(3);
  const fs::path file = dir / "out.xlsx";
  g.WriteExcelFile(file, "数据");
  const std::string sheet = ReadZipEntry(file, "xl/worksheets/sheet1.xml");
  const std::string strings = ReadZipEntry(file, "xl/sharedStrings.xml");
  const std::string book = ReadZipEntry(file, "xl/workbook.xml");
  EXPECT_NE(book.find("name=\"数据\""), std::string::npos);
  // Three visible columns and rows 0 to 4 give A1:C5, as sheet rows count from 1.
  EXPECT_NE(sheet.find("<dimension ref=\"A1:C5\"/>"), std::string::npos) << sheet;
  // Numbers are written into the sheet itself, while texts go to the shared strings with their
  // markup characters escaped.
  EXPECT_NE(sheet.find("<c r=\"C2\" s=\"1\"><v>12.5</v></c>"), std::string::npos) << sheet;
  EXPECT_NE(strings.find("张&lt;三&gt;"), std::string::npos);
  EXPECT_NE(strings.find("last"), std::string::npos);
  EXPECT_EQ(strings.find("隐藏"), std::string::npos);
}

TEST_F(StringGridTest, HtmlLinesAreEscapedAndHoldHiddenColumns) {
  g.SetCell(1, 0, "名称");
  g.SetCell(1, 1, "a<b>&c");
  g.HideColumn(3);
  const fs::path file = dir / "out.htm";
  ASSERT_TRUE(g.WriteHtmlFile(file));
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string html = ss.str();
  EXPECT_NE(html.find("<P>a&lt;b&gt;&amp;c</TD>"), std::string::npos);
  // An empty caption is written as a non-breaking space so that its cell is still drawn.
  EXPECT_NE(html.find("<TD VALIGN=\"TOP\" height=\"23\" bgcolor=\"#CCCCFF\" ><B><P>&nbsp;</P></B></TD>"), std::string::npos);
  std::size_t tds = 0;
  for (std::size_t p = html.find("bgcolor"); p != std::string::npos; p = html.find("bgcolor", p + 1)) ++tds;
  // Four coloured header cells for four columns: unlike the Excel export, this one includes the
  // hidden column.
  EXPECT_EQ(tds, 4u);
  EXPECT_FALSE(g.WriteHtmlFile(dir / "no" / "such" / "x.htm"));
  EXPECT_NE(dialog->texts.back().find("不能建立文件"), std::string::npos);
}

TEST_F(StringGridTest, ExportOpensOnlyWithAnOpener) {
  std::vector<std::string> opened;
  SetShellOpener([&](const std::string& f) { opened.push_back(f); return true; });
  g.ExportToHTML((dir / "x.htm").string());
  // The opener is shared by the process and holds a reference to the local list, so it is removed
  // before the ASSERT, which could leave the test early.
  SetShellOpener(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (dir / "x.htm").string());
}

TEST_F(StringGridTest, AnExportNoProgramOpensSaysWhereItIs) {
  // No display: no desktop program opens the file.
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    // The value is copied into a string before the variable is removed, as the pointer from getenv
    // may not outlive that.
    if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
    ::unsetenv(name);
  }
  const std::string file = (dir / "x.htm").string();
  g.ExportToHTML(file);
  // The environment is put back before the first ASSERT, so that a failure cannot leave later
  // tests without a display.
  for (const auto& [name, value] : saved) ::setenv(name, value.c_str(), 1);
  ASSERT_FALSE(dialog->texts.empty());
  EXPECT_NE(dialog->texts.back().find(file), std::string::npos) << dialog->texts.back();
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(StringGridTest, LinkGridRowsTravelWithSortAndFilter) {
  g.SetCreateLinkGrid(true);
  ASSERT_NE(g.LinkGrid(), nullptr);
  // The link grid starts with the main grid's row count and follows it when that changes.
  EXPECT_EQ(g.LinkGrid()->RowCount(), 8);
  Fill(1, {"b", "a"});
  g.LinkGrid()->SetCell(0, 1, "of b");
  g.LinkGrid()->SetCell(0, 2, "of a");
  g.SortOptions.SortStyle = TSortStyle::ssNormal;
  g.SortByColumn(1);
  // Row 1 now holds a, so the linked row that belonged to it has moved along.
  EXPECT_EQ(g.LinkGrid()->GetCell(0, 1), "of a");
  g.SetRowCount(12);
  EXPECT_EQ(g.LinkGrid()->RowCount(), 12);
}

}  // namespace
}  // namespace quor::grid

namespace quor::grid {
namespace {

TEST(ExportNames, CaptionsBecomeSafeFileNames) {
  // Each slash becomes an underscore, and dots inside a longer name stay. A name that is empty or
  // only ".." is replaced by grid.
  EXPECT_EQ(SafeFileName("a/../b"), "a_.._b");
  EXPECT_EQ(SafeFileName(".."), "grid");
  EXPECT_EQ(SafeFileName(""), "grid");
  EXPECT_EQ(SafeFileName("在线用户"), "在线用户");
}

TEST(ExportNames, AnExistingWorkbookIsNotOverwritten) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("grid_wb_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path book = dir / "book.xlsx";
  std::ofstream(book) << "keep";
  // Answers for the desktop program, so the export opens nothing on the machine running the test.
  SetShellOpener([](const std::string&) { return true; });
  TStringExGrid g;
  g.SetCell(1, 1, "x");
  g.ExportToExcel(book.string(), "Sheet");
  SetShellOpener(nullptr);
  std::ifstream in(book);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  // The export went to a numbered name beside the old file.
  EXPECT_TRUE(fs::exists(dir / "book (2).xlsx"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quor::grid

namespace quor::grid {
namespace {

TEST(FilterAndSort, SortingAFilteredGridKeepsTheOriginalRows) {
  TStringExGrid g;
  g.SetColCount(3);
  g.SetRowCount(5);
  g.SetCell(1, 0, "名称");
  const char* names[] = {"b1", "a1", "b2", "c"};
  for (int r = 0; r < 4; ++r) g.SetCell(1, r + 1, names[r]);
  // Leaves b1 and b2 in view; the descending sort then swaps only these two.
  g.FilterRows(true, "b");
  g.SortOptions.SortStyle = TSortStyle::ssNormal;
  g.SortOptions.SortDirection = TSortDirection::sdDescending;
  g.SortByColumn(1);
  EXPECT_EQ(g.GetCell(1, 1), "b2");
  g.FilterRows(true, "");
  // Clearing the filter brings back b1, a1, b2, c in their first order, so the sort must have
  // touched the view and not the stored rows.
  EXPECT_EQ(g.GetCell(1, 2), "a1");
  EXPECT_EQ(g.GetCell(1, 4), "c");
}

}  // namespace
}  // namespace quor::grid
