// The OLE-style variant: storage, conversions with the platform's rules, text formatting of numbers
// and dates. See Variant.h for the contract.
#include "platform/variant/Variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/text/Text.h"

namespace quor {

// Holds the content that does not fit in the variant itself. Long text fills text, a byte array
// fills bytes and a variant array fills items; type_ tells which one counts. Copies of a variant
// share one Payload through heap_, so change it in place only after making sure nobody else holds
// it, as the non-const Items() does.
struct Variant::Payload {
  std::string text;
  std::vector<uint8_t> bytes;
  std::vector<Variant> items;
};

// For text, heap_ being set is the sign that the characters live in the payload; otherwise they
// are the first inlineLength_ bytes of inline_. The view points into this variant or its payload,
// so it must not outlive them or be used after an assignment.
std::string_view Variant::Text() const {
  return heap_ ? std::string_view(heap_->text) : std::string_view(inline_, inlineLength_);
}

namespace {

using Wide = __int128;

constexpr int64_t kMsPerDay = 86400000;
// 0001-01-01 and 9999-12-31 as day numbers.
constexpr double kMinDay = -693593.0;
constexpr double kMaxDay = 2958465.0;
// Largest currency magnitude, scaled: 922337203685477.5807.
constexpr Wide kCurrencyMaxScaled = std::numeric_limits<int64_t>::max();
constexpr Wide kCurrencyMinScaled = std::numeric_limits<int64_t>::min();

// Kinds whose number is kept sign-extended in i_. Boolean, Currency and Error use i_ as well but
// are left out, since their number needs its own treatment.
bool IsSignedIntKind(VarType t) {
  switch (t) {
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Int64:
      return true;
    default:
      return false;
  }
}

// Kinds whose number is kept in u_. Reading a large UInt64 through i_ would show it as negative,
// so callers ask this before picking the member.
bool IsUnsignedIntKind(VarType t) {
  switch (t) {
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
      return true;
    default:
      return false;
  }
}

bool IsIntKind(VarType t) { return IsSignedIntKind(t) || IsUnsignedIntKind(t); }

[[noreturn]] void ThrowOverflow(VarType from, VarType to) {
  throw VariantOverflowError("Arithmetic overflow converting variant of type (" + VarTypeName(from) +
                             ") into type (" + VarTypeName(to) + ")");
}

// Inclusive range of an integer type code.
void IntRange(VarType t, Wide& lo, Wide& hi) {
  // Wide holds both INT64_MIN and UINT64_MAX, so one signed comparison serves all eight integer
  // kinds. A code that is no integer kind gets the range 0..0.
  switch (t) {
    case VarType::ShortInt: lo = INT8_MIN; hi = INT8_MAX; return;
    case VarType::Smallint: lo = INT16_MIN; hi = INT16_MAX; return;
    case VarType::Integer: lo = INT32_MIN; hi = INT32_MAX; return;
    case VarType::Int64: lo = INT64_MIN; hi = INT64_MAX; return;
    case VarType::Byte: lo = 0; hi = UINT8_MAX; return;
    case VarType::Word: lo = 0; hi = UINT16_MAX; return;
    case VarType::LongWord: lo = 0; hi = UINT32_MAX; return;
    case VarType::UInt64: lo = 0; hi = UINT64_MAX; return;
    default: lo = 0; hi = 0; return;
  }
}

// Round half to even, as the platform's Round does.
double RoundHalfEven(double x) {
  // NaN and the infinities come back unchanged, so a caller that casts the result to an integer
  // has to check the range first.
  if (!std::isfinite(x)) return x;
  double r = std::floor(x);
  // floor keeps diff in [0, 1) for negative values too, so one set of tests serves both signs:
  // -2.5 gives r = -3 and diff = 0.5, r is odd, and the result is -2.
  double diff = x - r;
  if (diff > 0.5) {
    r += 1.0;
  } else if (diff == 0.5) {
    if (std::fmod(r, 2.0) != 0.0) r += 1.0;
  }
  return r;
}

// Integer division of a scaled value by 10^n with half-to-even rounding.
Wide DivRoundHalfEven(Wide value, Wide divisor) {
  // Division truncates toward zero and the remainder takes the sign of value, so the magnitude of
  // the remainder is compared and q then moves away from zero. With divisor 10000, 25000 gives q =
  // 2 with a tie and stays 2, 35000 goes to 4 and -35000 to -4. The divisor must be positive.
  Wide q = value / divisor;
  Wide r = value % divisor;
  Wide ar = r < 0 ? -r : r;
  Wide twice = ar * 2;
  if (twice > divisor || (twice == divisor && (q % 2 != 0))) {
    q += (value < 0) ? -1 : 1;
  }
  return q;
}

// ---- text scanning -------------------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips fewer characters than TrimBlanks does: other control characters stay and make the number
// or date scan fail.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer ("-42", "+7") or a hexadecimal one ("$FF", "-$10", "0x1F"), already trimmed.
// False when the text is no integer or its magnitude exceeds 2^64 by far (the caller then tries the
// decimal-number route, which reports overflow).
bool ParseIntegerText(std::string_view s, Wide& out) {
  // The sign comes before the base mark, so "-$10" reads as -16. out is written only when the
  // whole text has been accepted.
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  // The limit is tested after each digit, so the largest intermediate value is about 2^104 and mag
  // cannot overflow its 127 value bits however long the text is. Values between 64 bits and this
  // limit are returned, and the caller's range check deals with them.
  constexpr Wide kLimit = static_cast<Wide>(1) << 100;
  Wide mag = 0;
  // A lone "0" must reach the decimal branch, hence the size test. A bare "$" or "0x" has no
  // digits left after the mark and is refused.
  if (s[0] == '$' || (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
    s.remove_prefix(s[0] == '$' ? 1 : 2);
    if (s.empty()) return false;
    for (char c : s) {
      int h = HexDigitValue(c);
      if (h < 0) return false;
      mag = mag * 16 + h;
      if (mag > kLimit) return false;
    }
  } else {
    for (char c : s) {
      if (!IsDigit(c)) return false;
      mag = mag * 10 + (c - '0');
      if (mag > kLimit) return false;
    }
  }
  out = neg ? -mag : mag;
  return true;
}

// A decimal number: [sign] (digits [. digits] | . digits) [(e|E) [sign] digits], already trimmed.
// Gives the significant digits (without leading zeros, may be empty for zero) and the power of ten
// they are scaled by: value = digits * 10^exp10.
struct DecimalText {
  bool neg = false;
  std::string digits;
  long exp10 = 0;
};

bool ScanDecimal(std::string_view s, DecimalText& out) {
  // Starts from a clean result because the loops below append to it. After a false return its
  // contents are partial and must not be used.
  out = DecimalText{};
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    out.neg = s[i] == '-';
    ++i;
  }
  size_t intDigits = 0, fracDigits = 0;
  long exp = 0;
  while (i < s.size() && IsDigit(s[i])) {
    // Zeros before the first significant digit are dropped, which keeps digits.size() usable as a
    // measure of magnitude. They still count in intDigits, so "0" is a number with empty digits.
    if (!(out.digits.empty() && s[i] == '0')) out.digits.push_back(s[i]);
    ++i;
    ++intDigits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) {
      if (!(out.digits.empty() && s[i] == '0')) out.digits.push_back(s[i]);
      // The exponent moves for each digit after the point, even for a zero that was not stored:
      // "0.0050" gives digits "50" and exponent -4, which is 0.005.
      --exp;
      ++i;
      ++fracDigits;
    }
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, while "", "-"
  // and "." do not.
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i >= s.size() || !IsDigit(s[i])) return false;
    long e = 0;
    while (i < s.size() && IsDigit(s[i])) {
      // The exponent stops growing once it reaches 100000, so it stays below a million and cannot
      // overflow. The remaining digits are still consumed, so the end-of-text test below keeps
      // working.
      if (e < 100000) e = e * 10 + (s[i] - '0');
      ++i;
    }
    exp += eneg ? -e : e;
  }
  // Anything left over, such as the letters in "12abc" or an inner blank, makes the whole text no
  // number.
  if (i != s.size()) return false;
  out.exp10 = exp;
  return true;
}

// Text -> double with "." as separator. Returns 0 ok, 1 not a number, 2 out of range.
int ParseDoubleText(std::string_view text, double& out) {
  // The scan decides what counts as a number before from_chars runs, because from_chars would also
  // take words such as "inf" and "nan".
  std::string_view s = Trim(text);
  DecimalText d;
  if (!ScanDecimal(s, d)) return 1;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // from_chars takes no leading '+'; the grammar was checked by ScanDecimal above.
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // from_chars reports both ends of the range with the same code, so the position of the leading
  // digit tells them apart: "1e-400" has -400 + 1 < 0 and becomes zero, "1e400" has 400 + 1 and is
  // reported as too large.
  if (ec == std::errc::result_out_of_range) {
    // Underflow gives zero; overflow is an error.
    if (d.digits.empty() || d.exp10 + static_cast<long>(d.digits.size()) < 0) {
      out = d.neg ? -0.0 : 0.0;
      return 0;
    }
    return 2;
  }
  if (ec != std::errc() || ptr != s.data() + s.size()) return 1;
  out = v;
  return 0;
}

// Exact decimal -> scaled currency with half-to-even rounding. False on overflow.
bool DecimalToCurrency(const DecimalText& d, int64_t& scaled) {
  // Zero has no significant digits whatever its exponent says. Without this early return "0e99"
  // would be refused by the size test below.
  if (d.digits.empty()) {
    scaled = 0;
    return true;
  }
  long shift = d.exp10 + 4;  // value * 10^4 = digits * 10^shift
  long ndig = static_cast<long>(d.digits.size());
  // ndig + shift is the number of digits before the cut in the scaled value. Stopping at 20 keeps
  // v well inside Wide and bounds the multiplying loop; a 20-digit value that is still too large
  // is caught by the final comparison.
  if (ndig + shift > 20) return false;  // certainly beyond 9.2e18
  Wide v = 0;
  if (shift >= 0) {
    for (char c : d.digits) v = v * 10 + (c - '0');
    for (long k = 0; k < shift; ++k) v *= 10;
  } else {
    // Keep the digits before the cut, then round on the rest.
    long keep = ndig + shift;  // may be <= 0
    // For "1.00005" digits is "100005" and shift is -1, so keep is 5 and v becomes 10000; the cut
    // digit is a tie and v is even, so it stays 1.0000. "1.00015" gives 10001 with a tie and
    // rounds to 10002.
    for (long k = 0; k < keep; ++k) v = v * 10 + (d.digits[k] - '0');
    int cmp = 0;  // rest compared with one half: -1 below, 0 tie, 1 above
    if (keep < 0) {
      cmp = -1;  // at least one zero between the cut and the first digit
    } else {
      // shift is negative here, so keep is below ndig and the index is valid. With keep = 0 this
      // is the leading digit itself: 0.00005 ties on v = 0 and stays 0, 0.00006 becomes 0.0001.
      char first = d.digits[keep];
      if (first > '5') {
        cmp = 1;
      } else if (first < '5') {
        cmp = -1;
      } else {
        cmp = 0;
        // A five is a tie only when nothing but zeros follows it; one other digit puts the rest
        // above one half.
        for (long k = keep + 1; k < ndig; ++k) {
          if (d.digits[k] != '0') {
            cmp = 1;
            break;
          }
        }
      }
    }
    if (cmp > 0 || (cmp == 0 && (v % 2 != 0))) v += 1;
  }
  // The sign is applied before the range test because the range is not symmetric:
  // -922337203685477.5808 fits and its positive counterpart does not.
  if (d.neg) v = -v;
  if (v > kCurrencyMaxScaled || v < kCurrencyMinScaled) return false;
  scaled = static_cast<int64_t>(v);
  return true;
}

// ---- number formatting ---------------------------------------------------------------------------

// FloatToStr-style general format with the given number of significant digits.
std::string FormatGeneral(double v, int precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // Catches negative zero as well, which would otherwise print with a minus sign.
  if (v == 0) return "0";
  char buf[64];
  // snprintf does the rounding and adjusts the exponent along with it. With 7 digits 9.9999999
  // becomes 1.000000e+01, which leaves the digit "1" and exponent 1 and prints as "10".
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
  // buf: [-]d.ddddde[+-]XX
  std::string s(buf);
  bool neg = s[0] == '-';
  size_t epos = s.find('e');
  std::string mant = s.substr(neg ? 1 : 0, epos - (neg ? 1 : 0));
  int exp = std::atoi(s.c_str() + epos + 1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // The exponent picks the layout. With 15 digits 1e15 prints as "1E15" while 123456789012345
  // stays plain; 0.0001 stays plain while 0.00001 prints as "1E-5". The exponent gets neither a
  // plus sign nor padding.
  if (exp >= precision || exp < -4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp);
  } else if (exp >= 0) {
    // intLen is the number of digits before the point. 1500 has digits "15" and intLen 4, so two
    // zeros are added; 12.5 has digits "125" and intLen 2, so the point goes after "12".
    size_t intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen);
      out += '.';
      out += digits.substr(intLen);
    }
  } else {
    out += "0.";
    // An exponent of -1 needs no zero after the point and each step down adds one: 0.05 has
    // exponent -2 and gets one zero before its digit 5.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

std::string FormatCurrency(int64_t scaled) {
  bool neg = scaled < 0;
  // The magnitude is formed in unsigned arithmetic because the lowest int64_t has no positive
  // counterpart; negating it as a signed value would be undefined.
  uint64_t mag = neg ? (~static_cast<uint64_t>(scaled) + 1) : static_cast<uint64_t>(scaled);
  std::string out = neg ? "-" : "";
  out += std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    char buf[8];
    // The fraction is padded to four places before its trailing zeros go: 10500 splits into 1 and
    // 500, which gives "0500" and then "1.05". Without the padding it would read 1.5.
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  return out;
}

// Shortest text that reads back as the same double (for DebugString).
std::string ShortestDouble(double v) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "?";
  return std::string(buf, ptr);
}

// ---- dates ----------------------------------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February are counted as the end of the year before, so a leap day is the last day
  // of its year and does not shift the months after it.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February month 11. The -3 is added in unsigned arithmetic and wraps
  // to the right result. (153 * month + 2) / 5 gives the days before that month: 31 for April, 61
  // for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves day zero from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Inverse of DaysFromCivil, using the same March-based years and the same shift.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days that have passed within the era, so the division by 365
  // does not run ahead into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the previous year, so they get their own year back
  // here.
  y = static_cast<int>(yy + (m <= 2));
}

// Added when going from a day number to a civil day and subtracted on the way back: 1970-01-01 has
// day number 25569.
constexpr int64_t kEpochOffset = -25569;  // 1899-12-30 relative to 1970-01-01

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table directly, so it must already be known to be 1..12. TryEncodeDate
  // tests it before it calls this.
  return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}

// Splits a day number into whole days (toward zero) and milliseconds of the day, rounding to the
// millisecond first, as the platform does.
void SplitDayNumber(double dayNumber, int64_t& days, int64_t& msOfDay) {
  // One day of slack at either end lets through the time of day on the first and last dates. The
  // test also refuses NaN and keeps the product below far inside int64_t.
  if (!std::isfinite(dayNumber) || dayNumber < kMinDay - 1 || dayNumber > kMaxDay + 1) {
    throw std::invalid_argument("Invalid date value " + ShortestDouble(dayNumber));
  }
  // Rounding comes before the split so that a value a hair below midnight carries into the next
  // day instead of showing a time of 24:00.
  double msd = RoundHalfEven(dayNumber * static_cast<double>(kMsPerDay));
  int64_t ms = static_cast<int64_t>(msd);
  days = ms / kMsPerDay;
  msOfDay = ms % kMsPerDay;
  // Before day zero the fraction still counts forward from midnight: -1.25 is -108000000 ms, which
  // splits into day -1 and 21600000 ms, so 06:00 on 1899-12-29.
  if (msOfDay < 0) msOfDay = -msOfDay;
}

// Reads 1..maxDigits decimal digits at s[i].
bool ReadNumber(std::string_view s, size_t& i, int minDigits, int maxDigits, int& out) {
  // i moves over the digits read even when the result is false, while out changes only on success.
  // The callers ask for at most four digits, so v cannot overflow.
  int n = 0;
  int v = 0;
  while (i < s.size() && IsDigit(s[i]) && n < maxDigits) {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  if (n < minDigits) return false;
  if (i < s.size() && IsDigit(s[i])) return false;  // too many digits
  out = v;
  return true;
}

// ---- conversion core ------------------------------------------------------------------------------

}  // namespace

Currency Currency::FromDouble(double v) {
  // Infinities and NaN have no decimal form that ScanDecimal could read, so they are refused up
  // front with the same kind of error as a value that is too large.
  if (!std::isfinite(v)) {
    throw VariantOverflowError("Arithmetic overflow converting " + ShortestDouble(v) + " into Currency");
  }
  // Round the shortest decimal form of the value: 1.00005 is taken as the tie it was written as.
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  DecimalText d;
  int64_t scaled = 0;
  // The text goes through the same scan and rounding as a text variant does, so the double 1.00005
  // and the text "1.00005" give the same amount. Multiplying the binary value by 10000 could land
  // on either side of the tie.
  if (ec != std::errc() || !ScanDecimal(std::string_view(buf, static_cast<size_t>(ptr - buf)), d) ||
      !DecimalToCurrency(d, scaled)) {
    throw VariantOverflowError("Arithmetic overflow converting " + ShortestDouble(v) + " into Currency");
  }
  return Currency{scaled};
}

VariantCastError::VariantCastError(VarType from, VarType to)
    : std::runtime_error("Could not convert variant of type (" + VarTypeName(from) + ") into type (" +
                         VarTypeName(to) + ")"),
      from_(from),
      to_(to) {}

std::string VarTypeName(VarType t) {
  auto code = static_cast<uint16_t>(t);
  // Takes off one flag bit per call and names the rest, so a combined code reads like "Array
  // Byte". Each call clears a bit, which ends the recursion.
  if (code & static_cast<uint16_t>(VarType::Array)) {
    return "Array " + VarTypeName(static_cast<VarType>(code & ~static_cast<uint16_t>(VarType::Array)));
  }
  if (code & static_cast<uint16_t>(VarType::ByRef)) {
    return "ByRef " + VarTypeName(static_cast<VarType>(code & ~static_cast<uint16_t>(VarType::ByRef)));
  }
  switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Smallint: return "Smallint";
    case VarType::Integer: return "Integer";
    case VarType::Single: return "Single";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::OleStr: return "OleStr";
    case VarType::Error: return "Error";
    case VarType::Boolean: return "Boolean";
    case VarType::Variant: return "Variant";
    case VarType::ShortInt: return "ShortInt";
    case VarType::Byte: return "Byte";
    case VarType::Word: return "Word";
    case VarType::LongWord: return "LongWord";
    case VarType::Int64: return "Int64";
    case VarType::UInt64: return "UInt64";
    default: break;
  }
  // A code without a name is shown in hexadecimal, so an error message can still tell it apart.
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%04X", static_cast<unsigned>(code));
  return buf;
}

// Null has to be caught here because ToString throws for it.
std::string NullableText(const Variant& v) {
  if (v.IsEmpty() || v.IsNull()) return {};
  return v.ToString();
}

// ---- construction ---------------------------------------------------------------------------------

void Variant::CopyValue(const Variant& o) {
  // Numbers are not copied by name: i_, u_ and d_ travel with the bytes of inline_, whose storage
  // they share. A larger value member would need inline_ to cover it too.
  type_ = o.type_;
  inlineLength_ = o.inlineLength_;
  std::memcpy(inline_, o.inline_, sizeof inline_);
}
// Copying a long text or an array only adds a reference to the payload, whatever its size.
Variant::Variant(const Variant& o) : heap_(o.heap_) { CopyValue(o); }
Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    CopyValue(o);
    // heap_ is replaced last: when o is an element of this variant's own array, letting go of the
    // old payload may destroy o.
    heap_ = o.heap_;
  }
  return *this;
}
Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    CopyValue(o);
    heap_ = std::move(o.heap_);
    // The source becomes a proper Empty. If it kept an array type without its payload, the next
    // Bytes() or Items() on it would follow a null pointer.
    o.type_ = VarType::Empty;
    o.inlineLength_ = 0;
    o.u_ = 0;
  }
  return *this;
}

// Text of up to kInlineText bytes stays inside the variant and needs no payload. Longer text is
// moved, so its characters are not copied again.
Variant::Variant(std::string v) : type_(VarType::OleStr), i_(0) {
  if (v.size() <= kInlineText) {
    SetInlineText(v);
  } else {
    SetHeapText(std::move(v));
  }
}
Variant::Variant(std::string_view v) : type_(VarType::OleStr), i_(0) {
  if (v.size() <= kInlineText) {
    SetInlineText(v);
  } else {
    SetHeapText(std::string(v));
  }
}
void Variant::SetInlineText(std::string_view v) {
  // The length is kept in one byte, so kInlineText must not exceed 255.
  inlineLength_ = static_cast<uint8_t>(v.size());
  // An empty view may carry a null pointer, which memcpy does not accept even for zero bytes.
  if (!v.empty()) std::memcpy(inline_, v.data(), v.size());
}
void Variant::SetHeapText(std::string v) {
  heap_ = std::make_shared<Payload>();
  heap_->text = std::move(v);
}
// A null pointer gives an empty OleStr, not a Null variant.
Variant::Variant(const char* v) : Variant(std::string(v ? v : "")) {}

// Signed values are widened into the whole of i_. That matters beyond reading them: operator==
// compares the full 64 bits.
Variant Variant::FromSmallint(int16_t v) {
  Variant r;
  r.type_ = VarType::Smallint;
  r.i_ = v;
  return r;
}
Variant Variant::FromShortInt(int8_t v) {
  Variant r;
  r.type_ = VarType::ShortInt;
  r.i_ = v;
  return r;
}
// Unsigned values go to u_, where the readers of these kinds look for them, and are zero-extended
// to 64 bits.
Variant Variant::FromByte(uint8_t v) {
  Variant r;
  r.type_ = VarType::Byte;
  r.u_ = v;
  return r;
}
Variant Variant::FromWord(uint16_t v) {
  Variant r;
  r.type_ = VarType::Word;
  r.u_ = v;
  return r;
}
Variant Variant::FromLongWord(uint32_t v) {
  Variant r;
  r.type_ = VarType::LongWord;
  r.u_ = v;
  return r;
}
Variant Variant::FromUInt64(uint64_t v) {
  Variant r;
  r.type_ = VarType::UInt64;
  r.u_ = v;
  return r;
}
// A float fits a double exactly, so nothing is lost here. The type code remembers the lower
// precision, and ToString then prints 7 digits instead of 15.
Variant Variant::FromSingle(float v) {
  Variant r;
  r.type_ = VarType::Single;
  r.d_ = static_cast<double>(v);
  return r;
}
Variant Variant::FromError(int32_t code) {
  Variant r;
  r.type_ = VarType::Error;
  r.i_ = code;
  return r;
}
Variant Variant::FromBytes(std::vector<uint8_t> bytes) {
  Variant r;
  r.type_ = VarType::Array | VarType::Byte;
  // The payload is created for an empty array too, so the accessors and comparisons can use heap_
  // without a null test.
  r.heap_ = std::make_shared<Payload>();
  r.heap_->bytes = std::move(bytes);
  return r;
}
Variant Variant::FromArray(std::vector<Variant> items) {
  Variant r;
  r.type_ = VarType::Array | VarType::Variant;
  r.heap_ = std::make_shared<Payload>();
  r.heap_->items = std::move(items);
  return r;
}

bool Variant::IsArray() const {
  // Tests the flag bit alone, so it answers true for any element type.
  return (static_cast<uint16_t>(type_) & static_cast<uint16_t>(VarType::Array)) != 0;
}

// Goes by the stored type, not by what could be converted: Boolean, Date and text holding digits
// answer false.
bool Variant::IsNumeric() const {
  return IsIntKind(type_) || type_ == VarType::Single || type_ == VarType::Double ||
         type_ == VarType::Currency;
}

// ---- conversions ----------------------------------------------------------------------------------


// Every integer target goes through here: the value rounded and range-checked for `target`.
static Wide ToWideInteger(VarType type, int64_t i, uint64_t u, double d, std::string_view text,
                          VarType target) {
  Wide v = 0;
  Wide lo, hi;
  IntRange(target, lo, hi);
  auto fromDouble = [&](double x, VarType from) -> Wide {
    double r = RoundHalfEven(x);
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    // The bounds are 2^64 in double form; casting a value beyond what Wide can hold would be
    // undefined. The exact limits of the target are tested at the end.
    if (!(r >= -1.8446744073709552e19 && r <= 1.8446744073709552e19)) ThrowOverflow(from, target);
    return static_cast<Wide>(r);
  };
  switch (type) {
    case VarType::Empty:
      v = 0;
      break;
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Int64:
      v = i;
      break;
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
      v = static_cast<Wide>(u);
      break;
    case VarType::Boolean:
      // True counts as -1, so it fits signed targets and overflows for unsigned ones.
      v = i ? -1 : 0;
      break;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      v = fromDouble(d, type);
      break;
    case VarType::Currency:
      // The scaled amount is rounded in integers: 2.5000 is stored as 25000 and gives 2, 3.5000
      // gives 4.
      v = DivRoundHalfEven(i, 10000);
      break;
    case VarType::OleStr: {
      std::string_view s = Trim(text);
      // The integer route comes first because it is exact: "9007199254740993" would lose its last
      // digit in a double. Text such as "2.5" or "1e3" then takes the decimal route and gives 2
      // and 1000.
      if (!ParseIntegerText(s, v)) {
        double x = 0;
        int rc = ParseDoubleText(s, x);
        if (rc == 1) throw VariantCastError(type, target);
        if (rc == 2) ThrowOverflow(type, target);
        v = fromDouble(x, type);
      }
      break;
    }
    default:
      throw VariantCastError(type, target);
  }
  // The one range test for all sources, made after rounding: 255.4 fits a Byte, while 255.5 rounds
  // to 256 and overflows.
  if (v < lo || v > hi) ThrowOverflow(type, target);
  return v;
}

// Hands over all storage members at once; ToWideInteger reads just the one that the type selects.
// It names members directly, so it works only inside Variant's methods.
#define QUOR_WIDE(target) ToWideInteger(type_, i_, u_, d_, TextOrEmpty(), target)

// The cast cannot cut anything off, because the value has been checked against the range of the
// same target. The two conversions below rely on this too.
int32_t Variant::ConvertedInt32() const { return static_cast<int32_t>(QUOR_WIDE(VarType::Integer)); }

int64_t Variant::ConvertedInt64() const { return static_cast<int64_t>(QUOR_WIDE(VarType::Int64)); }

uint64_t Variant::ToUInt64() const { return static_cast<uint64_t>(QUOR_WIDE(VarType::UInt64)); }

namespace {
// target serves the error messages only. Integers beyond 2^53 may be rounded to the nearest double
// without an error.
double DoubleOf(VarType type, int64_t i, uint64_t u, double d, std::string_view text,
                VarType target) {
  switch (type) {
    case VarType::Empty: return 0.0;
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Int64:
      return static_cast<double>(i);
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
      return static_cast<double>(u);
    case VarType::Boolean: return i ? -1.0 : 0.0;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      return d;
    case VarType::Currency: return static_cast<double>(i) / 10000.0;
    case VarType::OleStr: {
      double x = 0;
      int rc = ParseDoubleText(text, x);
      if (rc == 1) throw VariantCastError(type, target);
      if (rc == 2) ThrowOverflow(type, target);
      return x;
    }
    default:
      throw VariantCastError(type, target);
  }
}
}  // namespace

double Variant::ConvertedDouble() const {
  return DoubleOf(type_, i_, u_, d_, TextOrEmpty(), VarType::Double);
}

Currency Variant::ConvertedCurrency() const {
  constexpr VarType kT = VarType::Currency;
  switch (type_) {
    case VarType::Empty: return Currency{0};
    case VarType::Currency: return Currency{i_};
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Int64:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
    case VarType::Boolean: {
      // Picks the member that holds the value before widening it: a UInt64 read through i_ could
      // turn negative. True becomes -1 and so gives -1.0000.
      Wide w = IsUnsignedIntKind(type_)     ? static_cast<Wide>(u_)
               : type_ == VarType::Boolean ? static_cast<Wide>(i_ ? -1 : 0)
                                           : static_cast<Wide>(i_);
      // The product is formed in Wide, where even the largest 64-bit value times 10000 fits, and
      // is compared afterwards. Whole numbers up to 922337203685477 pass.
      w *= 10000;
      if (w > kCurrencyMaxScaled || w < kCurrencyMinScaled) ThrowOverflow(type_, kT);
      return Currency{static_cast<int64_t>(w)};
    }
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      // FromDouble names the number in its error. It is replaced here by one that names the two
      // types, as the other conversions report it.
      try {
        return Currency::FromDouble(d_);
      } catch (const VariantOverflowError&) {
        ThrowOverflow(type_, kT);
      }
    case VarType::OleStr: {
      DecimalText d;
      // Text is scaled from its digits without passing through a double, so "922337203685477.5807"
      // arrives exactly. Hexadecimal text is refused here, unlike in the integer conversions.
      if (!ScanDecimal(Trim(Text()), d)) throw VariantCastError(type_, kT);
      int64_t scaled = 0;
      if (!DecimalToCurrency(d, scaled)) ThrowOverflow(type_, kT);
      return Currency{scaled};
    }
    default:
      throw VariantCastError(type_, kT);
  }
}

double Variant::ConvertedDate() const {
  if (type_ == VarType::OleStr) {
    double out = 0;
    // Text must be written as a date. "45000" is refused, although the integer 45000 is accepted
    // below as a day number.
    if (!TryParseDateTime(Text(), out)) throw VariantCastError(type_, VarType::Date);
    return out;
  }
  return DoubleOf(type_, i_, u_, d_, {}, VarType::Date);
}

bool Variant::ConvertedBool() const {
  constexpr VarType kT = VarType::Boolean;
  switch (type_) {
    case VarType::Empty: return false;
    case VarType::Boolean: return i_ != 0;
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Int64:
    // The scaled amount is zero exactly when the amount is, so 0.0001 counts as true without any
    // division.
    case VarType::Currency:
      return i_ != 0;
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
      return u_ != 0;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      return d_ != 0.0;
    case VarType::OleStr: {
      std::string_view s = Trim(Text());
      auto ieq = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t k = 0; k < a.size(); ++k) {
          char x = a[k], y = b[k];
          if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
          if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
          if (x != y) return false;
        }
        return true;
      };
      // The words are tried before the numbers, and the integer form before the decimal one, which
      // also gives hexadecimal text a meaning here. "0.0" gets as far as the last step and is
      // false.
      if (ieq(s, "true")) return true;
      if (ieq(s, "false")) return false;
      Wide w = 0;
      if (ParseIntegerText(s, w)) return w != 0;
      double x = 0;
      int rc = ParseDoubleText(s, x);
      if (rc == 2) return true;  // a huge number is still non-zero
      if (rc != 0) throw VariantCastError(type_, kT);
      return x != 0.0;
    }
    default:
      throw VariantCastError(type_, kT);
  }
}

std::string Variant::ToString() const {
  constexpr VarType kT = VarType::OleStr;
  switch (type_) {
    case VarType::Empty: return std::string();
    case VarType::OleStr: return std::string(Text());
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Int64:
      return std::to_string(i_);
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
      return std::to_string(u_);
    case VarType::Boolean: return i_ ? "True" : "False";
    case VarType::Single: return FormatGeneral(d_, 7);
    case VarType::Double: return FormatGeneral(d_, 15);
    case VarType::Currency: return FormatCurrency(i_);
    case VarType::Date:
      // A day number outside the supported years makes the formatter throw invalid_argument. It is
      // turned into a cast error so that callers of ToString meet one kind of failure.
      try {
        return FormatDateTime(d_);
      } catch (const std::invalid_argument&) {
        throw VariantCastError(type_, kT);
      }
    // Null, Error and arrays end up here: they have no text form, and DebugString is the way to
    // print them.
    default:
      throw VariantCastError(type_, kT);
  }
}

Variant Variant::ConvertTo(VarType target) const {
  // Comes before the refusals below, so an array or Null asked for its own type is returned as it
  // is. The copy shares the payload.
  if (target == type_ || target == VarType::Variant) return *this;
  // Empty and Null as targets discard the value, whatever it is, arrays included.
  if (target == VarType::Empty) return Variant();
  if (target == VarType::Null) return Variant::Null();
  // Settles arrays and Null for the remaining targets at once, so the cases below deal with single
  // values.
  if (IsArray() || type_ == VarType::Null) throw VariantCastError(type_, target);
  Variant r;
  switch (target) {
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Int64:
      r.type_ = target;
      r.i_ = static_cast<int64_t>(QUOR_WIDE(target));
      return r;
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
      r.type_ = target;
      r.u_ = static_cast<uint64_t>(QUOR_WIDE(target));
      return r;
    case VarType::Single: {
      double d = DoubleOf(type_, i_, u_, d_, TextOrEmpty(), target);
      // Infinities and NaN skip the test and stay what they are; only a finite value can overflow
      // a float.
      if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        // Values that round to FLT_MAX are still accepted.
        float f = static_cast<float>(d);
        if (std::isinf(f)) ThrowOverflow(type_, target);
      }
      return Variant::FromSingle(static_cast<float>(d));
    }
    case VarType::Double:
      return Variant(DoubleOf(type_, i_, u_, d_, TextOrEmpty(), target));
    case VarType::Currency:
      return Variant(ToCurrency());
    case VarType::Date:
      return Variant::FromDate(ToDate());
    case VarType::Boolean:
      return Variant(ToBool());
    case VarType::OleStr:
      return Variant(ToString());
    default:
      throw VariantCastError(type_, target);
  }
}

#undef QUOR_WIDE

int32_t Variant::ErrorCode() const {
  // Reads without converting: an Integer holding the same number is refused.
  if (type_ != VarType::Error) throw VariantCastError(type_, VarType::Error);
  return static_cast<int32_t>(i_);
}

// Lends the characters without copying them and converts nothing, so a number is refused here
// although ToString would print it. The view is good until this variant is changed or destroyed.
std::string_view Variant::HeldTextView() const {
  if (type_ != VarType::OleStr) throw VariantCastError(type_, VarType::OleStr);
  return Text();
}

const std::vector<uint8_t>& Variant::Bytes() const {
  if (type_ != (VarType::Array | VarType::Byte)) throw VariantCastError(type_, VarType::Array | VarType::Byte);
  return heap_->bytes;
}

const std::vector<Variant>& Variant::Items() const {
  if (type_ != (VarType::Array | VarType::Variant)) {
    throw VariantCastError(type_, VarType::Array | VarType::Variant);
  }
  return heap_->items;
}

std::vector<Variant>& Variant::Items() {
  if (type_ != (VarType::Array | VarType::Variant)) {
    throw VariantCastError(type_, VarType::Array | VarType::Variant);
  }
  // Gives this variant its own payload before handing out write access, so the copies that shared
  // it keep their items. The items themselves are copied shallowly and detach when they are edited
  // in turn. A reference taken before the variant was copied still writes to the shared payload,
  // so call this again after a copy.
  if (heap_.use_count() > 1) heap_ = std::make_shared<Payload>(*heap_);
  return heap_->items;
}

bool operator==(const Variant& a, const Variant& b) {
  // Equal numbers of different types are not equal: Integer 1 differs from Int64 1.
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case VarType::Empty:
    case VarType::Null:
      return true;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      // Compared as numbers, not as bits, so 0.0 equals -0.0 and a NaN differs even from itself.
      return a.d_ == b.d_;
    case VarType::OleStr:
      return a.Text() == b.Text();
    default:
      break;
  }
  if (a.type_ == (VarType::Array | VarType::Byte)) return a.heap_->bytes == b.heap_->bytes;
  if (a.type_ == (VarType::Array | VarType::Variant)) return a.heap_->items == b.heap_->items;
  // Covers the signed kinds, Boolean, Currency and Error as well: they fill the same 64 bits
  // through i_, so comparing the bits compares the values.
  return a.u_ == b.u_;
}

// Names the type along with the value, so "1" as text and 1 as a number can be told apart. It also
// prints Null, Error and arrays, which ToString refuses.
std::string Variant::DebugString() const {
  switch (type_) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::OleStr: return "OleStr:'" + std::string(Text()) + "'";
    case VarType::Single:
    case VarType::Double:
      return VarTypeName(type_) + ":" + ShortestDouble(d_);
    case VarType::Date: {
      std::string s = "Date:" + ShortestDouble(d_);
      // A day number outside the calendar still prints as a bare number, and the readable date is
      // simply left off.
      try {
        s += " (" + FormatDateTime(d_) + ")";
      } catch (const std::invalid_argument&) {
      }
      return s;
    }
    case VarType::Currency: return "Currency:" + FormatCurrency(i_);
    case VarType::Boolean: return i_ ? "Boolean:True" : "Boolean:False";
    case VarType::Error: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Error:0x%08X", static_cast<uint32_t>(i_));
      return buf;
    }
    default:
      break;
  }
  if (IsSignedIntKind(type_)) return VarTypeName(type_) + ":" + std::to_string(i_);
  if (IsUnsignedIntKind(type_)) return VarTypeName(type_) + ":" + std::to_string(u_);
  if (type_ == (VarType::Array | VarType::Byte)) {
    std::string s = "Array Byte[" + std::to_string(heap_->bytes.size()) + "]:";
    char buf[4];
    for (size_t k = 0; k < heap_->bytes.size(); ++k) {
      std::snprintf(buf, sizeof buf, "%02x", heap_->bytes[k]);
      if (k) s += ' ';
      s += buf;
    }
    return s;
  }
  if (type_ == (VarType::Array | VarType::Variant)) {
    std::string s = "Array Variant[" + std::to_string(heap_->items.size()) + "]:{";
    for (size_t k = 0; k < heap_->items.size(); ++k) {
      if (k) s += ", ";
      // Nested arrays are printed by recursion, each level inside its own braces.
      s += heap_->items[k].DebugString();
    }
    return s + "}";
  }
  return VarTypeName(type_);
}

// ---- date helpers ---------------------------------------------------------------------------------

bool TryEncodeDate(int year, int month, int day, double& out) {
  // The month is tested before DaysInMonth runs, since that indexes a table with it. The day limit
  // follows the year, so February 29 passes in 2024 and fails in 2023.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                            kEpochOffset);
  return true;
}

double EncodeDate(int year, int month, int day) {
  double out = 0;
  if (!TryEncodeDate(year, month, day, out)) {
    throw std::invalid_argument("Invalid argument to date encode: " + std::to_string(year) + "-" +
                                std::to_string(month) + "-" + std::to_string(day));
  }
  return out;
}

double EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999) {
    throw std::invalid_argument("Invalid argument to time encode: " + std::to_string(hour) + ":" +
                                std::to_string(minute) + ":" + std::to_string(second) + "." +
                                std::to_string(msec));
  }
  // The time is summed in whole milliseconds and divided once, so only one rounding takes place
  // and SplitDayNumber gets the same milliseconds back. The largest result, 23:59:59.999, stays
  // below 1.
  int64_t ms = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + msec;
  return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

double ComposeDateTime(double date, double time) {
  // The counterpart of SplitDayNumber for days before day zero: day -1 at 06:00 is -1 - 0.25 =
  // -1.25. Adding the time would give -0.75, which reads back as 18:00 on day 0.
  return date < 0 ? date - time : date + time;
}

void DecodeDate(double dayNumber, int& year, int& month, int& day) {
  int64_t days = 0, ms = 0;
  // Uses the same rounded split as DecodeTime, so the two agree on the day: a value that rounds up
  // to midnight gives the next date here and 00:00:00.000 there.
  SplitDayNumber(dayNumber, days, ms);
  CivilFromDays(days + kEpochOffset, year, month, day);
}

void DecodeTime(double dayNumber, int& hour, int& minute, int& second, int& msec) {
  int64_t days = 0, ms = 0;
  SplitDayNumber(dayNumber, days, ms);
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  second = static_cast<int>(ms % 60);
  ms /= 60;
  minute = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

std::string FormatDateTime(double dayNumber) {
  int64_t days = 0, ms = 0;
  SplitDayNumber(dayNumber, days, ms);
  int y, m, d;
  CivilFromDays(days + kEpochOffset, y, m, d);
  char buf[48];
  // At exact midnight just the date is printed. Half a second past midnight still prints a time,
  // "00:00:00", because the test looks at milliseconds while the text stops at seconds.
  if (ms == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  } else {
    int64_t s = ms / 1000;
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  }
  return buf;
}

// Prints the time at midnight too, where FormatDateTime leaves it off, so the layout stays the
// same for any value. Milliseconds are cut, not rounded.
std::string FormatDateTimeFull(double dayNumber) {
  int y, m, d, h, mi, s, ms;
  DecodeDate(dayNumber, y, m, d);
  DecodeTime(dayNumber, h, mi, s, ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, mi, s);
  return buf;
}

bool TryParseDateTime(std::string_view text, double& out) {
  std::string_view s = Trim(text);
  size_t i = 0;
  int y, mo, d;
  // The year needs exactly four digits, while month and day may have one or two: "2024-1-5" is
  // accepted. out is left alone unless the whole text fits.
  if (!ReadNumber(s, i, 4, 4, y)) return false;
  if (i >= s.size() || s[i] != '-') return false;
  ++i;
  if (!ReadNumber(s, i, 1, 2, mo)) return false;
  if (i >= s.size() || s[i] != '-') return false;
  ++i;
  if (!ReadNumber(s, i, 1, 2, d)) return false;
  double date = 0;
  if (!TryEncodeDate(y, mo, d, date)) return false;
  if (i == s.size()) {
    out = date;
    return true;
  }
  // A blank must separate the date from the time. Trailing blanks are already gone, so once one is
  // found here a time has to follow.
  if (!IsBlank(s[i])) return false;
  while (i < s.size() && IsBlank(s[i])) ++i;
  int h, mi, sec = 0, ms = 0;
  if (!ReadNumber(s, i, 1, 2, h)) return false;
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!ReadNumber(s, i, 2, 2, mi)) return false;
  // Seconds are optional, and a fraction is read only after them: "7:30" and "7:30:05.25" pass,
  // "7:30.5" does not.
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!ReadNumber(s, i, 2, 2, sec)) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t start = i;
      int frac = 0;
      if (!ReadNumber(s, i, 1, 3, frac)) return false;
      // The digits are a fraction of a second, so fewer than three are scaled up: ".5" becomes 500
      // and ".05" becomes 50.
      for (size_t k = i - start; k < 3; ++k) frac *= 10;
      ms = frac;
    }
  }
  if (i != s.size()) return false;
  // Tested here because EncodeTime throws for these values, while this function answers false for
  // bad text.
  if (h > 23 || mi > 59 || sec > 59) return false;
  out = ComposeDateTime(date, EncodeTime(h, mi, sec, ms));
  return true;
}

}  // namespace quor
