// Cross-checks with an independent PDU implementation.
#include <gammu.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sms/pdu/SmsPdu.h"

namespace quor::sms {
namespace {

// Expects valid hexadecimal pairs, since std::stoi throws on a pair that does not start with a
// digit.
std::vector<unsigned char> Octets(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Utf8Of(const unsigned char* gammuUnicode) {
  // Gammu keeps texts as big-endian UCS-2 pairs ending in two zero bytes.
  std::string hex;
  // The loop ends when both bytes of a pair are zero, so a character such as 0041 with one zero
  // byte does not stop it.
  for (size_t i = 0; gammuUnicode[i] || gammuUnicode[i + 1]; i += 2) hex += ByteToHex(gammuUnicode[i]) + ByteToHex(gammuUnicode[i + 1]);
  return DecodeUCS2Hex(hex);
}

// Builds each frame with BuildSubmitPdu and lets Gammu decode it, so an error shared by this
// module's own encoder and decoder would still show.
TEST(SmsPduGammu, SubmitPdusDecodeToTheSameNumberAndText) {
  struct Case {
    const char* phone;
    const char* text;
    TEncodeStyle style;
    const char* expectNumber;
  } cases[] = {
      {"13812345678", "中文短信 abc", TEncodeStyle::esUnicode, "+8613812345678"},
      {"+8613812345678", "hello", TEncodeStyle::esSevenBit, "+8613812345678"},
      {"10086", "abc", TEncodeStyle::esSevenBit, "10086"},
      {"+447700900123", "hi there", TEncodeStyle::esUnicode, "+447700900123"},
  };
  for (const Case& c : cases) {
    const SubmitPdu p = BuildSubmitPdu(c.phone, c.text, c.style);
    const std::vector<unsigned char> frame = Octets(p.pdu);
    GSM_SMSMessage sms;
    // Gammu fills in a caller's structure, so it starts from zeroes for each case.
    std::memset(&sms, 0, sizeof sms);
    size_t end = 0;
    ASSERT_EQ(GSM_DecodePDUFrame(nullptr, &sms, frame.data(), frame.size(), &end, TRUE), ERR_NONE) << c.phone;
    EXPECT_EQ(sms.PDU, SMS_Submit);
    EXPECT_EQ(Utf8Of(sms.Number), c.expectNumber);
    EXPECT_EQ(Utf8Of(sms.Text), c.text);
    // The announced length counts the frame without its service-centre octet.
    EXPECT_EQ(std::stoi(p.cmgsLength), static_cast<int>(frame.size()) - 1);
  }
}

// Decodes the same received frames with both sides: UCS-2, 7-bit, and UCS-2 behind a user-data
// header.
TEST(SmsPduGammu, DeliverPdusDecodeAlike) {
  const std::string pdus[] = {
      "0891683108200005F0040D91683118325476F800084250607080902304" "4E2D6587",
      "0891683108200005F0040D91683118325476F80000425060708090230361F118",
      "0891683108200005F0440D91683118325476F80008425060708090230A" "050003A70201" "4E2D6587",
  };
  for (const std::string& hex : pdus) {
    const std::vector<unsigned char> frame = Octets(hex);
    GSM_SMSMessage sms;
    std::memset(&sms, 0, sizeof sms);
    size_t end = 0;
    ASSERT_EQ(GSM_DecodePDUFrame(nullptr, &sms, frame.data(), frame.size(), &end, TRUE), ERR_NONE) << hex;
    TSMSItem item;
    ASSERT_TRUE(ParseDeliverPdu(hex, item)) << hex;
    EXPECT_EQ(Utf8Of(sms.Text), item.Text);
    // DecodeAddress drops the country code 86 while Gammu reports the full number, so the prefix
    // is put back. The service centre keeps its code on both sides and is compared directly.
    EXPECT_EQ("+86" + item.Sender, Utf8Of(sms.Number));
    EXPECT_EQ(item.SMSC, Utf8Of(sms.SMSC.Number));
  }
}

}  // namespace
}  // namespace quor::sms
