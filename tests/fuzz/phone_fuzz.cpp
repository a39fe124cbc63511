// libFuzzer entry for the phone line protocol: the input is everything a phone sends on one
// connection, replayed into the server end of a socket pair, with the mobile server over the
// recording fake database behind it. Whatever arrives, the connection answers or ends and leaves
// no file in the exchange folder; a crash, a sanitizer report, a leak, a file left behind or an
// input that does not finish is a finding.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "host/config/ServerConfig.h"
#include "host/sessions/OnlineSessions.h"
#include "platform/dispatch/ManualMainThread.h"
#include "sync/mobile/DataLocalServer.h"
#include "sync/mobile/tests/MobileFixture.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using namespace quor;
namespace fs = std::filesystem;

// Set up once for the whole run: a program folder with the template database, the server without
// its listener (the input is served on the fuzzer's thread), and an account set with one person.
struct World {
  World() {
    SetMainThread(&mainThread);
    folder.PutConfig("StartMobileAPP=False\nMobileDataBase=MOB1\n");
    ResetConfigCacheForTesting();
    set.db->SetUnmatchedSql([](db::fake::SqlCall& c) {
      if (c.sql().starts_with("SELECT")) c.SetRows(db::Rowset{});
    });
    set.db->OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)",
                          db::fake::SqlRows(db::fake::MakeRowset({"SelfID", "CompanyID"},
                                                                 {{Variant("P7"), Variant("00001")}})));
    mobile::MobileServerOptions o;
    o.driver = std::make_shared<db::fake::FakeDriver>(set.db);
    o.idleTimeout = std::chrono::milliseconds(2000);
    o.maxUploadBytes = 1 << 16;
    server = std::make_unique<mobile::TDataLocalServer>(o);
  }

  // True when the exchange folder holds no file.
  bool ExchangeEmpty() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(mobile::TDataLocalServer::ExchangeRoot(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_directory()) return false;
    }
    return true;
  }

  mobile::testing::MobileProgramFolder folder;
  ManualMainThread mainThread;
  mobile::testing::MobileAccountSet set;
  std::unique_ptr<mobile::TDataLocalServer> server;
};

World& TheWorld() {
  static World* world = new World();  // lives to the end of the process, as the server does
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The phone: sends everything, ends its side, and reads whatever comes back until the end.
  std::thread phone([fd = fds[1], data, size] {
    for (size_t sent = 0; sent < size;) {
      const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char sink[65536];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
  });
  world.server->ServeConnection(fds[0]);
  ::shutdown(fds[0], SHUT_RDWR);
  phone.join();
  ::close(fds[0]);
  ::close(fds[1]);
  fuzz::Check(world.ExchangeEmpty());
  // The redraws posted to the main thread, the sessions and the fake's log would grow with every input.
  world.mainThread.RunPending();
  OnlineSessions().ClearForTesting();
  world.set.db->ClearLog();
  return 0;
}
