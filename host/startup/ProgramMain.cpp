#include "host/startup/ProgramMain.h"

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
#include "platform/registry/Registry.h"
#include "platform/service/ServiceNotify.h"

namespace quor {
namespace {

SocketDispatcherWindow* g_socketForm = nullptr;

// Publishes the socket form for as long as it exists.
class SocketFormSlot {
 public:
  void Set(std::unique_ptr<SocketDispatcherWindow> form) {
    form_ = std::move(form);
    g_socketForm = form_.get();
  }
  SocketDispatcherWindow* get() const { return form_.get(); }
  void Free() {
    if (!form_) return;
    form_->Close();
    g_socketForm = nullptr;
    form_.reset();
  }
  ~SocketFormSlot() { Free(); }

 private:
  std::unique_ptr<SocketDispatcherWindow> form_;
};

// The service object: the start handler has the listeners opened on the main thread and tells
// the service manager once they are; the stop handler ends the message loop.
class SocketService {
 public:
  SocketService(MainThread& mainThread, SocketFormSlot& form,
                std::function<bool(std::string_view)> notify)
      : mainThread_(mainThread), form_(form), notify_(std::move(notify)) {}
  ~SocketService() { *alive_ = false; }
  void Start() {
    // The loop may end before the posted start runs; it must not reach a freed service then.
    mainThread_.Post([this, alive = alive_] {
      if (!*alive) return;
      if (form_.get()) form_.get()->Initialize(true);
      notify_("READY=1");
    });
  }
  void Stop() { mainThread_.Quit(0); }

 private:
  MainThread& mainThread_;
  SocketFormSlot& form_;
  std::function<bool(std::string_view)> notify_;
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

bool ShowSingleInstanceMessage() {
  ShowMessage(kSingleInstanceMessage, std::string(kMakerName) + "网络服务器", MessageIcon::Warning,
              MessageButtons::Ok, MessageAnswer::Ok);
  return true;
}

}  // namespace

SocketDispatcherWindow* GetSocketForm() { return g_socketForm; }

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
  std::function<void(int)> endProcess = env.endProcess ? env.endProcess : EndProcessNow;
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
    if (ServiceStateCode(services.Query(serviceName)) != 0) return 0;
    shell.Initialize(true);
    SetIconWhenPresent(shell, exeFile);
    ModuleContext context{shell, true, arm};

    SocketFormSlot socketForm;
    SocketService service(mainThread, socketForm, notify);
    socketForm.Set(f.socketForm(context));
    if (ConfigTextToBool(ReadServerConfig("AutoShutDown", "False"))) arm();
    std::unique_ptr<StartupModule> dataLocal = f.dataLocalServer(context);
    std::unique_ptr<StartupModule> dataSynchro = f.dataSynchroServer(context);
    std::unique_ptr<StartupModule> mainForm = f.mainForm(context);

    std::unique_ptr<StopRequestWatch> stopWatch = watchStop([&service] { service.Stop(); });
    service.Start();
    int code = shell.RunMessageLoop();
    stopWatch.reset();
    notify("STOPPING=1");
    StopDeadline deadline(env.stopLimit, endProcess, code, serviceName);
    if (env.stopping) env.stopping();

    mainForm.reset();
    socketForm.Free();
    dataSynchro.reset();
    dataLocal.reset();
    return code;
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

  int code = shell.RunMessageLoop();
  stopWatch.reset();
  StopDeadline deadline(env.stopLimit, endProcess, code, serviceName);
  if (env.stopping) env.stopping();

  // The administration window goes first and gives up the single-instance lock; then the
  // listeners close; the data modules last.
  mainForm.reset();
  instanceLock.reset();
  socketForm.Free();
  listenLock.reset();
  dataSynchro.reset();
  dataLocal.reset();
  return code;
}

}  // namespace quor
