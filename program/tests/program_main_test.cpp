#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "host/config/ServerConfig.h"
#include "host/startup/ProcessValues.h"
#include "program/ProgramMain.h"
#include "host/startup/ServerIdentity.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/dialog/tests/RecordingDialog.h"
#include "platform/dispatch/ManualMainThread.h"
#include "platform/service/FakeServiceManager.h"

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

namespace quor {
namespace {

using ::quor::testing::RecordingDialog;

class ProgramMainTest : public ::testing::Test {
 protected:
  // Each created object logs its creation and destruction into the same list.
  struct Module : StartupModule {
    // The log is held by reference, so it must outlive the module: the destructor still writes to
    // it while ProgramMain tears down.
    Module(Events& log, std::string name) : log_(log), name_(std::move(name)) { log_.push_back(name_); }
    ~Module() override { log_.push_back("~" + name_); }
    Events& log_;
    std::string name_;
  };
  // Creation, listening, closing and destruction are separate events, because ProgramMain may
  // create the form and yet not let it listen, as when another instance holds the listening lock.
  struct SocketForm : SocketDispatcherWindow {
    SocketForm(Events& log, const std::string& failure) : log_(log), failure_(failure) { log_.push_back("socketForm"); }
    ~SocketForm() override { log_.push_back("~socketForm"); }
    void Initialize(bool fromService) override {
      log_.push_back(fromService ? "listen(service)" : "listen(desktop)");
    }
    void Close() override { log_.push_back("close socketForm"); }
    // An empty text means that the listeners opened. In service mode any other text leads to a
    // STATUS notification and a failing exit code instead of READY=1.
    std::string ListenFailure() const override { return failure_; }
    Events& log_;
    const std::string& failure_;
  };
  struct Shell : ApplicationShell {
    explicit Shell(ProgramMainTest& t) : t_(t) {}
    void Initialize(bool service) override { t_.log.push_back(service ? "init(service)" : "init(desktop)"); }
    void SetTitle(const std::string& title) override { t_.title = title; }
    void SetIcon(const std::string& icon) override { t_.log.push_back("icon " + fs::path(icon).filename().string()); }
    // The hook runs before the queue, so a quit asked for there is already waiting when Run
    // begins: Quit(3) in the hook makes Run, and then ProgramMain, return 3. Run also returns when
    // nobody has quit, which the tests without a hook rely on. It is the fixture's own mainThread
    // that runs here, even when a test has pointed env.mainThread at another one; work posted to
    // that one runs only when the test calls RunPending.
    int RunMessageLoop() override {
      t_.log.push_back("loop");
      if (t_.duringLoop) t_.duringLoop();
      int code = t_.mainThread.Run();
      t_.log.push_back("loop ended");
      return code;
    }
    ProgramMainTest& t_;
  };
  struct Watch : StopRequestWatch {};

  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quor-programmain-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "run");
    // The lock files live in this test's own folder, so neither a server running on the machine
    // nor a parallel test can hold them.
    locks_ = std::make_unique<InstanceLocks>(dir_ / "run");
    ProcessValues::Get().ResetForTesting();
    // Further names follow from this file name: QuorServerALL gives the service NT_QuorServerALL,
    // the lock QUORSERVERALL_MUTEX and the configuration QuorServerALL.dat in the same folder.
    ProcessValues::Get().SetExeFileName((dir_ / "QuorServerALL").string());
    ResetConfigCacheForTesting();
    dialog_ = std::make_shared<RecordingDialog>();
    SetMessageDialog(dialog_);

    env.services = &services;
    env.locks = locks_.get();
    env.mainThread = &mainThread;
    env.shell = &shell_;
    env.notifyServiceManager = [this](std::string_view s) {
      log.push_back("notify " + std::string(s));
      return true;
    };
    // The handler is kept instead of being tied to a signal, so a test stops the program by
    // calling stopRequest, from whichever thread it wants to try.
    env.watchStopRequests = [this](std::function<void()> onStop) -> std::unique_ptr<StopRequestWatch> {
      log.push_back("watch stop");
      stopRequest = std::move(onStop);
      return std::make_unique<Watch>();
    };
    env.modules.socketForm = [this](const ModuleContext&) { return std::make_unique<SocketForm>(log, listenFailure); };
    env.modules.dataLocalServer = [this](const ModuleContext&) { return std::make_unique<Module>(log, "dataLocal"); };
    env.modules.dataSynchroServer = [this](const ModuleContext&) { return std::make_unique<Module>(log, "dataSynchro"); };
    env.modules.mainForm = [this](const ModuleContext&) { return std::make_unique<Module>(log, "mainForm"); };
    env.modules.armAutoShutDown = [this] { log.push_back("arm autoShutDown"); };
    // This only logs and returns, since really ending the process would end the test run. In tests
    // that compare the whole log, an unexpected call shows up as an extra entry.
    env.endProcess = [this](int code) { log.push_back("ended without the modules, code " + std::to_string(code)); };
  }
  void TearDown() override {
    SetMessageDialog(nullptr);
    ProcessValues::Get().ResetForTesting();
    ResetConfigCacheForTesting();
    fs::remove_all(dir_);
  }
  // The section header is written here, so callers pass only the key lines. The cache is dropped
  // after the write, or a configuration read earlier would hide the new file.
  void WriteConfig(const std::string& body) {
    std::ofstream(dir_ / "QuorServerALL.dat", std::ios::binary) << "[ServerConfig]\r\n" << body;
    ResetConfigCacheForTesting();
  }
  // The index operator adds the entry when it is missing, so this call also installs the service.
  // Without it the service is absent.
  void SetService(ServiceStatus status) { services.services["NT_QuorServerALL"].status = status; }
  bool Held(std::string_view name) { return locks_->OpenExisting(name); }

  fs::path dir_;
  std::unique_ptr<InstanceLocks> locks_;
  std::shared_ptr<RecordingDialog> dialog_;
  // Built before the members declared below it, log among them. That works because the constructor
  // only stores the reference and touches nothing through it.
  Shell shell_{*this};

 public:
  Events log;
  std::string listenFailure;  // what the socket form's listeners say after Initialize
  std::string title;
  std::function<void()> duringLoop;
  std::function<void()> stopRequest;
  FakeServiceManager services;
  ManualMainThread mainThread;
  ProgramEnvironment env;
};

// Teardown is not the plain reverse of creation: the main form goes first although the socket form
// was made after it, and the socket form is closed before it is destroyed.
TEST_F(ProgramMainTest, DesktopCreatesModulesThenListensAndShutsDownInOrder) {
  bool heldInLoop = false, listenHeldInLoop = false;
  SocketDispatcherWindow* formInLoop = nullptr;
  duringLoop = [&] {
    heldInLoop = Held("QUORSERVERALL_MUTEX");
    listenHeldInLoop = Held("SCKTSRVR");
    formInLoop = GetSocketForm();
    mainThread.Quit(3);
  };
  EXPECT_EQ(ProgramMain({}, env), 3);
  EXPECT_EQ(log, (Events{"watch stop", "init(desktop)", "dataLocal", "dataSynchro", "mainForm",
                         "socketForm", "listen(desktop)", "loop", "loop ended", "~mainForm",
                         "close socketForm", "~socketForm", "~dataSynchro", "~dataLocal"}));
  EXPECT_TRUE(heldInLoop);
  EXPECT_TRUE(listenHeldInLoop);
  EXPECT_NE(formInLoop, nullptr);
  // The global pointer is cleared once the form is gone, so later callers find null and not a
  // destroyed object.
  EXPECT_EQ(GetSocketForm(), nullptr);
  EXPECT_FALSE(Held("QUORSERVERALL_MUTEX"));
  EXPECT_FALSE(Held("SCKTSRVR"));
  EXPECT_TRUE(dialog_->shown.empty());
}

// With the service running, the socket form is not even created and the listening lock stays free.
// The other modules are made as usual.
TEST_F(ProgramMainTest, DesktopBesideTheRunningServiceOnlyAdministers) {
  SetService(ServiceStatus::Running);
  // Starts as true, so the false expected below also proves that the hook ran.
  bool listenHeldInLoop = true;
  duringLoop = [&] { listenHeldInLoop = Held("SCKTSRVR"); };
  EXPECT_EQ(ProgramMain({}, env), 0);
  EXPECT_EQ(log, (Events{"watch stop", "init(desktop)", "dataLocal", "dataSynchro", "mainForm", "loop",
                         "loop ended", "~mainForm", "~dataSynchro", "~dataLocal"}));
  EXPECT_FALSE(listenHeldInLoop);
}

TEST_F(ProgramMainTest, DesktopWithAStoppedServiceListensAsIfAbsent) {
  SetService(ServiceStatus::Stopped);
  ProgramMain({}, env);
  EXPECT_NE(std::find(log.begin(), log.end(), "listen(desktop)"), log.end());
}

// Unlike the case of a running service, the form is created here; only the listening is left out,
// because the lock SCKTSRVR is taken.
TEST_F(ProgramMainTest, DesktopDoesNotListenWhileAnotherInstanceListens) {
  auto otherListener = locks_->Create("SCKTSRVR", true);
  ProgramMain({}, env);
  EXPECT_NE(std::find(log.begin(), log.end(), "socketForm"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "listen(desktop)"), log.end());
  EXPECT_TRUE(otherListener->Holds());
}

// The empty log shows that the instance lock is tried before the stop watch, the shell and the
// modules, so a refused start has nothing to undo.
TEST_F(ProgramMainTest, SecondDesktopInstanceShowsTheMessageAndLeavesTheFirstAlone) {
  auto first = locks_->Create("QUORSERVERALL_MUTEX", false);  // a separate open file, as another process
  EXPECT_EQ(ProgramMain({}, env), 0);
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(dialog_->shown.size(), 1u);
  EXPECT_EQ(dialog_->shown[0].text, "你已经启动了服务程序,不能在同一台机器上再次启动本程序。");
  EXPECT_EQ(dialog_->shown[0].caption, "Tavro网络服务器");
  EXPECT_EQ(dialog_->shown[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(first->Holds());
  EXPECT_TRUE(Held("QUORSERVERALL_MUTEX"));
  EXPECT_FALSE(Held("SCKTSRVR"));
}

// The handler has to pass the stop on to the main thread, as it is called from another one. The
// join makes sure that the request is in place before the queue runs.
TEST_F(ProgramMainTest, StopRequestEndsTheDesktopLoop) {
  duringLoop = [&] {
    std::thread watcher([&] { stopRequest(); });  // arrives on a thread of its own
    watcher.join();
  };
  EXPECT_EQ(ProgramMain({}, env), 0);
  EXPECT_TRUE(mainThread.QuitRequested());
}

// A module held up past the limit (a thread waiting in a database driver) does not keep the
// process from ending; the waits are ended first, before any module goes.
TEST_F(ProgramMainTest, StopEndsTheProcessWhenTheModulesDoNotGoWithinTheLimit) {
  // Its destructor blocks until endProcess has been called, or for 60 seconds at most. So released
  // becomes true only if the process was ended while this module was still being destroyed.
  struct Stuck : StartupModule {
    Stuck(std::shared_future<int> ended, bool& released) : ended_(std::move(ended)), released_(released) {}
    ~Stuck() override { released_ = ended_.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }
    std::shared_future<int> ended_;
    bool& released_;
  };
  bool released = false;
  std::shared_future<int> endedCode;
  for (const bool service : {false, true}) {
    SCOPED_TRACE(service ? "service" : "desktop");
    log.clear();
    released = false;
    // A promise can be fulfilled only once, so each pass needs its own, along with a new
    // endProcess that refers to it.
    std::promise<int> endedNow;
    endedCode = endedNow.get_future().share();
    // Far below the 60 seconds of the stuck destructor, so the limit runs out first.
    env.stopLimit = std::chrono::milliseconds(50);
    // Fulfilling the promise also frees the stuck destructor. That is why ProgramMain can still
    // return here, where a real end of the process would not let it.
    env.endProcess = [&endedNow](int code) { endedNow.set_value(code); };
    env.stopping = [this] { log.push_back("stopping"); };
    env.modules.dataLocalServer = [&](const ModuleContext&) { return std::make_unique<Stuck>(endedCode, released); };
    if (service) SetService(ServiceStatus::Starting);
    duringLoop = [&] {
      std::thread watcher([&] { stopRequest(); });
      watcher.join();
    };
    EXPECT_EQ(ProgramMain(service ? std::vector<std::string>{"-service"} : std::vector<std::string>{}, env), 0);
    EXPECT_TRUE(released) << "the process was not ended while a module was held up";
    // Checked without waiting, because get() on a future that was never fulfilled would block the
    // test for good.
    ASSERT_EQ(endedCode.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(endedCode.get(), 0);
    const auto stopping = std::find(log.begin(), log.end(), "stopping");
    ASSERT_NE(stopping, log.end());
    // The neighbours in the log fix the position. A desktop run reads "loop ended", "stopping",
    // "~mainForm"; in a service run "notify STOPPING=1" comes directly before "stopping".
    EXPECT_EQ(*(stopping - 1), service ? "notify STOPPING=1" : "loop ended");
    EXPECT_EQ(*(stopping + 1), "~mainForm");
  }
}

TEST_F(ProgramMainTest, MsdeModeOnlyForTheExactFirstArgument) {
  struct Case { std::vector<std::string> args; bool msde; };
  // Case and position both count: "-msde" is refused for its letters, and "-MSDE" after "x" for
  // not coming first.
  const Case cases[] = {{{"-MSDE"}, true}, {{"-msde"}, false}, {{"x", "-MSDE"}, false}, {{}, false}};
  for (const Case& c : cases) {
    // The mode is process-wide, so the true left by the first case would otherwise spoil the later
    // ones.
    ProcessValues::Get().SetMsdeMode(false);
    ManualMainThread fresh;
    env.mainThread = &fresh;
    duringLoop = [&] { fresh.Quit(0); };
    ProgramMain(c.args, env);
    EXPECT_EQ(ProcessValues::Get().MsdeMode(), c.msde) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// "QuorServer" has nothing after the common part of the name, so the program ends before it asks
// the service manager anything, with or without the service switch.
TEST_F(ProgramMainTest, ProgramWithoutVocationCodeEndsAtOnceSilently) {
  ProcessValues::Get().SetExeFileName((dir_ / "QuorServer").string());
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-Service"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ProgramMain(args, env), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(services.calls.empty());
  EXPECT_TRUE(dialog_->shown.empty());
}

// A "-Service" start made by hand, not by the service manager, ends at once with status 0 and
// says why and how the service is installed or started.
TEST_F(ProgramMainTest, ServiceSwitchWhileServiceAbsentOrRunningEndsAtOnceSayingWhy) {
  struct Case { const char* what; bool installed; ServiceStatus status; const char* arg; std::vector<std::string> said; };
  const Case cases[] = {
      {"absent", false, ServiceStatus::Stopped, "-Service",
       {"NT_QuorServerALL: ", "NT_QuorServerALL.service is not installed", "注册自启动服务",
        "systemctl start NT_QuorServerALL.service\n"}},
      {"running", true, ServiceStatus::Running, "/SERVICE",
       {"NT_QuorServerALL: ", "NT_QuorServerALL.service is running already", "systemctl status NT_QuorServerALL.service\n"}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, because an entry left in the map would count as an installed service.
    services.services.clear();
    if (c.installed) SetService(c.status);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ProgramMain({c.arg}, env), 0) << c.what;
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (const std::string& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << c.what << ": " << said;
    // Exactly one line break means that the whole explanation is a single line on standard error.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(log.empty()) << c.what;
    EXPECT_TRUE(dialog_->shown.empty()) << c.what;
    EXPECT_FALSE(Held("QUORSERVERALL_MUTEX"));
  }
}

// The socket form is created first here but listens only inside the loop, when the posted start is
// handled. READY=1 follows the listening, and the stop watch is set up after the modules, whereas
// a desktop run begins with it.
TEST_F(ProgramMainTest, ServiceModeCreatesInOrderListensWhenStartedAndEndsOnStop) {
  SetService(ServiceStatus::Starting);  // as systemd shows a notify service before READY
  WriteConfig("AutoShutDown=True\r\n");
  SocketDispatcherWindow* formInLoop = nullptr;
  duringLoop = [&] {
    mainThread.RunPending();  // the start handler's posted initialise
    formInLoop = GetSocketForm();
    std::thread watcher([&] { stopRequest(); });  // SIGTERM from the service manager
    watcher.join();
  };
  EXPECT_EQ(ProgramMain({"-service"}, env), 0);
  // "arm autoShutDown" appears only because the configuration above turns it on; the failed start
  // in the next test, without that key, has no such entry.
  EXPECT_EQ(log, (Events{"init(service)", "socketForm", "arm autoShutDown", "dataLocal", "dataSynchro",
                         "mainForm", "watch stop", "loop", "listen(service)", "notify READY=1",
                         "loop ended", "notify STOPPING=1", "~mainForm", "close socketForm",
                         "~socketForm", "~dataSynchro", "~dataLocal"}));
  EXPECT_NE(formInLoop, nullptr);
  EXPECT_FALSE(Held("QUORSERVERALL_MUTEX"));  // no single-instance lock in service mode
  EXPECT_FALSE(Held("SCKTSRVR"));
  EXPECT_TRUE(dialog_->shown.empty());
}

// Nothing listens: the service manager is told why in the status line and never that the service
// is ready, and the program ends with a failure, so the start fails and shows the reason.
TEST_F(ProgramMainTest, ServiceThatCouldNotOpenItsListenersIsNotReportedReady) {
  SetService(ServiceStatus::Starting);
  listenFailure = "没有正确配置网络或打开端口（211 ）出错: Address already in use\r\n";
  duringLoop = [&] { mainThread.RunPending(); };  // the start handler's posted initialise
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ProgramMain({"-Service"}, env), kListenFailedExitCode);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Address already in use"), std::string::npos);
  // The failure text ends in a line break, but the STATUS entry does not, so the notification
  // stays one line. The loop ends although no stop was requested, and comparing the whole list
  // rules out a READY=1.
  EXPECT_EQ(log, (Events{"init(service)", "socketForm", "dataLocal", "dataSynchro", "mainForm", "watch stop",
                         "loop", "listen(service)",
                         "notify STATUS=没有正确配置网络或打开端口（211 ）出错: Address already in use",
                         "loop ended", "notify STOPPING=1", "~mainForm", "close socketForm", "~socketForm",
                         "~dataSynchro", "~dataLocal"}));
}

// The start-up is reported done once the listeners are open, also when a message box during the
// start-up (the administration window's) runs the loop of its own before they open.
TEST_F(ProgramMainTest, StartUpIsReportedDoneOnlyOnceTheListenersAreOpen) {
  env.startedUp = [this] { log.push_back("started up"); };
  ManualMainThread* current = nullptr;
  // Running the queue at this point imitates the box's own loop. A report posted too early would
  // run here and be logged before the listening.
  env.modules.mainForm = [&](const ModuleContext&) {
    current->RunPending();  // a box shown while the window is made
    return std::make_unique<Module>(log, "mainForm");
  };
  struct Case { const char* what; std::vector<std::string> args; ServiceStatus status; std::vector<std::string> order; };
  // The first name in each order is the event to look for, and the other two must follow it
  // directly. Beside a running service nothing listens, so there the report follows the creation
  // of the main form.
  const Case cases[] = {
      {"desktop", {}, ServiceStatus::Unavailable, {"listen(desktop)", "started up", "loop"}},
      {"desktop beside the service", {}, ServiceStatus::Running, {"mainForm", "started up", "loop"}},
      {"service", {"-Service"}, ServiceStatus::Starting, {"listen(service)", "started up", "notify READY=1"}},
  };
  for (const Case& c : cases) {
    log.clear();
    SetService(c.status);
    ManualMainThread fresh;
    current = &fresh;
    env.mainThread = &fresh;
    duringLoop = [&] {
      fresh.RunPending();
      fresh.Quit(0);
    };
    ProgramMain(c.args, env);
    auto at = std::find(log.begin(), log.end(), c.order[0]);
    ASSERT_NE(at, log.end()) << c.what;
    EXPECT_EQ(Events(at, at + 3), c.order) << c.what;
    EXPECT_EQ(std::count(log.begin(), log.end(), "started up"), 1) << c.what;
  }
}

// The start is work posted to the main thread, and the stop arrives in the hook before that queue
// runs, so the quit has to win over the waiting start.
TEST_F(ProgramMainTest, ServiceStoppedBeforeItStartedNeverListens) {
  SetService(ServiceStatus::Stopped);
  duringLoop = [&] { stopRequest(); };  // stop arrives before the start was handled
  EXPECT_EQ(ProgramMain({"-Service"}, env), 0);
  EXPECT_EQ(std::find(log.begin(), log.end(), "listen(service)"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "arm autoShutDown"), log.end());  // "AutoShutDown" absent
  mainThread.RunPending();  // the stale start must not reach the freed service (no crash)
}

// A writer killed while it replaced the configuration or the registry left its temporary, a whole
// copy of the settings: the next start removes them, in either mode.
TEST_F(ProgramMainTest, StartRemovesTheTemporariesOfKilledSettingsWriters) {
  const std::vector<fs::path> stale = {dir_ / ".QuorServerALL.dat.Ab12Cd", dir_ / ".registry.dat.Xy34Zw"};
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-Service"}}) {
    // Written again for each pass, since the desktop pass has already removed them and the service
    // pass would otherwise prove nothing.
    for (const fs::path& p : stale) std::ofstream(p) << "[ServerConfig]\r\nPASSWORD='x'\r\n";
    SetService(ServiceStatus::Starting);
    ManualMainThread fresh;
    env.mainThread = &fresh;
    duringLoop = [&] { fresh.Quit(0); };
    ProgramMain(args, env);
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p << (args.empty() ? " desktop" : " service");
  }
}

// The icon is found by the program's own name with the ending .ico. The content here is no real
// image, so only the file's presence and name matter.
TEST_F(ProgramMainTest, IconBesideTheProgramIsUsed) {
  std::ofstream(dir_ / "QuorServerALL.ico") << "ico";
  ProgramMain({}, env);
  EXPECT_NE(std::find(log.begin(), log.end(), "icon QuorServerALL.ico"), log.end());
}

TEST_F(ProgramMainTest, IncompleteEnvironmentIsRefused) {
  env.locks = nullptr;
  EXPECT_THROW(ProgramMain({}, env), std::invalid_argument);
}

// --- the stand-ins that load the process-wide switches ------------------------------------------

TEST_F(ProgramMainTest, StandInsLoadSwitchesAndTitleFromTheConfiguration) {
  env.modules = ModuleFactories::StandIns();
  int armed = 0;
  env.modules.armAutoShutDown = [&] { ++armed; };
  WriteConfig(
      "TIMEOUT=70000\r\nUserLoginIdentic=True\r\nUseMobileDataBase=true\r\nUsePhoneToDataBase=True\r\n"
      "UseClientAutoUpdate=True\r\nUseClientAutoSynchro=False\r\nStartAutoSynchro=True\r\n"
      "AutoShutDown=True\r\n");
  ProgramMain({}, env);
  ProcessValues& pv = ProcessValues::Get();
  EXPECT_EQ(title, "Tavro内部测试用");
  EXPECT_EQ(pv.CommandTimeoutSeconds.load(), 70000);
  EXPECT_TRUE(pv.UserLoginIdentic);
  EXPECT_FALSE(pv.UseMobileDataBase);  // only the exact "True" is on
  EXPECT_TRUE(pv.UsePhoneToDataBase);
  EXPECT_TRUE(pv.UseClientAutoUpdate);
  EXPECT_FALSE(pv.UseClientAutoSynchro);
  EXPECT_TRUE(pv.StartAutoSynchro);
  EXPECT_EQ(armed, 1);  // by the administration window in desktop mode
}

TEST_F(ProgramMainTest, StandInsWithoutConfigurationKeepDefaults) {
  env.modules = ModuleFactories::StandIns();
  int armed = 0;
  env.modules.armAutoShutDown = [&] { ++armed; };
  ProcessValues& pv = ProcessValues::Get();
  // This and the timeout are set away from their defaults first, so the test shows that the start
  // writes the defaults and doesn't merely leave old values alone.
  pv.UseClientAutoSynchro = false;
  pv.CommandTimeoutSeconds = 5;
  ProgramMain({}, env);
  EXPECT_EQ(pv.CommandTimeoutSeconds.load(), 300);
  EXPECT_FALSE(pv.UserLoginIdentic);
  EXPECT_FALSE(pv.UseMobileDataBase);
  EXPECT_FALSE(pv.UsePhoneToDataBase);
  EXPECT_FALSE(pv.UseClientAutoUpdate);
  EXPECT_TRUE(pv.UseClientAutoSynchro);
  EXPECT_FALSE(pv.StartAutoSynchro);
  EXPECT_EQ(armed, 0);
}

TEST_F(ProgramMainTest, CommandTimeoutText) {
  struct Case { const char* text; int seconds; };
  // Only a whole, non-negative decimal number that fits an int is taken; other texts give 300. So
  // "12x" and "6 0" fail for what follows the digits and 99999999999 for exceeding 2147483647,
  // while "0" is kept as 0.
  const Case cases[] = {{"", 300},        {"abc", 300},  {"70000", 70000}, {"0", 0},
                        {"45", 45},       {"-5", 300},   {"12x", 300},     {"6 0", 300},
                        {"99999999999", 300}, {"2147483647", 2147483647}};
  ASSERT_TRUE(InitServerIdentity());  // names the configuration file
  for (const Case& c : cases) {
    WriteConfig(std::string("TIMEOUT=") + c.text + "\r\n");
    ModuleContext context{shell_, false, [] {}};
    // Constructing the controller is enough to load the timeout, so the cases need no full run.
    // WriteConfig drops the cache each time, so each one reads its own text.
    MainFormController controller(context);
    EXPECT_EQ(ProcessValues::Get().CommandTimeoutSeconds.load(), c.seconds) << c.text;
  }
}

}  // namespace
}  // namespace quor
