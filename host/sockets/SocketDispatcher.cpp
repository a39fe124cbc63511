#include "host/sockets/SocketDispatcher.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/com/ClassFactory.h"
#include "platform/rpc/RpcConnection.h"
#include "platform/rpc/Transport.h"

namespace quor::sockets {
namespace {

std::atomic<uint64_t> gNextConnectionId{0};

std::string SystemError(int err) { return std::strerror(err); }

std::chrono::system_clock::time_point Now(const DispatcherEnvironment& env) {
  return env.clock ? env.clock() : std::chrono::system_clock::now();
}

std::string NumericAddress(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  }
  return text;
}

// Free memory of every arena goes back to the system when a connection ends: a client that
// created many small objects leaves them spread over its thread's arena, which glibc would keep.
// One trim at a time; connections that end meanwhile are covered by one more pass.
void GiveFreeMemoryBack() {
#ifdef __GLIBC__
  static std::atomic<bool> wanted{false};
  static std::mutex trimming;
  wanted = true;
  // A wish made while the trimmer lets go is taken up by its maker or by the trimmer's next look.
  while (wanted.load()) {
    std::unique_lock lock(trimming, std::try_to_lock);
    if (!lock.owns_lock()) return;
    while (wanted.exchange(false)) malloc_trim(0);
  }
#endif
}

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// The socket under the connection, with the idle limit applied to every wait for data and every
// reply: the connection's reads and writes go through here, so silence is noticed between blocks
// and inside one alike, and so is a client that does not take its replies. The poll interval is the
// socket's receive and send timeout, set once, so a read or a write that goes through at once costs
// nothing beyond itself. An incoming block must also be whole within the block limit.
class IdleLimitedTransport final : public rpc::Transport {
 public:
  IdleLimitedTransport(std::unique_ptr<rpc::SocketTransport> socket, std::chrono::minutes limit,
                       std::chrono::seconds blockLimit, std::chrono::milliseconds poll,
                       const DispatcherEnvironment& env, const std::atomic<int64_t>& lastActivity,
                       std::atomic<uint64_t>& idleChecks)
      : socket_(std::move(socket)),
        limit_(limit),
        blockLimit_(blockLimit),
        replyLimit_(limit.count() > 0 ? std::chrono::duration_cast<std::chrono::seconds>(limit) : blockLimit),
        env_(env),
        last_(lastActivity),
        idleChecks_(idleChecks) {
    const auto interval = std::max(poll, std::chrono::milliseconds(1));
    if (limit_.count() > 0 || blockLimit_.count() > 0) socket_->SetReceiveTimeout(interval);
    if (replyLimit_.count() > 0) {
      // A stalled reply is looked at every second at most: only a stalled one pays for the wakeups.
      socket_->SetSendCheck(std::min<std::chrono::milliseconds>(interval, std::chrono::seconds(1)), [this] {
        ++idleChecks_;
        return !Over(replyStart_, replyLimit_);
      });
    }
  }

  size_t Read(uint8_t* buf, size_t n) override {
    if (limit_.count() <= 0 && blockLimit_.count() <= 0) return socket_->Read(buf, n);
    for (;;) {
      if (std::optional<size_t> r = socket_->TryRead(buf, n)) {
        // A block that comes in pieces is timed on every piece, so dribbling bytes keeps no one.
        if (*r > 0 && inBlock_ && Expired()) return Drop();
        return *r;
      }
      ++idleChecks_;
      if (Expired()) return Drop();
    }
  }
  void Write(const uint8_t* data, size_t n) override {
    StartReply();
    socket_->Write(data, n);
  }
  void WriteTwo(const uint8_t* head, size_t headSize, const uint8_t* data, size_t n) override {
    StartReply();
    socket_->WriteTwo(head, headSize, data, n);
  }
  void Close() override { socket_->Close(); }
  bool WaitReadable(std::chrono::milliseconds timeout) override { return socket_->WaitReadable(timeout); }
  void BlockBegins() override {
    inBlock_ = true;
    if (blockLimit_.count() > 0) blockStart_ = Now(env_);
  }
  void BlockEnds() override { inBlock_ = false; }

 private:
  using TimePoint = std::chrono::system_clock::time_point;

  // In seconds: any number of minutes fits, where nanoseconds would overflow.
  bool Over(TimePoint since, std::chrono::seconds limit) const {
    return std::chrono::duration_cast<std::chrono::seconds>(Now(env_) - since) > limit;
  }
  bool Expired() const {
    if (limit_.count() > 0) {
      const TimePoint last{std::chrono::system_clock::duration(last_.load())};
      if (Over(last, std::chrono::duration_cast<std::chrono::seconds>(limit_))) return true;
    }
    return inBlock_ && blockLimit_.count() > 0 && Over(blockStart_, blockLimit_);
  }
  size_t Drop() {
    socket_->Close();
    return 0;
  }
  void StartReply() {
    if (replyLimit_.count() > 0) replyStart_ = Now(env_);
  }

  std::unique_ptr<rpc::SocketTransport> socket_;
  const std::chrono::minutes limit_;
  const std::chrono::seconds blockLimit_;
  const std::chrono::seconds replyLimit_;  // the idle limit, else the block limit
  const DispatcherEnvironment& env_;
  const std::atomic<int64_t>& last_;
  std::atomic<uint64_t>& idleChecks_;
  bool inBlock_ = false;
  TimePoint blockStart_;
  TimePoint replyStart_;
};

}  // namespace

// A connection thread: serves one client after another while it stays in the cache.
class TSocketDispatcherThread {
 public:
  TSocketDispatcherThread(TSocketDispatcher& owner, int fd)
      : owner_(owner),
        timeout_(owner.settings_.timeoutMinutes),
        registeredOnly_(owner.hooks_.registeredOnly ? owner.hooks_.registeredOnly() : true),
        thread_([this, fd] { Run(fd); }) {}

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // All below under the owner's mutex.
  bool idle = false;
  bool finished = false;
  int pendingFd = -1;
  std::condition_variable wake;
  rpc::RpcConnection* connection = nullptr;
  uint64_t connectionId = 0;

 private:
  void Run(int fd) {
    for (;;) {
      ServeClient(fd);
      std::unique_lock lock(owner_.mutex_);
      if (owner_.stopping_ || CachedLocked() >= static_cast<size_t>(std::max(0, owner_.settings_.threadCacheSize))) {
        Finish();
        return;
      }
      idle = true;
      wake.wait(lock, [&] { return pendingFd >= 0 || owner_.stopping_; });
      idle = false;
      if (owner_.stopping_) {
        if (pendingFd >= 0) {
          ::close(pendingFd);
          owner_.ConnectionEnded();
        }
        pendingFd = -1;
        Finish();
        return;
      }
      fd = pendingFd;
      pendingFd = -1;
    }
  }

  // Under the owner's mutex: the acceptor joins this thread right away.
  void Finish() {
    finished = true;
    const uint64_t one = 1;
    (void)!::write(owner_.reapFd_, &one, sizeof one);
  }

  size_t CachedLocked() const {
    size_t n = 0;
    for (const auto& t : owner_.threads_)
      if (t->idle) ++n;
    return n;
  }

  void ServeClient(int fd) {
    const DispatcherEnvironment& env = owner_.env_;
    std::atomic<int64_t> lastActivity{Now(env).time_since_epoch().count()};
    ConnectionInfo info;
    info.id = ++gNextConnectionId;
    info.loginTime = std::chrono::system_clock::time_point(std::chrono::system_clock::duration(lastActivity.load()));
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) info.localPort = PortOf(addr);
    addr = {};
    len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) info.peerAddress = NumericAddress(addr);
    try {
      if (owner_.hooks_.connected) owner_.hooks_.connected(info);
      auto socket = std::make_unique<rpc::SocketTransport>(fd);
      fd = -1;  // the transport owns it now
      auto transport = std::make_unique<IdleLimitedTransport>(std::move(socket), std::chrono::minutes(timeout_),
                                                              env.blockTimeout, env.idlePoll, env, lastActivity,
                                                              owner_.idleChecks_);
      rpc::ConnectionOptions options;
      options.registeredOnly = registeredOnly_;
      options.limits = env.limits;
      options.maxObjects = env.maxObjects;
      rpc::RpcConnection conn(std::move(transport), *env.classes, env.classKeys, options);
      conn.SetActivityHook([&] { lastActivity = Now(env).time_since_epoch().count(); });
      {
        std::lock_guard lock(owner_.mutex_);
        connection = &conn;
        connectionId = info.id;
        if (owner_.stopping_) conn.Close();
      }
      struct Unpublish {
        TSocketDispatcherThread& t;
        ~Unpublish() {
          std::lock_guard lock(t.owner_.mutex_);
          t.connection = nullptr;
          t.connectionId = 0;
        }
      } unpublish{*this};
      // ServeOne turns every fault of one block into the end of this connection only.
      while (conn.ServeOne()) {
      }
      conn.ReleaseAll();
    } catch (const std::exception&) {
      // Nothing more can be done for this client; the others are not affected.
    }
    if (fd >= 0) ::close(fd);
    owner_.ConnectionEnded();
    GiveFreeMemoryBack();
    try {
      if (owner_.hooks_.disconnected) owner_.hooks_.disconnected(info.id);
    } catch (const std::exception&) {
      // The row stays behind; the thread must still go back to the cache or end cleanly.
    }
  }

  TSocketDispatcher& owner_;
  const int timeout_;
  const bool registeredOnly_;
  std::thread thread_;  // last: starts once the settings above are in place
};

TSocketDispatcher::TSocketDispatcher(ListenerSettings settings, const DispatcherEnvironment& env,
                                     DispatcherHooks hooks)
    : settings_(std::move(settings)), env_(env), hooks_(std::move(hooks)) {
  if (!env_.classes) throw std::invalid_argument("TSocketDispatcher: no class registry");
}

TSocketDispatcher::~TSocketDispatcher() { Close(); }

void TSocketDispatcher::SetSettings(ListenerSettings settings) {
  if (IsOpen()) throw std::logic_error("TSocketDispatcher: settings change while open");
  settings_ = std::move(settings);
}

void TSocketDispatcher::Open() {
  if (IsOpen()) return;
  if (!settings_.interceptGuid.empty()) {
    throw std::runtime_error("本服务器不能加载截取点 " + settings_.interceptGuid + "（不支持数据块截取）");
  }
  const int configured = settings_.port;
  const int port = env_.bindPort ? env_.bindPort(configured) : configured;
  if (port < 0 || port > 65535) throw std::runtime_error("端口号无效");

  sockaddr_storage addr{};
  socklen_t addrLen = 0;
  if (env_.bindAddress.empty()) {
    auto& a = reinterpret_cast<sockaddr_in&>(addr);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    addrLen = sizeof a;
  } else if (auto& a4 = reinterpret_cast<sockaddr_in&>(addr);
             inet_pton(AF_INET, env_.bindAddress.c_str(), &a4.sin_addr) == 1) {
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<uint16_t>(port));
    addrLen = sizeof a4;
  } else if (auto& a6 = reinterpret_cast<sockaddr_in6&>(addr);
             inet_pton(AF_INET6, env_.bindAddress.c_str(), &a6.sin6_addr) == 1) {
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<uint16_t>(port));
    addrLen = sizeof a6;
  } else {
    throw std::runtime_error("无效的监听地址 \"" + env_.bindAddress + "\"");
  }

  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(SystemError(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(SystemError(err));
  }
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
  int wake = ::eventfd(0, EFD_CLOEXEC);
  int reap = wake < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (reap < 0) {
    const int err = errno;
    ::close(fd);
    if (wake >= 0) ::close(wake);
    throw std::runtime_error(SystemError(err));
  }
  cap_ = sockets::ConnectionCap(env_.maxConnections, OpenFileLimit());
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  listenFd_ = fd;
  wakeFd_ = wake;
  reapFd_ = reap;
  boundPort_ = static_cast<uint16_t>(PortOf(bound));
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void TSocketDispatcher::Close() {
  if (!IsOpen()) return;
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::unique_ptr<TSocketDispatcherThread>> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& t : threads_) {
      if (t->connection) t->connection->Close();
      t->wake.notify_all();
    }
    threads = std::move(threads_);
    threads_.clear();
  }
  for (auto& t : threads) t->Join();
  ::close(listenFd_);
  ::close(wakeFd_);
  ::close(reapFd_);
  listenFd_ = -1;
  wakeFd_ = -1;
  reapFd_ = -1;
}

void TSocketDispatcher::AcceptLoop() {
  Acceptor acceptor;
  for (;;) {
    pollfd p[3] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {reapFd_, POLLIN, 0}};
    int r = ::poll(p, 3, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (p[2].revents) {
      uint64_t n;
      (void)!::read(reapFd_, &n, sizeof n);
      ReapFinished();
    }
    if (!(p[0].revents & POLLIN)) continue;
    int fd = -1;
    const Acceptor::Outcome got = acceptor.Accept(listenFd_, wakeFd_, fd);
    if (got == Acceptor::kWoken) return;
    if (got != Acceptor::kAccepted) continue;
    if (active_.load() >= cap_) {
      // Refused at once rather than queued: the client learns now, and holds nothing here.
      ++refused_;
      ::close(fd);
      continue;
    }
    TakeConnection(fd);
  }
}

void TSocketDispatcher::ConnectionEnded() { --active_; }

void TSocketDispatcher::ReapFinished() {
  std::vector<std::unique_ptr<TSocketDispatcherThread>> finished;
  {
    std::lock_guard lock(mutex_);
    ReapFinishedLocked(finished);
  }
  for (auto& t : finished) t->Join();
}

void TSocketDispatcher::ReapFinishedLocked(std::vector<std::unique_ptr<TSocketDispatcherThread>>& out) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if ((*it)->finished) {
      out.push_back(std::move(*it));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void TSocketDispatcher::TakeConnection(int fd) {
  std::vector<std::unique_ptr<TSocketDispatcherThread>> finished;
  {
    std::lock_guard lock(mutex_);
    ReapFinishedLocked(finished);
    ++active_;
    TSocketDispatcherThread* cached = nullptr;
    for (auto& t : threads_) {
      if (t->idle && t->pendingFd < 0) {
        cached = t.get();
        break;
      }
    }
    if (cached) {
      cached->pendingFd = fd;
      cached->wake.notify_one();
    } else {
      try {
        threads_.reserve(threads_.size() + 1);  // so nothing can fail once the thread runs
        threads_.push_back(std::make_unique<TSocketDispatcherThread>(*this, fd));
        ++threadsCreated_;
      } catch (const std::exception&) {
        ::close(fd);  // no thread to be had: this client is turned away, the listener goes on
        --active_;
      }
    }
  }
  for (auto& t : finished) t->Join();
}

size_t TSocketDispatcher::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& t : threads_)
    if (t->connection) ++n;
  return n;
}

size_t TSocketDispatcher::ThreadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

size_t TSocketDispatcher::CachedThreadCount() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& t : threads_)
    if (t->idle && t->pendingFd < 0) ++n;
  return n;
}

bool TSocketDispatcher::Disconnect(uint64_t id) {
  std::lock_guard lock(mutex_);
  for (auto& t : threads_) {
    if (t->connection && t->connectionId == id) {
      t->connection->Close();
      return true;
    }
  }
  return false;
}

}  // namespace quor::sockets
