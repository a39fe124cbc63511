// A database server that has stopped answering: a loopback listener that accepts connections and
// then neither reads nor writes, the way a hung server looks from the client. Tests wait on its
// accept count instead of guessing how long a client takes to reach it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quor::testing {

class SilentEndpoint {
 public:
  // port 0: any free loopback port. A port given is taken over from whoever gave it back.
  explicit SilentEndpoint(int port = 0) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(listenFd_);
      throw std::runtime_error("silent endpoint: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    if (::pipe(wake_) != 0) {
      ::close(listenFd_);
      throw std::runtime_error("silent endpoint: no pipe");
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~SilentEndpoint() {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    for (int fd : accepted_) ::close(fd);
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  SilentEndpoint(const SilentEndpoint&) = delete;
  SilentEndpoint& operator=(const SilentEndpoint&) = delete;

  int Port() const { return port_; }
  // True once at least n connections have been accepted, false when the deadline passed first.
  bool WaitForAccepts(size_t n, std::chrono::steady_clock::duration within) {
    std::unique_lock lock(mutex_);
    return accepted_cv_.wait_for(lock, within, [&] { return accepted_.size() >= n; });
  }

 private:
  void Run() {
    for (;;) {
      pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      accepted_.push_back(fd);
      accepted_cv_.notify_all();
    }
  }

  int listenFd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable accepted_cv_;
  std::vector<int> accepted_;
  std::thread thread_;
};

}  // namespace quor::testing
