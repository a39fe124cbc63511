// The text side of update scripts: turning a script file's bytes into lines and the lines into
// the batches that run one by one. Pure functions, no database and no file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quor {

// The lines of a script: a UTF-8 byte-order mark is dropped and text that is not UTF-8 is taken
// as GBK; lines end at CR LF, LF or a lone CR; a final line break adds no empty line.
std::vector<std::string> ScriptTextLines(std::string_view bytes);

// The batches of a script: lines reading "GO" (blanks, control characters and case ignored) end a
// batch and a closing "GO" is implied; every other line is trimmed the same way, empty lines are
// dropped, and each kept line ends with CR LF. Batches without a line are left out.
std::vector<std::string> ScriptBatches(const std::vector<std::string>& lines);

}  // namespace quor
