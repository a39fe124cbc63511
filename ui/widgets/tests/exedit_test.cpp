// The typed edit offscreen: display and editing formats, key filters, the money display and entry,
// the underline button and Enter reaching the dialog's default button.
#include "ui/widgets/ExEdit.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QFocusEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ui/widgets/tests/TestApp.h"

#include "ui/widgets/GridPaint.h"

namespace quor::ui {
namespace {

// Delivers the focus event straight to the widget, so its focus handlers run without an active
// window; Qt's own record of the focused widget doesn't change.
void Focus(QWidget* w, bool in) {
  QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(w, &e);
}

TEST(ExEdit, FloatShowsTheDisplayFormatOnlyWithoutFocus) {
  App();
  TExEdit e;
  e.SetFormat("#,##0.00");
  e.SetAsFloat(1234.5);
  EXPECT_EQ(e.text().toStdString(), "1,234.50");
  Focus(&e, true);
  EXPECT_EQ(e.text().toStdString(), "1234.5");
  e.setText("99.25");
  QTest::keyClick(&e, Qt::Key_End);  // any edit marks the text modified
  // QLineEdit::setText clears the modified flag, so this 99.25 counts as set by code, and losing
  // the focus brings back 1234.5 in its display format.
  e.setText("99.25");
  Focus(&e, false);
  EXPECT_EQ(e.text().toStdString(), "1,234.50");  // not typed: the value stays
  Focus(&e, true);
  e.clear();
  // Typed keys set the modified flag, so this time leaving the edit parses the text and stores
  // 77.5, shown as 77.50.
  QTest::keyClicks(&e, "77.5");
  Focus(&e, false);
  EXPECT_EQ(e.AsFloat(), 77.5);
  EXPECT_EQ(e.text().toStdString(), "77.50");
}

TEST(ExEdit, KeyFiltersByType) {
  App();
  TExEdit e;
  e.SetAsInteger(0);
  e.clear();
  // The integer filter drops 'a' and '.', but looks at characters rather than positions: the minus
  // sign passes even after the 1.
  QTest::keyClicks(&e, "1a-2.");
  EXPECT_EQ(e.text().toStdString(), "1-2");
  TExEdit t;
  t.SetAsTime(0);
  t.clear();
  QTest::keyClicks(&t, "1:15 pq");
  EXPECT_EQ(t.text().toStdString(), "1:15 p");
  Focus(&t, false);
  // "1:15 p" is read as 13:15, which is 13.25 hours, stored as a fraction of a day: 13.25 / 24.
  EXPECT_NEAR(t.AsTime(), 13.25 / 24.0, 1e-9);
}

TEST(ExEdit, ZeroDateShowsToday) {
  App();
  TExEdit e;
  e.SetAsDate(0);
  const QDate d = QDate::currentDate();
  EXPECT_EQ(e.text(), d.toString("yyyy-MM-dd"));
  EXPECT_EQ(e.AsDate(), 0);
}

TEST(ExEdit, MoneyEntryTypesLikeACashRegister) {
  App();
  TExEdit e;
  e.resize(200, 24);
  e.Currency().DrawCurrency = true;
  e.CurrencyChanged();
  e.setText("0.00");
  Focus(&e, true);
  // Digits replace the leading zero and grow to the left of the point; after '.', the 5 overwrites
  // the first decimal, and Backspace puts a 0 back there.
  QTest::keyClicks(&e, "123");
  EXPECT_EQ(e.text().toStdString(), "123.00");
  QTest::keyClicks(&e, ".5");
  EXPECT_EQ(e.text().toStdString(), "123.50");
  QTest::keyClick(&e, Qt::Key_Backspace);
  EXPECT_EQ(e.text().toStdString(), "123.00");
  const QImage img = e.grab().toImage();
  const int w = e.CellWidth();
  // The boxes are counted from the right edge at 200: two decimals end at 2 * w, three more digits
  // reach the thousands line at 5 * w, and 4 * w is an ordinary line.
  EXPECT_EQ(img.pixelColor(200 - 2 * w, 12), ToQColor(e.Currency().DecimalColor));
  EXPECT_EQ(img.pixelColor(200 - 5 * w, 12), ToQColor(e.Currency().KiloBitColor));
  EXPECT_EQ(img.pixelColor(200 - 4 * w, 12), ToQColor(e.Currency().SpliterColor));
}

TEST(ExEdit, AMoneyAmountWiderThanTheBoxesIsNotShownCut) {
  App();
  // Each shot uses a fresh edit, so pictures differ only through the text. Losing the leading 8
  // would make the first pair equal; the second pair shows that drawing is repeatable.
  auto shot = [](const char* text) {
    TExEdit e;
    e.Currency().DrawCurrency = true;
    e.CurrencyChanged();
    e.resize(6 * e.CellWidth() + 2, 24);  // six digit boxes: 5686.39 fits, 85686.39 does not
    e.setText(text);
    return e.grab().toImage();
  };
  EXPECT_NE(shot("85686.39"), shot("5686.39"));
  EXPECT_EQ(shot("5686.39"), shot("5686.39"));
}

TEST(ExEdit, UnderlineButtonShowsOnlyWithFocus) {
  App();
  TExEdit e;
  e.resize(120, 22);
  e.show();
  e.Button().SetVisible(true);
  e.SetShowDownLine(true);
  EXPECT_FALSE(e.ButtonWidget()->isVisible());
  Focus(&e, true);
  EXPECT_TRUE(e.ButtonWidget()->isVisible());
  Focus(&e, false);
  EXPECT_FALSE(e.ButtonWidget()->isVisible());
  const QImage img = e.grab().toImage();
  // With a height of 22, y = 21 is the last pixel row, where the underline is drawn.
  EXPECT_EQ(img.pixelColor(60, 21), e.palette().color(QPalette::WindowText));
}

TEST(ExEdit, EnterPressesTheDialogDefaultButton) {
  App();
  QDialog dlg;
  auto* lay = new QVBoxLayout(&dlg);
  auto* e = new TExEdit(&dlg);
  auto* ok = new QPushButton("OK", &dlg);
  lay->addWidget(e);
  lay->addWidget(ok);
  ok->setDefault(true);
  int clicks = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
  dlg.show();
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
}

TEST(ExEdit, ShortCutRunsTheButton) {
  App();
  TExEdit e;
  int runs = 0;
  e.OnButtonClick = [&] { ++runs; };
  e.Button().ShortCutKey = QKeySequence(Qt::Key_F4);
  QTest::keyClick(&e, Qt::Key_F4);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quor::ui
