// PDU-mode coding of short messages: the outgoing SMS-SUBMIT and the SMS-DELIVER entries of list
// and read responses. Pure functions; texts are UTF-8 (GBK bytes only where a coding counts bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor::sms {

enum class TEncodeStyle : uint8_t { esSevenBit, esEightBit, esUnicode };

struct TSMSItem {
  int32_t Index = 0;
  std::string SMSC;
  TEncodeStyle Coding = TEncodeStyle::esSevenBit;
  double DateTime = 0;  // days since 1899-12-30, as the variant layer counts
  uint8_t Status = 0;   // 0 unknown, 1 received unread, 2 received read, 3 stored unsent, 4 stored sent
  std::string Text;
  std::string Phone;
  std::string Sender;
  int32_t Tag = 0;
  int32_t Data = 0;
};

// 160, 140 or 70.
int32_t SegmentLengthOf(TEncodeStyle style);

std::string ByteToHex(uint8_t b);
// One to four hexadecimal digits, either case; otherwise false and 0.
bool HexToInt(std::string_view hex, uint32_t& value);
// A short decimal number in a modem answer (an index, a status), blanks around it ignored.
bool ParseModemNumber(std::string_view text, int32_t& value);
bool IsMobileNumber(std::string_view number);

std::vector<uint8_t> Pack7Bit(const std::vector<uint8_t>& septets);
std::vector<uint8_t> Unpack7Bit(const std::vector<uint8_t>& octets);
std::string DecodeUCS2Hex(std::string_view hex);

struct HexWithLength {
  std::string hex;
  int32_t octets = 0;
};
HexWithLength BuildPDUHeader(std::string_view number, TEncodeStyle style);
HexWithLength EncodeUserData(std::string_view text, TEncodeStyle style);

// The text cut into independent messages: L bytes of GBK for the 8-bit codings, L UTF-16 code
// units for UCS-2 (a surrogate pair is never split).
std::vector<std::string> SplitSegments(std::string_view text, TEncodeStyle style);

struct SubmitPdu {
  std::string pdu;          // header, user-data length, user data
  std::string cmgsLength;   // the length announced to AT+CMGS, three digits
};
SubmitPdu BuildSubmitPdu(std::string_view phone, std::string_view segment, TEncodeStyle style);

std::string DecodeAddress(std::string_view field, bool dropTrailingF);
std::string DecodeSMSCAddress(std::string_view field, bool dropTrailingF);

// One "+CMGL" entry or one "+CMGR" response into a record. False when a delimiter is missing or
// the data coding is not one the modem driver can show.
bool ParseCMGLEntry(std::string_view entry, TSMSItem& item);
bool ParseCMGR(std::string_view response, int32_t index, TSMSItem& item);
// The PDU line of a list entry or read response: what follows the header line up to the next line
// end, blanks trimmed; empty when the header line has no end.
std::string_view PduLineOf(std::string_view entry);
// The SMS-DELIVER part alone (hexadecimal), into item.
bool ParseDeliverPdu(std::string_view pdu, TSMSItem& item);

}  // namespace quor::sms
