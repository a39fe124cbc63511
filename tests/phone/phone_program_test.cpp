// The built program with the phone port switched on: it answers a phone on its configured port,
// lists the phone among the online sessions and keeps serving desktop clients meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "appserver/catalog/Catalog.h"
#include "host/sockets/SocketSettings.h"
#include "platform/registry/Registry.h"
#include "platform/rpcclient/RpcClient.h"
#include "tests/phone/PhoneClient.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

class PhoneProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quor-phone-program-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "Data");
    fs::copy_file(QUOR_SERVER_BINARY, dir_ / "QuorServerALL");
    fs::copy_file(QUOR_MOBILE_TEMPLATE, dir_ / "Data" / "jxcdatabase.db");
    desktopPort_ = FreePort();
    mobilePort_ = FreePort();
    quor::Registry(dir_ / "registry.dat")
        .WriteString(std::string(quor::sockets::kSettingsKey) + "\\Settings", "Port", std::to_string(desktopPort_));
    std::ofstream(dir_ / "QuorServerALL.dat")
        << "[ServerConfig]\nStartMobileAPP=True\nMobilePort=" << mobilePort_ << "\nMobileBindAddress=127.0.0.1\n";
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  void StartProgram() {
    std::vector<std::string> envText = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "QT_QPA_PLATFORM=offscreen",
                                        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "LANG=C.UTF-8",
                                        "HOME=" + dir_.string()};
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (dir_ / "QuorServerALL").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "out.txt").c_str(), O_WRONLY | O_APPEND, 0600);
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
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
      int status = 0;
      ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "the program ended";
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

  fs::path dir_;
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
  int status = 0;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream config(dir_ / "QuorServerALL.dat");
  const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("FirstTimeUse=True"), std::string::npos);
}

}  // namespace
