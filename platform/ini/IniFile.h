// Ini files with the semantics of the Windows profile functions, as the server's own files
// ("ServerConfig" configuration, "WinGrid.Dat", "WebUpdate.txt") expect them:
// - section and key names compare without regard to (ASCII) case;
// - a key line is split at its first "="; names and values are trimmed of blanks and tabs;
//   there is no quoting and no escaping, so a value keeps any quotes it has;
// - lines starting with ";" are comments; comments, blank lines and any other line that is not
//   key=value stay where they are when the file is written again;
// - the first occurrence of a key wins; a section that appears twice is searched in order;
// - writing a key updates its line in place or adds it after the last key of its section,
//   creating the section at the end of the file.
// Files are read as UTF-8 (a byte-order mark is skipped and kept); a file that is not valid
// UTF-8 is taken as GBK, converted once, and written back as UTF-8. The line ending of the file
// (CR LF or LF) is kept; new files use LF.
// An IniFile is a value: not locked, callers that share one serialise access.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/AtomicFile.h"

namespace quor {

class IniFile {
 public:
  // Larger files are refused with FileReadError rather than read into memory.
  static constexpr std::size_t kMaxFileBytes = 16u << 20;

  IniFile() = default;
  // Loads the file; a missing file is an empty one. Throws FileReadError.
  explicit IniFile(std::filesystem::path path);
  static IniFile FromText(std::string_view text);

  const std::filesystem::path& Path() const { return path_; }
  bool ReadAsGbk() const { return readAsGbk_; }

  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // The default only when the key is absent: a key stored with an empty value reads as empty.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "$" or "0x", optionally signed; anything else gives the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> Sections() const;                      // stored spelling, no repeats
  std::vector<std::string> Keys(std::string_view section) const;  // stored spelling, no repeats

  // Changes the text in memory; Save writes it. Names and values must be UTF-8. Names must be
  // non-empty after trimming and must not hold CR, LF or NUL; a section must not hold "]", a key
  // must not hold "=" nor start with ";" or "["; a value must not hold CR, LF or NUL. Otherwise
  // std::invalid_argument.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);  // every occurrence, with its lines

  std::string ToText() const;
  // Writes to Path() through a temporary file and a rename. Mode: the given one, else the
  // replaced file's, else 0644. Throws FileWriteError ("Unable to write to <path>: <reason>").
  void Save(std::optional<mode_t> mode = std::nullopt) const;
  void SaveAs(const std::filesystem::path& path, std::optional<mode_t> mode = std::nullopt) const;

 private:
  enum class Kind { Other, Section, Key };
  struct Line {
    Kind kind = Kind::Other;
    std::string text;   // the line as read, for Other lines and untouched ones
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed
    bool rewritten = false;
  };

  void Parse(std::string_view text);
  // Index of the first key line of the section, or npos.
  std::size_t FindKeyLine(std::string_view section, std::string_view key) const;

  std::filesystem::path path_;
  std::vector<Line> lines_;
  std::string eol_ = "\n";
  bool bom_ = false;
  bool readAsGbk_ = false;
};

// One profile-style write: load the file, set the key, save it.
void WriteIniString(const std::filesystem::path& path, std::string_view section,
                    std::string_view key, std::string_view value,
                    std::optional<mode_t> mode = std::nullopt);

}  // namespace quor
