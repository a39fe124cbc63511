// Services as systemd units: one unit file "<name>.service" in the unit folder, driven through
// systemctl. Names are checked before they reach a file name or a command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/service/ServiceManager.h"

namespace quor {

class SystemdServiceManager final : public ServiceManager {
 public:
  explicit SystemdServiceManager(std::filesystem::path unitDir = "/etc/systemd/system",
                                 std::string systemctl = "systemctl");

  bool Install(const std::string& binaryPath, const std::string& name,
               const std::string& displayName, std::string* why = nullptr) override;
  bool Remove(const std::string& name) override;
  bool Request(const std::string& name, ServiceAction action) override;
  ServiceStatus Query(const std::string& name) override;

  // Letters, digits, "_", "-", "." and ":", not starting with "-" or ".", short enough for a
  // unit name with the suffix ".service".
  static bool IsValidServiceName(std::string_view name);
  // The unit text, or nothing (with the reason in *why when given) when the path is not absolute
  // or a text holds what systemd refuses or a unit file cannot carry safely: text that is not
  // UTF-8, control characters, a path ending in "/" or holding '"', "\", "'" (systemd refuses
  // such a program whatever the quoting) or "$", a description holding "\".
  static std::optional<std::string> UnitText(std::string_view binaryPath, std::string_view displayName,
                                             std::string* why = nullptr);
  // "/usr/bin/x -Service" and "/usr/bin/x" both give "/usr/bin/x".
  static std::string StripServiceSwitch(std::string_view binaryPath);

  std::filesystem::path UnitFile(std::string_view name) const;

 private:
  bool Systemctl(std::initializer_list<std::string> args) const;

  std::filesystem::path unitDir_;
  std::string systemctl_;
};

}  // namespace quor
