// libFuzzer entry for the ini reader. The input, up to its first NUL, is an ini file; what follows
// names a section, a key and a value (NUL-separated) that are written into it. Whatever was read
// must be found again, what was written must read back, and a saved text must read back the same.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/IniFile.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using quor::IniFile;

std::vector<std::string_view> SplitAtNul(std::string_view in, std::size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const auto at = in.find('\0');
    if (at == std::string_view::npos) break;
    out.push_back(in.substr(0, at));
    in.remove_prefix(at + 1);
  }
  out.push_back(in);
  out.resize(parts);
  return out;
}

using quor::fuzz::Check;

// Every section and key listed can be read, and a second file holds the same.
void CheckSame(const IniFile& a, const IniFile& b) {
  Check(a.Sections().size() == b.Sections().size());
  for (const std::string& s : a.Sections()) {
    Check(b.SectionExists(s));
    for (const std::string& k : a.Keys(s)) {
      const auto v = a.Find(s, k);
      Check(v.has_value());
      Check(b.Find(s, k) == v);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  IniFile ini = IniFile::FromText(parts[0]);
  CheckSame(ini, IniFile::FromText(ini.ToText()));

  bool written = true;
  try {
    ini.WriteString(parts[1], parts[2], parts[3]);
  } catch (const std::invalid_argument&) {
    written = false;
  }
  if (written) {
    const auto v = ini.Find(parts[1], parts[2]);
    Check(v.has_value());
    const IniFile again = IniFile::FromText(ini.ToText());
    Check(again.Find(parts[1], parts[2]) == v);
    CheckSame(ini, again);
  }
  (void)ini.ReadInteger(parts[1], parts[2], 7);
  (void)ini.ReadBool(parts[1], parts[2], true);
  ini.DeleteKey(parts[1], parts[2]);
  ini.EraseSection(parts[1]);
  CheckSame(ini, IniFile::FromText(ini.ToText()));
  return 0;
}
