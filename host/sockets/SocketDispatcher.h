// One listening port of the socket dispatcher and its connection threads.
//
// Every client connection gets a thread of its own (TSocketDispatcherThread) that reads the client's
// data blocks and carries them out through an RpcConnection, so the application server object the
// client creates lives and runs on that thread and is released with the connection. When a client
// leaves, its thread waits in the cache for the next one, as long as fewer than ThreadCacheSize
// threads already wait; a cached thread keeps the idle limit and RegisteredOnly it was created with.
//
// The idle limit is counted in minutes from the last block (or the start of the connection); the
// thread looks at it whenever a read or a send has waited one poll interval. Blocks still arriving
// in pieces count as silence, so a client that stalls inside a block is dropped like a quiet one,
// and a reply must be taken whole within the idle limit (within the block limit without one), so a
// client that does not read is dropped too, however few bytes it takes now and then. Besides, every
// incoming block must be whole within the block limit from its first byte.
//
// A listener serves at most MaxConnections clients at once (by default its share of the open-file
// limit, see ConnectionCap.h); one more is accepted and closed at once. A connection thread that
// ends is joined by the acceptor right away, and when a connection ends the allocator's free
// memory goes back to the system.
//
// One mutex per listener (its socket lock) guards the thread list and the connection each thread
// serves; Disconnect and Close shut the sockets of other threads under it. Close joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/sockets/ConnectionCap.h"
#include "host/sockets/SocketSettings.h"
#include "platform/rpc/Endpoint.h"
#include "platform/rpc/RpcConnection.h"

namespace quor {
class Registry;
namespace com {
class ClassRegistry;
}
}  // namespace quor

namespace quor::sockets {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// What every listener of one dispatcher shares.
struct DispatcherEnvironment {
  const com::ClassRegistry* classes = nullptr;  // required
  Registry* classKeys = nullptr;                // where "Sockets" marks are read; required with RegisteredOnly
  std::string bindAddress;                      // numeric address; empty = every IPv4 interface
  // The port actually bound for a configured one (tests bind 0, any free port); identity when empty.
  std::function<uint16_t(int configuredPort)> bindPort;
  std::chrono::milliseconds idlePoll{60000};
  Clock clock;  // system_clock::now when empty
  rpc::Limits limits;  // limits.budget: the process's budget for large blocks, shared by every listener
  std::chrono::seconds blockTimeout{kDefaultBlockTimeoutSeconds};  // 0 = none
  size_t maxConnections = 0;                                       // per listener; 0 = from the file limit
  size_t maxObjects = rpc::kDefaultMaxObjects;                     // per connection; 0 = no cap
};

// A connection as its thread reports it, on that thread.
struct ConnectionInfo {
  uint64_t id = 0;          // unique within the process
  int localPort = 0;        // the connection's local port
  std::string peerAddress;  // numeric
  std::chrono::system_clock::time_point loginTime;
};

struct DispatcherHooks {
  std::function<void(const ConnectionInfo&)> connected;  // on the connection thread, before serving
  std::function<void(uint64_t id)> disconnected;         // on the connection thread, after release
  std::function<bool()> registeredOnly;                  // read when a thread is created; true when empty
};

class TSocketDispatcherThread;

class TSocketDispatcher {
 public:
  TSocketDispatcher(ListenerSettings settings, const DispatcherEnvironment& env, DispatcherHooks hooks);
  ~TSocketDispatcher();
  TSocketDispatcher(const TSocketDispatcher&) = delete;
  TSocketDispatcher& operator=(const TSocketDispatcher&) = delete;

  const ListenerSettings& Settings() const { return settings_; }
  // Only while closed (throws std::logic_error otherwise).
  void SetSettings(ListenerSettings settings);

  // Binds, listens and starts accepting. Throws std::runtime_error with the reason: the system's
  // text, or the refusal of an intercept GUID (no packet filter can be loaded here).
  void Open();
  // Stops accepting, drops every connection and joins every thread. Safe to repeat.
  void Close();
  bool IsOpen() const { return listenFd_ >= 0; }
  // The port bound by the last Open (differs from Settings().port when the environment maps it).
  uint16_t BoundPort() const { return boundPort_; }

  size_t ConnectionCount() const;
  size_t ThreadCount() const;                // connection threads not yet joined, cached ones included
  size_t ConnectionCap() const { return cap_; }  // set by Open
  uint64_t Refused() const { return refused_.load(); }  // connections closed at once past the cap
  size_t CachedThreadCount() const;          // threads waiting for a connection
  uint64_t ThreadsCreated() const { return threadsCreated_.load(); }
  uint64_t IdleChecks() const { return idleChecks_.load(); }  // reads that waited a whole poll
  // Shuts the socket of the connection with this id; false when this listener does not serve it.
  bool Disconnect(uint64_t id);

 private:
  friend class TSocketDispatcherThread;
  void AcceptLoop();
  void TakeConnection(int fd);
  void ReapFinishedLocked(std::vector<std::unique_ptr<TSocketDispatcherThread>>& out);
  void ReapFinished();
  void ConnectionEnded();

  ListenerSettings settings_;
  const DispatcherEnvironment& env_;
  DispatcherHooks hooks_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int reapFd_ = -1;  // a connection thread has finished
  size_t cap_ = 0;
  std::atomic<size_t> active_{0};  // connections handed to a thread and not yet ended
  std::atomic<uint64_t> refused_{0};
  uint16_t boundPort_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;  // the socket lock
  bool stopping_ = false;
  std::vector<std::unique_ptr<TSocketDispatcherThread>> threads_;
  std::atomic<uint64_t> threadsCreated_{0};
  std::atomic<uint64_t> idleChecks_{0};
};

}  // namespace quor::sockets
