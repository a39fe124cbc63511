// The built program with the phone port switched on: it answers a phone on its configured port,
// lists the phone among the online sessions and keeps serving desktop clients meanwhile.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <thread>

#include "appserver/catalog/Catalog.h"
#include "program/tests/ProgramTest.h"
#include "platform/rpcclient/RpcClient.h"
#include "tests/phone/PhoneClient.h"
#include "tests/support/SilentEndpoint.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class PhoneProgramTest : public quor::testing::ServerProgramTest {
 protected:
  void SetUp() override {
    ServerProgramTest::SetUp();
    if (HasFatalFailure()) return;
    program_ = Install("QuorServerALL");
    desktopPort_ = port_;
    mobilePort_ = quor::testing::FreeLoopbackPort();
    fs::create_directories(dir_ / "Data");
    fs::copy_file(QUOR_MOBILE_TEMPLATE, dir_ / "Data" / "jxcdatabase.db");
    std::ofstream(dir_ / "QuorServerALL.dat")
        << "[ServerConfig]\nStartMobileAPP=True\nMobilePort=" << mobilePort_ << "\nMobileBindAddress=127.0.0.1\n";
  }

  void StartProgram() {
    pid_ = Start(program_, {}, "program");
    ASSERT_GT(pid_, 0);
  }

  // Both ports answer once the start-up is through; the guard only keeps a broken start from hanging.
  void WaitForPort(int port) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      try {
        quor::phone::PhoneClient probe(static_cast<uint16_t>(port), 2s);
        return;
      } catch (const std::runtime_error&) {
      }
      ASSERT_TRUE(StillRunning(pid_)) << "the program ended";
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "port " << port << " never opened";
      std::this_thread::sleep_for(20ms);
    }
  }

  // CheckNetConnectCollide over the desktop port: 1 when a session with another key is online.
  int32_t OtherSessionOnline() {
    quor::rpc::RpcClient client;
    client.Connect("127.0.0.1", static_cast<uint16_t>(desktopPort_));
    const uint32_t server = client.CreateObject(quor::appserver::catalog::kProgId);
    std::vector<quor::com::Arg> args{quor::Variant("{DESKTOP-GUID}"), quor::com::Arg::Ref()};
    const quor::com::InvokeResult r = client.Invoke(server, "CheckNetConnectCollide", args);
    EXPECT_TRUE(r.ok()) << r.errorText;
    return args[1].value.ToInt32();
  }

  fs::path program_;
  pid_t pid_ = -1;
  int desktopPort_ = 0;
  int mobilePort_ = 0;
};

TEST_F(PhoneProgramTest, ThePhonePortServesBesideTheDesktopPort) {
  StartProgram();
  WaitForPort(mobilePort_);
  WaitForPort(desktopPort_);
  EXPECT_EQ(OtherSessionOnline(), 0);

  quor::phone::PhoneClient phone(static_cast<uint16_t>(mobilePort_));
  EXPECT_EQ(phone.Login("L01", "张三"), "<QUORSERVER>");
  EXPECT_TRUE(fs::is_directory(dir_ / "UpDown" / "127_0_0_1"));
  EXPECT_EQ(OtherSessionOnline(), 1) << "the phone is in the online session table";

  quor::phone::PhoneClient stranger(static_cast<uint16_t>(mobilePort_));
  stranger.SendLine("GET / HTTP/1.0");
  EXPECT_TRUE(stranger.ClosedWithoutAnswer());

  phone.SendLine("<Disconnect>");
  EXPECT_TRUE(phone.ClosedWithoutAnswer());
  EXPECT_EQ(OtherSessionOnline(), 0);

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid_), 0);
  EXPECT_NE(quor::testing::ReadFile(dir_ / "QuorServerALL.dat").find("FirstTimeUse=True"), std::string::npos);
}

// The mobile account set on a SQL Server address that accepts and never answers (free while the
// program starts, so the start-up connect is refused at once; silent from then on).
class SilentDatabaseProgramTest : public PhoneProgramTest {
 protected:
  void SetUp() override {
    PhoneProgramTest::SetUp();
    if (HasFatalFailure()) return;
    databasePort_ = quor::testing::FreeLoopbackPort();
    std::ofstream(dir_ / "QuorServerALL.dat", std::ios::app)
        << "MobileDataBase=MOB1\nServerName=127.0.0.1," << databasePort_ << "\nUSERNAME=sa\n";
    StartProgram();
    WaitForPort(mobilePort_);
    if (HasFatalFailure()) return;
    database_ = std::make_unique<quor::testing::SilentEndpoint>(databasePort_);
  }

  // Logs a phone in and asks for a download, which needs the account set.
  std::unique_ptr<quor::phone::PhoneClient> PhoneWaitingOnTheDatabase() {
    auto phone = std::make_unique<quor::phone::PhoneClient>(static_cast<uint16_t>(mobilePort_), 60s);
    EXPECT_EQ(phone->Login("L01", "张三"), "<QUORSERVER>");
    for (const char* line : {"<DownBills>", "1", "2020-01-01", "2020-12-31"}) phone->SendLine(line);
    return phone;
  }

  int databasePort_ = 0;
  std::unique_ptr<quor::testing::SilentEndpoint> database_;
};

TEST_F(SilentDatabaseProgramTest, PhonesWaitingOnTheDatabaseEndWithoutAnAnswerAfterOneTimeLimit) {
  auto first = PhoneWaitingOnTheDatabase();
  ASSERT_TRUE(database_->WaitForAccepts(1, 60s)) << "the phone's command never reached the database";
  // Queued behind the first phone's connect, which fails at its time limit.
  auto second = PhoneWaitingOnTheDatabase();
  EXPECT_TRUE(first->ClosedWithoutAnswer());
  EXPECT_TRUE(second->ClosedWithoutAnswer());
  EXPECT_FALSE(database_->WaitForAccepts(2, 0s)) << "the second phone waited for a connect of its own";
  EXPECT_TRUE(StillRunning(pid_));
}

TEST_F(SilentDatabaseProgramTest, StopEndsTheProgramWhileAPhoneWaitsOnTheDatabase) {
  auto phone = PhoneWaitingOnTheDatabase();
  ASSERT_TRUE(database_->WaitForAccepts(1, 60s)) << "the phone's command never reached the database";
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid_), 0) << Output("program");
}

}  // namespace
