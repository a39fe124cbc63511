// Lenient date, time and number reading; money digits and the cash-register entry.
#include "ui/grid/ExCurrency.h"

#include <gtest/gtest.h>

#include "platform/variant/Variant.h"

namespace quor::grid {
namespace {

// Works on a copy, so the shared default settings the other tests read keep their own date format.
FormatSettings DmySettings() {
  FormatSettings fs = DefaultFormatSettings();
  fs.longDateFormat = "dd/mm/yyyy";
  return fs;
}

struct DateCase {
  const char* text;
  int y, m, d;  // 0 0 0: the result is 0
};

TEST(ExStrToDate, YearMonthDayOrder) {
  // The fixed date stands in for today, so parts missing from a text give the same result on any
  // day. "3-5" is read as year 3 and month 5, giving 2003-05 with day 9 from here; "abc" takes the
  // whole date.
  const ExDateContext ctx{&DefaultFormatSettings(), 2026, 7, 9};
  const DateCase cases[] = {
      {"2024-3-5", 2024, 3, 5}, {"3-5", 2003, 5, 9}, {"abc", 2026, 7, 9}, {"", 0, 0, 0},
      {"   ", 0, 0, 0},         {"2024-2-30", 0, 0, 0}, {"99-1-2", 1999, 1, 2},
  };
  for (const DateCase& c : cases) {
    const double v = ExStrToDate(c.text, ctx);
    if (c.y == 0) {
      EXPECT_EQ(v, 0) << c.text;
    } else {
      EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
    }
  }
}

TEST(ExStrToDate, DayMonthYearOrder) {
  // Must be a named local: the context holds its address. In this order "12/25" cannot be day 12
  // of month 25, and the result is day 25 in the context's month 7; an English month name settles
  // the month wherever it stands.
  const FormatSettings fs = DmySettings();
  const ExDateContext ctx{&fs, 2026, 7, 9};
  const DateCase cases[] = {
      {"25/12", 2026, 12, 25}, {"12/25", 2026, 7, 25}, {"March 5 2024", 2024, 3, 5}, {"5 march 2024", 2024, 3, 5},
  };
  for (const DateCase& c : cases) EXPECT_EQ(ExStrToDate(c.text, ctx), EncodeDate(c.y, c.m, c.d)) << c.text;
}

// The eleven digits exceed a 32-bit int. Unlike the impossible 2024-2-30, which quietly gives 0,
// this reaches the caller as an exception.
TEST(ExStrToDate, TooLongDigitRunIsAConversionError) {
  EXPECT_THROW(ExStrToDate("99999999999"), std::out_of_range);
}

struct TimeCase {
  const char* text;
  int h, m, s;
};

// Hours wrap modulo 24: 99 gives 3 and 230 gives 14. Minutes do not wrap, as 99 becomes 0 and not
// 39.
TEST(ExStrToTime, FieldsMarkersAndWrapping) {
  const TimeCase cases[] = {
      {"12:30 PM", 12, 30, 0}, {"12:30 AM", 0, 30, 0}, {"1:15 P", 13, 15, 0}, {"99:99", 3, 0, 0},
      {"230", 14, 0, 0},       {"8.5.7", 8, 5, 7},     {"23:59:59", 23, 59, 59}, {"", 0, 0, 0},
  };
  for (const TimeCase& c : cases) EXPECT_DOUBLE_EQ(ExStrToTime(c.text), EncodeTime(c.h, c.m, c.s, 0)) << c.text;
}

// The second argument comes back when the text is no plain decimal number; thousands separators,
// hexadecimal and "inf" count as such.
TEST(ExStrToFloat, DecimalNotationOnly) {
  EXPECT_EQ(ExStrToFloat(" 12.5 ", 0), 12.5);
  EXPECT_EQ(ExStrToFloat("-3", 0), -3);
  EXPECT_EQ(ExStrToFloat("1e3", 0), 1000);
  EXPECT_EQ(ExStrToFloat("1,234", -1), -1);
  EXPECT_EQ(ExStrToFloat("abc", 7), 7);
  EXPECT_EQ(ExStrToFloat("0x10", 7), 7);
  EXPECT_EQ(ExStrToFloat("inf", 7), 7);
  EXPECT_EQ(DecimalFormatMask(true, 2), "0.00");
  EXPECT_EQ(DecimalFormatMask(false, 3), "0.###");
}

TEST(FormatFieldOrder, LettersInOrderOfAppearance) {
  EXPECT_EQ(FormatFieldOrder("hh:nn:ss", "HMNSZ"), "HNS");
  EXPECT_EQ(FormatFieldOrder("yyyy'年'm'月'd'日'", "DMY"), "YMD");
  EXPECT_EQ(FormatFieldOrder("dd/mm/yyyy", "DMY"), "DMY");
}

TEST(MoneyStyle, AnAmountWiderThanItsLedgerCellsFillsThemWithMarks) {
  TMoneyStyle s;
  struct Case {
    const char* text;
    int boxes;
    const char* shown;
  } cases[] = {
      {"85686.39", 7, "8568639"},   // just fits
      {"85686.39", 6, "######"},    // never "568639"
      {"4997272364.63", 6, "######"},
      {"4997272364.63", 12, "499727236463"},
      {"-7", 3, "###"},  // the minus sign takes a cell
      {"-7", 4, "-700"},
      {"0", 1, ""},
      {"1", 0, ""},  // no cell at all
  };
  for (const Case& c : cases) {
    // Passed by reference as an output for the sign, so each case starts with its own.
    bool neg = false;
    EXPECT_EQ(s.LedgerDigits(c.text, c.boxes, neg), c.shown) << c.text << " in " << c.boxes;
  }
}

TEST(MoneyStyle, AmountDigitsAndRules) {
  TMoneyStyle s;
  bool neg = false;
  EXPECT_EQ(s.AmountDigits("1234.5", neg), "123450");
  EXPECT_FALSE(neg);
  EXPECT_EQ(s.AmountDigits("0", neg), "");
  // The setters change the one style object, so the order of the checks matters: zero was blank
  // just above and now shows a units digit plus two decimals.
  s.SetShowZero(true);
  EXPECT_EQ(s.AmountDigits("0", neg), "000");
  EXPECT_EQ(s.AmountDigits("-7", neg), "-700");
  EXPECT_TRUE(neg);
  s.SetShowMinus(false);
  EXPECT_EQ(s.AmountDigits("-7", neg), "700");
  // Between the 2nd and 3rd cell from the right: the radix rule; between the 5th and 6th: kilobit.
  EXPECT_EQ(MoneyRuleKind(2, 2), TMoneyRule::Radix);
  EXPECT_EQ(MoneyRuleKind(5, 2), TMoneyRule::Kilobit);
  EXPECT_EQ(MoneyRuleKind(3, 2), TMoneyRule::Compart);
  // Both values are refused, leaving the two decimals in place.
  s.SetDigits(0);
  s.SetDigits(5);
  EXPECT_EQ(s.Digits(), 2);
  // Each of the three characters takes three bytes in UTF-8, so the last nine bytes are the last
  // three place names.
  EXPECT_EQ(MoneyPlaceNames(2).substr(MoneyPlaceNames(2).size() - 9), "元角分");
}

TEST(MoneyEntry, TypingLikeACashRegister) {
  TMoneyEntry e(2);
  e.SetText("0.00");
  // The cursor counts characters from the right end, so 3 is just before the point. The first
  // digit typed there replaces the lone 0; later ones are inserted before the point.
  ASSERT_EQ(e.Cursor(), 3);
  const char* expected[] = {"1.00", "12.00", "123.00"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(e.KeyChar(static_cast<char>('1' + i)));
    EXPECT_EQ(e.Text(), expected[i]);
  }
  EXPECT_TRUE(e.KeyChar('.'));
  EXPECT_EQ(e.Cursor(), 2);
  // Decimals are overwritten, not inserted, so the text keeps two places; backspace then puts a 0
  // back.
  EXPECT_TRUE(e.KeyChar('5'));
  EXPECT_EQ(e.Text(), "123.50");
  EXPECT_EQ(e.Cursor(), 1);
  EXPECT_TRUE(e.KeyBackspace());
  EXPECT_EQ(e.Text(), "123.00");
  EXPECT_EQ(e.Cursor(), 2);
  EXPECT_FALSE(e.KeyChar('.'));  // already on the first decimal place: the key goes on
  EXPECT_TRUE(e.KeyChar('-'));
  EXPECT_EQ(e.Text(), "-123.00");
  EXPECT_TRUE(e.KeyChar('-'));
  EXPECT_EQ(e.Text(), "123.00");
}

TEST(MoneyEntry, FourteenIntegerDigitsAtMost) {
  TMoneyEntry e(2);
  e.SetText("1234567890123.00");
  EXPECT_TRUE(e.KeyChar('4'));
  EXPECT_EQ(e.Text(), "12345678901234.00");
  // The fifteenth digit is dropped, yet the key still counts as handled.
  EXPECT_TRUE(e.KeyChar('5'));
  EXPECT_EQ(e.Text(), "12345678901234.00");
}

TEST(MoneyEntry, CursorKeysAndClicks) {
  TMoneyEntry e(2);
  e.SetText("123.45");
  EXPECT_TRUE(e.KeyHome());
  EXPECT_EQ(e.Cursor(), 6);
  e.KeyLeft();
  EXPECT_EQ(e.Cursor(), 6);  // never further left than the digits
  e.KeyRight();
  EXPECT_EQ(e.Cursor(), 5);
  // Left stops at 5, behind the first digit, although Home reached 6.
  e.KeyLeft();
  EXPECT_EQ(e.Cursor(), 5);
  e.KeyEnd();
  EXPECT_EQ(e.Cursor(), 1);
  e.KeyRight();
  EXPECT_EQ(e.Cursor(), 1);
  // 25 from the right edge at 10 per character is 2.5, which lands on 3, just before the point.
  e.Click(100 - 25, 100, 10);
  EXPECT_EQ(e.Cursor(), 3);
  e.KeyDelete();  // removes the units digit
  EXPECT_EQ(e.Text(), "12.45");
}

TEST(ExEditKeys, FiltersByType) {
  struct Case {
    TEditType type;
    char32_t ch;
    bool pass;
  } cases[] = {
      {TEditType::etInteger, 'a', false}, {TEditType::etInteger, '-', true}, {TEditType::etInteger, '.', false},
      {TEditType::etFloat, '.', true},    {TEditType::etFloat, 'e', true},   {TEditType::etFloat, 'x', false},
      {TEditType::etTime, 'p', true},     {TEditType::etTime, 'q', false},   {TEditType::etTime, ':', true},
      {TEditType::etDate, 'q', true},     {TEditType::etInteger, 8, true},   {TEditType::etString, U'中', true},
  };
  // Code 8, backspace, must pass even in an integer field, or typing could not be corrected. The
  // code is printed as an int because C++20 streams do not accept char32_t.
  for (const Case& c : cases) EXPECT_EQ(ExEditAcceptsChar(c.type, c.ch), c.pass) << static_cast<int>(c.ch);
}

}  // namespace
}  // namespace quor::grid
