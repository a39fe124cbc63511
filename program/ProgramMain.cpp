#include "program/ProgramMain.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "host/config/ServerConfig.h"
#include "host/startup/ProcessValues.h"
#include "host/startup/ServerIdentity.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/ini/AtomicFile.h"
#include "platform/registry/Registry.h"
#include "platform/service/ServiceNotify.h"

namespace quor {
namespace {

// Publishes the socket form for as long as it exists.
class SocketFormSlot {
 public:
  void Set(std::unique_ptr<SocketDispatcherWindow> form) {
    form_ = std::move(form);
    PublishSocketForm(form_.get());
  }
  SocketDispatcherWindow* get() const { return form_.get(); }
  void Free() {
    if (!form_) return;
    form_->Close();
    PublishSocketForm(nullptr);
    form_.reset();
  }
  ~SocketFormSlot() { Free(); }

 private:
  std::unique_ptr<SocketDispatcherWindow> form_;
};

// The status line of the service manager holds one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The service object: the start handler has the listeners opened on the main thread and tells
// the service manager once they are; a service that could not open them is not ready: it puts the
// reason in its status and ends, so that its start fails with it. The stop handler ends the loop.
class SocketService {
 public:
  SocketService(MainThread& mainThread, SocketFormSlot& form,
                std::function<bool(std::string_view)> notify, std::function<void()> startedUp,
                std::string name)
      : mainThread_(mainThread),
        form_(form),
        notify_(std::move(notify)),
        startedUp_(std::move(startedUp)),
        name_(std::move(name)) {}
  ~SocketService() { *alive_ = false; }
  void Start() {
    // The loop may end before the posted start runs; it must not reach a freed service then.
    mainThread_.Post([this, alive = alive_] {
      if (!*alive) return;
      std::string failure = "no socket dispatcher";
      if (SocketDispatcherWindow* form = form_.get()) {
        form->Initialize(true);
        failure = OneLine(form->ListenFailure());
      }
      if (startedUp_) startedUp_();
      if (failure.empty()) {
        notify_("READY=1");
        return;
      }
      std::fprintf(stderr, "%s: not ready, ending: %s\n", name_.c_str(), failure.c_str());
      notify_("STATUS=" + failure);
      mainThread_.Quit(kListenFailedExitCode);
    });
  }
  void Stop() { mainThread_.Quit(0); }

 private:
  MainThread& mainThread_;
  SocketFormSlot& form_;
  std::function<bool(std::string_view)> notify_;
  std::function<void()> startedUp_;
  std::string name_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void SetIconWhenPresent(ApplicationShell& shell, const std::string& exeFile) {
  std::filesystem::path icon = std::filesystem::path(exeFile).replace_extension(".ico");
  std::error_code ec;
  if (std::filesystem::is_regular_file(icon, ec)) shell.SetIcon(icon.string());
}

// Armed once the message loop has ended: when the modules have not gone within the limit, the
// process ends with the loop's code instead of waiting for them.
class StopDeadline {
 public:
  StopDeadline(std::chrono::milliseconds limit, std::function<void(int)> endProcess, int code,
               std::string name)
      : thread_([this, limit, end = std::move(endProcess), code, name = std::move(name)] {
          std::unique_lock lock(mutex_);
          if (done_cv_.wait_for(lock, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "%s: stopping took longer than %lld ms; ending without waiting any longer\n",
                       name.c_str(), static_cast<long long>(limit.count()));
          end(code);
        }) {}
  ~StopDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }
  StopDeadline(const StopDeadline&) = delete;
  StopDeadline& operator=(const StopDeadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;  // last: it uses the members above
};

void EndProcessNow(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

// The loop, then the stop both modes share: stop requests are no longer watched, the deadline is
// armed and the waits are ended before the modules go, in the order freeModules gives.
int RunUntilStopped(ApplicationShell& shell, ProgramEnvironment& env,
                    std::unique_ptr<StopRequestWatch>& stopWatch, const std::string& name,
                    const std::function<void()>& beforeStop, const std::function<void()>& freeModules) {
  const int code = shell.RunMessageLoop();
  stopWatch.reset();
  if (beforeStop) beforeStop();
  StopDeadline deadline(env.stopLimit, env.endProcess ? env.endProcess : EndProcessNow, code, name);
  if (env.stopping) env.stopping();
  freeModules();
  return code;
}

// A "-Service" start the service manager did not make ends at once, saying why and what to do.
void SayWhyTheServiceStartEnds(const std::string& serviceName, int state) {
  const std::string unit = serviceName + ".service";
  if (state < 0)
    std::fprintf(stderr,
                 "%s: -Service is for systemd to start, and the unit %s is not installed "
                 "(or systemd cannot be asked); ending. Install it from the administration console "
                 "(\"注册自启动服务\", as root), then: systemctl start %s\n",
                 serviceName.c_str(), unit.c_str(), unit.c_str());
  else
    std::fprintf(stderr,
                 "%s: the service %s is running already; ending. See it with: systemctl status %s\n",
                 serviceName.c_str(), unit.c_str(), unit.c_str());
}

// The temporaries that replaced settings files leave when the process is killed while writing.
void RemoveStaleSettingsTemporaries() {
  for (const std::filesystem::path& file : {ConfigFilePath(), Registry::MachineFile()}) {
    try {
      RemoveStaleTemporaries(file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
}

bool ShowSingleInstanceMessage() {
  ShowMessage(kSingleInstanceMessage, std::string(kMakerName) + "网络服务器", MessageIcon::Warning,
              MessageButtons::Ok, MessageAnswer::Ok);
  return true;
}

}  // namespace

int ProgramMain(const std::vector<std::string>& args, ProgramEnvironment& env) {
  if (!env.services || !env.locks || !env.mainThread || !env.shell)
    throw std::invalid_argument("ProgramMain: incomplete environment");
  Registry::SetProgramFolder(GetExeDir());
  ServiceManager& services = *env.services;
  InstanceLocks& locks = *env.locks;
  MainThread& mainThread = *env.mainThread;
  ApplicationShell& shell = *env.shell;
  auto notify = env.notifyServiceManager ? env.notifyServiceManager
                                         : [](std::string_view s) { return NotifyServiceManager(s); };
  auto watchStop = env.watchStopRequests
                       ? env.watchStopRequests
                       : [](std::function<void()> onStop) -> std::unique_ptr<StopRequestWatch> {
                           return std::make_unique<StopSignalWatcher>(std::move(onStop));
                         };
  ModuleFactories& f = env.modules;
  auto arm = [&f] {
    if (f.armAutoShutDown) f.armAutoShutDown();
  };

  if (!InitServerIdentity()) return 0;
  ProcessValues& pv = ProcessValues::Get();
  const std::string exeFile = pv.ExeFileName();
  // InitServerIdentity has set ServiceName: "NT_" + the file name without extension.
  const std::string serviceName = pv.Identity().serviceName;

  if (IsServiceSwitch(args)) {
    // Absent, out of reach or already running: this start is not the service manager's.
    if (const int state = ServiceStateCode(services.Query(serviceName)); state != 0) {
      SayWhyTheServiceStartEnds(serviceName, state);
      return 0;
    }
    RemoveStaleSettingsTemporaries();
    shell.Initialize(true);
    SetIconWhenPresent(shell, exeFile);
    ModuleContext context{shell, true, arm};

    SocketFormSlot socketForm;
    SocketService service(mainThread, socketForm, notify, env.startedUp, serviceName);
    socketForm.Set(f.socketForm(context));
    if (ConfigTextToBool(ReadServerConfig("AutoShutDown", "False"))) arm();
    std::unique_ptr<StartupModule> dataLocal = f.dataLocalServer(context);
    std::unique_ptr<StartupModule> dataSynchro = f.dataSynchroServer(context);
    std::unique_ptr<StartupModule> mainForm = f.mainForm(context);

    std::unique_ptr<StopRequestWatch> stopWatch = watchStop([&service] { service.Stop(); });
    service.Start();
    return RunUntilStopped(
        shell, env, stopWatch, serviceName, [&notify] { notify("STOPPING=1"); },
        [&] {
          mainForm.reset();
          socketForm.Free();
          dataSynchro.reset();
          dataLocal.reset();
        });
  }

  // Desktop mode.
  const std::string mutexName = DesktopMutexName(exeFile);
  if (locks.OpenExisting(mutexName)) {
    ShowSingleInstanceMessage();
    return 0;
  }
  std::unique_ptr<InstanceLock> instanceLock = locks.Create(mutexName, false);
  if (instanceLock->AlreadyExisted()) {  // another start got in between
    ShowSingleInstanceMessage();
    return 0;
  }
  if (!args.empty()) pv.SetMsdeMode(IsMsdeSwitch(args));
  // No other desktop instance runs; a running service writes with its own process id.
  RemoveStaleSettingsTemporaries();

  std::unique_ptr<StopRequestWatch> stopWatch = watchStop([&mainThread] { mainThread.Quit(0); });
  shell.Initialize(false);
  SetIconWhenPresent(shell, exeFile);
  ModuleContext context{shell, false, arm};
  std::unique_ptr<StartupModule> dataLocal = f.dataLocalServer(context);
  std::unique_ptr<StartupModule> dataSynchro = f.dataSynchroServer(context);
  std::unique_ptr<StartupModule> mainForm = f.mainForm(context);

  SocketFormSlot socketForm;
  std::unique_ptr<InstanceLock> listenLock;
  if (ServiceStateCode(services.Query(serviceName)) != 1) {
    socketForm.Set(f.socketForm(context));
    listenLock = locks.Create(kSocketServerMutexName, true);
    if (!listenLock->AlreadyExisted()) socketForm.get()->Initialize(false);
  }
  // With the service running this instance only administers: no dispatcher, no listeners.
  if (env.startedUp) env.startedUp();

  // The administration window goes first and gives up the single-instance lock; then the
  // listeners close; the data modules last.
  return RunUntilStopped(shell, env, stopWatch, serviceName, nullptr, [&] {
    mainForm.reset();
    instanceLock.reset();
    socketForm.Free();
    listenLock.reset();
    dataSynchro.reset();
    dataLocal.reset();
  });
}

}  // namespace quor
