// Column model rules: caption splitting, kind presets, decimals through the grid's settings.
#include "ui/grid/GridCols.h"

#include <gtest/gtest.h>

namespace quor::grid {
namespace {

TEST(GridCol, CaptionSplitsAtTheFirstBar) {
  TGridCols cols;
  TGridCol& c = cols.Add();
  // Only the first bar separates the upper line from the lower one. Without a bar the whole text
  // is the lower line, and further bars stay part of it.
  c.SetCaption("数量|单价");
  EXPECT_EQ(c.Caption1(), "数量");
  EXPECT_EQ(c.Caption2(), "单价");
  c.SetCaption("名称");
  EXPECT_EQ(c.Caption1(), "");
  EXPECT_EQ(c.Caption2(), "名称");
  c.SetCaption("A|B|C");
  EXPECT_EQ(c.Caption1(), "A");
  EXPECT_EQ(c.Caption2(), "B|C");
}

TEST(GridCol, BlankUpperLineLeavesTheLowerOne) {
  TGridCols cols;
  TGridCol& c = cols.Add();
  c.SetCaption("数量|单价");
  // A blank upper line counts as none, so the bar goes too and only the lower text is left.
  // Setting a real one later brings the bar back.
  c.SetCaption1("   ");
  EXPECT_EQ(c.Caption(), "单价");
  c.SetCaption1("组");
  EXPECT_EQ(c.Caption(), "组|单价");
  c.SetCaption2("金额");
  EXPECT_EQ(c.Caption(), "组|金额");
}

TEST(GridCol, InitialValuesAndLogicalIndex) {
  TGridCols cols;
  cols.Add();
  TGridCol& c = cols.Add();
  // The logical index is the position at which the column was added, here the second.
  EXPECT_EQ(c.ColIndex, 1);
  EXPECT_EQ(c.Width(), 64);
  EXPECT_EQ(c.ColName, "GridCol");
  EXPECT_EQ(c.CheckValue, "1");
  EXPECT_TRUE(c.ColSumFooter);
  EXPECT_TRUE(c.SaveColCustom);
  EXPECT_EQ(c.DataTypePro(), TDataTypePro::dpString);
}

struct KindCase {
  TDataTypePro kind;
  TAlignment align;
  int decimals;
  int width;
};

TEST(GridCol, KindPresets) {
  using enum TDataTypePro;
  const KindCase cases[] = {
      {dpDecimal, TAlignment::taRightJustify, 4, 15}, {dpQuantity, TAlignment::taRightJustify, 4, 15},
      {dpPrice, TAlignment::taRightJustify, 4, 15},   {dpDiscount, TAlignment::taRightJustify, 4, 15},
      {dpCurrency, TAlignment::taRightJustify, 2, 15}, {dpTaxRate, TAlignment::taRightJustify, 2, 15},
  };
  for (const KindCase& k : cases) {
    // A fresh model for each kind keeps one preset from hiding a missing one in the next case.
    TGridCols cols;
    TGridCol& c = cols.Add();
    c.SetDataTypePro(k.kind);
    EXPECT_EQ(c.Alignment, k.align);
    EXPECT_EQ(c.OwnDecimals(), k.decimals);
    EXPECT_EQ(c.DataWidth(), k.width);
    // Going back to text also undoes the right alignment.
    c.SetDataTypePro(dpString);
    EXPECT_EQ(c.Alignment, TAlignment::taLeftJustify);
  }
}

TEST(GridCol, CurrencyControlMakesAMoneyColumn) {
  TGridCols cols;
  TGridCol& c = cols.Add();
  c.SetControlType(TControlType::ctCurrency);
  EXPECT_EQ(c.DataTypePro(), TDataTypePro::dpCurrency);
}

TEST(GridCol, DataDecReadsTheGridSettingOfItsKind) {
  TGridCols cols;
  TGridCol& c = cols.Add();
  c.SetDataTypePro(TDataTypePro::dpPrice);
  c.SetDataDec(3);
  EXPECT_EQ(c.DataDec(), 3);
  // A grid setting of 0 or more overrides the column's own 3 decimals, and 0 is a real value. With
  // -1 the column's own number applies again.
  cols.DecimalPRI = 0;
  EXPECT_EQ(c.DataDec(), 0);
  cols.DecimalPRI = 5;
  EXPECT_EQ(c.DataDec(), 5);
  cols.DecimalPRI = -1;
  EXPECT_EQ(c.DataDec(), 3);
  cols.DecimalQTY = 1;  // another kind's setting does not apply
  EXPECT_EQ(c.DataDec(), 3);
}

TEST(GridCol, DataDecAndWidthLimits) {
  TGridCols cols;
  TGridCol& c = cols.Add();
  c.SetDataTypePro(TDataTypePro::dpCurrency);  // 2 decimals, width 15
  c.SetDataWidth(5);
  // Decimals that do not fit the width become 0 and are not cut to the largest number that would
  // fit.
  c.SetDataDec(5);
  EXPECT_EQ(c.OwnDecimals(), 0);
  TGridCol& s = cols.Add();
  s.SetDataWidth(10);
  s.SetDataDec(3);
  EXPECT_EQ(s.OwnDecimals(), 0);  // not a numeric kind
  TGridCol& w = cols.Add();
  w.SetDataTypePro(TDataTypePro::dpCurrency);
  // The width is set after the kind, which presets 15. A width too small for a money value is
  // raised to 6.
  w.SetDataWidth(2);
  EXPECT_EQ(w.DataWidth(), 6);
}

TEST(GridCol, OrderNumberColumnsRefuseMasksAndEdits) {
  TGridCols cols;
  TGridCol& c = cols.Add();
  c.SetDataTypePro(TDataTypePro::dpOrderNo);
  EXPECT_TRUE(c.ReadOnly());
  // The kind decides: the call is ignored without an error, and so is the edit mask below.
  c.SetReadOnly(false);
  EXPECT_TRUE(c.ReadOnly());
  c.SetEditMask("000");
  EXPECT_EQ(c.EditMask(), "");
}

TEST(GridCol, Caption1KeyAndEdges) {
  TGridCols cols;
  TGridCol& a = cols.Add();
  // The reference a is still used after this second Add, so adding a column must not move the ones
  // already there.
  TGridCol& b = cols.Add();
  a.SetWidth(30);
  b.SetWidth(40);
  // Edges are plain sums of the widths before the column, with no pixel for grid lines: 0 + 30,
  // then 30 + 40.
  EXPECT_EQ(b.LeftEdge(), 30);
  EXPECT_EQ(b.RightEdge(), 70);
  b.SetCaption("颜-色;x|尺码");
  // The key is built from the upper line alone: the hyphen becomes an underscore and the semicolon
  // is dropped.
  EXPECT_EQ(b.Caption1Key(""), "颜_色x");
}

TEST(GridCols, MoveKeepsPositionBoundAttributes) {
  TGridCols cols;
  for (int i = 0; i < 3; ++i) cols.Add();
  cols[0].ComboItems = {"a", "b"};
  cols[0].SetCaption("first");
  // Caption and logical index travel with the column, but the combo list belongs to the position:
  // the column that moves up to 0 gets a and b, and the moved one has none.
  cols.MoveItem(0, 2);
  EXPECT_EQ(cols[2].Caption(), "first");
  EXPECT_EQ(cols[2].ColIndex, 0);
  EXPECT_EQ(cols[0].ComboItems, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(cols[2].ComboItems.empty());
}

}  // namespace
}  // namespace quor::grid
