// Runs the built program the way an administrator would: copied under its edition's name into a
// folder of its own, headless.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/main/tests/ProgramTestSupport.h"
#include "host/sockets/SocketSettings.h"
#include "platform/instance/InstanceLock.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;
using quor::Registry;
using namespace std::chrono_literals;

namespace {

constexpr auto kHangGuard = 60s;  // only keeps a broken program from hanging the run

class ServerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quor-program-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "run");
  }
  void TearDown() override {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // The program listens on a free loopback-chosen port rather than 211, so the run does not depend
  // on what else the machine serves.
  fs::path Install(const std::string& name) {
    fs::path target = dir_ / name;
    fs::copy_file(QUOR_SERVER_BINARY, target, fs::copy_options::overwrite_existing);
    port_ = quor::testing::FreeLoopbackPort();
    Registry(dir_ / "registry.dat")
        .WriteString(std::string(quor::sockets::kSettingsKey) + "\\Settings", "Port", std::to_string(port_));
    return target;
  }

  // Starts the program with a clean headless environment; its output goes to files named by tag.
  pid_t Start(const fs::path& program, const std::vector<std::string>& args, const std::string& tag) {
    std::vector<std::string> envText = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "QT_QPA_PLATFORM=offscreen",
                                        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "LANG=C.UTF-8",
                                        "HOME=" + dir_.string()};
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{program.string()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_ / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    running_.push_back(pid);
    return pid;
  }

  // The exit status, or -1 when the guard ran out (the process is then killed).
  int WaitForExit(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(10ms);
    }
  }

  bool StillRunning(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  std::string Output(const std::string& tag) { return quor::testing::ReadWholeFile(dir_ / (tag + ".out")) + quor::testing::ReadWholeFile(dir_ / (tag + ".err")); }

  fs::path dir_;
  int port_ = 0;
  std::vector<pid_t> running_;
};

TEST_F(ServerProgramTest, NameWithoutEditionEndsAtOnceWithoutOutput) {
  fs::path program = Install("QuorServer");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-Service"}}) {
    EXPECT_EQ(WaitForExit(Start(program, args, "plain")), 0);
    EXPECT_EQ(Output("plain"), "");
  }
}

TEST_F(ServerProgramTest, ServiceSwitchWithoutTheServiceEndsAtOnceWithoutOutput) {
  fs::path program = Install("QuorServerALL");
  EXPECT_EQ(WaitForExit(Start(program, {"/SERVICE"}, "service")), 0);
  EXPECT_EQ(Output("service"), "");
  EXPECT_FALSE(fs::exists(dir_ / "QuorServerALL.dat"));
}

TEST_F(ServerProgramTest, SecondDesktopStartIsRefusedAndTheFirstEndsCleanlyOnSigterm) {
  fs::path program = Install("QuorServerALL");
  quor::InstanceLocks locks(dir_ / "run");
  pid_t first = Start(program, {}, "first");

  auto until = std::chrono::steady_clock::now() + kHangGuard;
  // The listening lock comes last in the start-up (no service runs here, so it listens).
  while (!locks.OpenExisting("QUORSERVERALL_MUTEX") || !locks.OpenExisting("SCKTSRVR")) {
    ASSERT_TRUE(StillRunning(first)) << Output("first");
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the first instance never took its locks";
    std::this_thread::sleep_for(10ms);
  }

  EXPECT_EQ(WaitForExit(Start(program, {}, "second")), 0);
  EXPECT_EQ(Output("second"), "Tavro网络服务器: 你已经启动了服务程序,不能在同一台机器上再次启动本程序。\n");
  EXPECT_TRUE(StillRunning(first));
  EXPECT_TRUE(locks.OpenExisting("QUORSERVERALL_MUTEX"));

  ASSERT_EQ(kill(first, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(first), 0);
  // One line, and only from the instance that started.
  EXPECT_EQ(Output("first"), "NT_QuorServerALL: listening on port " + std::to_string(port_) + "; configuration " +
                                 (dir_ / "QuorServerALL.dat").string() + " (not present, defaults used)\n");
  EXPECT_FALSE(locks.OpenExisting("QUORSERVERALL_MUTEX"));
  EXPECT_FALSE(locks.OpenExisting("SCKTSRVR"));
}

}  // namespace
