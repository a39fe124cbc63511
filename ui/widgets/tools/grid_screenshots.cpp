// Renders the pictures of the grid and the money edit for the documentation (offscreen):
//   QT_QPA_PLATFORM=offscreen ./build/ui/widgets/grid_screenshots docs
#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <string>

#include "ui/widgets/ExEdit.h"
#include "ui/widgets/StringExGrid.h"

using namespace quor;

namespace {

// Builds the form on the stack, fills the grid, then shows it and grabs it into the file. Row 0
// holds the captions and rows 1 to 10 the goods, so 2 of the 13 rows get no cell text here.
void GridPicture(const QString& file) {
  QWidget form;
  form.setWindowTitle(QString::fromUtf8("入库单"));
  form.resize(900, 380);
  // The form is the parent, so the grid is deleted with it when the function returns.
  auto* w = new ui::TStringExGrid(&form);
  w->setGeometry(0, 0, 900, 380);
  auto& g = w->Grid();
  g.SetColCount(8);
  g.SetRowCount(13);
  g.SetHeaderHeight(36);
  g.SetDrawFooter(true);
  g.CaptionSumCol = 1;
  const char* caps[] = {"", "商品名称", "编码", "数量|入库", "数量|出库", "单价", "金额", "备注"};
  const int widths[] = {28, 120, 80, 70, 70, 80, 170, 150};
  // The bound 8 must match SetColCount and the lengths of both caps and widths.
  for (int c = 0; c < 8; ++c) {
    g.SetCell(c, 0, caps[c]);
    g.SetColWidths(c, widths[c]);
  }
  g.GridCols()[0].SetDataTypePro(grid::TDataTypePro::dpOrderNo);
  g.GridCols()[2].SetDataTypePro(grid::TDataTypePro::dpCode);
  for (int c : {3, 4}) {
    g.GridCols()[c].SetDataTypePro(grid::TDataTypePro::dpQuantity);
    g.GridCols()[c].SetDataDec(0);
  }
  g.GridCols()[5].SetDataTypePro(grid::TDataTypePro::dpPrice);
  g.GridCols()[5].SetDataDec(2);
  g.GridCols()[6].SetControlType(grid::TControlType::ctCurrency);
  g.CurrencyStyle().SetShowHeader(true);
  g.CurrencyStyle().SetHeadFont({"", -11});
  g.FixedRadixPoint = true;
  const char* goods[] = {"机油 5W-30", "空气滤清器", "刹车片（前）", "火花塞", "雨刷片", "防冻液", "轮胎 205/55",
                         "电瓶 60Ah", "变速箱油", "空调滤芯"};
  // Values are computed from r, so each run yields the same picture. For r = 1: code SP1037, in =
  // 2 + 7 % 11 = 9, out = 3, price = 29.75, amount = 267.75. std::to_string writes six decimals,
  // so the price cell receives "29.750000".
  for (int r = 1; r <= 10; ++r) {
    g.SetCell(1, r, goods[r - 1]);
    g.SetCell(2, r, "SP" + std::to_string(1000 + r * 37));
    const int in = 2 + (r * 7) % 11, out = (r * 3) % 5;
    const double price = 12.5 + r * 17.25;
    g.SetCell(3, r, std::to_string(in));
    g.SetCell(4, r, std::to_string(out));
    g.SetCell(5, r, std::to_string(price));
    g.SetCell(6, r, std::to_string(price * in));
    if (r % 4 == 0) g.SetCell(7, r, "急用");
  }
  // Price grows by 17.25 per row, so the rows already stand in ascending order of column 5, in
  // line with the sort state set here.
  g.SortClickCol = g.SortedCol = 5;
  g.SortAscending = true;
  g.SetCurrentCell(1, 3, true, true);
  form.show();
  // Handles the events queued by show() before the grab.
  QApplication::processEvents();
  form.grab().save(file);
}

void EditPicture(const QString& file) {
  QWidget form;
  form.resize(420, 150);
  auto* lay = new QFormLayout(&form);
  auto* money = new ui::TExEdit;
  money->setMinimumHeight(26);
  money->Currency().DrawCurrency = true;
  money->Currency().CurrencySymbol = "￥";
  // Called after the currency fields are written directly through the reference, and before the
  // text is set.
  money->CurrencyChanged();
  money->setText("12345.67");
  auto* negative = new ui::TExEdit;
  negative->setMinimumHeight(26);
  negative->Currency().DrawCurrency = true;
  negative->CurrencyChanged();
  negative->setText("-806.50");
  auto* number = new ui::TExEdit;
  number->SetFormat("#,##0.00");
  // The value has three decimals, one more than the format shows.
  number->SetAsFloat(1234567.891);
  auto* date = new ui::TExEdit;
  date->SetShowDownLine(true);
  date->Button().SetGlyphMode(grid::TButtonGlyphMode::bmDOWN);
  date->SetAsString("2024-03-05");
  // The edits were created without a parent; adding them to the form's layout makes the form their
  // owner.
  lay->addRow(QString::fromUtf8("金额"), money);
  lay->addRow(QString::fromUtf8("找零"), negative);
  lay->addRow(QString::fromUtf8("数值"), number);
  lay->addRow(QString::fromUtf8("日期"), date);
  form.show();
  QApplication::processEvents();
  form.grab().save(file);
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before the first QWidget is constructed, so it precedes both picture calls.
  QApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  GridPicture(dir + "/grid.png");
  EditPicture(dir + "/money-edit.png");
  std::printf("wrote %s/grid.png and %s/money-edit.png\n", qPrintable(dir), qPrintable(dir));
  return 0;
}
