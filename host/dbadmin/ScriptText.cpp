/*
 * Decoding and line splitting come first, batching second: ScriptBatches takes the lines
 * ScriptTextLines returns and trims them itself, so indentation and stray blanks survive the first
 * step and vanish in the second.
 */
#include "host/dbadmin/ScriptText.h"

#include "platform/text/Text.h"

namespace quor {

std::vector<std::string> ScriptTextLines(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string converted;
  if (!IsValidUtf8(bytes)) {
    // converted owns the GBK result and bytes becomes a view of it, so it has to outlive the loop.
    converted = GbkToUtf8(bytes);
    bytes = converted;
  }
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      // CR LF is one break; without this skip "a\r\nb" would give a, an empty line and b.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> ScriptBatches(const std::vector<std::string>& lines) {
  std::vector<std::string> batches;
  std::string batch;
  for (const std::string& raw : lines) {
    const std::string_view line = TrimBlanks(raw);
    if (AsciiUpper(line) == "GO") {
      if (!batch.empty()) batches.push_back(std::move(batch));
      batch.clear();
    } else if (!line.empty()) {
      batch.append(line);
      batch.append("\r\n");
    }
  }
  if (!batch.empty()) batches.push_back(std::move(batch));  // a script need not end with "GO"
  return batches;
}

}  // namespace quor
