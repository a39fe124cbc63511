// libFuzzer entry for the update-script splitter: the input is a script file's bytes, split into
// lines and then into GO batches. No batch is empty, every batch line is trimmed, non-empty, ends
// with CR LF and is no "GO" line, and the batches hold exactly the script's other lines in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dbadmin/ScriptText.h"
#include "platform/text/Text.h"
#include "tests/fuzz/FuzzCheck.h"

using quor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  const std::vector<std::string> lines =
      ScriptTextLines(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& line : lines) Check(line.find_first_of("\r\n") == std::string::npos);

  std::string expected;
  for (const std::string& line : lines) {
    const std::string_view t = TrimBlanks(line);
    if (!t.empty() && AsciiUpper(t) != "GO") expected.append(t).append("\r\n");
  }
  std::string joined;
  for (const std::string& batch : ScriptBatches(lines)) {
    Check(!batch.empty());
    std::size_t pos = 0;
    while (pos < batch.size()) {
      const std::size_t end = batch.find("\r\n", pos);
      Check(end != std::string::npos && end > pos);
      const std::string_view line(batch.data() + pos, end - pos);
      Check(TrimBlanks(line) == line && AsciiUpper(line) != "GO");
      pos = end + 2;
    }
    joined += batch;
  }
  Check(joined == expected);
  return 0;
}
