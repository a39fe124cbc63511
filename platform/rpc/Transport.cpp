/*
 * Moves bytes for the protocol over a TCP socket, an in-memory pipe or a recorded input. In all
 * three, a read of 0 bytes means the end of the stream, and failures to send throw TransportError.
 * The socket version loops over partial sends and asks a caller-supplied check whether to go on
 * when a send stalls. Close ends the traffic but frees nothing that another thread may still be
 * using. The in-memory pair crosses two locked queues, so that what one end writes the other
 * reads.
 */
#include "platform/rpc/Transport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace quor::rpc {
namespace {

// Reads errno, so it has to be called right after the failing call, before another one overwrites
// it.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// SO_RCVTIMEO or SO_SNDTIMEO; 0 is no limit to the socket.
void SetSocketTimeout(int fd, int option, int64_t ms) {
  timeval tv{};
  // Splits milliseconds into whole seconds and microseconds: 1500 gives 1 s and 500000 us.
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) throw TransportError(Errno("setsockopt"));
}

}  // namespace

SocketTransport::SocketTransport(int fd) : fd_(fd) {
  // Replies are small and latency-bound; Nagle's delay would stall every round trip.
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The descriptor is released here and not in Close(), so its number cannot be reused while another
// thread is still in a call on it.
SocketTransport::~SocketTransport() {
  if (fd_ >= 0) ::close(fd_);
}

// The general form joins both parts and sends them with one Write, at the price of a copy; the
// socket overrides it to avoid that.
void Transport::WriteTwo(const uint8_t* head, size_t headSize, const uint8_t* data, size_t n) {
  std::vector<uint8_t> all(headSize + n);
  std::memcpy(all.data(), head, headSize);
  if (n) std::memcpy(all.data() + headSize, data, n);
  Write(all.data(), all.size());
}

// Three outcomes are kept apart: a positive count is data, 0 is the end of the stream, and nullopt
// means that the receive timeout passed with nothing read.
std::optional<size_t> SocketTransport::TryRead(uint8_t* buf, size_t n) {
  for (;;) {
    ssize_t r = ::recv(fd_, buf, n, 0);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;  // the receive timeout ran out
    // A reset by the peer is its way of ending the stream; report it as the end, not as a fault.
    if (errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE) return 0;
    throw TransportError(Errno("recv"));
  }
}

size_t SocketTransport::Read(uint8_t* buf, size_t n) {
  for (;;) {
    // A timeout only starts the next wait, so this blocks until there is data or the stream ends,
    // whatever receive timeout is set.
    if (std::optional<size_t> r = TryRead(buf, n)) return *r;
  }
}

void SocketTransport::SetReceiveTimeout(std::chrono::milliseconds timeout) {
  SetSocketTimeout(fd_, SO_RCVTIMEO, std::max<int64_t>(timeout.count(), 0));
}

void SocketTransport::SetSendCheck(std::chrono::milliseconds interval, std::function<bool()> goOn) {
  // At least 1 ms, because 0 would switch the timeout off and a stalled send would then never come
  // back to ask goOn.
  SetSocketTimeout(fd_, SO_SNDTIMEO, std::max<int64_t>(interval.count(), 1));
  sendGoOn_ = std::move(goOn);
}

void SocketTransport::GoOnOrThrow() {
  // Without a check set, sending continues for as long as it takes.
  if (!sendGoOn_ || sendGoOn_()) return;
  // What is still queued for this peer is dropped with the connection (a reset), not kept by the
  // system until the peer takes it.
  linger drop{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
  throw TransportError("the peer does not take the reply in time");
}

// Sends header and data with one gathering call, without copying them together. first is the part
// still being sent. If 50 of 8 + 100 bytes go out, the header is used up, 42 are taken off the
// data, and the next round sends the remaining 58.
void SocketTransport::WriteTwo(const uint8_t* head, size_t headSize, const uint8_t* data, size_t n) {
  iovec parts[2] = {{const_cast<uint8_t*>(head), headSize}, {const_cast<uint8_t*>(data), n}};
  int first = 0;
  while (first < 2) {
    msghdr msg{};
    msg.msg_iov = parts + first;
    msg.msg_iovlen = static_cast<size_t>(2 - first);
    // MSG_NOSIGNAL turns a send to a closed connection into an error return; otherwise SIGPIPE
    // could end the process.
    ssize_t w = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        GoOnOrThrow();
        continue;
      }
      throw TransportError(Errno("send"));
    }
    auto left = static_cast<size_t>(w);
    // The comparison is >= so that an empty data part is stepped over too; with > the loop would
    // never finish for a block without data.
    while (first < 2 && left >= parts[first].iov_len) {
      left -= parts[first].iov_len;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
      // Asked after a partial send as well, since a peer that takes a few bytes at a time might
      // never cause a full timeout.
      GoOnOrThrow();
    }
  }
}

void SocketTransport::Write(const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd_, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        GoOnOrThrow();
        continue;
      }
      throw TransportError(Errno("send"));
    }
    data += w;
    n -= static_cast<size_t>(w);
    if (n > 0) GoOnOrThrow();
  }
}

// Shuts the connection down in both directions, which wakes a thread blocked in recv or poll, but
// leaves the descriptor open for the destructor.
void SocketTransport::Close() { ::shutdown(fd_, SHUT_RDWR); }

bool SocketTransport::WaitReadable(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw TransportError(Errno("poll"));
    // A closed or failed connection also counts as readable; the next read then reports it.
    return r > 0;
  }
}

// Tries the resolved addresses in order, IPv4 or IPv6, and returns the first that connects. If
// none does, the error names the last failure.
std::unique_ptr<SocketTransport> SocketTransport::Connect(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) throw TransportError("Cannot resolve \"" + host + "\": " + gai_strerror(rc));
  std::string lastError = "no address";
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = Errno("socket");
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      ::freeaddrinfo(list);
      return std::make_unique<SocketTransport>(fd);
    }
    // The message is built before close(), which may change errno.
    lastError = Errno("connect");
    ::close(fd);
  }
  ::freeaddrinfo(list);
  throw TransportError("Cannot connect to " + host + ":" + service + ": " + lastError);
}

// ---- in-memory pair ----

namespace {

// One direction of the pipe, shared by both ends; the mutex guards the bytes and the closed flag.
struct Channel {
  std::mutex m;
  std::condition_variable cv;
  std::deque<uint8_t> bytes;
  bool closed = false;
};

class MemoryEnd : public Transport {
 public:
  MemoryEnd(std::shared_ptr<Channel> in, std::shared_ptr<Channel> out) : in_(std::move(in)), out_(std::move(out)) {}
  ~MemoryEnd() override { Close(); }

  size_t Read(uint8_t* buf, size_t n) override {
    std::unique_lock lock(in_->m);
    // Waking on closed as well keeps a reader from waiting forever. Bytes queued before the close
    // are still delivered; only then does a read return 0.
    in_->cv.wait(lock, [&] { return !in_->bytes.empty() || in_->closed; });
    size_t k = std::min(n, in_->bytes.size());
    std::copy_n(in_->bytes.begin(), k, buf);
    in_->bytes.erase(in_->bytes.begin(), in_->bytes.begin() + static_cast<std::ptrdiff_t>(k));
    return k;
  }
  void Write(const uint8_t* data, size_t n) override {
    std::lock_guard lock(out_->m);
    if (out_->closed) throw TransportError("send: connection closed");
    // The queue has no size limit, so a writer does not wait for the reader.
    out_->bytes.insert(out_->bytes.end(), data, data + n);
    out_->cv.notify_all();
  }
  void Close() override {
    // Marks both directions, so that the other end stops reading and writing too. The locks are
    // taken one after the other, never together, so two ends closing at once cannot deadlock.
    for (auto* c : {in_.get(), out_.get()}) {
      std::lock_guard lock(c->m);
      c->closed = true;
      c->cv.notify_all();
    }
  }
  bool WaitReadable(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(in_->m);
    return in_->cv.wait_for(lock, timeout, [&] { return !in_->bytes.empty() || in_->closed; });
  }

 private:
  std::shared_ptr<Channel> in_, out_;
};

}  // namespace

std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> MakeMemoryPipe() {
  auto a = std::make_shared<Channel>();
  auto b = std::make_shared<Channel>();
  // The channels are swapped for the second end: what the first writes to b, the second reads from
  // b.
  return {std::make_unique<MemoryEnd>(a, b), std::make_unique<MemoryEnd>(b, a)};
}

namespace {

// Plays back fixed input and then reports the end of the stream. What is sent is appended to
// written, which is not owned, may be null, and must outlive the transport.
class ReplayTransport : public Transport {
 public:
  ReplayTransport(std::vector<uint8_t> input, std::vector<uint8_t>* written)
      : input_(std::move(input)), written_(written) {}

  size_t Read(uint8_t* buf, size_t n) override {
    if (closed_) return 0;
    const size_t k = std::min(n, input_.size() - pos_);
    if (k) std::memcpy(buf, input_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  void Write(const uint8_t* data, size_t n) override {
    if (closed_) throw TransportError("send: connection closed");
    if (written_) written_->insert(written_->end(), data, data + n);
  }
  void Close() override { closed_ = true; }
  // A read never blocks here, as it returns data or the end at once, so there is nothing to wait
  // for.
  bool WaitReadable(std::chrono::milliseconds) override { return true; }

 private:
  std::vector<uint8_t> input_;
  size_t pos_ = 0;
  std::vector<uint8_t>* written_;
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<Transport> MakeReplayTransport(std::vector<uint8_t> input, std::vector<uint8_t>* written) {
  return std::make_unique<ReplayTransport>(std::move(input), written);
}

}  // namespace quor::rpc
