/*
 * Turns loosely typed text into numbers, times and dates, lays an amount out as ledger digits, and
 * edits an amount key by key. Times and dates share one path: the regional format is reduced to an
 * order of field letters, NextToken cuts the text into runs, and the numbers are dealt out to the
 * fields in that order, with exceptions for dates. Money display and money entry both read through
 * ExStrToFloat and write with a fixed-decimal mask whose point is stripped, so a digit's place
 * follows from its distance to the right end.
 */
#include "ui/grid/ExCurrency.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "platform/format/NumberFormat.h"
#include "platform/text/Text.h"
#include "platform/variant/Variant.h"

namespace quor::grid {

namespace {

const char* const kEnglishMonths[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                        "MAY",     "JUNE",     "JULY",      "AUGUST",
                                        "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// Expects a run of ASCII digits, as NextToken returns for class 1. The limit is tested after each
// digit, so the 64-bit sum cannot overflow however long the run is.
int TokenValue(const std::string& token) {
  // Digit runs only: a run too long for a 32-bit integer is the platform's conversion error.
  long long v = 0;
  for (char c : token) {
    v = v * 10 + (c - '0');
    if (v > 2147483647LL) throw std::out_of_range("'" + token + "' is not a valid integer value");
  }
  return static_cast<int>(v);
}

void Today(const ExDateContext& ctx, int& y, int& m, int& d) {
  // A context with a year replaces the clock entirely. Its month and day are then taken as they
  // are, so they must be filled in too.
  if (ctx.year > 0) {
    y = ctx.year; m = ctx.month; d = ctx.day;
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  y = tm.tm_year + 1900; m = tm.tm_mon + 1; d = tm.tm_mday;
}

// The amount with the given decimals, written without its decimal point.
std::string DigitsWithoutPoint(double amount, int digits) {
  std::string out;
  // With 2 digits 12.5 becomes "12.50" and then "1250"; 0.05 becomes "005", since the mask keeps
  // one integer digit.
  for (char c : FormatFloatPattern(DecimalFormatMask(true, digits), amount))
    if (c != '.') out += c;
  return out;
}

}  // namespace

// The notation is checked by hand because strtod alone would also take hexadecimal, "inf" and
// "nan" and would stop quietly at trailing characters. ".5" and "5." pass; "1e" and "1,000" do
// not.
bool TryExStrToFloat(std::string_view text, double& value) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return false;
  // Decimal notation only: sign, digits, one point, an optional exponent.
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) digits = true;
    else if (t[i] == '.' && !point) point = true;
    else break;
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool expDigits = false;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) expDigits = true;
    if (!expDigits) return false;
  }
  if (i != t.size()) return false;
  const std::string copy(t);
  value = std::strtod(copy.c_str(), nullptr);
  // "1e999" has valid notation but overflows to infinity and is refused here. By then value has
  // been overwritten, so callers may use it only after a true answer.
  return std::isfinite(value);
}

double ExStrToFloat(std::string_view text, double defaultValue) {
  double v;
  return TryExStrToFloat(text, v) ? v : defaultValue;
}

std::string DecimalFormatMask(bool zeroPadding, int digits) {
  return "0." + std::string(static_cast<std::size_t>(std::max(digits, 0)), zeroPadding ? '0' : '#');
}

// "yyyy/mm/dd" with the letters DMY gives "YMD". The time and date readers take letters out of
// this string as the fields are filled.
std::string FormatFieldOrder(std::string_view format, std::string_view letters) {
  const std::string up = AsciiUpper(format);
  std::string out;
  for (char c : up)
    if (letters.find(c) != std::string_view::npos && out.find(c) == std::string::npos) out += c;
  return out;
}

int CharClass(char32_t ch) {
  if (ch >= '0' && ch <= '9') return 1;
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return -1;
  // CJK blanks and punctuation separate tokens as ASCII punctuation does. Other non-ASCII
  // characters are letters, so the unit signs in "5月17日" become letter runs between the numbers.
  if (ch >= 0x80 && ch != 0x3000 && !(ch >= 0xFF00 && ch <= 0xFF0F) && !(ch >= 0x3001 && ch <= 0x3003))
    return -1;
  return 0;
}

// Consumes what it returns: "12:30" yields "12" and leaves ":30"; the next call skips the colon
// and yields "30". When only separators remain, the text is emptied and the answer is 0 with an
// empty token, which the readers take as the end of input.
int NextToken(std::string& text, std::string& token) {
  token.clear();
  std::size_t i = 0;
  char32_t cp = 0;
  std::size_t start = 0;
  int cls = 0;
  while (i < text.size()) {
    start = i;
    if (!DecodeUtf8CodePoint(text, i, cp)) cp = 0xFFFD;
    cls = CharClass(cp);
    if (cls != 0) break;
  }
  if (cls == 0) {
    text.clear();
    return 0;
  }
  std::size_t end = i;
  while (end < text.size()) {
    std::size_t j = end;
    if (!DecodeUtf8CodePoint(text, j, cp)) cp = 0xFFFD;
    if (CharClass(cp) != cls) break;
    end = j;
  }
  token = text.substr(start, end - start);
  text.erase(0, end);
  return cls;
}

int AmPmOf(std::string_view token, const FormatSettings& fs) {
  const std::string t = AsciiUpper(token);
  if (t == AsciiUpper(fs.timeAmString) || t == "AM" || t == "A") return -1;
  if (t == AsciiUpper(fs.timePmString) || t == "PM" || t == "P") return 1;
  return 0;
}

bool RemoveLetter(std::string& order, char letter) {
  const auto p = order.find(letter);
  if (p == std::string::npos) return false;
  order.erase(p, 1);
  return true;
}

int MonthOfName(std::string_view token, const FormatSettings& fs) {
  const std::string t = AsciiUpper(token);
  for (int m = 0; m < 12; ++m) {
    if (t == AsciiUpper(fs.shortMonthNames[m]) || t == AsciiUpper(fs.longMonthNames[m]) ||
        t == kEnglishMonths[m])
      return m + 1;
  }
  return -1;
}

// Four rounds serve at most four fields, and numbers beyond the format's letters are dropped. For
// "9:05 PM" with the order "HNS", 9 goes to the hour and 05 to the minute; the third round meets
// PM, finds no number after it, and the hour becomes 21.
double ExStrToTime(std::string_view text, const FormatSettings& fs) {
  std::string order = FormatFieldOrder(fs.longTimeFormat, "HMNSZ");
  int hour = 0, minute = 0, second = 0, msec = 0;
  int ampm = 0;
  std::string work = AsciiUpper(text), token;
  for (int round = 0; round < 4; ++round) {
    int cls = NextToken(work, token);
    while (cls == -1) {
      if (ampm == 0) ampm = AmPmOf(token, fs);
      cls = NextToken(work, token);
    }
    if (!token.empty() && !order.empty()) {
      const int v = TokenValue(token) & 0xFFFF;  // the fields are 16-bit
      switch (order[0]) {
        case 'H': hour = v; break;
        case 'M': case 'N': minute = v; break;
        case 'S': second = v; break;
        default: msec = v; break;
      }
      order.erase(0, 1);
    }
  }
  // 12 PM stays 12 and 12 AM becomes 0; an hour already above 12 ignores the PM mark.
  if (ampm > 0 && hour < 12) hour += 12;
  if (ampm < 0 && hour == 12) hour = 0;
  while (hour >= 24) hour -= 24;
  // Excess values are repaired, not refused: an hour of 25 has wrapped to 1, minutes and seconds
  // drop to 0, and milliseconds lose digits from the right, 1234 becoming 123.
  if (minute >= 60) minute = 0;
  if (second >= 60) second = 0;
  while (msec >= 1000) msec /= 10;
  return EncodeTime(hour, minute, second, msec);
}

double ExStrToDate(std::string_view text, const ExDateContext& ctx) {
  if (TrimBlanks(text).empty()) return 0;
  const FormatSettings& fs = *ctx.settings;
  std::string order = FormatFieldOrder(fs.longDateFormat, "DMY");
  int year, month, day;
  // Fields the text does not mention keep today's values.
  Today(ctx, year, month, day);
  std::string work = AsciiUpper(text), token;
  for (int round = 0; round < 3; ++round) {
    int cls = NextToken(work, token);
    while (cls == -1) {
      const int m = MonthOfName(token, fs);
      if (m > 0) {
        month = m;
        // A month given by name uses up its place in the order, so in "MAY 17 2024" the 17 is not
        // read as a month.
        RemoveLetter(order, 'M');
      }
      cls = NextToken(work, token);
    }
    if (token.empty() || order.empty()) continue;
    const int v = TokenValue(token);
    char field;
    // The size of a number can overrule the order: 1000 and above is a year, and above 12 cannot
    // be a month. With the order "MDY", "17 5 2024" gives day 17, then month 5 from the remaining
    // "MY", then the year.
    if (v >= 1000) field = 'Y';
    else {
      field = order[0];
      if (v > 12 && field != 'Y') field = 'D';
    }
    if (field == 'D') day = v;
    else if (field == 'M') month = v;
    else year = v;
    RemoveLetter(order, field);
  }
  if (year < 100) {
    // The platform's two-digit-year window of 50 years back from this year.
    int ty, tm, td;
    Today(ctx, ty, tm, td);
    // If this year is 2024, base is 1974: 80 becomes 1980, while 24 first becomes 1924, lies
    // before base and moves on to 2024.
    const int base = ty - 50;
    year += base / 100 * 100;
    if (year < base) year += 100;
  }
  double out = 0;
  return TryEncodeDate(year, month, day, out) ? out : 0;
}

std::string MoneyPlaceNames(int digits) {
  static const char* const kInt = "千百十万千百十亿千百十万千百十亿千百十万千百十亿千百十万千百十亿千百十万千百十元";
  static const char* const kDec[4] = {"角", "角分", "角分毫", "角分毫厘"};
  // Falls back to two decimals, as AmountDigits does, so header and digits agree on the places.
  if (digits < 1 || digits > 4) digits = 2;
  return std::string(kInt) + kDec[digits - 1];
}

// With 2 decimals, rule 2 is the radix line and rules 5, 8 and 11 mark the thousands.
TMoneyRule MoneyRuleKind(int i, int digits) {
  if (i == digits) return TMoneyRule::Radix;
  const int d = i - digits;
  if (d % 3 == 0) return TMoneyRule::Kilobit;
  return TMoneyRule::Compart;
}

// The fields are written directly instead of through Set, so a listener hears one change for the
// whole copy. Digits and ShowZero keep their values.
void TMoneyStyle::Assign(const TMoneyStyle& o) {
  currencyFont_ = o.currencyFont_;
  headFont_ = o.headFont_;
  currencySymbol_ = o.currencySymbol_;
  compartColor_ = o.compartColor_;
  kilobitColor_ = o.kilobitColor_;
  radixColor_ = o.radixColor_;
  showMinus_ = o.showMinus_;
  minusColor_ = o.minusColor_;
  showHeader_ = o.showHeader_;
  drawCurrency_ = o.drawCurrency_;
  if (OnChange) OnChange();
}

std::string TMoneyStyle::AmountDigits(std::string_view text, bool& negative) const {
  const int digits = digits_ < 1 || digits_ > 4 ? 2 : digits_;
  // Rounding to four decimals, the most SetDigits allows, comes before the sign and zero tests, so
  // "-0.00001" counts as zero. "-1234.5" with 2 decimals becomes -12345000 here and "-123450" at
  // the end. Text that is no number counts as 0.
  const double scaled = std::round(ExStrToFloat(text, 0) * 10000.0);
  const long long amount = static_cast<long long>(scaled);
  negative = amount < 0;
  if (amount == 0 && !showZero_) return {};
  const std::string out = DigitsWithoutPoint(static_cast<double>(amount < 0 ? -amount : amount) / 10000.0, digits);
  return negative && showMinus_ ? "-" + out : out;
}

bool FitLedgerBoxes(std::string& digits, int boxes) {
  // A leading minus needs a box too: "-123450" fits seven boxes and turns into "######" in six.
  if (static_cast<int>(digits.size()) <= boxes) return false;
  digits.assign(static_cast<std::size_t>(std::max(boxes, 0)), '#');
  return true;
}

std::string TMoneyStyle::LedgerDigits(std::string_view text, int boxes, bool& negative) const {
  std::string out = AmountDigits(text, negative);
  FitLedgerBoxes(out, boxes);
  return out;
}

// ---------------------------------------------------------------- money entry

void TMoneyEntry::SetDigits(int d) {
  if (d < 1 || d > 4 || d == digits_) return;
  digits_ = d;
  // Cell d + 1 is the units place, left of the decimals. The text is not rewritten here; DigitText
  // applies the new count when it is next called.
  cursor_ = d + 1;
}

bool TMoneyEntry::Negative() const { return ExStrToFloat(text_, 0) < 0; }

std::string TMoneyEntry::DigitText() const {
  return DigitsWithoutPoint(std::fabs(ExStrToFloat(text_, 0)), digits_);
}

// Rebuilds the text from point-free digits: "5" with 2 decimals is padded to "005" and read as
// 0.05. The sign is not in the digits, so it is taken from the old text before that is replaced. A
// result of 99999999999999 or more leaves the old text standing.
void TMoneyEntry::SetFromDigits(const std::string& s) {
  std::string withPoint = s;
  const std::size_t d = static_cast<std::size_t>(digits_);
  while (withPoint.size() <= d) withPoint.insert(withPoint.begin(), '0');
  withPoint.insert(withPoint.size() - d, ".");
  const double v = ExStrToFloat(withPoint, 0);
  if (std::fabs(v) < 99999999999999.0) {
    std::string t = FormatFloatPattern(DecimalFormatMask(true, digits_), v);
    text_ = (Negative() && v != 0 ? "-" : "") + t;
  }
}

bool TMoneyEntry::KeyChar(char ch) {
  const std::string mask = DecimalFormatMask(true, digits_);
  if (ch == '.') {
    if (cursor_ == digits_) return false;
    cursor_ = digits_;
    return true;
  }
  if (ch == '-') {
    // A second minus gives the amount back its plus sign instead of a text that is no number.
    const double v = ExStrToFloat(text_, 0);
    text_ = (v < 0 ? "" : "-") + FormatFloatPattern(mask, std::fabs(v));
    return true;
  }
  if (ch < '0' || ch > '9') return false;
  // The amount is full: the key is swallowed, so it does not reach the key filter either.
  if (std::fabs(ExStrToFloat(text_, 0)) > 9999999999999.0) return true;
  std::string s = DigitText();
  const int n = static_cast<int>(s.size());
  const int c = cursor_;
  if (c == 1) {
    s[static_cast<std::size_t>(n - 1)] = ch;
  } else if (c > digits_) {
    // Integer digits go in just right of the cursor cell and the cursor keeps its distance from
    // the right: "5.00" at cell 3 plus a 3 makes "5300", that is 53.00.
    const int at = std::clamp(n - c + 1, 0, n);
    s.insert(s.begin() + at, ch);
  } else {
    // The last decimal drops out so that the number of places stays fixed, and the cursor steps
    // right: 53.00 at cell 2 plus a 7 gives "5370" and cell 1.
    s.pop_back();
    const int at = std::clamp(n - c, 0, n - 1);
    s.insert(s.begin() + at, ch);
    cursor_ = c - 1;
  }
  SetFromDigits(s);
  return true;
}

bool TMoneyEntry::KeyBackspace() {
  std::string s = DigitText();
  const int n = static_cast<int>(s.size());
  const int c = cursor_;
  if (c > n) return true;
  if (c > digits_) {
    if (n - digits_ == 1) s[0] = '0';
    else if (n - c - 1 >= 0) s.erase(static_cast<std::size_t>(n - c - 1), 1);
  } else if (c < digits_) {
    // Removes the decimal left of the cursor and refills from the right: 53.70 at cell 1 becomes
    // 53.00 with the cursor at cell 2. On the first decimal neither branch applies, since the
    // point lies to its left.
    s.erase(static_cast<std::size_t>(n - c - 1), 1);
    s.push_back('0');
    ++cursor_;
  }
  SetFromDigits(s);
  if (TrimBlanks(text_).empty() || ExStrToFloat(text_, 0) == 0) cursor_ = digits_ + 1;
  return true;
}

bool TMoneyEntry::KeyDelete() {
  std::string s = DigitText();
  const int n = static_cast<int>(s.size());
  const int c = cursor_;
  if (c > n) return true;
  // Deleting a decimal appends a zero to keep the places; deleting one of several integer digits
  // shortens the amount, which is why the cursor is capped below.
  if (c <= digits_) {
    s.erase(static_cast<std::size_t>(n - c), 1);
    s.push_back('0');
  } else if (n - digits_ == 1) {
    s[static_cast<std::size_t>(n - c)] = '0';
  } else {
    s.erase(static_cast<std::size_t>(n - c), 1);
  }
  SetFromDigits(s);
  const int nn = static_cast<int>(DigitText().size());
  if (cursor_ > nn) cursor_ = nn;
  return true;
}

bool TMoneyEntry::KeyHome() {
  // One cell left of the amount, where KeyChar inserts in front of the first digit.
  cursor_ = std::min(static_cast<int>(DigitText().size()) + 1, 18);
  return true;
}

bool TMoneyEntry::KeyLeft() {
  if (cursor_ + 1 <= static_cast<int>(DigitText().size())) ++cursor_;
  return true;
}

bool TMoneyEntry::KeyRight() {
  if (cursor_ - 1 >= 1) --cursor_;
  return true;
}

void TMoneyEntry::Click(int x, int width, int cellWidth) {
  if (cellWidth <= 0) return;
  // Cells count from the right: with width 200 and cells of 20, x = 150 gives 50 / 20 + 1 = 3, the
  // units place for two decimals.
  const int c = (width - x) / cellWidth + 1;
  if (c >= 1 && c <= static_cast<int>(DigitText().size()) + 1) cursor_ = c;
}

bool ExEditAcceptsChar(TEditType type, char32_t ch, const FormatSettings& fs) {
  // Backspace, Enter and Escape pass for every type. Characters are judged one at a time, so a
  // text such as "1--2" still gets through and must be dealt with by the conversion.
  if (ch == 8 || ch == 13 || ch == 27) return true;
  const bool digit = ch >= '0' && ch <= '9';
  switch (type) {
    case TEditType::etInteger: return ch == '-' || digit;
    case TEditType::etFloat:
      return ch == '-' || digit || ch == '+' || ch == 'E' || ch == 'e' ||
             (fs.decimalSeparator.size() == 1 && ch == static_cast<unsigned char>(fs.decimalSeparator[0]));
    case TEditType::etTime: {
      const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
      if (!letter) return true;
      const char32_t up = ch >= 'a' ? ch - 32 : ch;
      return up == 'A' || up == 'M' || up == 'P';
    }
    default: return true;
  }
}

}  // namespace quor::grid
