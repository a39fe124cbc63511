// Runs the built program the way an administrator would: copied under its edition's name into a
// folder of its own, headless.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/un.h>

#include <cstring>

#include "program/tests/ProgramTest.h"
#include "platform/instance/InstanceLock.h"

namespace {

using quor::testing::kHangGuard;
using ServerProgramTest = quor::testing::ServerProgramTest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(ServerProgramTest, NameWithoutEditionEndsAtOnceWithoutOutput) {
  fs::path program = Install("QuorServer");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-Service"}}) {
    EXPECT_EQ(WaitForExit(Start(program, args, "plain")), 0);
    EXPECT_EQ(Output("plain"), "");
  }
}

// Here no service manager knows the unit (none runs, or it has no such unit).
TEST_F(ServerProgramTest, ServiceSwitchWithoutTheServiceEndsAtOnceSayingWhy) {
  fs::path program = Install("QuorServerALL");
  EXPECT_EQ(WaitForExit(Start(program, {"/SERVICE"}, "service")), 0);
  const std::string said = Output("service");
  EXPECT_EQ(said.rfind("NT_QuorServerALL: ", 0), 0u) << said;
  EXPECT_NE(said.find("NT_QuorServerALL.service is not installed"), std::string::npos) << said;
  EXPECT_NE(said.find("systemctl start NT_QuorServerALL.service\n"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir_ / "QuorServerALL.dat"));
}

// Under a stand-in service manager (its systemctl shows the unit starting, its notification socket
// records what the program says): a service whose port is taken is never reported ready, says why
// in its status and ends with a failure; with the port free it is ready and stops on SIGTERM.
TEST_F(ServerProgramTest, ServiceIsReadyOnlyWhenItListens) {
  fs::path program = Install("QuorServerALL");
  fs::create_directory(dir_ / "bin");
  quor::testing::WriteFile(dir_ / "bin" / "systemctl",
            "#!/bin/sh\nif [ \"$1\" = show ]; then printf 'LoadState=loaded\\nActiveState=activating\\n'; fi\n");
  fs::permissions(dir_ / "bin" / "systemctl", fs::perms::owner_all);
  const std::string notifyPath = (dir_ / "notify").string();
  const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  ASSERT_LT(notifyPath.size(), sizeof sa.sun_path);
  std::memcpy(sa.sun_path, notifyPath.c_str(), notifyPath.size() + 1);
  ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  const std::vector<std::string> manager = {"PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin",
                                            "NOTIFY_SOCKET=" + notifyPath};
  // What the program sent, waiting up to the guard for a message holding `until`.
  auto received = [&](const std::string& until) {
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (all.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{notify, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[1024];
      const ssize_t n = recv(notify, buf, sizeof buf, 0);
      if (n > 0) all.append(buf, static_cast<size_t>(n)).append("\n");
    }
    return all;
  };

  const int blocker = quor::testing::TakeLoopbackPort(port_);
  ASSERT_GE(blocker, 0);
  EXPECT_EQ(WaitForExit(Start(program, {"-Service"}, "taken", manager)), 1) << Output("taken");
  const std::string taken = received("STOPPING=1");
  EXPECT_NE(taken.find("STATUS="), std::string::npos) << taken;
  EXPECT_NE(taken.find(std::to_string(port_)), std::string::npos) << taken;
  EXPECT_EQ(taken.find("READY=1"), std::string::npos) << taken;
  close(blocker);

  pid_t service = Start(program, {"-Service"}, "free", manager);
  const std::string ready = received("READY=1");
  ASSERT_NE(ready.find("READY=1"), std::string::npos) << Output("free");
  ASSERT_EQ(kill(service, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(service), 0);
  EXPECT_NE(received("STOPPING=1").find("STOPPING=1"), std::string::npos);
  EXPECT_NE(Output("free").find("listening on port " + std::to_string(port_)), std::string::npos) << Output("free");
  close(notify);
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
