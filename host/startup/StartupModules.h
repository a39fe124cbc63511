// What the start-up creates, as interfaces with factory hooks: the socket dispatcher window, the
// two data modules, the administration window and the timed shutdown. Each subsystem plugs in its
// real class; until then the stand-ins below do the part the rest of the server relies on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quor {

// The application object of the toolkit: initialisation, title, icon and the message loop.
class ApplicationShell {
 public:
  virtual ~ApplicationShell() = default;
  // Service mode: no main window. Desktop mode: the main window starts hidden.
  virtual void Initialize(bool serviceMode) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetIcon(const std::string& iconFile) = 0;
  // Runs until the main thread is asked to quit; answers the exit code.
  virtual int RunMessageLoop() = 0;
};

// A module created once at start-up and destroyed at exit.
class StartupModule {
 public:
  virtual ~StartupModule() = default;
};

// The socket dispatcher window: Initialize opens the listeners on the main thread, Close frees
// them.
class SocketDispatcherWindow {
 public:
  virtual ~SocketDispatcherWindow() = default;
  virtual void Initialize(bool fromService) = 0;
  virtual void Close() = 0;
  // After Initialize: empty when every configured listener opened, else why not (one line).
  virtual std::string ListenFailure() const { return {}; }
};

// The socket dispatcher window of the running program; nullptr when this instance has none
// (a desktop instance beside the running service) or the program is not running. Main thread.
SocketDispatcherWindow* GetSocketForm();
// Set by the run mode for as long as its window exists.
void PublishSocketForm(SocketDispatcherWindow* form);

struct ModuleContext {
  ApplicationShell& shell;
  bool serviceMode;
  // Arms the timed shutdown without showing its window; safe to call more than once.
  std::function<void()> armAutoShutDown;
};

struct ModuleFactories {
  std::function<std::unique_ptr<SocketDispatcherWindow>(const ModuleContext&)> socketForm;
  std::function<std::unique_ptr<StartupModule>(const ModuleContext&)> dataLocalServer;
  std::function<std::unique_ptr<StartupModule>(const ModuleContext&)> dataSynchroServer;
  std::function<std::unique_ptr<StartupModule>(const ModuleContext&)> mainForm;
  std::function<void()> armAutoShutDown;

  // Every hook filled with the stand-ins.
  static ModuleFactories StandIns();
};

// --- stand-ins ---

// Opens nothing yet.
class NoListenerSocketForm final : public SocketDispatcherWindow {
 public:
  void Initialize(bool) override {}
  void Close() override {}
};

// Dates are already written "YYYY-MM-DD" everywhere in the program, so there is no process date
// format to arm; the mobile-edition server comes with its own subsystem.
class DataLocalServerStandIn final : public StartupModule {};

// Loads the process-wide switches UseClientAutoSynchro ("True") and StartAutoSynchro ("False").
class DataSynchroServerStandIn final : public StartupModule {
 public:
  DataSynchroServerStandIn();
};

// The part of the administration window that works without a display: it sets the application
// title, the command timeout and the five switches, and arms the timed shutdown when
// "AutoShutDown" is "True".
class MainFormController final : public StartupModule {
 public:
  explicit MainFormController(const ModuleContext& context);
  // "TIMEOUT" as seconds: a whole non-negative 32-bit number, else 300.
  static int ParseCommandTimeout(const std::string& text);
  // The same rule without the default: empty when the text is not such a number.
  static std::optional<int> ParseWholeSeconds(const std::string& text);
};

}  // namespace quor
