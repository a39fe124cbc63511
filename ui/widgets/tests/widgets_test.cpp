// The grid widget offscreen: pixel probes on fills, lines, header groups, money rules and the
// footer; typing through the in-place editor; the .odt export read back.
#include "ui/widgets/StringExGrid.h"
#include "ui/widgets/GridDialogs.h"
#include "ui/widgets/GridPaint.h"

#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/widgets/tests/TestApp.h"
#include "platform/dialog/MessageDialog.h"

#include <cstdio>
#include <filesystem>

namespace quor::ui {
namespace {

using namespace quor::grid;

struct GridWidget : ::testing::Test {
  // Five columns of 80 px leave free space at the right of the 500 px widget, which the background
  // probe uses. The widget is shown and its events handled before a test starts.
  void SetUp() override {
    App();
    w = std::make_unique<TStringExGrid>();
    w->resize(500, 300);
    auto& g = w->Grid();
    g.SetColCount(5);
    g.SetRowCount(30);
    for (int c = 0; c < 5; ++c) g.SetColWidths(c, 80);
    w->show();
    QApplication::processEvents();
  }
  // Pending events run first, so the picture shows the current state. Only the viewport is
  // grabbed, so GetCellRect coordinates serve as pixel positions without an offset.
  QImage Shot() {
    QApplication::processEvents();
    return w->viewport()->grab().toImage();
  }
  QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }
  std::unique_ptr<TStringExGrid> w;
};

TEST_F(GridWidget, ZebraRowsFixedColumnsAndLines) {
  auto& g = w->Grid();
  g.SetCurrentCell(4, 29, true, true);  // keep the selection away from the probes
  // Brings the first rows and columns back into view in case making row 29 current scrolled them
  // away.
  g.ScrollTo(1, 1);
  const QImage img = Shot();
  const TRect r1 = g.GetCellRect(2, 1), r2 = g.GetCellRect(2, 2);
  EXPECT_EQ(At(img, r1.Left + 5, r1.Top + 5), ToQColor(g.Color));
  EXPECT_EQ(At(img, r2.Left + 5, r2.Top + 5), ToQColor(g.ZebraColor));
  const TRect f = g.GetCellRect(0, 3);
  EXPECT_EQ(At(img, f.Left + 20, f.Top + 5), ToQColor(g.FixedColor));
  // The vertical line after column 2 and the horizontal line under row 1.
  EXPECT_EQ(At(img, r1.Right, r1.Top + 5), ToQColor(g.LineColor));
  EXPECT_EQ(At(img, r1.Left + 5, r1.Bottom), ToQColor(g.LineColor));
  // The area right of the last column.
  const TRect last = g.GetCellRect(4, 1);
  // QImage::pixelColor gives an invalid colour outside the picture, so the position is checked
  // against the 500 px widget, with some margin, before it is read.
  ASSERT_LT(last.Right + 5, 480);
  EXPECT_EQ(At(img, last.Right + 5, last.Top + 5), ToQColor(g.BKColor));
}

TEST_F(GridWidget, RowColoursMarksAndSelection) {
  auto& g = w->Grid();
  g.SetRowColor(2, RGBColor(200, 10, 10));  // beats the zebra
  g.SetRowSelected(3, true);                 // beats everything
  g.SetColColor(3, RGBColor(10, 10, 200));   // only where no row colour differs
  g.SetCurrentCell(4, 29, true, true);
  g.ScrollTo(1, 1);
  const QImage img = Shot();
  // Cell a has its own row colour in a zebra row, m lies in the marked row, and c has only the
  // column colour. For z the zebra of row 4 counts as a differing row colour, so the column's blue
  // loses.
  const TRect a = g.GetCellRect(2, 2), m = g.GetCellRect(2, 3), c = g.GetCellRect(3, 1), z = g.GetCellRect(3, 4);
  EXPECT_EQ(At(img, a.Left + 5, a.Top + 5), QColor(200, 10, 10));
  EXPECT_EQ(At(img, m.Left + 5, m.Top + 5), ToQColor(clHighlight));
  EXPECT_EQ(At(img, c.Left + 5, c.Top + 5), QColor(10, 10, 200));
  EXPECT_EQ(At(img, z.Left + 5, z.Top + 5), ToQColor(g.ZebraColor));
}

TEST_F(GridWidget, TwoLevelHeaderSpansItsGroup) {
  auto& g = w->Grid();
  g.SetHeaderHeight(36);
  // The bar splits a caption into a group part and a sub part. Columns 1 and 2 both have an empty
  // group part and share one group cell, while column 3 has no bar and takes the full height.
  g.SetCell(1, 0, "|含税");
  g.SetCell(2, 0, "|不含税");
  g.SetCell(3, 0, "");
  const QImage img = Shot();
  const TGridCol& c1 = g.GridCols()[1];
  // The last pixel of column 1. In a 36 px header, y = 4 lies in the upper level, where the group
  // runs on into column 2, and y = 32 in the lower one, where the two sub-cells are divided.
  const int edge = c1.LeftPos + c1.Width() - 1;
  EXPECT_EQ(At(img, edge, 4), ToQColor(g.HeaderColor));       // inside the group cell
  EXPECT_EQ(At(img, edge, 32), QColor(128, 128, 128));  // the sub-cell's right border
  const TGridCol& c3 = g.GridCols()[3];
  EXPECT_EQ(At(img, c3.LeftPos + c3.Width() - 1, 4), QColor(128, 128, 128));  // a full-height cell
  // Without the 3D edge the border is drawn one pixel further right, at LeftPos + Width() rather
  // than one before it.
  g.SetCtl3DThickNess(0);
  const QImage flat = Shot();
  EXPECT_EQ(At(flat, c3.LeftPos + c3.Width(), 10), QColor(128, 128, 128));  // the outline instead
}

TEST_F(GridWidget, FooterAndMoneyRules) {
  auto& g = w->Grid();
  g.SetDrawFooter(true);
  TGridCol& m = g.GridCols()[2];
  m.SetControlType(TControlType::ctCurrency);
  g.SetColWidths(2, 160);
  g.SetCell(2, 1, "1234.5");
  g.SetCurrentCell(4, 29, true, true);
  g.ScrollTo(1, 1);
  const QImage img = Shot();
  const int footerY = g.ClientHeight() - g.FooterHeight() / 2;
  const TGridCol& c3 = g.GridCols()[3];
  EXPECT_EQ(At(img, c3.LeftPos + 3, footerY - 8), ToQColor(g.FooterColor));
  const TRect r = g.GetCellRect(2, 1);
  const int w8 = MoneyCellWidth(g.CurrencyStyle(), w->font());
  const int y = r.Top + 3;
  // Lines are counted leftwards from the cell's right edge: the decimal line lies after two digit
  // cells, the thousands line after three more (5 * w8), and 3 * w8 hits an ordinary one.
  EXPECT_EQ(At(img, r.Right - 1 - 2 * w8, y), ToQColor(g.CurrencyStyle().RadixColor()));
  EXPECT_EQ(At(img, r.Right - 1 - 5 * w8, y), ToQColor(g.CurrencyStyle().KilobitColor()));
  EXPECT_EQ(At(img, r.Right - 1 - 3 * w8, y), ToQColor(g.CurrencyStyle().CompartColor()));
  EXPECT_EQ(At(img, r.Right - 1, y), QColor(0x80, 0x00, 0x80));
  // The footer starts where the cells end: their last pixel rows stay visible.
  const int top = g.ComputeLayout().Vert.GridExtent;
  EXPECT_EQ(g.FooterTop(), top);
  // If top were 280, this would check rows 276 to 278; row 279 is the band's own line, and 281 is
  // already footer fill.
  for (int yy = top - 4; yy < top - 1; ++yy) EXPECT_NE(At(img, c3.LeftPos + 3, yy), ToQColor(g.FooterColor)) << yy;
  EXPECT_EQ(At(img, c3.LeftPos + 3, top - 1), QColor(128, 128, 128));  // the band's top line
  EXPECT_EQ(At(img, c3.LeftPos + 3, top + 1), ToQColor(g.FooterColor));
}

TEST_F(GridWidget, AMoneyAmountThatDoesNotFitIsNotShownCut) {
  auto& g = w->Grid();
  g.GridCols()[2].SetControlType(TControlType::ctCurrency);
  const int w8 = MoneyCellWidth(g.CurrencyStyle(), w->font());
  g.SetColWidths(2, 6 * w8);  // six digit cells: 5686.39 fits, 85686.39 does not
  g.SetCell(2, 1, "85686.39");
  // Row 3 is used rather than row 2 because it has the same zebra background as row 1; otherwise
  // the pictures would differ whatever the amounts.
  g.SetCell(2, 3, "5686.39");
  g.SetCurrentCell(4, 29, true, true);
  g.ScrollTo(1, 1);
  const QImage img = Shot();
  const TRect a = g.GetCellRect(2, 1), b = g.GetCellRect(2, 3);
  // This is the picture of the fitting amount, and also what 85686.39 would look like if its
  // leading 8 were simply cut off.
  const QImage cut = img.copy(b.Left, b.Top, b.Width(), b.Height());
  EXPECT_NE(img.copy(a.Left, a.Top, a.Width(), a.Height()), cut);
  // The width limits only the drawing; the stored text keeps its digits.
  EXPECT_EQ(g.GetCell(2, 1), "85686.39");
  g.SetCell(2, 1, "5686.39");  // the same cell with the fitting amount draws as the other
  const QImage again = Shot();
  EXPECT_EQ(again.copy(a.Left, a.Top, a.Width(), a.Height()), cut);
}

TEST_F(GridWidget, TypingOpensTheEditorAndStoresTheCell) {
  auto& g = w->Grid();
  g.GridCols()[2].SetDataTypePro(TDataTypePro::dpInteger);
  g.SetCurrentCell(1, 1, true, true);
  w->setFocus();
  // Both keys go to the grid, not to the editor. The key that opens the editor must also land in
  // it, or the cell would end up as "b".
  QTest::keyClicks(w.get(), "ab");
  ASSERT_NE(w->Editor(), nullptr);
  EXPECT_TRUE(w->Editor()->isVisible());
  QTest::keyClick(w->Editor(), Qt::Key_Return);
  EXPECT_EQ(g.GetCell(1, 1), "ab");
  EXPECT_FALSE(g.EditingActive());
  g.SetCurrentCell(2, 1, true, true);
  // The integer column drops the x, so the cell receives 42.
  QTest::keyClicks(w.get(), "4x2");
  QTest::keyClick(w->Editor(), Qt::Key_Down);  // moves on and stores
  EXPECT_EQ(g.GetCell(2, 1), "42");
  EXPECT_EQ(g.Row(), 2);
}

TEST_F(GridWidget, ComboCellsCycleWithDown) {
  auto& g = w->Grid();
  TGridCol& c = g.GridCols()[1];
  c.SetControlType(TControlType::ctCombo);
  c.ComboItems = {"甲", "乙"};
  g.SetCurrentCell(1, 1, true, true);
  g.SetEditingActive(true);
  ASSERT_NE(w->Editor(), nullptr);
  QTest::keyClick(w->Editor(), Qt::Key_Down);
  QTest::keyClick(w->Editor(), Qt::Key_Down);
  // From an empty cell, three presses over two items give the first, the second and the first
  // again. The combo uses the key up, so the current row stays 1.
  QTest::keyClick(w->Editor(), Qt::Key_Down);
  EXPECT_EQ(g.GetCell(1, 1), "甲");
  EXPECT_EQ(g.Row(), 1);
}

TEST_F(GridWidget, HeaderMenuItems) {
  QMenu* m = w->HeaderMenu();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->objectName(), "FHeaderMenu");
  for (const char* name : {"HMenuItem1", "HMenuItem2", "HMenuItem3", "HMenuItem4", "HMenuItem5"})
    EXPECT_NE(m->findChild<QAction*>(name), nullptr) << name;
  bool asked = false;
  w->OnClickMenuEvent = [&](QAction*, bool& can) { asked = true; can = false; };
  m->findChild<QAction*>("HMenuItem2")->trigger();
  EXPECT_TRUE(asked);
}

TEST_F(GridWidget, OdtExportHoldsTheVisibleColumns) {
  auto& g = w->Grid();
  g.SetCell(1, 0, "名称");
  g.SetCell(2, 0, "隐藏列");
  g.SetCell(1, 1, "张三");
  g.SetCell(2, 1, "secret");
  g.HideColumn(2);
  const std::string file = (std::filesystem::temp_directory_path() / "grid_widgets_test.odt").string();
  ASSERT_TRUE(w->WriteOdtFile(file));
  // An .odt file is a zip archive whose body is content.xml. The command prints that entry to the
  // pipe, so the test needs unzip on the machine.
  std::FILE* p = ::popen(("unzip -p '" + file + "' content.xml").c_str(), "r");
  std::string xml;
  char buf[4096];
  std::size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) xml.append(buf, n);
  if (p) ::pclose(p);
  std::filesystem::remove(file);
  // The texts that must be present are checked too: if unzip failed, xml would stay empty and the
  // two checks for absent texts would pass without proving anything.
  EXPECT_NE(xml.find("table:table-row"), std::string::npos);
  EXPECT_NE(xml.find("名称"), std::string::npos);
  EXPECT_NE(xml.find("张三"), std::string::npos);
  EXPECT_EQ(xml.find("secret"), std::string::npos);
  EXPECT_EQ(xml.find("隐藏列"), std::string::npos);
}

TEST_F(GridWidget, LayoutKeyTakesTheWindowCaption) {
  QWidget form;
  form.setWindowTitle(QString::fromUtf8("在线用户【3】"));
  auto* grid = new TStringExGrid(&form);
  grid->setObjectName("OnlineUserGrid");
  grid->Grid().SetLayoutFile(std::filesystem::temp_directory_path() / "grid_widgets_none.dat");
  grid->LoadColLayout("");
  // The caption is cut at the bracket, so the changing user count 【3】 doesn't enter the key; the
  // object name follows it.
  EXPECT_EQ(grid->Grid().LayoutKey(), "在线用户_OnlineUserGrid_");
  EXPECT_NE(grid->HeaderMenu()->findChild<QAction*>("HMenuItem10"), nullptr);
}

TEST_F(GridWidget, AutoEnterCellsWrapAtALineFeed) {
  auto& g = w->Grid();
  g.GridCols()[1].AutoEnter = true;
  g.SetCell(1, 1, "ab");
  g.SetCell(1, 2, "ab\ncd");  // narrow enough for one line, but the line feed breaks it
  // The picture isn't used. The call makes the grid handle its events and paint before the row
  // heights are read.
  Shot();
  EXPECT_EQ(g.RowHeights(1), g.DefaultRowHeight());
  EXPECT_EQ(g.RowHeights(2), 2 * g.DefaultRowHeight());
}

TEST_F(GridWidget, AutoEnterCellsWriteFromTheLeftEdge) {
  auto& g = w->Grid();
  g.SetCurrentCell(4, 29, true, true);  // keep the selection away from the probe
  g.ScrollTo(1, 1);
  g.GridCols()[1].Alignment = TAlignment::taRightJustify;
  g.SetCell(1, 1, "ab");
  // Scans pixel columns from left to right and returns the offset of the first pixel that differs
  // from the background, or -1 for an empty cell. The last pixels are left out so that the grid
  // lines don't count as ink.
  auto leftmostInk = [&] {
    const QImage img = Shot();
    const TRect r = g.GetCellRect(1, 1);
    const QColor bg = At(img, r.Left + r.Width() / 2, r.Top + 1);
    for (int x = r.Left; x < r.Right - 1; ++x)
      for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
        if (At(img, x, y) != bg) return x - r.Left;
    return -1;
  };
  const int right = leftmostInk();
  g.GridCols()[1].AutoEnter = true;
  w->viewport()->update();
  const int autoEnter = leftmostInk();
  EXPECT_GT(right, 40);
  // A result of -1 for a cell without ink would satisfy the upper limit below, so it is ruled out
  // first.
  ASSERT_GE(autoEnter, 0);
  EXPECT_LT(autoEnter, 10);
}

TEST_F(GridWidget, RestoringTheDefaultsOfAnotherLayoutMakesItTheOneInUse) {
  // Answers each message box with Ok at once, as nobody is there to press a button while the test
  // runs.
  struct Answer final : MessageDialog {
    MessageAnswer Show(const MessageRequest&) override { return MessageAnswer::Ok; }
  };
  SetMessageDialog(std::make_shared<Answer>());
  const auto file = std::filesystem::temp_directory_path() / "grid_widgets_restore.dat";
  std::filesystem::remove(file);
  // Both grids get the same file, form caption and name, so the second one finds the layouts the
  // first one saved.
  auto setUp = [&](grid::TStringExGrid& g) {
    for (int c = 1; c < 5; ++c) g.SetCell(c, 0, "列" + std::to_string(c));
    g.SetLayoutFile(file);
    g.ParentFormCaption = "恢复";
    g.Name = "G";
    g.LoadColLayout("");
  };
  auto& g = w->Grid();
  setUp(g);
  g.GridCols()[2].DefaultCaption = "列2";
  g.GridCols()[2].SetCaption("自定");
  g.SaveColLayout();  // layout 0 holds the user's caption
  // ShowColumnSetupDialog doesn't return until the dialog closes, so the steps are queued
  // beforehand and run in the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    // Picks layout 2 although layout 0 is in use; the button pressed next then restores the
    // defaults of the picked one.
    dlg->findChild<QComboBox*>()->setCurrentIndex(2);
    for (auto* b : dlg->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8("恢复配置")) b->click();
    // Closes the dialog if the button left it open, since the call below would otherwise keep
    // waiting.
    if (dlg->isVisible()) dlg->close();
  });
  ShowColumnSetupDialog(w.get(), g);
  SetMessageDialog(nullptr);
  EXPECT_EQ(g.LayoutNumber, 2);
  EXPECT_TRUE(g.DoNotSaveLayout);
  grid::TStringExGrid again;
  again.SetColCount(5);
  // A new grid loads the file as a later start would: layout 2 is in use and column 2 has its
  // default caption, not the one saved in layout 0.
  setUp(again);
  std::filesystem::remove(file);
  EXPECT_EQ(again.LayoutNumber, 2);
  EXPECT_EQ(again.GridCols()[2].Caption(), "列2");
}

TEST_F(GridWidget, ColumnSetupLocksFixedColumnsInTheFirstThreeLayouts) {
  auto& g = w->Grid();
  for (int c = 1; c < 5; ++c) g.SetCell(c, 0, "列" + std::to_string(c));
  g.GridCols()[2].IsFixedVisible = true;
  const auto file = std::filesystem::temp_directory_path() / "grid_widgets_setup.dat";
  std::filesystem::remove(file);
  g.SetLayoutFile(file);
  g.ParentFormCaption = "列设置";
  g.LoadColLayout("");
  ASSERT_FALSE(g.LayoutKey().empty());
  // The callback only collects what it sees, and the checks run after the dialog has closed. A
  // failed ASSERT inside the callback leaves only the callback, which the size check then shows.
  struct Seen {
    int layout;
    bool fixedCheckable, otherCheckable;
  };
  std::vector<Seen> seen;
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    auto* table = dlg->findChild<QTableWidget*>();
    auto* style = dlg->findChild<QComboBox*>();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(style, nullptr);
    // List rows follow the logical columns from PrintFixCols (1): row 1 is column 2.
    for (int layout : {0, 2, 3, 4}) {
      style->setCurrentIndex(layout);
      // Table column 3 holds the check box. Row 1 is the column marked IsFixedVisible, and row 0
      // is an ordinary one for comparison.
      seen.push_back({layout, (table->item(1, 3)->flags() & Qt::ItemIsUserCheckable) != 0,
                      (table->item(0, 3)->flags() & Qt::ItemIsUserCheckable) != 0});
    }
    dlg->close();
  });
  ShowColumnSetupDialog(w.get(), g);
  std::filesystem::remove(file);
  ASSERT_EQ(seen.size(), 4u);
  for (const Seen& s : seen) {
    // Indexes 0 and 2 must lock the box, while 3 and 4 must leave it free.
    EXPECT_EQ(s.fixedCheckable, s.layout >= 3) << s.layout;
    EXPECT_TRUE(s.otherCheckable) << s.layout;
  }
}

TEST_F(GridWidget, DropDownListAndCalendar) {
  auto& g = w->Grid();
  TGridCol& c = g.GridCols()[1];
  c.SetControlType(TControlType::ctCombo);
  c.ComboItems = {"现金", "转账", "支票"};
  g.SetCurrentCell(1, 1, true, true);
  g.SetEditingActive(true);
  ASSERT_NE(w->Editor(), nullptr);
  QTest::keyClick(w->Editor(), Qt::Key_F2);
  ASSERT_NE(w->Editor()->DropDownList(), nullptr);
  EXPECT_TRUE(w->Editor()->DropDownList()->isVisible());
  // The cell is empty and matches none of the items, so the list opens without a current row.
  EXPECT_EQ(w->Editor()->DropDownList()->currentRow(), -1);
  QTest::keyClick(w->Editor()->DropDownList(), Qt::Key_Return);  // no item chosen: the text stays
  EXPECT_FALSE(w->Editor()->DropDownVisible());
  EXPECT_EQ(g.GetCell(1, 1), "");
  QTest::keyClick(w->Editor(), Qt::Key_F2);
  w->Editor()->DropDownList()->setCurrentRow(1);
  QTest::keyClick(w->Editor()->DropDownList(), Qt::Key_Return);
  EXPECT_EQ(g.GetCell(1, 1), "转账");

  TGridCol& d = g.GridCols()[2];
  d.SetDataTypePro(TDataTypePro::dpDate);
  d.SetControlType(TControlType::ctDate);
  g.SetCurrentCell(2, 1, true, true);
  g.SetEditingActive(true);
  QTest::keyClick(w->Editor(), Qt::Key_F2);
  ASSERT_NE(w->Editor()->DropDownCalendar(), nullptr);
  w->Editor()->DropDownCalendar()->setSelectedDate(QDate(2024, 3, 5));
  // Closing with true takes the selected date over into the cell, written as year-month-day.
  w->Editor()->CloseDropDown(true);
  EXPECT_EQ(g.GetCell(2, 1), "2024-03-05");
}

TEST_F(GridWidget, EscapeTakesTheEditBack) {
  auto& g = w->Grid();
  g.SetCell(1, 1, "ab");
  g.SetCurrentCell(1, 1, true, true);
  g.SetEditingActive(true);
  ASSERT_NE(w->Editor(), nullptr);
  // Emptied by code first, so the typed keys give "xy" rather than "abxy". Escape must then return
  // to "ab", the text from before the edit, not to this empty one.
  w->Editor()->setText("");
  QTest::keyClicks(w->Editor(), "xy");
  EXPECT_EQ(g.GetCell(1, 1), "xy");  // edits reach the cell at once
  QTest::keyClick(w->Editor(), Qt::Key_Escape);
  EXPECT_EQ(g.GetCell(1, 1), "ab");
}

TEST_F(GridWidget, LeavingTheGridClosesTheEditor) {
  auto& g = w->Grid();
  g.SetCurrentCell(1, 1, true, true);
  g.SetEditingActive(true);
  ASSERT_NE(w->Editor(), nullptr);
  w->Editor()->setText("");
  QTest::keyClicks(w->Editor(), "zz");
  bool edited = false;
  // Set only after the typing, so the flag can come only from leaving the editor.
  g.OnEdited = [&] { edited = true; };
  if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();  // the focus went elsewhere
  // The real focus is dropped first, so code that asks for the focused widget doesn't find the
  // editor. The event is then sent by hand, so the editor's handler runs even if the editor never
  // had the focus offscreen.
  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QApplication::sendEvent(w->Editor(), &out);
  EXPECT_FALSE(g.EditingActive());
  EXPECT_TRUE(edited);
  EXPECT_EQ(g.GetCell(1, 1), "zz");
}

TEST_F(GridWidget, RightClickInTheHeaderShowsTheMenuOnly) {
  auto& g = w->Grid();
  bool down = false;
  g.OnMouseDown = [&](TMouseButton, TShiftState, int, int) { down = true; };
  QTest::mouseClick(w->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(150, 5));
  EXPECT_TRUE(w->HeaderMenu()->isVisible());
  EXPECT_FALSE(down);
  // Hidden again so that the next check can tell whether the click on a cell opened it anew.
  w->HeaderMenu()->hide();
  QTest::mouseClick(w->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(150, 50));
  EXPECT_FALSE(w->HeaderMenu()->isVisible());
  EXPECT_TRUE(down);
}

// The window around the grid, counting the context-menu requests that reach it.
struct MenuWindow : QWidget {
  void contextMenuEvent(QContextMenuEvent* e) override {
    ++requests;
    // Accepting ends the event's way up through the parents. It gets here only when the widgets
    // below leave it unaccepted.
    e->accept();
  }
  int requests = 0;
};

TEST(GridInAWindow, TheHeadersRightClickOpensItsMenuAloneAndTheCellsLeaveItToTheWindow) {
  App();
  MenuWindow form;
  auto* lay = new QHBoxLayout(&form);
  auto* w = new TStringExGrid;
  lay->addWidget(w);
  form.resize(500, 300);
  w->Grid().SetColCount(4);
  w->Grid().SetRowCount(10);
  form.show();
  QApplication::processEvents();
  struct Case {
    int y;
    bool headerMenu;
    int windowRequests;
  } cases[] = {{5, true, 0}, {w->Grid().HeaderHeight() + 10, false, 1}};
  for (const Case& c : cases) {
    form.requests = 0;
    const QPoint at(60, c.y);
    QTest::mouseClick(w->viewport(), Qt::RightButton, Qt::NoModifier, at);
    // QTest::mouseClick sends just the press and the release, so the context-menu request that a
    // desktop adds to a right click is sent separately. In the header the grid must keep it; over
    // a cell it must reach the window.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, w->viewport()->mapToGlobal(at));
    QApplication::sendEvent(w->viewport(), &request);
    EXPECT_EQ(w->HeaderMenu()->isVisible(), c.headerMenu) << c.y;
    EXPECT_EQ(form.requests, c.windowRequests) << c.y;
    w->HeaderMenu()->hide();
  }
}

TEST_F(GridWidget, TypedLettersPickAListItem) {
  auto& g = w->Grid();
  TGridCol& c = g.GridCols()[1];
  c.SetControlType(TControlType::ctCombo);
  c.ComboItems = {"apple", "banana", "blue"};
  g.SetCurrentCell(1, 1, true, true);
  g.SetEditingActive(true);
  ASSERT_NE(w->Editor(), nullptr);
  w->Editor()->OpenDropDown();
  QListWidget* list = w->Editor()->DropDownList();
  // The letters add up to a prefix: 'b' alone would stop at banana in row 1, and "bl" goes on to
  // blue in row 2.
  QTest::keyClicks(list, "bl");
  EXPECT_EQ(list->currentRow(), 2);
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(g.GetCell(1, 1), "");
}

TEST_F(GridWidget, EnterInAnAlwaysShownEditorTogglesTheSelection) {
  auto& g = w->Grid();
  g.SetCell(1, 1, "abc");
  g.SetCurrentCell(1, 1, true, true);
  g.SetOptions(g.Options() | goAlwaysShowEditor);
  g.SetEditingActive(true);
  ASSERT_NE(w->Editor(), nullptr);
  w->Editor()->setText("abc");
  w->Editor()->selectAll();
  // With the whole text selected, Enter drops the selection and puts the caret at the end,
  // position 3. The next Enter selects the text again, and editing stays active both times.
  QTest::keyClick(w->Editor(), Qt::Key_Return);
  EXPECT_FALSE(w->Editor()->hasSelectedText());
  EXPECT_EQ(w->Editor()->cursorPosition(), 3);
  QTest::keyClick(w->Editor(), Qt::Key_Return);
  EXPECT_EQ(w->Editor()->selectedText(), "abc");
  EXPECT_TRUE(g.EditingActive());
}

// A window with the grid and another control after it in the focus chain.
struct GridForm : ::testing::Test {
  void SetUp() override {
    App();
    form = std::make_unique<QWidget>();
    auto* lay = new QHBoxLayout(form.get());
    w = new TStringExGrid;
    other = new QLineEdit;
    // The layout hands both controls to the form, which deletes them; w and other are plain
    // pointers that mustn't outlive it.
    lay->addWidget(w);
    lay->addWidget(other);
    form->resize(600, 300);
    auto& g = w->Grid();
    g.SetColCount(5);
    g.SetRowCount(30);
    for (int c = 0; c < 5; ++c) g.SetColWidths(c, 80);
    form->show();
    // hasFocus() is true only inside the active window, and the focus checks of these tests depend
    // on it.
    form->activateWindow();
    QApplication::processEvents();
  }
  // The editor shown over the current cell with the focus, the cell texts given.
  void Edit(int col, int row) {
    auto& g = w->Grid();
    w->setFocus();
    g.SetCurrentCell(col, row, true, true);
    g.SetEditingActive(true);
    QApplication::processEvents();
    // A failed ASSERT returns only from this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(w->Editor(), nullptr);
    ASSERT_TRUE(w->Editor()->isVisible());
    ASSERT_TRUE(w->Editor()->hasFocus());
  }
  std::unique_ptr<QWidget> form;
  TStringExGrid* w = nullptr;
  QLineEdit* other = nullptr;
};

TEST_F(GridForm, AnAlwaysShownEditorStaysThroughEveryMove) {
  auto& g = w->Grid();
  g.SetOptions(g.Options() | goAlwaysShowEditor);
  g.SetCell(1, 2, "b");
  ASSERT_NO_FATAL_FAILURE(Edit(1, 1));
  // A control made after the editor follows it in the focus chain.
  auto* later = new QLineEdit(form.get());
  // Hiding a focused widget makes Qt pass the focus to the next one in the chain. With this
  // control behind the editor, even a brief hide during a move would show up as lost focus.
  later->show();
  QApplication::processEvents();
  struct Step {
    Qt::Key key;
    int col, row;
  } steps[] = {{Qt::Key_Down, 1, 2}, {Qt::Key_Down, 1, 3}, {Qt::Key_Up, 1, 2}, {Qt::Key_PageDown, 1, 0}};
  for (const Step& s : steps) {
    QTest::keyClick(w->Editor(), s.key);
    // A row of 0 means the row isn't checked: how far PageDown goes depends on how many rows fit.
    if (s.row > 0) {
      EXPECT_EQ(g.Row(), s.row) << s.key;
    }
    EXPECT_TRUE(g.EditingActive()) << s.key;
    EXPECT_TRUE(w->Editor()->isVisible()) << s.key;
    EXPECT_TRUE(w->Editor()->hasFocus()) << s.key;
  }
  g.SetCurrentCell(1, 2, true, true);
  QApplication::processEvents();
  EXPECT_EQ(w->Editor()->text(), "b");
  const TRect r = g.GetCellRect(3, 4);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + 5, r.Top + 5));
  EXPECT_EQ(g.Col(), 3);
  EXPECT_TRUE(w->Editor()->isVisible());
  EXPECT_TRUE(w->Editor()->hasFocus());
  EXPECT_TRUE(g.EditingActive());
}

// A form sets the options before the grid is first shown, when no editor exists yet.
TEST(GridOptionsBeforeShow, MovesKeepEveryCellsText) {
  App();
  // The first pass has plain editing and the second also keeps the editor shown, so the same moves
  // run with both.
  for (const TGridOptions extra : {TGridOptions(0), TGridOptions(goAlwaysShowEditor)}) {
    SCOPED_TRACE(extra ? "goEditing and goAlwaysShowEditor" : "goEditing");
    QWidget form;
    auto* lay = new QHBoxLayout(&form);
    auto* w = new TStringExGrid;
    lay->addWidget(w);
    form.resize(600, 300);
    auto& g = w->Grid();
    g.SetColCount(4);
    g.SetRowCount(6);
    for (int c = 0; c < 4; ++c) g.SetColWidths(c, 80);
    g.SetOptions(g.Options() | goEditing | extra);
    // The text names its own cell, so editor text stored in the wrong place shows up in the final
    // comparison.
    auto text = [](int c, int r) { return "r" + std::to_string(r) + "c" + std::to_string(c); };
    for (int r = 1; r < 6; ++r)
      for (int c = 1; c < 4; ++c) g.SetCell(c, r, text(c, r));
    form.show();
    w->setFocus();
    QApplication::processEvents();
    auto key = [](Qt::Key k) {
      // Depending on the options the grid or its editor has the focus, so the key goes to
      // whichever has it, as a real key press would.
      QWidget* to = QApplication::focusWidget();
      ASSERT_NE(to, nullptr);
      QTest::keyClick(to, k);
    };
    key(Qt::Key_Down);
    EXPECT_EQ(g.Row(), 2);
    const TRect r = g.GetCellRect(2, 3);
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + 5, r.Top + 5));
    EXPECT_EQ(g.Col(), 2);
    EXPECT_EQ(g.Row(), 3);
    g.SetCurrentCell(1, 2, true, true);
    key(Qt::Key_Up);
    EXPECT_EQ(g.Row(), 1);
    if (extra) {
      ASSERT_NE(w->Editor(), nullptr);
      EXPECT_EQ(w->Editor()->text().toStdString(), text(1, 1));
    }
    // Nothing was typed, so the 15 cells must still hold their first texts after the key moves,
    // the click and the jump.
    for (int rr = 1; rr < 6; ++rr)
      for (int c = 1; c < 4; ++c) EXPECT_EQ(g.GetCell(c, rr), text(c, rr)) << c << "," << rr;
  }
}

TEST_F(GridForm, TabMovesBetweenCellsOnlyWithGoTabs) {
  auto& g = w->Grid();
  g.SetCurrentCell(1, 1, true, true);
  w->setFocus();
  g.SetOptions(g.Options() | goTabs);
  QTest::keyClick(w, Qt::Key_Tab);
  EXPECT_EQ(g.Col(), 2);
  EXPECT_TRUE(w->hasFocus());
  // Qt reports Shift+Tab as Key_Backtab, so the way back is tested with that key.
  QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(g.Col(), 1);
  ASSERT_NO_FATAL_FAILURE(Edit(2, 1));
  QTest::keyClick(w->Editor(), Qt::Key_Tab);
  EXPECT_EQ(g.Col(), 3);
  EXPECT_FALSE(other->hasFocus());
  // Editing is ended first, so that the Tab below starts from the grid itself.
  g.SetEditingActive(false);
  w->setFocus();
  g.SetOptions(g.Options() & ~goTabs);
  QTest::keyClick(w, Qt::Key_Tab);  // without it, Tab goes on to the next control
  EXPECT_EQ(g.Col(), 3);
  EXPECT_TRUE(other->hasFocus());
}

TEST_F(GridForm, TheCalendarWorksFromTheKeyboard) {
  auto& g = w->Grid();
  TGridCol& d = g.GridCols()[2];
  d.SetDataTypePro(TDataTypePro::dpDate);
  d.SetControlType(TControlType::ctDate);
  g.SetCell(2, 1, "2024-03-05");
  ASSERT_NO_FATAL_FAILURE(Edit(2, 1));
  QTest::keyClick(w->Editor(), Qt::Key_F2);
  QCalendarWidget* cal = w->Editor()->DropDownCalendar();
  ASSERT_NE(cal, nullptr);
  ASSERT_TRUE(cal->isVisible());
  EXPECT_EQ(cal->selectedDate(), QDate(2024, 3, 5));  // opens on the cell's date
  // Keys go where the keyboard sends them: the focused control.
  auto key = [](Qt::Key k) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, k);
  };
  key(Qt::Key_Down);
  key(Qt::Key_Right);
  // Down adds a week and Right a day: the 5th becomes the 12th, then the 13th. The grid's row must
  // stay, since these keys belong to the calendar while it is open.
  EXPECT_EQ(cal->selectedDate(), QDate(2024, 3, 13));
  EXPECT_EQ(g.Row(), 1);
  key(Qt::Key_Return);
  EXPECT_FALSE(cal->isVisible());
  EXPECT_EQ(g.GetCell(2, 1), "2024-03-13");
  EXPECT_TRUE(w->Editor()->hasFocus());
  QTest::keyClick(w->Editor(), Qt::Key_F2);
  ASSERT_TRUE(cal->isVisible());
  // Left moves the selection to the 12th, but Escape closes without taking it, so the cell keeps
  // the 13th.
  key(Qt::Key_Left);
  key(Qt::Key_Escape);
  EXPECT_FALSE(cal->isVisible());
  EXPECT_EQ(g.GetCell(2, 1), "2024-03-13");
}

TEST_F(GridForm, CaretKeysReachTheGridAtTheEditorsEnds) {
  auto& g = w->Grid();
  g.SetOptions(g.Options() | goAlwaysShowEditor);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int selStart, selLength, cursor;  // selLength 0: the caret at cursor
    int col;                          // the current column afterwards
  } cases[] = {
      {Qt::Key_Right, Qt::NoModifier, 0, 3, 0, 3},  // the whole text selected
      {Qt::Key_End, Qt::NoModifier, 0, 3, 0, 4},
      {Qt::Key_Left, Qt::NoModifier, 0, 3, 0, 1},
      {Qt::Key_Home, Qt::NoModifier, 0, 3, 0, 1},
      {Qt::Key_Right, Qt::NoModifier, 0, 0, 3, 3},  // the caret at the end
      {Qt::Key_Left, Qt::NoModifier, 0, 0, 0, 1},   // the caret at the start
      {Qt::Key_Right, Qt::NoModifier, 0, 0, 1, 2},  // inside the text the caret moves
      {Qt::Key_Left, Qt::NoModifier, 0, 0, 2, 2},
      {Qt::Key_Right, Qt::NoModifier, 1, 1, 0, 2},
      {Qt::Key_End, Qt::ControlModifier, 0, 0, 1, 4},  // the last cell
  };
  // With "abc" in column 2, Right leaves for column 3 when the caret is at 3 or the whole text is
  // selected. With the caret at 1, or only "b" selected, it stays in the text. Ctrl+End goes to
  // the last cell even from inside the text.
  for (const Case& c : cases) {
    g.SetCell(2, 1, "abc");
    // The case before may have moved to another column, so the editor is opened on the same cell
    // again.
    ASSERT_NO_FATAL_FAILURE(Edit(2, 1));
    if (c.selLength > 0) w->Editor()->setSelection(c.selStart, c.selLength);
    else w->Editor()->setCursorPosition(c.cursor);
    QTest::keyClick(w->Editor(), c.key, c.mods);
    EXPECT_EQ(g.Col(), c.col) << c.key << " " << c.selLength << " " << c.cursor;
    EXPECT_TRUE(w->Editor()->isVisible());
  }
  std::vector<TKey> seen;
  g.OnKeyDown = [&](TKey k, TShiftState) { seen.push_back(k); };
  ASSERT_NO_FATAL_FAILURE(Edit(2, 1));
  w->Editor()->setCursorPosition(1);
  QTest::keyClick(w->Editor(), Qt::Key_Insert);
  // Insert reaches the grid's handler exactly once, although the caret stands inside the text.
  EXPECT_EQ(seen, std::vector<TKey>{TKey::Insert});
}

TEST_F(GridForm, DoubleClickOnTheEditorIsTheGridsDoubleClick) {
  auto& g = w->Grid();
  int dbl = 0;
  g.OnDblClick = [&] { ++dbl; };
  ASSERT_NO_FATAL_FAILURE(Edit(1, 1));
  QTest::mouseDClick(w->Editor(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(dbl, 1);
  // A double-click on a cell whose first click showed the editor.
  g.SetEditingActive(false);
  const TRect r = g.GetCellRect(1, 1);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + 5, r.Top + 5));
  ASSERT_TRUE(w->Editor()->isVisible());
  // The first click put the editor over the cell, so the second one lands on another widget and Qt
  // sees no double-click. The grid has to join the two itself, and the click after that must not
  // count again.
  QTest::mouseClick(w->Editor(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(dbl, 2);
  QTest::mouseClick(w->Editor(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));  // a click on its own
  EXPECT_EQ(dbl, 2);
  g.GridCols()[2].SetControlType(TControlType::ctCheck);  // check cells ignore double-clicks
  ASSERT_NO_FATAL_FAILURE(Edit(2, 1));
  QTest::mouseDClick(w->Editor(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(dbl, 2);
}

TEST_F(GridWidget, TheFilterDialogShowsAllItsFields) {
  auto& g = w->Grid();
  // Long captions make the field box wide, which puts the column widths to the test.
  for (int c = 1; c < 5; ++c) g.SetCell(c, 0, "一个很长的字段名称" + std::to_string(c));
  std::vector<TFilterCondition> conds;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    auto* table = dlg->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    // Lets the dialog finish its layout before its sizes are measured.
    QApplication::processEvents();
    seen = true;
    // A column's left position plus its width must not pass the viewport, so no field needs
    // sideways scrolling.
    for (int c = 0; c < table->columnCount(); ++c)
      EXPECT_LE(table->columnViewportPosition(c) + table->columnWidth(c), table->viewport()->width()) << c;
    auto* field = qobject_cast<QComboBox*>(table->cellWidget(0, 1));
    ASSERT_NE(field, nullptr);
    EXPECT_GE(table->columnWidth(1), field->sizeHint().width());
    EXPECT_GE(table->viewport()->height(), 6 * table->rowHeight(0));
    dlg->close();
  });
  ShowGridFilterDialog(w.get(), g, conds);
  // Without this the test would pass even if the callback had stopped early and checked nothing.
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace quor::ui
