// The part of the administration window that works without a display, on top of the start-up's
// MainFormController: publishing the client upgrade, and the private SQL Server instance (a
// configured command; none configured, none used), started at creation when it is to be used
// and stopped again at destruction.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/config/ServerConfig.h"
#include "ui/console/core/ConsoleHooks.h"

namespace quor::config {
// The private SQL Server instance: the command that runs its server program (none: the
// instance's controls stay hidden) and the password of its "sa" login, scrambled like "PASSWORD".
inline constexpr ConfigKey kPrivateInstanceCommand{"PrivateInstanceCommand", ""};
inline constexpr ConfigKey kPrivateInstancePassword{"PrivateInstancePassword", ""};
// The SQL query tool the console starts.
inline constexpr ConfigKey kQueryToolCommand{"QueryToolCommand", "sqlcmd"};
}  // namespace quor::config

namespace quor::console {

inline constexpr const char* kPrivateInstanceStartFailedText = "启动MSDE失败，请重试或重新安装MSDE！";

class TPrivateInstance {
 public:
  // The command of "PrivateInstanceCommand", split into its arguments; empty when none.
  static std::vector<std::string> Command();
  static bool Configured() { return !Command().empty(); }

  // Starts the command (working folder: the folder of its program when it names one). True when
  // it runs; UsePrivateInstance is then on.
  bool Start();
  // Ends it when it runs; UsePrivateInstance off.
  void Stop();
  bool Running() const { return process_ != nullptr; }

 private:
  std::unique_ptr<RunningProcess> process_;
};

class TMainFormCore {
 public:
  TMainFormCore();
  ~TMainFormCore();

  // Creation after the switches are loaded: publishes the client upgrade when
  // UseClientAutoUpdate is on. autoStartInstance: the "AutoStartDizoRUD" switch as the window
  // shows it; the instance starts when it is on and the instance is to be used (-MSDE, or no SQL
  // Server installed and an instance configured). Answers whether the instance was considered.
  bool Create(bool autoStartInstance);
  // Destruction: stops the instance when it is in use.
  void Destroy();

  // "-MSDE", or no SQL Server installed and an instance configured.
  static bool InstanceWanted();
  static std::string AutoUpdateFolder();  // program folder + "AutoUpdate/"

  TPrivateInstance& Instance() { return instance_; }

 private:
  TPrivateInstance instance_;
  bool destroyed_ = false;
};

}  // namespace quor::console
