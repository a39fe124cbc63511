/*
 * Translates between the registry and the settings structures of the listeners. Under one key,
 * each port has a section named by its number, and a common section holds the flags and limits.
 * ListenerSections picks the sections that describe listeners, and ReadListenerSection turns each
 * into settings. WriteSettings replaces all sections, carrying the limits over from the old common
 * one.
 */
#include "host/sockets/SocketSettings.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "platform/registry/Registry.h"

namespace quor::sockets {
namespace {

std::string Path(std::string_view key, std::string_view section) {
  return std::string(key) + "\\" + std::string(section);
}

// Compares without regard to ASCII case, so "SETTINGS" and "settings" count as the same section
// when the key's constant differs only in case.
bool IsSettingsSection(std::string_view name) {
  if (name.size() != kSettingsSection.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(name[i]) != lower(kSettingsSection[i])) return false;
  }
  return true;
}

// Only a missing value gives the default; a stored 0 or negative number is returned as it is, and
// callers limit the range themselves.
int ReadNumber(Registry& registry, const std::string& path, std::string_view name, int defaultValue) {
  std::optional<int32_t> v = registry.ReadInteger(path, name);
  return v ? *v : defaultValue;
}

// The limits of "Settings" by name.
constexpr std::pair<std::string_view, int DispatcherLimits::*> kLimits[] = {
    {"MaxConnections", &DispatcherLimits::maxConnections},
    {"BlockTimeout", &DispatcherLimits::blockTimeoutSeconds},
    {"BlockBudgetMiB", &DispatcherLimits::blockBudgetMiB},
    {"MaxObjects", &DispatcherLimits::maxObjects},
};

}  // namespace

DispatcherLimits ReadDispatcherLimits(Registry& registry, std::string_view key) {
  const std::string path = Path(key, kSettingsSection);
  DispatcherLimits l;
  for (const auto& [name, member] : kLimits) {
    const int v = ReadNumber(registry, path, name, l.*member);
    // A negative number keeps the structure's default, while 0 is taken over.
    if (v >= 0) l.*member = v;
  }
  return l;
}

// The whole text must be one decimal number: "211" gives 211, while "211x", " 211", "+211" and an
// empty text give -1. A number too large for int sets ec and is refused as well.
int ParsePort(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return -1;
  return value;
}

std::vector<std::string> ListenerSections(Registry& registry, std::string_view key) {
  registry.CreateKey(key);
  std::vector<std::string> subkeys = registry.SubKeys(key);
  // With fewer than two subkeys the common section itself describes the single listener. A saved
  // configuration with one port already has two subkeys, the port and the common section, so it
  // takes the path below.
  if (subkeys.size() < 2) return {std::string(kSettingsSection)};
  std::vector<std::string> sections;
  for (auto& s : subkeys)
    if (!IsSettingsSection(s)) sections.push_back(std::move(s));
  return sections;
}

// In a port's own section the name decides the port and its "Port" value is not read; only the
// common section takes the port from that value. A bad port throws, whereas a negative cache size
// or timeout is raised to 0.
ListenerSettings ReadListenerSection(Registry& registry, std::string_view section, std::string_view key) {
  const std::string path = Path(key, section);
  ListenerSettings s;
  if (IsSettingsSection(section)) {
    s.port = ReadNumber(registry, path, "Port", kDefaultPort);
    if (s.port < 1 || s.port > 65535)
      throw std::runtime_error("端口设置 \"" + std::to_string(s.port) + "\" 不是有效的端口号");
  } else {
    s.port = ParsePort(section);
    if (s.port < 0) throw std::runtime_error("端口设置 \"" + std::string(section) + "\" 不是有效的端口号");
  }
  s.threadCacheSize = std::max(0, ReadNumber(registry, path, "ThreadCacheSize", kDefaultThreadCacheSize));
  s.interceptGuid = registry.ReadString(path, "InterceptGUID").value_or("");
  s.timeoutMinutes = std::max(0, ReadNumber(registry, path, "Timeout", kDefaultTimeoutMinutes));
  return s;
}

bool ReadFlag(Registry& registry, std::string_view name, bool defaultValue, std::string_view key) {
  std::optional<int32_t> v = registry.ReadInteger(Path(key, kSettingsSection), name);
  // Any number other than 0 counts as true, negative ones too.
  return v ? *v != 0 : defaultValue;
}

void WriteSettings(Registry& registry, const std::vector<ListenerSettings>& listeners, bool showHost,
                   bool registeredOnly, std::string_view key) {
  registry.CreateKey(key);
  const std::string settings = Path(key, kSettingsSection);
  std::vector<std::pair<std::string_view, std::string>> limits;
  // The limits must be read before the deletion below, which removes the common section with the
  // rest. They are kept as text and written back unchanged; one that was absent stays absent, so
  // its default still applies.
  for (const auto& [name, member] : kLimits)
    if (std::optional<std::string> v = registry.ReadString(settings, name)) limits.emplace_back(name, *v);
  // Clearing every section first keeps a removed or renumbered port from coming back at the next
  // load.
  for (const std::string& s : registry.SubKeys(key)) registry.DeleteKey(Path(key, s));
  for (const ListenerSettings& l : listeners) {
    const std::string path = Path(key, std::to_string(l.port));
    registry.WriteString(path, "Port", std::to_string(l.port));
    registry.WriteString(path, "ThreadCacheSize", std::to_string(l.threadCacheSize));
    registry.WriteString(path, "InterceptGUID", l.interceptGuid);
    registry.WriteString(path, "Timeout", std::to_string(l.timeoutMinutes));
  }
  registry.WriteString(settings, "ShowHost", showHost ? "1" : "0");
  registry.WriteString(settings, "RegisteredOnly", registeredOnly ? "1" : "0");
  for (const auto& [name, value] : limits) registry.WriteString(settings, name, value);
}

}  // namespace quor::sockets
