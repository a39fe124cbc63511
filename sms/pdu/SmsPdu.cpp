/*
 * Turns texts into the hexadecimal SMS-SUBMIT strings sent with AT+CMGS, and turns modem list and
 * read answers back into records. For sending, SplitSegments cuts a text to the limit of
 * SegmentLengthOf, and BuildSubmitPdu then joins BuildPDUHeader and EncodeUserData for one piece;
 * both steps need the same style. For receiving, ParseEntry takes the header line's fields,
 * PduLineOf finds the hexadecimal line, and ParseDeliverPdu reads it by character position, two
 * characters to an octet. No state is kept between calls.
 */
#include "sms/pdu/SmsPdu.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/text/Text.h"
#include "platform/variant/Variant.h"

namespace quor::sms {

namespace {

// Two hexadecimal characters at pos, or -1 when they are missing or not hexadecimal.
int HexByteAt(std::string_view s, size_t pos) {
  if (pos + 2 > s.size()) return -1;
  const int hi = HexDigitValue(s[pos]);
  const int lo = HexDigitValue(s[pos + 1]);
  return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

// Unlike substr, a start past the end gives an empty view instead of throwing std::out_of_range,
// so a PDU that was cut short can be read field by field without a bounds check at each step.
std::string_view Sub(std::string_view s, size_t pos, size_t n = std::string_view::npos) {
  return pos >= s.size() ? std::string_view{} : s.substr(pos, n);
}

// A pair that is not hexadecimal becomes 0 rather than being dropped, which keeps the later octets
// in place for Unpack7Bit. An odd last character is ignored.
std::vector<uint8_t> HexToOctets(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int b = HexByteAt(hex, i);
    out.push_back(static_cast<uint8_t>(b < 0 ? 0 : b));
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    // Nothing else in the loop moves i, so this call has to advance it, on failure too, for the
    // loop to end. Input it cannot decode becomes a question mark.
    if (!DecodeUtf8CodePoint(utf8, i, cp)) cp = U'?';
    if (cp >= 0x10000) {
      // U+1F600 leaves F600 after the subtraction; its upper ten bits are 3D and its lower ten
      // 200, giving the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    // The bound is tested before the next unit is read. D83D DE00 joins to 1F600, and the extra
    // step of i keeps the low half from being seen again as a lone surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Semi-octets: pairs of characters swapped, "F" appended to an odd count first.
std::string SwapPairs(std::string digits) {
  // "10086" becomes "10086F" and then "0180F6"; the filler gives the last digit a partner, so the
  // result is whole octets.
  if (digits.size() % 2 == 1) digits.push_back('F');
  for (size_t i = 0; i + 1 < digits.size(); i += 2) std::swap(digits[i], digits[i + 1]);
  return digits;
}

// Undoes SwapPairs from fromChar on; the address decoders pass 2 to step over the type-of-address
// octet. At most one filler is removed: "0180F6" gives "10086F", then "10086".
std::string SwappedDigits(std::string_view field, size_t fromChar, bool dropTrailingF) {
  std::string out;
  for (size_t i = fromChar; i + 1 < field.size(); i += 2) {
    out.push_back(field[i + 1]);
    out.push_back(field[i]);
  }
  if (dropTrailingF && !out.empty() && (out.back() == 'F' || out.back() == 'f')) out.pop_back();
  return out;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The user-data coding by the coding group of the data coding scheme.
bool CodingOf(uint32_t dcs, TEncodeStyle& style) {
  const uint32_t group = dcs >> 4;
  if (group <= 0x7) {  // general data coding, with or without automatic deletion
    if (dcs & 0x20) return false;  // compressed
    // Bits 2 and 3 choose the alphabet. 0x08 and 0x18 both give 2 here, so the message class bits
    // do not change the result.
    switch ((dcs >> 2) & 0x3) {
      case 0: style = TEncodeStyle::esSevenBit; return true;
      case 1: style = TEncodeStyle::esEightBit; return true;
      case 2: style = TEncodeStyle::esUnicode; return true;
      default: return false;
    }
  }
  if (group == 0xC || group == 0xD) { style = TEncodeStyle::esSevenBit; return true; }
  if (group == 0xE) { style = TEncodeStyle::esUnicode; return true; }
  if (group == 0xF) {
    style = (dcs & 0x04) ? TEncodeStyle::esEightBit : TEncodeStyle::esSevenBit;
    return true;
  }
  return false;  // reserved groups
}

// Reads six swapped digit pairs, year to second, and gives 0 for a stamp that is short, not
// decimal or out of range. "425060708090" yields 24, 05, 06, 07, 08, 09, that is 2024-05-06
// 07:08:09.
double TimeStampOf(std::string_view stamp) {
  if (stamp.size() < 12) return 0;
  int parts[6];
  for (int k = 0; k < 6; ++k) {
    const char a = stamp[static_cast<size_t>(2 * k + 1)];
    const char b = stamp[static_cast<size_t>(2 * k)];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    parts[k] = (a - '0') * 10 + (b - '0');
  }
  if (parts[3] > 23 || parts[4] > 59 || parts[5] > 59) return 0;
  // Month and day are not range-checked above; an exception from the date helpers becomes 0 like
  // any other bad stamp, so one odd date does not lose the message.
  try {
    const double day = EncodeDate(2000 + parts[0], parts[1], parts[2]);
    return ComposeDateTime(day, (parts[3] * 3600 + parts[4] * 60 + parts[5]) / 86400.0);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// The three limits fill the same 140 octets: 160 characters of 7 bits, 140 of 8 bits, or 70 units
// of 16 bits. The last return covers a value outside the enumeration.
int32_t SegmentLengthOf(TEncodeStyle style) {
  switch (style) {
    case TEncodeStyle::esSevenBit: return 160;
    case TEncodeStyle::esEightBit: return 140;
    case TEncodeStyle::esUnicode: return 70;
  }
  return 70;
}

std::string ByteToHex(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 0xF]};
}

bool HexToInt(std::string_view hex, uint32_t& value) {
  // Cleared first, so a refused input leaves 0 and not an older value. Four digits at most keep
  // the result within FFFF.
  value = 0;
  if (hex.empty() || hex.size() > 4) return false;
  uint32_t v = 0;
  for (char c : hex) {
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  value = v;
  return true;
}

// On failure value stays as it was; ParseEntry relies on this by presetting the status to -1. The
// limit of nine digits keeps std::stoi inside 32 bits.
bool ParseModemNumber(std::string_view s, int32_t& value) {
  s = TrimBlanks(s);
  if (!AllDigits(s) || s.size() > 9) return false;
  value = std::stoi(std::string(s));
  return true;
}

// Decides by length and prefix alone: 11 characters from "1", 13 from "861" or 14 from "+861". In
// each form the last 11 characters are the national number, which BuildPDUHeader counts on.
bool IsMobileNumber(std::string_view n) {
  return (n.size() == 11 && n[0] == '1') || (n.size() == 13 && n.substr(0, 3) == "861") ||
         (n.size() == 14 && n.substr(0, 4) == "+861");
}

// Each septet after the first in a group of eight fills the free high bits of the octet before it.
// For "abc" (61 62 63): carry 61; then 61 goes out and 31 is carried; then C0 | 31 = F1 goes out
// and 18 is carried; 18 ends the output.
std::vector<uint8_t> Pack7Bit(const std::vector<uint8_t>& septets) {
  std::vector<uint8_t> out;
  uint32_t carry = 0;
  int a = 0;
  for (size_t i = 0; i < septets.size(); ++i) {
    const uint32_t d = septets[i];
    a = static_cast<int>(i % 8);
    if (a == 0) {
      carry = d;
    } else {
      out.push_back(static_cast<uint8_t>(((d << (8 - a)) | carry) & 0xFF));
      carry = d >> a;
    }
  }
  // After a full group of eight the seventh octet has already taken the last bits, so there is
  // nothing left to flush; any other count leaves a part octet.
  if (!septets.empty() && a != 7) out.push_back(static_cast<uint8_t>(carry & 0xFF));
  return out;
}

// Gives a character for each octet and an eighth after every seventh octet. The count of real
// characters is not known here: seven octets may hold seven or eight, so callers cut the result to
// the user-data length.
std::vector<uint8_t> Unpack7Bit(const std::vector<uint8_t>& octets) {
  std::vector<uint8_t> out;
  uint32_t carry = 0;
  int shift = 0;
  for (uint8_t o : octets) {
    out.push_back(static_cast<uint8_t>(((uint32_t{o} << shift) | carry) & 0x7F));
    carry = uint32_t{o} >> (7 - shift);
    // By the seventh octet the carry holds seven bits, a whole character of its own, and the next
    // octet starts a new group.
    if (shift == 6) {
      out.push_back(static_cast<uint8_t>(carry & 0x7F));
      carry = 0;
      shift = 0;
    } else {
      ++shift;
    }
  }
  return out;
}

std::string DecodeUCS2Hex(std::string_view hex) {
  std::u16string units;
  for (size_t i = 0; i + 3 < hex.size(); i += 4) {
    uint32_t v = 0;
    // A group that is not hexadecimal becomes a question mark; a last group of fewer than four
    // characters is left out by the loop condition.
    if (!HexToInt(hex.substr(i, 4), v)) v = '?';
    units.push_back(static_cast<char16_t>(v));
  }
  return Utf16ToUtf8(units);
}

HexWithLength BuildPDUHeader(std::string_view number, TEncodeStyle style) {
  const std::string_view n = TrimBlanks(number);
  std::string header;
  if (IsMobileNumber(n)) {
    const std::string_view national = n.substr(n.size() - 11);
    // The length is fixed at 0D because "86" and the 11 national digits make 13, whichever of the
    // three accepted forms came in.
    header = "0011000D91" + SwapPairs("86" + std::string(national));
  } else if (!n.empty() && n.front() == '+') {
    // An international number of another country keeps its country code.
    const std::string digits(n.substr(1));
    header = "001100" + ByteToHex(static_cast<uint8_t>(digits.size())) + "91" + SwapPairs(digits);
  } else {
    // The length octet counts digits without the filler: "10086" gives 05, 81, 0180F6.
    header = "001100" + ByteToHex(static_cast<uint8_t>(n.size())) + "81" + SwapPairs(std::string(n));
  }
  // The middle octet is the data coding scheme, with the values 00, 04 and 08 that CodingOf maps
  // back to the same styles.
  switch (style) {
    case TEncodeStyle::esSevenBit: header += "000001"; break;
    case TEncodeStyle::esEightBit: header += "000401"; break;
    case TEncodeStyle::esUnicode: header += "000801"; break;
  }
  return {header, static_cast<int32_t>(header.size() / 2)};
}

HexWithLength EncodeUserData(std::string_view text, TEncodeStyle style) {
  HexWithLength out;
  if (style == TEncodeStyle::esUnicode) {
    // UCS-2 goes out high octet first, so U+4E2D becomes "4E2D"; a surrogate pair takes four
    // octets.
    for (char16_t u : Utf8ToUtf16(text)) {
      out.hex += ByteToHex(static_cast<uint8_t>(u >> 8));
      out.hex += ByteToHex(static_cast<uint8_t>(u & 0xFF));
      out.octets += 2;
    }
    return out;
  }
  const std::string bytes = Utf8ToGbk(text);
  std::vector<uint8_t> octets(bytes.begin(), bytes.end());
  if (style == TEncodeStyle::esSevenBit) octets = Pack7Bit(octets);
  for (uint8_t b : octets) out.hex += ByteToHex(b);
  // For the 7-bit style this is the packed size, not the character count: "abc" gives 3, but 160
  // characters give 140.
  out.octets = static_cast<int32_t>(octets.size());
  return out;
}

std::vector<std::string> SplitSegments(std::string_view text, TEncodeStyle style) {
  std::vector<std::string> segments;
  const size_t limit = static_cast<size_t>(SegmentLengthOf(style));
  if (style == TEncodeStyle::esUnicode) {
    const std::u16string units = Utf8ToUtf16(text);
    size_t pos = 0;
    while (pos < units.size()) {
      // With 69 letters and one surrogate pair there are 71 units; the 70th is a high surrogate,
      // so 69 go out first and the pair follows whole.
      size_t n = std::min(limit, units.size() - pos);
      // Both halves of a surrogate pair travel in one message.
      if (n == limit && pos + n < units.size() && units[pos + n - 1] >= 0xD800 && units[pos + n - 1] <= 0xDBFF) --n;
      segments.push_back(Utf16ToUtf8(units.substr(pos, n)));
      pos += n;
    }
    return segments;
  }
  std::string rest = Utf8ToGbk(text);
  while (!rest.empty()) {
    std::string piece = CopyWholeCharsBytes(rest, limit);
    // Taking one byte when no whole character fits guarantees that rest shrinks, so the loop ends.
    if (piece.empty()) piece = rest.substr(0, 1);  // a lone lead byte
    rest.erase(0, piece.size());
    segments.push_back(GbkToUtf8(piece));
  }
  return segments;
}

SubmitPdu BuildSubmitPdu(std::string_view phone, std::string_view segment, TEncodeStyle style) {
  const HexWithLength header = BuildPDUHeader(phone, style);
  const HexWithLength data = EncodeUserData(segment, style);
  // The user-data length counts septets in the 7-bit style, one for each GBK byte before packing,
  // and octets in the others.
  const int32_t udl =
      style == TEncodeStyle::esSevenBit ? static_cast<int32_t>(Utf8ToGbk(segment).size()) : data.octets;
  SubmitPdu out;
  out.pdu = header.hex + ByteToHex(static_cast<uint8_t>(udl)) + data.hex;
  char digits[8];
  // The announced length leaves out the service-centre octet at the start. header.octets includes
  // that octet but not the user-data length octet, so the two cancel out: 15 + 6 = 21 for a frame
  // of 22 octets.
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>((header.octets + data.octets) % 1000));
  out.cmgsLength = digits;
  return out;
}

std::string DecodeAddress(std::string_view field, bool dropTrailingF) {
  if (field.empty() || field.size() % 2 == 1) return {};
  if (field.substr(0, 2) == "91") {
    std::string digits = SwappedDigits(field, 2, dropTrailingF);
    // Type 91 with country code 86 comes back as the bare national number; other countries keep
    // "+" and their code. DecodeSMSCAddress keeps the "+86".
    if (digits.rfind("86", 0) == 0) return digits.substr(2);
    return "+" + digits;
  }
  return SwappedDigits(field, 2, dropTrailingF);
}

std::string DecodeSMSCAddress(std::string_view field, bool dropTrailingF) {
  if (field.empty() || field.size() % 2 == 1) return {};
  std::string digits = SwappedDigits(field, 2, dropTrailingF);
  if (field.substr(0, 2) == "91") return "+" + digits;
  return digits;
}

bool ParseDeliverPdu(std::string_view pdu, TSMSItem& item) {
  size_t pos = 0;
  const int smscLength = HexByteAt(pdu, pos);
  if (smscLength < 0) return false;
  // The length octet counts the type octet and the digit octets, so 08 means 16 characters. A
  // length of 0 leaves SMSC empty.
  item.SMSC = DecodeSMSCAddress(Sub(pdu, 2, static_cast<size_t>(smscLength) * 2), true);
  pos = 2 + static_cast<size_t>(smscLength) * 2;

  const int firstOctet = HexByteAt(pdu, pos);
  if (firstOctet < 0) return false;
  const bool hasHeader = (firstOctet & 0x40) != 0;
  pos += 2;

  const int senderDigits = HexByteAt(pdu, pos);
  if (senderDigits < 0) return false;
  pos += 2;
  // The sender length counts digits, so the field adds two characters for the type and one for the
  // filler when odd: 0D is 13 digits and 16 characters.
  const size_t senderField = static_cast<size_t>(senderDigits) + (senderDigits % 2 == 0 ? 2 : 3);
  item.Sender = DecodeAddress(Sub(pdu, pos, senderField), true);
  pos += senderField + 2;  // and the protocol identifier

  uint32_t dcs = 0;
  // Fields are stored as they are read, so a refusal here leaves SMSC and Sender already filled in
  // item.
  if (!HexToInt(Sub(pdu, pos, 2), dcs) || !CodingOf(dcs, item.Coding)) return false;
  pos += 2;

  item.DateTime = TimeStampOf(Sub(pdu, pos, 12));
  // The stamp takes 14 characters; the last two, its seventh octet, are stepped over unread.
  pos += 14;

  const int udl = HexByteAt(pdu, pos);
  if (udl < 0) return false;
  pos += 2;
  const std::string_view data = Sub(pdu, pos);
  // A user-data header (concatenation, ports) is not text.
  const int headerOctets = hasHeader ? HexByteAt(data, 0) + 1 : 0;
  if (hasHeader && headerOctets <= 0) return false;

  switch (item.Coding) {
    case TEncodeStyle::esSevenBit: {
      const size_t septets = static_cast<size_t>(udl);
      // n septets take n - n / 8 octets: 9 need 8, and 160 need 140.
      std::vector<uint8_t> chars = Unpack7Bit(HexToOctets(Sub(data, 0, 2 * (septets - septets / 8))));
      if (chars.size() > septets) chars.resize(septets);
      // The header is counted in septets, rounded up to pass its fill bits: 6 octets are 48 bits,
      // so (48 + 6) / 7 = 7 septets are dropped.
      const size_t skip = static_cast<size_t>((headerOctets * 8 + 6) / 7);
      chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(std::min(skip, chars.size())));
      item.Text.assign(chars.begin(), chars.end());
      break;
    }
    case TEncodeStyle::esEightBit:
      // The 8-bit text stays as hexadecimal digits, since the bytes need not be characters.
      item.Text = std::string(Sub(Sub(data, 0, 2 * static_cast<size_t>(udl)), 2 * static_cast<size_t>(headerOctets)));
      break;
    case TEncodeStyle::esUnicode:
      item.Text = DecodeUCS2Hex(Sub(Sub(data, 0, 2 * static_cast<size_t>(udl)), 2 * static_cast<size_t>(headerOctets)));
      break;
  }
  return true;
}

namespace {

// The shared part of list entries and read responses: the header line's fields, then the PDU.
bool ParseEntry(std::string_view entry, bool listEntry, TSMSItem& item) {
  // Clears a record the caller uses again, so that no field survives from an earlier entry.
  item = TSMSItem{};
  const size_t colon = entry.find(": ");
  const size_t comma = entry.find(',');
  const size_t doubleComma = entry.find(",,");
  const size_t lineEnd = entry.find("\r\n");
  if (colon == std::string_view::npos || comma == std::string_view::npos || doubleComma == std::string_view::npos ||
      lineEnd == std::string_view::npos || comma < colon) {
    return false;
  }
  int32_t status = -1;
  if (listEntry) {
    int32_t index = 0;
    if (!ParseModemNumber(entry.substr(colon + 2, comma - colon - 2), index)) return false;
    item.Index = index;
    // In "+CMGL: 5,0,,23" the status lies between the first comma and the double one. An
    // unreadable status leaves -1 and does not refuse the entry, while an unreadable index does.
    if (doubleComma >= comma) ParseModemNumber(entry.substr(comma + 1, doubleComma - comma - 1), status);
  } else {
    ParseModemNumber(entry.substr(colon + 2, comma - colon - 2), status);
  }
  // Modem statuses 0 to 3 are stored as 1 to 4, which leaves 0 for unknown.
  item.Status = (status >= 0 && status <= 3) ? static_cast<uint8_t>(status + 1) : 0;
  return ParseDeliverPdu(PduLineOf(entry), item);
}

}  // namespace

std::string_view PduLineOf(std::string_view entry) {
  const size_t lineEnd = entry.find("\r\n");
  if (lineEnd == std::string_view::npos) return {};
  std::string_view pdu = entry.substr(lineEnd + 2);
  // Stopping at either character cuts off a result code that follows the PDU on later lines.
  const size_t pduEnd = pdu.find_first_of("\r\n");
  if (pduEnd != std::string_view::npos) pdu = pdu.substr(0, pduEnd);
  return TrimBlanks(pdu);
}

bool ParseCMGLEntry(std::string_view entry, TSMSItem& item) { return ParseEntry(entry, true, item); }

bool ParseCMGR(std::string_view response, int32_t /*index*/, TSMSItem& item) {
  return ParseEntry(response, false, item);
}

}  // namespace quor::sms
