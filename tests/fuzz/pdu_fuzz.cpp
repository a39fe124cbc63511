// libFuzzer entry for what a modem answers: list entries, read responses and bare SMS-DELIVER PDUs
// come from the phone network and the modem. Parsing must never crash, and whatever text it gives
// must be valid UTF-8; a received text must survive being sent back as the reply's segments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/Text.h"
#include "sms/pdu/SmsPdu.h"
#include "tests/fuzz/FuzzCheck.h"

using quor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  using namespace quor::sms;
  const std::string in(reinterpret_cast<const char*>(data), size);

  TSMSItem item;
  if (ParseCMGLEntry(in, item) && item.Coding == TEncodeStyle::esUnicode) Check(IsValidUtf8(item.Text));
  ParseCMGR(in, 0, item);
  if (ParseDeliverPdu(in, item) && item.Coding == TEncodeStyle::esUnicode) {
    Check(IsValidUtf8(item.Text));
    std::string joined;
    for (const std::string& segment : SplitSegments(item.Text, TEncodeStyle::esUnicode)) {
      Check(static_cast<int>(EncodeUserData(segment, TEncodeStyle::esUnicode).octets) <= 140);
      joined += segment;
    }
    Check(joined == item.Text);
  }
  DecodeAddress(in, true);
  DecodeSMSCAddress(in, true);
  return 0;
}
