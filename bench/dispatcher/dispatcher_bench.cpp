// Load driver for the socket dispatcher, run by hand (README.md, "Performance"):
//   - round trip of one call through the dispatcher against a raw TCP echo that moves the same
//     number of bytes each way, for a real operation of the application server object (over the
//     recording fake database) and for a trivial class;
//   - calls per second with 1, 8, core-count and 64 concurrent clients;
//   - resident memory of this process while it serves 500 idle connections, each holding a
//     logged-in application server object. The clients live in a child process (this program
//     started again with --idle-clients), so their memory is not counted;
//   - resident memory of this process before, at the peak of and after a burst of large calls: 12
//     clients at once each send a 32 MiB byte array to the trivial class and reset the connection
//     once its reply begins, three rounds (clients in a child process again, --burst-clients).
//     With --burst only the burst runs.
// With --cores-awake idle cores are kept out of sleep states for the run (root only).
// With --postgres it measures instead an operation of the application server object through the
// dispatcher against a direct ODBC call of the same procedure, both against the PostgreSQL server
// of the tests (started for the run from tests/pg unless QUOR_ODBC_CONNECTION names one).
// Everything stays on 127.0.0.1; every loop is bounded in calls and in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "appserver/core/DataModuleServer.h"
#include "appserver/core/tests/TestSupport.h"
#include "bench/support/ProcessMemory.h"
#include "host/config/ServerConfig.h"
#include "host/sockets/SocketForm.h"
#include "host/startup/ProcessValues.h"
#include "platform/com/ClassFactory.h"
#include "platform/db/fake/FakeDatabase.h"
#include "platform/db/odbc/OdbcDriver.h"
#include "platform/dispatch/ManualMainThread.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/Protocol.h"
#include "platform/rpcclient/RpcClient.h"
#include "program/ProcessResources.h"

extern char** environ;

namespace quor::bench {
namespace {

namespace fs = std::filesystem;
namespace fake = db::fake;
using namespace std::chrono_literals;
using com::Arg;
using SteadyClock = std::chrono::steady_clock;

constexpr int kLatencyCalls = 20000;
constexpr auto kLatencyTime = 2s;
constexpr int kLatencyRounds = 5;
constexpr int kThroughputCallsPerClient = 200000;
constexpr auto kThroughputTime = 1s;
constexpr int kThroughputRepeats = 3;  // the median is reported
constexpr int kIdleConnections = 500;
constexpr auto kHangGuard = 60s;  // only keeps a broken run from hanging
constexpr int kBurstClients = 12;
constexpr size_t kBurstBytes = 32u << 20;
constexpr int kBurstRounds = 3;

constexpr const char* kEchoProgId = "QuorBench.Echo";
constexpr const char* kEchoClsid = "{3D5A7C9E-1B2F-4A6C-8E0D-2F4B6A8C0E1D}";

// The trivial class: hands its text argument back, so the call costs the dispatcher and the
// protocol and nothing else.
class EchoObject : public com::Dispatchable<EchoObject> {
 public:
  static const com::DispatchTable<EchoObject>& Methods() {
    static const com::DispatchTable<EchoObject> table = [] {
      com::DispatchTable<EchoObject> t;
      t.Add("Echo", 1, [](EchoObject&, std::vector<Arg>& a, Variant& r) { r = a.at(0).value; }, 1);
      return t;
    }();
    return table;
  }
};

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// ---- the operation the benchmark runs ----

std::vector<Arg> OperationArgs() {
  return {Variant("op1"), Variant("co1"), Variant("C01"), Variant("W01"), Arg::Ref(), Arg::Ref()};
}

void LogIn(rpc::RpcClient& c, uint32_t server) {
  std::vector<Arg> connect{Variant("BZ"), Arg::Ref(Variant(int32_t{99}))};
  com::InvokeResult r = c.Invoke(server, "ConnectDb", connect);
  Check(r.ok(), "ConnectDb: " + r.errorText);
  std::vector<Arg> change{Variant("Acc1"), Arg::Ref(), Variant("9.29")};
  r = c.Invoke(server, "ChangeDataBase", change);
  Check(r.ok(), "ChangeDataBase: " + r.errorText);
}

using appserver::testing::In;
using appserver::testing::Out;

// ---- the server under test: the dispatcher's controller with its listener on loopback ----

class Server {
 public:
  // `settings`: values of the dispatcher's "Settings" section, written before the listener opens.
  explicit Server(const std::vector<std::pair<std::string, std::string>>& settings = {}) {
    dir_ = fs::temp_directory_path() / ("quor-dispatcher-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ProcessValues& pv = ProcessValues::Get();
    pv.ResetForTesting();
    pv.SetExeFileName((dir_ / "QuorServerBZ").string());
    ServerIdentity id;
    id.editionCode = "BZ";
    id.makerPrefix = "Tavro";
    id.configFileName = "QuorServerBZ.dat";
    pv.SetIdentity(id);
    ResetConfigCacheForTesting();
    WriteServerConfig(config::kServerNameForConnection, "127.0.0.1");

    reg_ = std::make_unique<Registry>(dir_ / "registry.dat");
    appserver::catalog::RegisterDataModuleServer(classes_);
    Check(appserver::catalog::UpdateRegistry(*reg_, true, false), "registering the application server");
    com::ClassInfo echo{kEchoProgId, "Echo", kEchoClsid, "", "Apartment", com::Instancing::MultiInstance,
                        [] { return std::make_shared<EchoObject>(); }};
    classes_.RegisterClass(echo);
    Check(classes_.UpdateRegistry(*reg_, true, echo, false), "registering the echo class");

    db_->OnSql("master.dbo.xp_msver ProductVersion", appserver::testing::ServerVersionReply("10.50.1600.1"));
    db_->AddDatabase("Acc1");
    db_->Declare("AAAAAQX;1",
                 {In("@OperatorID"), In("@CompanyID"), In("@szClientID"), In("@szWareID"), Out("@szCodeName")},
                 [](fake::ProcCall& c) {
                   c.SetOutput("@szCodeName", "编号-" + c.In("@szWareID").ToString());
                   c.SetReturn(Variant(int32_t{2}));
                 });

    SetMainThread(&main_);
    sockets::SocketFormOptions o;
    o.settings = o.classKeys = reg_.get();
    o.classes = &classes_;
    o.mainThread = &main_;
    o.bindAddress = "127.0.0.1";
    o.bindPort = [](int) -> uint16_t { return 0; };
    for (const auto& [name, value] : settings)
      reg_->WriteString(std::string(sockets::kSettingsKey) + "\\Settings", name, value);
    form_ = std::make_unique<sockets::TSocketForm>(o);
    form_->Initialize(false);
    Check(form_->Listener(0).IsOpen(), "the listener did not open");
  }
  ~Server() {
    form_.reset();
    main_.RunPending();
    SetMainThread(nullptr);
    ProcessValues::Get().ResetForTesting();
    ResetConfigCacheForTesting();
    reg_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Another class the clients may create, marked for sockets.
  void AddClass(const com::ClassInfo& info) {
    classes_.RegisterClass(info);
    Check(classes_.UpdateRegistry(*reg_, true, info, false), "registering " + info.progId);
  }

  uint16_t Port() const { return form_->Listener(0).BoundPort(); }
  size_t Connections() const { return form_->Listener(0).ConnectionCount(); }
  const sockets::TSocketDispatcher& Listener() const { return form_->Listener(0); }
  const sockets::ListenerSettings& Settings() const { return form_->Listener(0).Settings(); }
  // Connection threads post their arrivals and departures to the main thread.
  void Pump() { main_.RunPending(); }
  // Pumps the main thread until done() or the hang guard runs out.
  void PumpUntil(const std::function<bool()>& done) {
    const auto until = SteadyClock::now() + kHangGuard;
    while (!done()) {
      Check(SteadyClock::now() < until, "timed out waiting for the server");
      Pump();
      std::this_thread::sleep_for(5ms);
    }
    Pump();
  }
  fake::FakeDatabase& Db() { return *db_; }

 private:
  fs::path dir_;
  std::shared_ptr<fake::FakeDatabase> db_ = std::make_shared<fake::FakeDatabase>();
  fake::DefaultDriverScope scope_{db_};
  std::unique_ptr<Registry> reg_;
  com::ClassRegistry classes_;
  ManualMainThread main_;
  std::unique_ptr<sockets::TSocketForm> form_;
};

// ---- raw TCP echo: the same byte counts with nothing in between ----

int ConnectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Check(fd >= 0, "socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("connect to the echo server");
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool ReadExactly(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Thread per connection, like the dispatcher: reads a request of requestSize bytes, answers
// replySize bytes, until the client closes.
class RawEchoServer {
 public:
  RawEchoServer(size_t requestSize, size_t replySize) : request_(requestSize), reply_(replySize, 0x5A) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    Check(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_, SOMAXCONN) == 0 &&
              ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0,
          "echo listener");
    port_ = ntohs(a.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~RawEchoServer() {
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    acceptor_.join();
    for (auto& t : served_) t.join();  // each ends when its client has closed
    ::close(listen_);
    ::close(wake_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Accept() {
    for (;;) {
      pollfd p[2] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      served_.emplace_back([this, fd] {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> in(request_);
        while (ReadExactly(fd, in.data(), in.size()) && WriteAll(fd, reply_.data(), reply_.size())) {
        }
        ::close(fd);
      });
    }
  }

  size_t request_;
  std::vector<uint8_t> reply_;
  int listen_ = -1;
  int wake_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> served_;
};

// ---- client sessions: one connection, one call repeated ----

class Session {
 public:
  virtual ~Session() = default;
  virtual void Call() = 0;
};

struct WireSizes {
  size_t request = 0;  // whole blocks, header included
  size_t reply = 0;
};

class OperationSession final : public Session {
 public:
  OperationSession(uint16_t port, fake::FakeDatabase& db) : db_(db) {
    client_.Connect("127.0.0.1", port);
    server_ = client_.CreateObject(appserver::catalog::kProgId);
    LogIn(client_, server_);
    dispId_ = client_.GetIdsOfNames(server_, {"GetOnWareNumber"}).at(0);
  }
  void Call() override {
    std::vector<Arg> args = OperationArgs();
    com::InvokeResult r = client_.Invoke(server_, dispId_, args);
    if (!r.ok()) throw std::runtime_error("GetOnWareNumber: " + r.errorText);
    // The fake records every call; keep its log from growing through the run.
    static std::atomic<uint64_t> calls{0};
    if (++calls % 4096 == 0) db_.ClearLog();
  }
  WireSizes Sizes() {
    std::vector<Arg> args = OperationArgs();
    const size_t request = rpc::EncodeInvokeRequest({server_, dispId_, args}).size();
    com::InvokeResult r = client_.Invoke(server_, dispId_, args);
    return {rpc::kHeaderSize + request, rpc::kHeaderSize + rpc::EncodeInvokeReply(r, args).size()};
  }

 private:
  fake::FakeDatabase& db_;
  rpc::RpcClient client_;
  uint32_t server_ = 0;
  int32_t dispId_ = 0;
};

class EchoObjectSession final : public Session {
 public:
  explicit EchoObjectSession(uint16_t port) {
    client_.Connect("127.0.0.1", port);
    object_ = client_.CreateObject(kEchoProgId);
    dispId_ = client_.GetIdsOfNames(object_, {"Echo"}).at(0);
  }
  void Call() override {
    std::vector<Arg> args{Variant("仓库 W01")};
    com::InvokeResult r = client_.Invoke(object_, dispId_, args);
    if (!r.ok()) throw std::runtime_error("Echo: " + r.errorText);
  }
  WireSizes Sizes() {
    std::vector<Arg> args{Variant("仓库 W01")};
    const size_t request = rpc::EncodeInvokeRequest({object_, dispId_, args}).size();
    com::InvokeResult r = client_.Invoke(object_, dispId_, args);
    return {rpc::kHeaderSize + request, rpc::kHeaderSize + rpc::EncodeInvokeReply(r, args).size()};
  }

 private:
  rpc::RpcClient client_;
  uint32_t object_ = 0;
  int32_t dispId_ = 0;
};

class RawSession final : public Session {
 public:
  RawSession(uint16_t port, WireSizes sizes) : fd_(ConnectLoopback(port)), out_(sizes.request, 0xA5), in_(sizes.reply) {}
  ~RawSession() override { ::close(fd_); }
  void Call() override {
    if (!WriteAll(fd_, out_.data(), out_.size()) || !ReadExactly(fd_, in_.data(), in_.size()))
      throw std::runtime_error("echo connection ended");
  }

 private:
  int fd_;
  std::vector<uint8_t> out_, in_;
};

using SessionFactory = std::function<std::unique_ptr<Session>()>;

// ---- measurements ----

struct Latency {
  double p50 = 0, p99 = 0, mean = 0;  // microseconds
  size_t calls = 0;
};

Latency MeasureLatency(Session& s) {
  for (int i = 0; i < 500; ++i) s.Call();  // warm caches, the allocator and the cached ids
  std::vector<double> us;
  us.reserve(kLatencyCalls);
  const auto end = SteadyClock::now() + kLatencyTime;
  while (us.size() < static_cast<size_t>(kLatencyCalls) && SteadyClock::now() < end) {
    const auto t0 = SteadyClock::now();
    s.Call();
    us.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  Latency l;
  l.calls = us.size();
  l.p50 = us[us.size() / 2];
  l.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  for (double v : us) l.mean += v;
  l.mean /= static_cast<double>(us.size());
  return l;
}

// The run with the median p50 of several.
Latency MedianRun(std::vector<Latency> runs) {
  std::sort(runs.begin(), runs.end(), [](const Latency& a, const Latency& b) { return a.p50 < b.p50; });
  return runs[runs.size() / 2];
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

struct Throughput {
  double callsPerSecond = 0;
  double cpuMicrosPerCall = 0;  // the whole process: clients and server together
};

// Calls per second of `clients` sessions calling as fast as they can for a fixed time.
Throughput MeasureThroughput(Server& server, const SessionFactory& make, int clients) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::atomic<uint64_t> total{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      std::unique_ptr<Session> s;
      try {
        s = make();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "client setup failed: %s\n", e.what());
        ++failures;
      }
      ++ready;
      while (!go.load()) std::this_thread::sleep_for(100us);
      uint64_t n = 0;
      try {
        while (s && !stop.load(std::memory_order_relaxed) && n < kThroughputCallsPerClient) {
          s->Call();
          ++n;
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "client call failed: %s\n", e.what());
        ++failures;
      }
      total += n;
    });
  }
  server.PumpUntil([&] { return ready.load() == clients; });
  const double cpu0 = CpuSeconds();
  const auto t0 = SteadyClock::now();
  go = true;
  const auto end = t0 + kThroughputTime;
  while (SteadyClock::now() < end) {
    server.Pump();
    std::this_thread::sleep_for(10ms);
  }
  stop = true;
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(SteadyClock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  Check(failures.load() == 0, "clients failed during the throughput run");
  server.Pump();
  const double calls = static_cast<double>(std::max<uint64_t>(total.load(), 1));
  return {calls / secs, cpu * 1e6 / calls};
}

// ---- idle connections, held by a child process ----

// Child side of a client process: waits until its standard input closes (or the hang guard runs out).
void AwaitParentEnd() {
  const auto until = SteadyClock::now() + kHangGuard;
  char buf[64];
  while (SteadyClock::now() < until) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0 && ::read(0, buf, sizeof buf) <= 0) break;
  }
}

// Child side: opens n logged-in sessions, says "ready", holds them until stdin closes (or the hang
// guard runs out), then leaves.
int HoldIdleClients(uint16_t port, int n) {
  RaiseOpenFileLimit();
  std::vector<std::unique_ptr<rpc::RpcClient>> clients;
  try {
    for (int i = 0; i < n; ++i) {
      auto c = std::make_unique<rpc::RpcClient>();
      c->Connect("127.0.0.1", port);
      LogIn(*c, c->CreateObject(appserver::catalog::kProgId));
      clients.push_back(std::move(c));
    }
  } catch (const std::exception& e) {
    std::printf("failed %s\n", e.what());
    std::fflush(stdout);
    return 1;
  }
  std::printf("ready %d\n", n);
  std::fflush(stdout);
  AwaitParentEnd();
  return 0;
}

struct IdleMemory {
  long before = 0, after = 0;  // KiB
  long threadsBefore = 0, threadsAfter = 0;
  int connections = 0;
};

// This program started again with `args` as a client process, its standard input and output piped
// here. Closing its input tells it to leave.
class ClientProcess {
 public:
  explicit ClientProcess(std::vector<std::string> args) {
    int toChild[2], fromChild[2];
    Check(::pipe2(toChild, O_CLOEXEC) == 0 && ::pipe2(fromChild, O_CLOEXEC) == 0, "pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
    args.insert(args.begin(), "dispatcher_bench");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (rc != 0) {
      End();
      throw std::runtime_error("starting a client process");
    }
  }
  ~ClientProcess() { End(); }

  // Pumps the server until the child has said a whole line (or has gone); then `line` holds it.
  // `meanwhile` runs between looks.
  void AwaitLine(Server& server, std::string& line, const std::function<void()>& meanwhile = {}) {
    line.clear();
    server.PumpUntil([&] {
      if (meanwhile) meanwhile();
      pollfd p{out_, POLLIN, 0};
      char c;
      while (::poll(&p, 1, 0) > 0 && ::read(out_, &c, 1) == 1) {
        if (c == '\n') return true;
        line += c;
      }
      return (p.revents & (POLLHUP | POLLERR)) != 0;
    });
  }
  // Tells a waiting child to go on.
  void Next() { Check(::write(in_, "n", 1) == 1, "writing to a client process"); }
  void End() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    in_ = out_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

IdleMemory MeasureIdleConnections(Server& server, int n) {
  IdleMemory m;
  m.connections = n;
  m.before = RssKiB();
  m.threadsBefore = StatusField("Threads");

  ClientProcess child({"--idle-clients", std::to_string(server.Port()), std::to_string(n)});
  std::string line;
  child.AwaitLine(server, line);
  const bool ok = line.rfind("ready", 0) == 0;
  if (ok) {
    server.PumpUntil([&] { return server.Connections() == static_cast<size_t>(n); });
    std::this_thread::sleep_for(200ms);  // let every thread settle into its wait
    server.Pump();
    m.after = RssKiB();
    m.threadsAfter = StatusField("Threads");
  }
  child.End();  // the child lets go of its sessions
  server.PumpUntil([&] { return server.Connections() == 0; });
  Check(ok, "idle clients: " + line);
  return m;
}

// ---- a burst of large calls, the clients in a child process ----

// The whole block that asks the echo object (handle 1, the first object of its connection) to hand
// back `bytes` bytes.
std::vector<uint8_t> LargeEchoBlock(size_t bytes) {
  std::vector<Arg> args{Variant::FromBytes(std::vector<uint8_t>(bytes, 0x5A))};
  return rpc::EncodeBlock(rpc::MakeWord(rpc::Action::Invoke), rpc::EncodeInvokeRequest({1, 1, args}));
}

// One block and its reply on a raw socket; false when the server did not answer in kind.
bool RoundTrip(int fd, const std::vector<uint8_t>& block, std::vector<uint8_t>& reply) {
  uint8_t head[rpc::kHeaderSize];
  if (!WriteAll(fd, block.data(), block.size()) || !ReadExactly(fd, head, sizeof head)) return false;
  const rpc::BlockHeader h = rpc::DecodeHeader(head, rpc::kDefaultMaxBlockSize);
  reply.resize(h.length);
  return ReadExactly(fd, reply.data(), reply.size()) && h.isReply() && !h.isError();
}

// Child side: each round, n clients connect at once, create the echo object, send their large call
// and reset the connection as soon as the reply begins; then "round" is said and the next round
// waits for a line on standard input.
int RunBurstClients(uint16_t port, int n, size_t bytes, int rounds) {
  const std::vector<uint8_t> create =
      rpc::EncodeBlock(rpc::MakeWord(rpc::Action::CreateObject), rpc::EncodeCreateRequest(kEchoProgId));
  const std::vector<uint8_t> large = LargeEchoBlock(bytes);
  for (int round = 0; round < rounds; ++round) {
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < n; ++i) {
      clients.emplace_back([&] {
        int fd = -1;
        try {
          fd = ConnectLoopback(port);
          std::vector<uint8_t> reply;
          uint8_t first = 0;
          if (!RoundTrip(fd, create, reply) || rpc::DecodeHandle(reply) != 1 || !WriteAll(fd, large.data(), large.size()) ||
              !ReadExactly(fd, &first, 1))
            ++failures;
        } catch (const std::exception&) {
          ++failures;
        }
        if (fd >= 0) {
          linger reset{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          ::close(fd);
        }
      });
    }
    for (auto& t : clients) t.join();
    std::printf("%s %d\n", failures.load() ? "failed" : "round", round + 1);
    std::fflush(stdout);
    if (failures.load()) return 1;
    char c = 0;
    if (round + 1 < rounds && (::read(0, &c, 1) != 1)) return 0;
  }
  AwaitParentEnd();
  return 0;
}

struct BurstRound {
  long before = 0, peak = 0, after = 0;  // KiB
};

// The peak comes from VmHWM, reset at the start of each round (/proc/self/clear_refs), and from
// sampling VmRSS while the round runs where the reset is refused.
std::vector<BurstRound> MeasureBurst(Server& server, int clients = kBurstClients, int roundCount = kBurstRounds) {
  server.PumpUntil([&] { return server.Connections() == 0; });
  ClientProcess child({"--burst-clients", std::to_string(server.Port()), std::to_string(clients),
                       std::to_string(kBurstBytes), std::to_string(roundCount)});
  std::vector<BurstRound> rounds;
  bench::ResetPeak();
  BurstRound r;
  r.before = RssKiB();
  for (int i = 0; i < roundCount; ++i) {
    std::string line;
    child.AwaitLine(server, line, [&] { r.peak = std::max(r.peak, RssKiB()); });
    Check(line.rfind("round", 0) == 0, "burst clients: " + line);
    // The clients are gone; the server is done once every connection has ended.
    server.PumpUntil([&] {
      r.peak = std::max(r.peak, RssKiB());
      return server.Connections() == 0;
    });
    std::this_thread::sleep_for(200ms);  // idle, as a server is after such a burst
    server.Pump();
    r.peak = std::max({r.peak, StatusField("VmHWM"), RssKiB()});
    r.after = RssKiB();
    rounds.push_back(r);
    r = BurstRound{};
    bench::ResetPeak();
    r.before = RssKiB();
    if (i + 1 < roundCount) child.Next();
  }
  return rounds;
}

void PrintBurst(const std::vector<BurstRound>& rounds) {
  std::printf("\nburst (%d clients at once, each a %zu MiB call reset once its reply begins; then idle)\n",
              kBurstClients, kBurstBytes >> 20);
  for (size_t i = 0; i < rounds.size(); ++i)
    std::printf("  round %zu: VmRSS before %ld KiB, peak %ld KiB, after %ld KiB\n", i + 1, rounds[i].before,
                rounds[i].peak, rounds[i].after);
}

// ---- against PostgreSQL ----

constexpr const char* kPgProgId = "QuorBench.PgServer";
constexpr const char* kPgClsid = "{6A1C3E5F-7B9D-4F2A-8C4E-1D3F5A7B9C0E}";
constexpr const char* kPgOperation = "QuerySingleBasicInfo";  // OperatorID, CompanyID, cMode, szPubId, out nRet
constexpr const char* kPgProcedure = "AAAAAZB;1";
constexpr const char* kPgFunction =
    R"(CREATE OR REPLACE FUNCTION "AAAAAZB"("OperatorID" text, "CompanyID" text, "cMode" text, "szPubId" text)
       RETURNS integer LANGUAGE sql AS $$ SELECT length("OperatorID") + length("szPubId") $$)";

std::vector<Arg> PgOperationArgs() {
  return {Variant("op1"), Variant("co1"), Variant("1"), Variant("W01"), Arg::Ref()};
}

// The tests' throw-away PostgreSQL server, for this run only, unless one is named already.
class PgFixture {
 public:
  PgFixture() {
    if (const char* cs = std::getenv(db::kOdbcConnectionEnv); cs && *cs) return;
    const char* portText = std::getenv("QUOR_BENCH_PG_PORT");
    const std::string port = portText && *portText ? portText : "54339";
    dir_ = fs::temp_directory_path() / ("quor-bench-pg-" + std::to_string(::getpid()));
    const std::string start = "bash '" QUOR_SOURCE_DIR "/tests/pg/pg-server.sh' start '" + dir_.string() + "' " + port;
    std::fflush(stdout);
    Check(std::system(start.c_str()) == 0, "the PostgreSQL server did not start");
    started_ = true;
    const std::string cs = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + port +
                           ";Database=postgres;UID=quor;PWD=quor-test;BoolsAsChar=0";
    ::setenv(db::kOdbcConnectionEnv, cs.c_str(), 1);
  }
  ~PgFixture() {
    if (!started_) return;
    std::fflush(stdout);
    const std::string stop = "bash '" QUOR_SOURCE_DIR "/tests/pg/pg-server.sh' stop '" + dir_.string() + "'";
    (void)!std::system(stop.c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
  bool started_ = false;
};

// An application server object that reaches PostgreSQL (opened in place of ConnectDb, which speaks
// SQL Server).
std::shared_ptr<appserver::TDataModuleServer> MakePgObject() {
  auto object = std::make_shared<appserver::TDataModuleServer>();
  object->ADOConnection1.Open();
  return object;
}

void CheckPgOperation(const com::InvokeResult& r, const std::vector<Arg>& args) {
  if (!r.ok()) throw std::runtime_error(std::string(kPgOperation) + ": " + r.errorText);
  Check(args[4].value == Variant(int32_t{6}), "unexpected result " + args[4].value.DebugString());
}

class PgOperationSession final : public Session {
 public:
  explicit PgOperationSession(uint16_t port) {
    client_.Connect("127.0.0.1", port);
    server_ = client_.CreateObject(kPgProgId);
    dispId_ = client_.GetIdsOfNames(server_, {kPgOperation}).at(0);
  }
  void Call() override {
    std::vector<Arg> args = PgOperationArgs();
    CheckPgOperation(client_.Invoke(server_, dispId_, args), args);
  }

 private:
  rpc::RpcClient client_;
  uint32_t server_ = 0;
  int32_t dispId_ = 0;
};

// The same procedure called from here over a session of its own: one request per call. With
// `describeEachCall` the procedure is described before every call, as every operation did before
// descriptions were kept.
class DirectPgSession final : public Session {
 public:
  explicit DirectPgSession(bool describeEachCall) : describe_(describeEachCall), session_(db::OdbcDriver().Connect({})) {
    params_ = Described();
  }
  void Call() override {
    if (describe_) params_ = Described();
    session_->CallProcedure(kPgProcedure, params_, false, 30);
    Check(params_[0].value == Variant(int32_t{6}), "unexpected result " + params_[0].value.DebugString());
  }

 private:
  std::vector<db::Parameter> Described() {
    std::vector<db::Parameter> p = session_->DescribeProcedure(kPgProcedure, 30);
    const std::vector<Arg> args = PgOperationArgs();
    for (size_t i = 0; i < 4; ++i) p.at(i + 1).value = args[i].value;
    return p;
  }
  bool describe_;
  std::unique_ptr<db::Session> session_;
  std::vector<db::Parameter> params_;
};

// The operation on an application server object of this process, without the dispatcher: what the
// object adds to the direct call.
class InProcessPgSession final : public Session {
 public:
  InProcessPgSession() : object_(MakePgObject()), dispId_(object_->GetIdOfName(kPgOperation)) {}
  void Call() override {
    std::vector<Arg> args = PgOperationArgs();
    CheckPgOperation(object_->Invoke(dispId_, args), args);
  }

 private:
  std::shared_ptr<appserver::TDataModuleServer> object_;
  int32_t dispId_ = 0;
};

void RunPostgres() {
  PgFixture pg;
  db::OdbcDriver().Connect({})->RunSql(kPgFunction, {}, false, 30);
  Server server;
  // The application server objects of this class reach PostgreSQL; the fake stays for the rest.
  std::shared_ptr<db::Driver> previous = db::ExchangeDefaultDriver(std::make_shared<db::OdbcDriver>());
  com::ClassInfo info{kPgProgId, "PgServer", kPgClsid, "", "Apartment", com::Instancing::MultiInstance,
                      [] { return MakePgObject(); }};
  server.AddClass(info);
  std::printf("dispatcher_bench --postgres: %s through the dispatcher on 127.0.0.1:%u against a direct call\n\n",
              kPgOperation, server.Port());
  std::printf("round trip (one call, one client; the median of %d alternating runs)\n", kLatencyRounds);
  std::printf("                                             p50 us    p99 us   mean us   calls\n");
  // The three alternate, so that a change in the machine's load falls on all of them alike.
  std::vector<Latency> rounds[5];
  {
    PgOperationSession throughSession(server.Port());
    DirectPgSession directSession(false), describingSession(true);
    EchoObjectSession trivialSession(server.Port());
    InProcessPgSession inProcessSession;
    for (int i = 0; i < kLatencyRounds; ++i) {
      rounds[0].push_back(MeasureLatency(throughSession));
      rounds[1].push_back(MeasureLatency(directSession));
      rounds[2].push_back(MeasureLatency(describingSession));
      rounds[3].push_back(MeasureLatency(trivialSession));
      rounds[4].push_back(MeasureLatency(inProcessSession));
    }
  }
  const Latency through = MedianRun(rounds[0]), direct = MedianRun(rounds[1]), describing = MedianRun(rounds[2]),
                trivial = MedianRun(rounds[3]), inProcess = MedianRun(rounds[4]);
  auto row = [](const char* label, const Latency& l) {
    std::printf("  %-40s %8.1f  %8.1f  %8.1f  %6zu\n", label, l.p50, l.p99, l.mean, l.calls);
  };
  row("operation through the dispatcher", through);
  row("direct call", direct);
  row("direct describe + call (each call)", describing);
  row("trivial class through the dispatcher", trivial);
  row("operation on an object in this process", inProcess);
  std::printf("  dispatcher / direct: (p50) %.2fx, (mean) %.2fx\n", through.p50 / direct.p50,
              through.mean / direct.mean);
  std::printf("  describe + call / direct: (p50) %.2fx, (mean) %.2fx\n", describing.p50 / direct.p50,
              describing.mean / direct.mean);
  server.PumpUntil([&] { return server.Connections() == 0; });
  db::ExchangeDefaultDriver(previous);
}

// ---- the run ----

void Run() {
  RaiseOpenFileLimit();
  Server server;
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("dispatcher_bench: %u cores, listener on 127.0.0.1:%u, thread cache %d, idle limit %d min\n\n",
              cores, server.Port(), server.Settings().threadCacheSize, server.Settings().timeoutMinutes);

  // Memory first, while the thread cache is still empty: a cached thread would hide the cost of
  // a new one. One session before it takes the one-time start-up costs out of the figure.
  {
    OperationSession warm(server.Port(), server.Db());
    warm.Call();
  }
  server.PumpUntil([&] { return server.Connections() == 0; });
  const IdleMemory mem = MeasureIdleConnections(server, kIdleConnections);

  std::printf("round trip (one call, one client; the median of %d alternating runs)\n", kLatencyRounds);
  std::printf("                                       p50 us    p99 us   mean us   calls  request/reply bytes\n");
  struct Pair {
    const char* label;
    Latency dispatcher, echo;
    WireSizes sizes;
  };
  std::vector<Pair> pairs;
  WireSizes opSizes, echoObjSizes;
  // Each side alternates with its echo several times and the median run counts, so that a change in
  // the machine's load falls on both alike.
  auto alternate = [](Session& dispatcher, Session& echo, Latency& d, Latency& e) {
    std::vector<Latency> ds, es;
    for (int i = 0; i < kLatencyRounds; ++i) {
      ds.push_back(MeasureLatency(dispatcher));
      es.push_back(MeasureLatency(echo));
    }
    d = MedianRun(std::move(ds));
    e = MedianRun(std::move(es));
  };
  {
    OperationSession op(server.Port(), server.Db());
    opSizes = op.Sizes();
    RawEchoServer raw(opSizes.request, opSizes.reply);
    Latency d, e;
    {
      RawSession rs(raw.Port(), opSizes);
      alternate(op, rs, d, e);
    }
    pairs.push_back({"operation GetOnWareNumber", d, e, opSizes});
  }
  {
    EchoObjectSession obj(server.Port());
    echoObjSizes = obj.Sizes();
    RawEchoServer raw(echoObjSizes.request, echoObjSizes.reply);
    Latency d, e;
    {
      RawSession rs(raw.Port(), echoObjSizes);
      alternate(obj, rs, d, e);
    }
    pairs.push_back({"trivial class Echo", d, e, echoObjSizes});
  }
  for (const Pair& p : pairs) {
    std::printf("  %-26s dispatcher %8.1f  %8.1f  %8.1f  %6zu  %zu/%zu\n", p.label, p.dispatcher.p50,
                p.dispatcher.p99, p.dispatcher.mean, p.dispatcher.calls, p.sizes.request, p.sizes.reply);
    std::printf("  %-26s raw echo   %8.1f  %8.1f  %8.1f  %6zu\n", "", p.echo.p50, p.echo.p99, p.echo.mean,
                p.echo.calls);
    std::printf("  %-26s ratio (p50) %.2fx, (mean) %.2fx\n", "", p.dispatcher.p50 / p.echo.p50,
                p.dispatcher.mean / p.echo.mean);
  }
  server.PumpUntil([&] { return server.Connections() == 0; });

  std::set<int> counts{1, 8, static_cast<int>(cores), 64};
  std::printf("\nthroughput (calls/s, median of %d runs of %lld s)  clients:", kThroughputRepeats,
              static_cast<long long>(kThroughputTime.count()));
  for (int c : counts) std::printf(" %9d", c);
  std::printf("\n");
  struct Kind {
    const char* label;
    SessionFactory make;
  };
  std::unique_ptr<RawEchoServer> rawOp = std::make_unique<RawEchoServer>(opSizes.request, opSizes.reply);
  const uint16_t port = server.Port(), rawPort = rawOp->Port();
  fake::FakeDatabase& db = server.Db();
  const std::vector<Kind> kinds = {
      {"operation GetOnWareNumber", [&] { return std::make_unique<OperationSession>(port, db); }},
      {"trivial class Echo", [&] { return std::make_unique<EchoObjectSession>(port); }},
      {"raw echo (operation sizes)", [&] { return std::make_unique<RawSession>(rawPort, opSizes); }},
  };
  for (const Kind& k : kinds) {
    std::printf("  %-37s", k.label);
    std::fflush(stdout);
    std::vector<Throughput> results;
    for (int c : counts) {
      std::vector<Throughput> runs;
      for (int i = 0; i < kThroughputRepeats; ++i) {
        runs.push_back(MeasureThroughput(server, k.make, c));
        server.PumpUntil([&] { return server.Connections() == 0; });
      }
      std::sort(runs.begin(), runs.end(),
                [](const Throughput& a, const Throughput& b) { return a.callsPerSecond < b.callsPerSecond; });
      results.push_back(runs[runs.size() / 2]);
      std::printf(" %9.0f", results.back().callsPerSecond);
      std::fflush(stdout);
    }
    std::printf("\n  %-37s", "  scaling against 1 client");
    for (const Throughput& r : results) std::printf(" %8.2fx", r.callsPerSecond / results.front().callsPerSecond);
    std::printf("\n  %-37s", "  CPU us per call (whole process)");
    for (const Throughput& r : results) std::printf(" %9.1f", r.cpuMicrosPerCall);
    std::printf("\n");
  }
  rawOp.reset();

  std::printf("\nidle connections (logged-in application server objects, clients in a child process)\n");
  std::printf("  connections %d, threads %ld -> %ld\n", mem.connections, mem.threadsBefore, mem.threadsAfter);
  std::printf("  VmRSS %ld KiB -> %ld KiB: %.1f KiB per connection\n", mem.before, mem.after,
              static_cast<double>(mem.after - mem.before) / mem.connections);

  PrintBurst(MeasureBurst(server));
}

void RunBurst() {
  Server server;
  {
    EchoObjectSession warm(server.Port());
    warm.Call();
  }
  std::printf("dispatcher_bench --burst: listener on 127.0.0.1:%u, thread cache %d\n", server.Port(),
              server.Settings().threadCacheSize);
  PrintBurst(MeasureBurst(server));
}

// ---- the listener's limits ----

// 500 clients at once each send one 32 MiB block: the process's block budget lets as many be read
// and carried out at once as fit, the others wait unread.
void RunBlocks() {
  Server server;
  {
    EchoObjectSession warm(server.Port());
    warm.Call();
  }
  constexpr int kClients = 500;
  std::printf("dispatcher_bench --blocks: %d clients at once, each one %zu MiB call, block budget %d MiB\n", kClients,
              kBurstBytes >> 20, sockets::kDefaultBlockBudgetMiB);
  const auto t0 = SteadyClock::now();
  const std::vector<BurstRound> r = MeasureBurst(server, kClients, 1);
  std::printf("  VmRSS before %ld KiB, peak %ld KiB (+%ld MiB, %.2fx the budget), after %ld KiB; %.1f s\n", r[0].before,
              r[0].peak, (r[0].peak - r[0].before) >> 10,
              static_cast<double>(r[0].peak - r[0].before) / (sockets::kDefaultBlockBudgetMiB * 1024.0), r[0].after,
              std::chrono::duration<double>(SteadyClock::now() - t0).count());
}

// Child side: n connections that each send the start of a block header and stall; "ready" with the
// number connected, then held until stdin closes.
int HoldStalledClients(uint16_t port, int n) {
  RaiseOpenFileLimit();
  std::vector<int> fds;
  const uint8_t partial[3] = {0x01, 0x00, 0x52};
  for (int i = 0; i < n; ++i) {
    int fd = -1;
    try {
      fd = ConnectLoopback(port);
    } catch (const std::exception&) {
      break;
    }
    (void)!::send(fd, partial, sizeof partial, MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  std::printf("ready %zu\n", fds.size());
  std::fflush(stdout);
  AwaitParentEnd();
  for (int fd : fds) ::close(fd);
  return 0;
}

// A desktop client's calls while n connections from a child process stall inside a block.
void RunStall(int n) {
  Server server;
  const auto& l = server.Listener();
  std::printf("dispatcher_bench --stall: open-file limit %zu, connection cap %zu\n", sockets::OpenFileLimit(),
              l.ConnectionCap());
  EchoObjectSession client(server.Port());
  const Latency quiet = MeasureLatency(client);
  ClientProcess child({"--stall-clients", std::to_string(server.Port()), std::to_string(n)});
  std::string line;
  child.AwaitLine(server, line);
  server.PumpUntil([&] { return server.Connections() + l.Refused() >= static_cast<size_t>(std::stoi(line.substr(6))); });
  const long threads = StatusField("Threads");
  const Latency stalled = MeasureLatency(client);
  // A new client now: served when the cap has room, else closed at once.
  const auto t0 = SteadyClock::now();
  std::string fresh;
  try {
    EchoObjectSession late(server.Port());
    late.Call();
    fresh = "served";
  } catch (const std::exception& e) {
    fresh = std::string("refused (") + e.what() + ")";
  }
  const double freshMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
  std::printf("  %s stalled connections opened: %zu served, %llu refused at once; %ld threads, VmRSS %ld KiB\n",
              line.c_str() + 6, server.Connections(), static_cast<unsigned long long>(l.Refused()), threads, RssKiB());
  std::printf("  established client, trivial call: p50 %.1f us, p99 %.1f us (without the stall: p50 %.1f, p99 %.1f)\n",
              stalled.p50, stalled.p99, quiet.p50, quiet.p99);
  std::printf("  a new client meanwhile: %s in %.1f ms\n", fresh.c_str(), freshMs);
  child.End();
  server.PumpUntil([&] { return server.Connections() <= 1; });
}

// Child side: one connection creates application server objects until it is refused or has n,
// says "ready <count> <last error>", and ends its connection when stdin closes.
int HoldObjectsClient(uint16_t port, int n) {
  rpc::RpcClient c;
  c.Connect("127.0.0.1", port);
  int made = 0;
  std::string refusal = "-";
  try {
    for (; made < n; ++made) c.CreateObject(appserver::catalog::kProgId);
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  std::printf("ready %d %s\n", made, refusal.c_str());
  std::fflush(stdout);
  AwaitParentEnd();
  return 0;
}

// Resident memory before, while one connection holds objects up to the cap, and after it ended.
void RunObjects() {
  Server server;
  {
    OperationSession warm(server.Port(), server.Db());
    warm.Call();
  }
  server.PumpUntil([&] { return server.Connections() == 0; });
  const long before = RssKiB();
  ClientProcess child({"--objects-client", std::to_string(server.Port()), "1000000"});
  std::string line;
  child.AwaitLine(server, line);
  const long held = RssKiB();
  child.End();
  server.PumpUntil([&] { return server.Connections() == 0; });
  const long ended = RssKiB();
  const auto until = SteadyClock::now() + 15s;
  while (SteadyClock::now() < until) {
    server.Pump();
    std::this_thread::sleep_for(100ms);
  }
  std::printf("dispatcher_bench --objects: %s\n  VmRSS before %ld KiB, with the objects %ld KiB, at the end of the "
              "connection %ld KiB, 15 s later %ld KiB\n",
              line.c_str(), before, held, ended, RssKiB());
}

// How long a client that sends calls and never reads their replies is held, with a one-minute idle
// limit and the default poll interval.
void RunNonReader() {
  Server server(std::vector<std::pair<std::string, std::string>>{{"Timeout", "1"}});
  {
    EchoObjectSession warm(server.Port());
    warm.Call();
  }
  server.PumpUntil([&] { return server.Connections() == 0; });
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int window = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(server.Port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Check(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "connect");
  const std::vector<uint8_t> create =
      rpc::EncodeBlock(rpc::MakeWord(rpc::Action::CreateObject), rpc::EncodeCreateRequest(kEchoProgId));
  const std::vector<uint8_t> large = LargeEchoBlock(8u << 20);
  Check(WriteAll(fd, create.data(), create.size()), "create");
  const auto t0 = SteadyClock::now();
  Check(WriteAll(fd, large.data(), large.size()), "call");
  std::printf("dispatcher_bench --non-reader: idle limit %d min, poll interval 60 s\n", server.Settings().timeoutMinutes);
  const auto guard = t0 + 300s;
  while (server.Connections() == 0 && SteadyClock::now() < guard) server.Pump();
  while (server.Connections() > 0 && SteadyClock::now() < guard) {
    server.Pump();
    std::this_thread::sleep_for(100ms);
  }
  std::printf("  a client that never reads its 8 MiB reply is dropped after %.1f s%s\n",
              std::chrono::duration<double>(SteadyClock::now() - t0).count(),
              server.Connections() ? " (still held at the guard)" : "");
  ::close(fd);
}

}  // namespace
}  // namespace quor::bench

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], "--idle-clients") == 0)
      return quor::bench::HoldIdleClients(static_cast<uint16_t>(std::stoi(argv[2])), std::stoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--stall-clients") == 0)
      return quor::bench::HoldStalledClients(static_cast<uint16_t>(std::stoi(argv[2])), std::stoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--objects-client") == 0)
      return quor::bench::HoldObjectsClient(static_cast<uint16_t>(std::stoi(argv[2])), std::stoi(argv[3]));
    // The program's own process settings: open-file limit and allocator.
    quor::PrepareProcess();
    if (argc >= 2 && std::strcmp(argv[1], "--blocks") == 0) return quor::bench::RunBlocks(), 0;
    if (argc >= 2 && std::strcmp(argv[1], "--stall") == 0)
      return quor::bench::RunStall(argc >= 3 ? std::stoi(argv[2]) : 20000), 0;
    if (argc >= 2 && std::strcmp(argv[1], "--objects") == 0) return quor::bench::RunObjects(), 0;
    if (argc >= 2 && std::strcmp(argv[1], "--non-reader") == 0) return quor::bench::RunNonReader(), 0;
    if (argc == 6 && std::strcmp(argv[1], "--burst-clients") == 0)
      return quor::bench::RunBurstClients(static_cast<uint16_t>(std::stoi(argv[2])), std::stoi(argv[3]),
                                          std::stoul(argv[4]), std::stoi(argv[5]));
    bool postgres = false, awake = false, burst = false;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--postgres") == 0) {
        postgres = true;
      } else if (std::strcmp(argv[i], "--burst") == 0) {
        burst = true;
      } else if (std::strcmp(argv[i], "--cores-awake") == 0) {
        awake = true;
      } else {
        std::fprintf(stderr, "usage: dispatcher_bench [--postgres | --burst] [--cores-awake] | --blocks | --stall [N] | "
                             "--objects | --non-reader\n");
        return 2;
      }
    }
    // Asks the kernel to keep idle cores out of sleep states for the run (held while the file is
    // open), so that a turn does not pay a core's wake-up: the machine's noise, not the server's.
    int latencyFd = -1;
    if (awake) {
      latencyFd = ::open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
      const int32_t zero = 0;
      if (latencyFd < 0 || ::write(latencyFd, &zero, sizeof zero) != static_cast<ssize_t>(sizeof zero)) {
        std::fprintf(stderr, "dispatcher_bench: --cores-awake needs /dev/cpu_dma_latency (root): %s\n",
                     std::strerror(errno));
        return 1;
      }
      std::printf("idle cores kept awake for the run (/dev/cpu_dma_latency 0)\n");
    }
    if (postgres) {
      quor::bench::RunPostgres();
    } else if (burst) {
      quor::bench::RunBurst();
    } else {
      quor::bench::Run();
    }
    if (latencyFd >= 0) ::close(latencyFd);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dispatcher_bench: %s\n", e.what());
    return 1;
  }
}
