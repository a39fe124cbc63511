// How many connections one listener may hold at once, from the process's open-file limit: the two
// listeners (the desktop port and the phone port) share what the reserve leaves, half each, so a
// flood on either can take neither the other's descriptors nor those of the database connections,
// files and logs. Accepting goes on when the descriptors run out all the same.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

namespace quor::sockets {

// Descriptors kept for everything but the listeners' connections.
inline size_t FileReserve(size_t openFileLimit) { return std::clamp<size_t>(openFileLimit / 4, 16, 256); }

// `configured` when set (above 0), never more than one listener's share.
inline size_t ConnectionCap(size_t configured, size_t openFileLimit) {
  const size_t reserve = FileReserve(openFileLimit);
  const size_t share = std::max<size_t>(1, openFileLimit > reserve ? (openFileLimit - reserve) / 2 : 1);
  return configured > 0 ? std::min(configured, share) : share;
}

// The soft open-file limit of the process.
inline size_t OpenFileLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return size_t{1} << 20;
  return static_cast<size_t>(r.rlim_cur);
}

// Accepts a listener's connections. Out of descriptors (EMFILE, ENFILE, no buffers or memory) it
// waits before the next try, longer each time up to a second, rather than spin on the client that
// is waiting; connections that end give descriptors back, and accepting goes on.
class Acceptor {
 public:
  enum Outcome { kAccepted, kNone, kWoken };  // a connection; none this time; wakeFd signalled
  // The next connection into fd (-1 unless kAccepted); a wait for descriptors ends early, with
  // kWoken, when wakeFd becomes readable.
  Outcome Accept(int listenFd, int wakeFd, int& fd) {
    fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      backOff_ = kFirstBackOff;
      return kAccepted;
    }
    if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return kNone;
    pollfd w{wakeFd, POLLIN, 0};
    if (::poll(&w, 1, static_cast<int>(backOff_.count())) > 0) return kWoken;
    backOff_ = std::min(backOff_ * 2, std::chrono::milliseconds(1000));
    return kNone;
  }

 private:
  static constexpr std::chrono::milliseconds kFirstBackOff{10};
  std::chrono::milliseconds backOff_ = kFirstBackOff;
};

}  // namespace quor::sockets
