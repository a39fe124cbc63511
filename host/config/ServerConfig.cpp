/*
 * Settings live in an ini file behind one process-wide cache. A read tries the cache first, and on
 * a miss opens the file and stores what the file or the default gave. A write saves the file
 * before it touches the cache, so a failed save leaves the cache as it was. The overloads forward
 * to one locked body; since ConfigLock is not recursive, code that holds it must not call these
 * readers or writers.
 */
#include "host/config/ServerConfig.h"

#include <charconv>

#include <stdexcept>

#include "host/startup/ProcessValues.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"

namespace quor {
namespace {

constexpr std::string_view kPrivateInstanceSuffix = "\\VEREDAZUROR";

std::string_view TrimIniBlanks(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  // With nothing but blanks b is npos, and substr(npos) would throw std::out_of_range.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

ConfigCache& Cache() {
  static ConfigCache cache;
  return cache;
}

bool NamesLocalMachine(std::string_view value) {
  return value.empty() || value == "127.0.0.1" || value == "." || EqualsIgnoreCase(value, "(LOCAL)") ||
         EqualsIgnoreCase(value, "LOCALHOST");
}

std::string WithPrivateInstance(std::string_view key, std::string value) {
  // The key is folded and trimmed as the cache does it, so every spelling that reaches the entry
  // gets the suffix.
  if (EqualsIgnoreCase(TrimIniBlanks(key), "SERVERNAME") &&
      ProcessValues::Get().UsePrivateInstance.load() && NamesLocalMachine(value))
    value += kPrivateInstanceSuffix;
  return value;
}

}  // namespace

std::optional<std::string> ConfigCache::Find(std::string_view name) const {
  const auto it = values_.find(AsciiLower(TrimIniBlanks(name)));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void ConfigCache::Store(std::string_view name, std::string_view value) {
  auto folded = AsciiLower(TrimIniBlanks(name));
  if (value.empty())
    values_.erase(folded);
  else
    values_.insert_or_assign(std::move(folded), std::string(value));
}

std::mutex& ConfigLock() {
  static std::mutex lock;
  return lock;
}

std::filesystem::path ConfigFilePath() {
  std::string name = ProcessValues::Get().Identity().configFileName;
  // With no name set, a program host.exe or host gives host.dat.
  if (name.empty())
    name = std::filesystem::path(GetExeFileName()).filename().replace_extension(".dat").string();
  return std::filesystem::path(GetExeDir()) / name;
}

std::string ReadServerConfig(std::string_view key, std::string_view defaultValue) {
  std::string value;
  {
    std::lock_guard<std::mutex> g(ConfigLock());
    if (auto cached = Cache().Find(key); cached && !cached->empty()) {
      value = std::move(*cached);
    } else {
      const auto path = ConfigFilePath();
      IniFile file(path);
      // It holds the scrambled password; a file that cannot be tightened says why at its next write.
      RestrictToOwner(path);
      value = file.ReadString(kConfigSection, key, defaultValue);
      Cache().Store(key, value);
    }
  }
  // The suffix goes on after the value was stored, so a change of UsePrivateInstance shows at the
  // next read without clearing the cache.
  return WithPrivateInstance(key, std::move(value));
}

std::string ReadServerConfig(const ConfigKey& key) { return ReadServerConfig(key.name, key.defaultValue); }

std::string ReadServerConfig(std::string_view, std::string_view key, std::string_view defaultValue) {
  return ReadServerConfig(key, defaultValue);
}

void WriteServerConfig(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> g(ConfigLock());
  const auto path = ConfigFilePath();
  // An exception from this block, converted or not, leaves before the cache is updated.
  try {
    IniFile file(path);
    file.WriteString(kConfigSection, key, value);
    file.Save(0600);
  } catch (const FileReadError& e) {
    // A file that cannot be read cannot be rewritten without losing what it holds.
    throw FileWriteError(path, std::make_error_code(std::errc::io_error), e.what());
  }
  // Trimmed as the file will give it back.
  Cache().Store(key, TrimIniBlanks(value));
}

void WriteServerConfig(const ConfigKey& key, std::string_view value) { WriteServerConfig(key.name, value); }

void WriteServerConfig(std::string_view, std::string_view key, std::string_view value) {
  WriteServerConfig(key, value);
}

void ResetConfigCacheForTesting() {
  std::lock_guard<std::mutex> g(ConfigLock());
  Cache().Clear();
}

std::string BoolToConfigText(bool flag) { return flag ? "True" : "False"; }

int ConfigTextToInt(std::string_view text, int fallback) {
  // from_chars does not skip leading blanks itself.
  text = quor::TrimBlanks(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use: "12x" parses 12, but end falls short of
  // the text and the fallback is returned. A number too big for int sets ec.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

bool ConfigTextToBool(std::string_view text) { return text == "True"; }

}  // namespace quor
