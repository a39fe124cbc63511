// What the administration console reaches outside its own windows, as replaceable slots: the
// mobile-edition server, the cloud synchronisation and the SMS windows (wired by the program when
// those modules exist; an empty slot makes its command do nothing), and the system actions
// (power-off, starting programs, choosing a folder), which tests replace so that none really runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quor::console {

struct ConsoleHooks {
  // Mobile-edition server: connects its account-set connection to the database; true when open.
  std::function<bool(const std::string& database)> connectMobileDataBase;
  // Cloud synchronisation: its timer, the two passes of a one-off run, and its bill-posting switch.
  std::function<void(bool enabled)> setSynchroTimerEnabled;
  // false: no account-set list could be read; nothing: a run was already going and none was made.
  std::function<std::optional<bool>()> downloadFromCloud;
  std::function<void()> uploadToCloud;
  std::function<void(bool on)> setAutoBillTransfer;
  // The SMS windows.
  std::function<void()> showSMSSetup;
  std::function<void()> showNoteChangeList;
  std::function<void()> showReceiveNoteList;
  std::function<void()> showPhoneLimitList;
};

// The process-wide slots. Main thread only.
ConsoleHooks& Hooks();

// A program started by the console that keeps running (the private SQL Server instance).
class RunningProcess {
 public:
  virtual ~RunningProcess() = default;
  virtual bool Alive() = 0;
  // Ends it: a polite request first, then force after the grace time; reaps it.
  virtual void Terminate() = 0;
};

struct SystemActions {
  // Runs the power-off command to the end; true when it was accepted.
  std::function<bool(const std::vector<std::string>& argv)> powerOff;
  // Starts a program and leaves it running on its own; true when it started.
  std::function<bool(const std::vector<std::string>& argv, const std::string& workDir)> launch;
  // Starts a program the console keeps; nullptr when it could not start.
  std::function<std::unique_ptr<RunningProcess>(const std::vector<std::string>& argv, const std::string& workDir)>
      startProcess;
  // The folder browser: the chosen folder, or "" when none was chosen.
  std::function<std::string(const std::string& caption, const std::string& startFolder)> chooseFolder;
};

// The process-wide actions; filled with the real ones (systemctl poweroff, posix_spawn) at first
// use. Tests replace every member they can reach.
SystemActions& System();

// The command that switches the machine off.
inline const std::vector<std::string> kPowerOffCommand = {"systemctl", "poweroff"};

// The real actions, for the defaults and their own tests.
bool RunToEnd(const std::vector<std::string>& argv);
bool LaunchDetached(const std::vector<std::string>& argv, const std::string& workDir);
std::unique_ptr<RunningProcess> StartChild(const std::vector<std::string>& argv, const std::string& workDir);

// A configured command line split on blanks; a part in double quotes keeps its blanks.
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace quor::console
