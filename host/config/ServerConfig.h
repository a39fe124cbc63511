// The server's configuration: one section "ServerConfig" of an ini file beside the program
// (program folder + the edition's ".dat" name), read through a process-wide cache.
//
// Cache rules, which callers rely on:
// - names compare without regard to case ("ServerName" and "SERVERNAME" are one entry);
// - an empty value is never cached, so a key stored empty is read from the file at every call;
// - a non-empty value, once read, is never read from the file again: the first reader of a key
//   the file lacks fixes its value with its own default for the whole process;
// - "SERVERNAME" (any case) reads with "\VEREDAZUROR" appended while the private SQL Server
//   instance is in use and the value names the local machine; the cache keeps the bare value.
// ConfigLock guards the cache and the file: a read holds it from lookup to store, a write from
// the file write to the cache update.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quor {

inline constexpr std::string_view kConfigSection = "ServerConfig";

// A key with the default its readers pass.
struct ConfigKey {
  std::string_view name;
  std::string_view defaultValue;
};

namespace config {
inline constexpr ConfigKey kWebLoginUser{"AAAAACV", "sa"};  // shown by the web set-up dialog
inline constexpr ConfigKey kAppSynchroInterval{"AppSynchroInterval", "10"};  // minutes
inline constexpr ConfigKey kAutoBillTransfer{"AutoBillTransfer", "True"};
inline constexpr ConfigKey kAutoShutDown{"AutoShutDown", "False"};
inline constexpr ConfigKey kAutoStartDizoRUD{"AutoStartDizoRUD", "True"};
// Read through GetBackupPath, whose default is the program folder + the caller's folder name.
inline constexpr ConfigKey kDataBackupPath{"DataBackupPath", ""};
inline constexpr ConfigKey kFirstTimeUse{"FirstTimeUse", "False"};
// Fourteen underscores: no database chosen. GetMobileDataBase and the mobile server's request
// handling read it with an empty default instead.
inline constexpr std::string_view kNoMobileDataBase = "______________";
inline constexpr ConfigKey kMobileDataBase{"MobileDataBase", kNoMobileDataBase};
inline constexpr ConfigKey kMobilePort{"MobilePort", "212"};
// Numeric address the phone port listens on; empty: every IPv4 address.
inline constexpr ConfigKey kMobileBindAddress{"MobileBindAddress", ""};
// Seconds a phone connection may stay silent before it is closed.
inline constexpr ConfigKey kMobileIdleTimeout{"MobileIdleTimeout", "600"};
// Seconds a phone has for one command from its first byte; an upload's bytes get more by their count.
inline constexpr ConfigKey kMobileCommandTimeout{"MobileCommandTimeout", "60"};
// Phones served at once; 0: the phone port's share of the open-file limit.
inline constexpr ConfigKey kMobileMaxConnections{"MobileMaxConnections", "0"};
// MiB of uploads that may be on their way to the disk at once.
inline constexpr ConfigKey kMobileUploadBudgetMiB{"MobileUploadBudgetMiB", "1024"};
inline constexpr ConfigKey kPassword{"PASSWORD", ""};  // scrambled, see ScramblePassword
// One key, two readers: the connection and server-information operations read it as
// "SERVERNAME" with "127.0.0.1", everyone else as "ServerName" with "(LOCAL)".
inline constexpr ConfigKey kServerNameForConnection{"SERVERNAME", "127.0.0.1"};
inline constexpr ConfigKey kServerName{"ServerName", "(LOCAL)"};
inline constexpr ConfigKey kShutDownTime{"ShutDownTime", "00:00:00"};
inline constexpr ConfigKey kSkipClientPriceTracker{"SkipClientPriceTracker", "False"};
inline constexpr ConfigKey kSmsAutoStart{"SMS_AutoStart", "False"};
inline constexpr ConfigKey kSmsDataBase{"SMS_DataBase", ""};
inline constexpr ConfigKey kSmsExcMarker{"SMS_EXC_Marker", "#"};
inline constexpr ConfigKey kSmsPort{"SMS_Port", "COM1"};
inline constexpr ConfigKey kSmsRate{"SMS_Rate", "9600"};
inline constexpr ConfigKey kSmsSendSpeed{"SMS_SendSpeed", "1"};
inline constexpr ConfigKey kSmsTelLimit{"SMS_TelLimit", "True"};  // only listed phones unless "False"
inline constexpr ConfigKey kSqlUserMode{"SQLUSERMODE", "0"};  // "1" Windows login, else SQL login
inline constexpr ConfigKey kStartAutoSynchro{"StartAutoSynchro", "False"};
inline constexpr ConfigKey kStartMobileApp{"StartMobileAPP", "False"};
inline constexpr ConfigKey kTimeout{"TIMEOUT", ""};  // seconds; empty reads as 300
inline constexpr int32_t kDefaultTimeoutSeconds = 300;
inline constexpr ConfigKey kUserName{"USERNAME", "sa"};
inline constexpr ConfigKey kUseClientAutoSynchro{"UseClientAutoSynchro", "True"};
inline constexpr ConfigKey kUseClientAutoUpdate{"UseClientAutoUpdate", "False"};
inline constexpr ConfigKey kUseMobileDataBase{"UseMobileDataBase", "False"};
inline constexpr ConfigKey kUsePhoneToDataBase{"UsePhoneToDataBase", "False"};
inline constexpr ConfigKey kUserLoginIdentic{"UserLoginIdentic", "False"};

inline constexpr std::array kAllKeys = {
    kWebLoginUser,            kAppSynchroInterval,      kAutoBillTransfer,        kAutoShutDown,
    kAutoStartDizoRUD,        kDataBackupPath,          kFirstTimeUse,            kMobileDataBase,
    kMobilePort,              kMobileBindAddress,       kMobileIdleTimeout,       kMobileCommandTimeout,
    kMobileMaxConnections,    kMobileUploadBudgetMiB,   kPassword,                kServerNameForConnection,
    kServerName,              kShutDownTime,            kSkipClientPriceTracker,  kSmsAutoStart,
    kSmsDataBase,             kSmsExcMarker,            kSmsPort,                 kSmsRate,
    kSmsSendSpeed,            kSmsTelLimit,             kSqlUserMode,             kStartAutoSynchro,
    kStartMobileApp,          kTimeout,                 kUserName,                kUseClientAutoSynchro,
    kUseClientAutoUpdate,     kUseMobileDataBase,       kUsePhoneToDataBase,      kUserLoginIdentic,
};
}  // namespace config

// Case-insensitive name=value list; storing an empty value removes the name. Not locked itself.
class ConfigCache {
 public:
  std::optional<std::string> Find(std::string_view name) const;
  void Store(std::string_view name, std::string_view value);
  void Clear() { values_.clear(); }

 private:
  std::map<std::string, std::string> values_;  // by folded name
};

std::mutex& ConfigLock();

// Where the configuration lives: GetExeDir() + the edition's configuration file name (the
// program file name with ".dat" when the identity has not been set).
std::filesystem::path ConfigFilePath();

// Throws std::runtime_error when the file exists but cannot be read (not a regular file, too
// large, no permission); a missing file gives every key its default.
std::string ReadServerConfig(std::string_view key, std::string_view defaultValue);
std::string ReadServerConfig(const ConfigKey& key);
// The section is always "ServerConfig"; this form accepts one for callers that pass it.
std::string ReadServerConfig(std::string_view section, std::string_view key,
                             std::string_view defaultValue);

// Writes the file (mode 0600), then the cache. A refused write throws std::runtime_error
// "Unable to write to <path>: <reason>" and leaves the cache as it was; names or values holding line
// breaks throw std::invalid_argument.
void WriteServerConfig(std::string_view key, std::string_view value);
void WriteServerConfig(const ConfigKey& key, std::string_view value);
void WriteServerConfig(std::string_view section, std::string_view key, std::string_view value);

// Back to the empty cache of a fresh process (tests only).
void ResetConfigCacheForTesting();

// Switches are the texts "True" and "False"; only the exact "True" is true.
std::string BoolToConfigText(bool flag);
bool ConfigTextToBool(std::string_view text);
// A setting read as an integer: blanks around it ignored, the fallback (0 unless given) when empty or
// not a number.
int ConfigTextToInt(std::string_view text, int fallback = 0);

// The stored form of the SQL Server password: every byte XORed with the key's bytes in turn,
// then written with EncodeQuotedBytes. Works on the bytes as given (any byte string round-trips).
// An empty key throws std::invalid_argument.
std::string ScramblePassword(std::string_view plain, std::string_view key);
std::string UnscramblePassword(std::string_view stored, std::string_view key);
// The same with ConfigPasswordKey(), for UTF-8 passwords: scrambled over their GBK bytes, as the
// stored form has always been.
std::string ScramblePassword(std::string_view plain);
std::string UnscramblePassword(std::string_view stored);
// The two-byte password key, the same for every writer and reader: the GBK bytes of the text in
// $QUOR_CONFIG_PASSWORD_KEY when set, else of "钥". Read once per process.
const std::string& ConfigPasswordKey();

// Bytes as a literal: runs of bytes 32..127 in single quotes (quotes doubled), every other byte
// as #$ and upper-case hex without leading zeros: 'ab'#$1#$C8.
std::string EncodeQuotedBytes(std::string_view bytes);
// The reverse, lenient: #nn decimal or #$nn hex (a number that does not parse gives byte 0, a
// larger one its low byte), quoted runs with doubled quotes; other characters outside quotes are
// ignored and an unterminated run ends with the text.
std::string DecodeQuotedBytes(std::string_view text);

// Process-wide paths. Folders end in "/".
std::string GetExeFileName();
std::string GetExeDir();
// "DataBackupPath", by default GetExeDir() + name with one separator between. The name is a
// folder name under the program folder: "\" is taken as "/", and a name with a ".." part is
// refused with std::invalid_argument.
std::string GetBackupPath(std::string_view folderName);
// Where system programs and libraries live ("/usr/lib/"), the counterpart of the Windows
// system folder.
std::string GetSystemDir();
// $TMPDIR when it is an absolute path, else "/tmp/".
std::string GetTempDir();
// "QuorSQLUpdateTemp/" + eight random digits + "/", relative, for one unpacked update package.
std::string NewUpdateTempDir();
// Deletes the folder with everything in it; what cannot be deleted is passed over silently and
// keeps its folders. Symbolic links are removed, never followed.
void DeleteDirTree(const std::filesystem::path& folder);
// Last-write time as a local date-time day number; 1601-01-01 00:00 when the file cannot be read.
double FileModifiedTime(const std::filesystem::path& file);
// Callers refuse to run on pre-NT Windows; this platform is the modern family, so true.
bool IsWindowsNT();
std::string ServerVersionText();  // "9.29"
// "YYYY-MM-DD" (blanks around it ignored) as a whole day number since 1899-12-30; an empty or
// unreadable text gives today when todayOnFailure, else 0.
double ParseIsoDate(std::string_view text, bool todayOnFailure);

}  // namespace quor
