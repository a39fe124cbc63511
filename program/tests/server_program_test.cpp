// Runs the built program the way an administrator would: copied under its edition's name into a
// folder of its own, headless.
#include <gtest/gtest.h>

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
