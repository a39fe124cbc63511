/*
 * Pins down the PDU coding with fixed strings, from the packing and number helpers up to whole
 * list entries and read responses. The encoding tests compare the exact hexadecimal output, since
 * a modem takes it as it stands. The parsing tests build their input with Deliver, which puts a
 * varying first octet, coding, length and user data around one fixed service centre, sender and
 * time stamp, so the expected values for those three stay the same.
 */
#include <gtest/gtest.h>

#include "platform/variant/Variant.h"
#include "sms/pdu/SmsPdu.h"

namespace quor::sms {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SmsPdu, UserDataOfEachCoding) {
  struct Case {
    TEncodeStyle style;
    const char* hex;
    int32_t octets;
  } cases[] = {{TEncodeStyle::esSevenBit, "61F118", 3},
               {TEncodeStyle::esEightBit, "616263", 3},
               {TEncodeStyle::esUnicode, "006100620063", 6}};
  // The same three letters show how the counts differ: packed septets and GBK bytes both take 3
  // octets here, UCS-2 takes 6.
  for (const Case& c : cases) {
    const HexWithLength ud = EncodeUserData("abc", c.style);
    EXPECT_EQ(ud.hex, c.hex);
    EXPECT_EQ(ud.octets, c.octets);
  }
  EXPECT_EQ(EncodeUserData("中文", TEncodeStyle::esUnicode).hex, "4E2D6587");
  EXPECT_EQ(EncodeUserData("中", TEncodeStyle::esEightBit).hex, "D6D0");  // GBK bytes
}

// Covers seven and eight characters because both pack into seven octets, the one case where the
// octet count does not tell the character count.
TEST(SmsPdu, SevenBitPackingRoundTrip) {
  EXPECT_EQ(Pack7Bit(Bytes("abc")), (std::vector<uint8_t>{0x61, 0xF1, 0x18}));
  const auto packed = Pack7Bit(Bytes("abcdefg"));
  EXPECT_EQ(packed.size(), 7u);
  auto unpacked = Unpack7Bit(packed);
  // An assertion rather than an expectation, because resize would otherwise pad a short result
  // with zeroes and hide what went wrong.
  ASSERT_GE(unpacked.size(), 7u);
  unpacked.resize(7);  // the eighth character of seven octets is padding
  EXPECT_EQ(unpacked, Bytes("abcdefg"));
  const auto eight = Pack7Bit(Bytes("abcdefgh"));
  EXPECT_EQ(eight.size(), 7u);  // eight septets fill seven octets exactly
  EXPECT_EQ(Unpack7Bit(eight), Bytes("abcdefgh"));
  EXPECT_TRUE(Pack7Bit({}).empty());
}

TEST(SmsPdu, HexHelpers) {
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  uint32_t v = 0;
  EXPECT_TRUE(HexToInt("f4", v));
  EXPECT_EQ(v, 244u);
  EXPECT_TRUE(HexToInt("8", v));
  EXPECT_EQ(v, 8u);
  // Five digits exceed the limit of four; the next line shows that the 8 from the call before was
  // cleared to 0.
  EXPECT_FALSE(HexToInt("12345", v));
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(HexToInt("", v));
  EXPECT_FALSE(HexToInt("zz", v));
  EXPECT_EQ(DecodeUCS2Hex("006100620063"), "abc");
  EXPECT_EQ(DecodeUCS2Hex("4E2D6587"), "中文");
  EXPECT_EQ(DecodeUCS2Hex("D83DDE00"), "\xF0\x9F\x98\x80");  // a surrogate pair
}

TEST(SmsPdu, MobileNumbers) {
  for (const char* yes : {"13812345678", "8613812345678", "+8613812345678"}) EXPECT_TRUE(IsMobileNumber(yes)) << yes;
  // One character short, wrong first digit, wrong digit after the country code, a service number,
  // and empty.
  for (const char* no : {"1381234567", "23812345678", "8623812345678", "10086", ""}) EXPECT_FALSE(IsMobileNumber(no)) << no;
}

TEST(SmsPdu, HeadersForMobileAndServiceNumbers) {
  // Length 0D for 13 digits, type 91, then "8613812345678" with a filler and swapped in pairs. The
  // local, prefixed and blank-padded forms must all give this.
  const std::string mobile = "0011000D9168" "3118325476F8" "000801";
  for (const char* n : {"13812345678", "8613812345678", "+8613812345678", " 13812345678 "}) {
    const HexWithLength h = BuildPDUHeader(n, TEncodeStyle::esUnicode);
    EXPECT_EQ(h.hex, mobile) << n;
    EXPECT_EQ(h.octets, static_cast<int32_t>(mobile.size() / 2));
  }
  // Four digits need no filler, while the five of "10086" get an F that the length octet 05 does
  // not count.
  EXPECT_EQ(BuildPDUHeader("1008", TEncodeStyle::esSevenBit).hex, "00110004" "81" "0180" "000001");
  EXPECT_EQ(BuildPDUHeader("10086", TEncodeStyle::esEightBit).hex, "00110005" "81" "0180F6" "000401");
  // Another country's number keeps its country code and goes out as international.
  EXPECT_EQ(BuildPDUHeader("+447700900123", TEncodeStyle::esUnicode).hex, "0011000C" "91" "447700091032" "000801");
}

TEST(SmsPdu, SubmitPduAndAnnouncedLength) {
  const SubmitPdu p = BuildSubmitPdu("13812345678", "abc", TEncodeStyle::esUnicode);
  // The octet 06 between header and text is the user-data length: three UCS-2 units of two octets.
  EXPECT_EQ(p.pdu, "0011000D91683118325476F8000801" "06" "006100620063");
  EXPECT_EQ(p.cmgsLength, "021");  // 15 header octets + 6 user-data octets
  const SubmitPdu s = BuildSubmitPdu("1008", "abc", TEncodeStyle::esSevenBit);
  EXPECT_EQ(s.pdu, "00110004810180000001" "03" "61F118");
  // Ten header octets and three packed ones; the leading zero keeps the text at three digits.
  EXPECT_EQ(s.cmgsLength, "013");
}

TEST(SmsPdu, Segments) {
  // One unit over the UCS-2 limit of 70, so the second message holds a single character.
  std::string text(71, 'x');
  auto u = SplitSegments(text, TEncodeStyle::esUnicode);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].size(), 70u);
  EXPECT_EQ(u[1], "x");
  EXPECT_EQ(SplitSegments(std::string(160, 'a'), TEncodeStyle::esSevenBit).size(), 1u);
  EXPECT_EQ(SplitSegments(std::string(161, 'a'), TEncodeStyle::esSevenBit).size(), 2u);
  // 8-bit segments count GBK bytes and never cut a character in two.
  std::string chinese;
  for (int i = 0; i < 71; ++i) chinese += "中";
  auto e = SplitSegments(chinese, TEncodeStyle::esEightBit);
  // 71 characters are 142 bytes in GBK, two over the limit of 140. The first segment holds 70 of
  // them, and its size is checked in UTF-8, where each takes three bytes.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].size(), 70u * 3);
  EXPECT_EQ(e[1], "中");
  // A character outside the basic plane is two code units and is not split between messages.
  std::string astral = std::string(69, 'a') + "\xF0\x9F\x98\x80";
  auto a = SplitSegments(astral, TEncodeStyle::esUnicode);
  // The pair would occupy units 70 and 71, so the first message stops at 69 and the pair moves to
  // the second.
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], std::string(69, 'a'));
  EXPECT_EQ(a[1], "\xF0\x9F\x98\x80");
  // An empty text gives no segments at all, not one empty message.
  EXPECT_TRUE(SplitSegments("", TEncodeStyle::esUnicode).empty());
}

TEST(SmsPdu, Addresses) {
  // The digits swap back to "86138123456F"; the filler goes, then the country code.
  EXPECT_EQ(DecodeAddress("916831183254F6", true), "138123456");
  EXPECT_EQ(DecodeAddress("91683118325476F8", true), "13812345678");
  EXPECT_EQ(DecodeAddress("91447700091032", true), "+447700900123");
  EXPECT_EQ(DecodeAddress("A10180F6", true), "10086");
  // With dropTrailingF off the filler stays in the result. Type A1 is not 91, so there is no plus
  // sign.
  EXPECT_EQ(DecodeAddress("A10180F6", false), "10086F");
  EXPECT_EQ(DecodeAddress("", true), "");
  // An odd number of characters cannot be whole octets and gives an empty address.
  EXPECT_EQ(DecodeAddress("918", true), "");
  // The same kind of field as above, but a service centre keeps its plus sign and country code.
  EXPECT_EQ(DecodeSMSCAddress("91683108200005F0", true), "+8613800200500");
  EXPECT_EQ(DecodeSMSCAddress("", true), "");
}

// A received message from +8613812345678 via the centre +8613800200500, 2024-05-06 07:08:09.
const std::string kSmsc = "0891683108200005F0";
// 0D counts 13 digits, 91 is the type, and the F fills the last pair.
const std::string kSender = "0D91683118325476F8";
// Swapped pairs 24 05 06 07 08 09, then a seventh octet that the parser steps over.
const std::string kStamp = "42506070809023";
std::string Deliver(const std::string& firstOctet, const std::string& dcs, const std::string& udl,
                    const std::string& ud) {
  // The "00" after the sender is the protocol identifier, which the parser skips.
  return kSmsc + firstOctet + kSender + "00" + dcs + kStamp + udl + ud;
}

TEST(SmsPdu, ListEntriesOfEachCoding) {
  struct Case {
    std::string dcs, udl, ud, text;
    TEncodeStyle coding;
  } cases[] = {
      {"08", "04", "4E2D6587", "中文", TEncodeStyle::esUnicode},
      {"00", "03", "61F118", "abc", TEncodeStyle::esSevenBit},
      {"04", "03", "616263", "616263", TEncodeStyle::esEightBit},  // 8-bit text stays as its digits
      {"F0", "03", "61F118", "abc", TEncodeStyle::esSevenBit},
      {"F4", "03", "616263", "616263", TEncodeStyle::esEightBit},  // by coding group: 8-bit data
      {"10", "03", "61F118", "abc", TEncodeStyle::esSevenBit},     // a class 0 (flash) message
      {"18", "04", "4E2D6587", "中文", TEncodeStyle::esUnicode},
  };
  for (const Case& c : cases) {
    // Index 5, status 0 and an empty field before the length; status 0 is stored as 1.
    const std::string entry = "+CMGL: 5,0,,23\r\n" + Deliver("04", c.dcs, c.udl, c.ud) + "\r\n";
    TSMSItem item;
    ASSERT_TRUE(ParseCMGLEntry(entry, item)) << c.dcs;
    EXPECT_EQ(item.Index, 5);
    EXPECT_EQ(item.Status, 1);
    EXPECT_EQ(item.Coding, c.coding) << c.dcs;
    EXPECT_EQ(item.Text, c.text) << c.dcs;
    EXPECT_EQ(item.Sender, "13812345678");
    EXPECT_EQ(item.SMSC, "+8613800200500");
    // The time is a fraction of a day: 07:08:09 is 25689 seconds of 86400.
    EXPECT_DOUBLE_EQ(item.DateTime, ComposeDateTime(EncodeDate(2024, 5, 6), (7 * 3600 + 8 * 60 + 9) / 86400.0));
  }
}

TEST(SmsPdu, UserDataHeaderIsSkipped) {
  // A concatenated-message header (05 00 03 ref total part) before UCS-2 text.
  const std::string ucs = Deliver("44", "08", "0A", "050003A70201" "4E2D6587");
  TSMSItem item;
  ASSERT_TRUE(ParseDeliverPdu(ucs, item));
  EXPECT_EQ(item.Text, "中文");
  // The same in 7-bit: six header octets take seven septets (with a fill bit), then "hi".
  const std::string seven = Deliver("44", "00", "09", "050003A70201" "D069");
  ASSERT_TRUE(ParseDeliverPdu(seven, item));
  EXPECT_EQ(item.Text, "hi");
}

TEST(SmsPdu, StatusesAndReadResponses) {
  const std::string pdu = Deliver("04", "08", "02", "0041");
  // Pairs of modem status and stored status. 7 lies outside the known range and gives 0 without
  // refusing the entry.
  const int statuses[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {7, 0}};
  for (const auto& s : statuses) {
    TSMSItem item;
    ASSERT_TRUE(ParseCMGLEntry("+CMGL: 12," + std::to_string(s[0]) + ",,19\r\n" + pdu + "\r\n", item));
    EXPECT_EQ(item.Status, s[1]);
    EXPECT_EQ(item.Index, 12);
  }
  TSMSItem read;
  // The text after the PDU line stands for the modem's result code and must not reach the parser.
  // In this form the status is the first field, where a list entry has its index.
  ASSERT_TRUE(ParseCMGR("+CMGR: 1,,19\r\n" + pdu + "\r\n\r\n0\r", 9, read));
  EXPECT_EQ(read.Status, 2);
  EXPECT_EQ(read.Index, 0);  // the index that was read is not stored
  EXPECT_EQ(read.Text, "A");
}

TEST(SmsPdu, RefusedEntries) {
  const std::string good = Deliver("04", "08", "02", "0041");
  // One record serves all the calls below, which works because each parse starts by clearing it.
  TSMSItem item;
  EXPECT_FALSE(ParseCMGLEntry("+CMGL 5,0,,23\r\n" + good, item));        // no ": "
  EXPECT_FALSE(ParseCMGLEntry("+CMGL: 5,0,23\r\n" + good, item));        // no ",,"
  EXPECT_FALSE(ParseCMGLEntry("+CMGL: 5,0,,23 " + good, item));          // no CR LF
  EXPECT_FALSE(ParseCMGLEntry("+CMGL: x,0,,23\r\n" + good, item));       // no index
  EXPECT_FALSE(ParseCMGLEntry("+CMGL: 5,0,,23\r\n" + Deliver("04", "A0", "02", "0041"), item));  // reserved group
  // 0x24 lies in a general coding group but has the compression bit 0x20 set.
  EXPECT_FALSE(ParseCMGLEntry("+CMGL: 5,0,,23\r\n" + Deliver("04", "24", "02", "0041"), item));  // compressed
  // Short input gives short fields, never a crash.
  EXPECT_TRUE(ParseCMGLEntry("+CMGL: 5,0,,23\r\n" + good.substr(0, good.size() - 2), item));
  // Cutting two characters leaves "00", half a UCS-2 unit, which is dropped; the entry is accepted
  // with an empty text.
  EXPECT_EQ(item.Text, "");
  // The length announces eight service-centre octets, but nothing follows, so the first octet is
  // missing.
  EXPECT_FALSE(ParseCMGLEntry("+CMGL: 5,0,,23\r\n08", item));
  // The very first octet is not hexadecimal.
  EXPECT_FALSE(ParseCMGLEntry("+CMGL: 5,0,,23\r\nZZ", item));
}

}  // namespace
}  // namespace quor::sms
