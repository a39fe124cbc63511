// Lenient conversions of what a user types into numbers, times and dates; the ledger-style money
// display (TMoneyStyle) and the cash-register entry of the money edit (TMoneyEntry). Qt-free: the
// widgets measure and paint, these decide what goes where.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/format/FormatSettings.h"
#include "ui/grid/GridTypes.h"

namespace quor::grid {

// The number the text spells in decimal notation (blanks around it allowed); else the default.
double ExStrToFloat(std::string_view text, double defaultValue);
// True and the value when the text is such a number.
bool TryExStrToFloat(std::string_view text, double& value);
// "0." followed by digits places: "0" each with zero padding, "#" otherwise.
std::string DecimalFormatMask(bool zeroPadding, int digits);
// The given letters that occur in the upper-cased format, each once, in order of appearance.
std::string FormatFieldOrder(std::string_view format, std::string_view letters);
// -1 letter, 1 digit, 0 anything else (non-ASCII characters count as letters).
int CharClass(char32_t ch);
// Skips class-0 characters and takes the longest run of the first character's class.
int NextToken(std::string& text, std::string& token);
int AmPmOf(std::string_view token, const FormatSettings& fs = DefaultFormatSettings());
bool RemoveLetter(std::string& order, char letter);
int MonthOfName(std::string_view token, const FormatSettings& fs = DefaultFormatSettings());

// What the date reading fills gaps from: the regional formats and today's date.
struct ExDateContext {
  const FormatSettings* settings = &DefaultFormatSettings();
  int year = 0, month = 0, day = 0;  // 0: the system's today
};

// A day fraction; 0 when the fields do not encode. Throws std::out_of_range for a number too
// large for an integer.
double ExStrToTime(std::string_view text, const FormatSettings& fs = DefaultFormatSettings());
// A day number (days since 1899-12-30); 0 for a blank text or an invalid date.
double ExStrToDate(std::string_view text, const ExDateContext& ctx = {});

// The place names of the money header band for 1..4 decimals.
std::string MoneyPlaceNames(int digits);

// Colour of the cell rule i places from the right edge (0 = the edge itself).
enum class TMoneyRule { Compart, Kilobit, Radix };
TMoneyRule MoneyRuleKind(int i, int digits);

// The money display settings every grid owns (its CurrencyStyle).
// Digits for a row of `boxes` ledger cells: more characters than boxes fill every box with '#',
// so a cut amount is never read as a smaller one. True when it did.
bool FitLedgerBoxes(std::string& digits, int boxes);

class TMoneyStyle {
 public:
  bool ShowHeader() const { return showHeader_; }
  void SetShowHeader(bool v) { Set(showHeader_, v); }
  const TFontSpec& CurrencyFont() const { return currencyFont_; }
  void SetCurrencyFont(TFontSpec f) { f.bold = f.italic = false; Set(currencyFont_, f); }
  const std::string& CurrencySymbol() const { return currencySymbol_; }
  void SetCurrencySymbol(const std::string& v) { Set(currencySymbol_, v); }
  TColor CompartColor() const { return compartColor_; }
  void SetCompartColor(TColor v) { Set(compartColor_, v); }
  TColor KilobitColor() const { return kilobitColor_; }
  void SetKilobitColor(TColor v) { Set(kilobitColor_, v); }
  TColor RadixColor() const { return radixColor_; }
  void SetRadixColor(TColor v) { Set(radixColor_, v); }
  TColor HeaderColor() const { return headerColor_; }
  void SetHeaderColor(TColor v) { Set(headerColor_, v); }
  bool ShowMinus() const { return showMinus_; }
  void SetShowMinus(bool v) { Set(showMinus_, v); }
  bool ShowZero() const { return showZero_; }
  void SetShowZero(bool v) { Set(showZero_, v); }
  TColor MinusColor() const { return minusColor_; }
  void SetMinusColor(TColor v) { Set(minusColor_, v); }
  const TFontSpec& HeadFont() const { return headFont_; }
  void SetHeadFont(const TFontSpec& f) { Set(headFont_, f); }
  int Digits() const { return digits_; }
  void SetDigits(int v) { if (v >= 1 && v <= 4) Set(digits_, v); }
  bool DrawCurrency() const { return drawCurrency_; }
  void SetDrawCurrency(bool v) { Set(drawCurrency_, v); }
  // Copies fonts, symbol, colours but the header's, minus settings, header and drawing switches.
  void Assign(const TMoneyStyle& o);

  // The characters DrawAmount shows, rightmost last, without a decimal point; empty for a zero
  // amount unless ShowZero. negative reports the minus colour.
  std::string AmountDigits(std::string_view text, bool& negative) const;
  // AmountDigits for a row of `boxes` ledger cells, as FitLedgerBoxes leaves them.
  std::string LedgerDigits(std::string_view text, int boxes, bool& negative) const;

  std::function<void()> OnChange;

 private:
  template <class T>
  void Set(T& field, const T& v) {
    if (field == v) return;
    field = v;
    if (OnChange) OnChange();
  }
  bool showHeader_ = false;
  TFontSpec currencyFont_{"宋体", -12};
  std::string currencySymbol_;
  TColor compartColor_ = 12632256;
  TColor kilobitColor_ = 32768;
  TColor radixColor_ = 255;
  TColor headerColor_ = clWindow;
  bool showMinus_ = true;
  bool showZero_ = false;
  TColor minusColor_ = 255;
  TFontSpec headFont_{"黑体", -16};
  int digits_ = 2;
  bool drawCurrency_ = true;
};

// Money entry of the typed edit: the text holds the amount with Digits decimals; the cursor counts
// cells from the right (1 = the last decimal place). Each key answers whether it was consumed.
class TMoneyEntry {
 public:
  explicit TMoneyEntry(int digits = 2) : digits_(digits), cursor_(digits + 1) {}
  int Digits() const { return digits_; }
  void SetDigits(int d);
  int Cursor() const { return cursor_; }
  void SetCursor(int c) { cursor_ = c; }
  const std::string& Text() const { return text_; }
  void SetText(std::string t) { text_ = std::move(t); }
  // The amount's absolute value with Digits decimals and no point ("000" for an empty text).
  std::string DigitText() const;
  bool Negative() const;

  bool KeyChar(char ch);    // ".", "-", digits; false lets the key go on to the key filter
  bool KeyBackspace();
  bool KeyDelete();
  bool KeyEnd() { cursor_ = 1; return true; }
  bool KeyHome();
  bool KeyLeft();
  bool KeyRight();
  // Moves the cursor to the clicked cell (x counted from the control's left, width its width).
  void Click(int x, int width, int cellWidth);

 private:
  void SetFromDigits(const std::string& s);
  std::string text_ = "0.00";
  int digits_;
  int cursor_;
};

// What the typed edit lets through for each value type.
enum class TEditType { etString, etInteger, etFloat, etTime, etDate };
bool ExEditAcceptsChar(TEditType type, char32_t ch, const FormatSettings& fs = DefaultFormatSettings());

}  // namespace quor::grid
