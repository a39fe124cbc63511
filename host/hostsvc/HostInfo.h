// What the server tells about its host: address, computer name, workgroup; and opening a file,
// folder or address with the desktop's default program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quor {

// The first IPv4 address of an interface that is up and not a loopback, in dotted form; empty
// when there is none. (Looking the host name up would give Debian's 127.0.1.1.)
std::string GetLocalIP();
// The host name; empty when the call fails.
std::string GetComputerNameText();
// The NIS domain name when one is set, else the domain part of the host name; empty when neither.
std::string GetWorkgroupName();
// "Workgroup" under HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\VxD\VNETSUP of the
// registry store, read only; empty when the key, the value or the store is missing.
std::string GetWorkgroupFromRegistry();

inline constexpr std::string_view kShellOpenFailedText = "执行文件出错，系统资源不够或Windows安装不全。";

// Opens the target with the default program; true when the opener accepted it.
using ShellLauncher = std::function<bool(const std::string& target)>;
// Replaces the opener (tests install a recording one); an empty function restores xdg-open.
void SetShellLauncher(ShellLauncher launcher);

// Runs program with the target as its one argument (an argument vector, never a shell) and
// answers whether it started and did not report failure. A target starting with "-" is passed
// as "./-..." so that it cannot be read as an option. An opener that is still running after a few
// seconds counts as started; it is reaped in the background.
bool RunOpener(const std::string& program, const std::string& target);

// Opens the target through the installed opener; when that fails, shows kShellOpenFailedText
// with the caption "错误".
void OpenWithShell(std::string_view target);
// The same without the message: true when the opener accepted it.
bool TryOpenWithShell(std::string_view target);

}  // namespace quor
