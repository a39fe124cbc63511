// The dispatcher's settings in the registry. One key, one subkey per section: "Settings" holds the
// switches (and the port of the only listener while the key has fewer than two subkeys), every other
// subkey is named by the port of one listener. Values are texts: integers in decimal, flags "1"/"0".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor {
class Registry;
}

namespace quor::sockets {

inline constexpr std::string_view kSettingsKey = "HKEY_LOCAL_MACHINE\\Software\\Tavro\\Socket Server";
inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr int kDefaultPort = 211;
inline constexpr int kDefaultThreadCacheSize = 100;
inline constexpr int kDefaultTimeoutMinutes = 60;
inline constexpr int kDefaultBlockTimeoutSeconds = 300;
inline constexpr int kDefaultBlockBudgetMiB = 1024;
// What a listener added by hand starts with: the class library's own thread cache, no idle limit.
inline constexpr int kNewListenerThreadCacheSize = 10;

struct ListenerSettings {
  int port = kDefaultPort;
  int threadCacheSize = kDefaultThreadCacheSize;
  std::string interceptGuid;  // packet filter; none can be loaded here, so it must stay empty
  int timeoutMinutes = kDefaultTimeoutMinutes;  // 0 = no idle limit

  bool operator==(const ListenerSettings&) const = default;
};

// The limits of "Settings", shared by every listener: "MaxConnections" (per listener; 0 = a share
// of the open-file limit), "BlockTimeout" (seconds an incoming block may take from its first byte;
// 0 = none), "BlockBudgetMiB" (bytes of large blocks the whole process receives and carries out
// at once), "MaxObjects" (per connection; 0 = no cap). Missing or negative values take the default.
struct DispatcherLimits {
  int maxConnections = 0;
  int blockTimeoutSeconds = kDefaultBlockTimeoutSeconds;
  int blockBudgetMiB = kDefaultBlockBudgetMiB;
  int maxObjects = -1;  // -1: the connection's default
};
DispatcherLimits ReadDispatcherLimits(Registry& registry, std::string_view key = kSettingsKey);

// Opens (creating when missing) the key and answers the sections to open listeners from, in order:
// "Settings" alone while the key has fewer than two subkeys, else every subkey but "Settings".
std::vector<std::string> ListenerSections(Registry& registry, std::string_view key = kSettingsKey);

// Reads one listener's section. The port comes from "Port" in "Settings" and from the subkey's
// name otherwise; a name that is no port number throws std::runtime_error. A value that does not
// read as a number takes its default; a negative cache size or idle limit counts as 0.
ListenerSettings ReadListenerSection(Registry& registry, std::string_view section,
                                     std::string_view key = kSettingsKey);

// A flag of "Settings": "1"/"0" (any other number counts as on, anything else as the default).
bool ReadFlag(Registry& registry, std::string_view name, bool defaultValue, std::string_view key = kSettingsKey);

// Replaces every subkey with one per listener (named by its port) and the switches in "Settings";
// the limits of "Settings" stay as they are.
void WriteSettings(Registry& registry, const std::vector<ListenerSettings>& listeners, bool showHost,
                   bool registeredOnly, std::string_view key = kSettingsKey);

// A port number 1..65535 from its decimal text, or -1.
int ParsePort(std::string_view text);

}  // namespace quor::sockets
