// libFuzzer entry for the GBK and UTF-8 conversions and the whole-character cuts. The input is
// taken both as GBK and as UTF-8 bytes. Conversions must give valid UTF-8, agree with the GBK byte
// count, settle after one round trip, and cuts must be prefixes that fit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/Text.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using quor::fuzz::Check;

bool IsPrefix(std::string_view prefix, std::string_view of) { return of.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  const std::string utf8 = GbkToUtf8(in);
  Check(IsValidUtf8(utf8));
  const std::string gbk = Utf8ToGbk(utf8);
  Check(GbkByteLength(utf8) == gbk.size());
  // One round trip keeps what survives it.
  Check(GbkToUtf8(gbk) == GbkToUtf8(Utf8ToGbk(GbkToUtf8(gbk))));

  // The same bytes as UTF-8, well-formed or not.
  const std::string asGbk = Utf8ToGbk(in);
  Check(GbkByteLength(in) == asGbk.size());
  Check(IsValidUtf8(GbkToUtf8(asGbk)));
  if (IsValidUtf8(in)) Check(IsValidUtf8(std::string(TrimBlanks(in))));

  // Cuts at a length taken from the input itself.
  const std::size_t n = size == 0 ? 0 : data[0] % (size + 2);
  const std::string bytesCut = CopyWholeCharsBytes(in, n);
  Check(bytesCut.size() <= n && IsPrefix(bytesCut, in));
  const std::string charsCut = CopyWholeChars(utf8, n);
  Check(GbkByteLength(charsCut) <= n && IsPrefix(charsCut, utf8));

  Check(AsciiUpper(in).size() == size && AsciiLower(in).size() == size);
  Check(EqualsIgnoreCase(AsciiUpper(in), AsciiLower(in)));
  return 0;
}
