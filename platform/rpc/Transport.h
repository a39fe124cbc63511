// Byte streams that carry data blocks: a connected socket, or an in-memory pair for tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quor::rpc {

// The stream failed (not a clean end of stream).
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Reads up to n bytes, blocking until at least one arrives; 0 at the end of the stream or after
  // Close. Throws TransportError on failure.
  virtual size_t Read(uint8_t* buf, size_t n) = 0;
  // Writes all n bytes or throws TransportError.
  virtual void Write(const uint8_t* data, size_t n) = 0;
  // Writes a block header and its data as one stream piece (one system call where the stream allows).
  virtual void WriteTwo(const uint8_t* head, size_t headSize, const uint8_t* data, size_t n);
  // Ends the stream in both directions; a blocked Read returns 0. Safe from any thread.
  virtual void Close() = 0;
  // Waits until a Read would not block; false when the time ran out.
  virtual bool WaitReadable(std::chrono::milliseconds timeout) = 0;
  // Told by the endpoint when the first byte of an incoming block is in (and again once the rest
  // may be read, after waiting for memory) and when the block is whole, for a stream that keeps a
  // deadline per block.
  virtual void BlockBegins() {}
  virtual void BlockEnds() {}
};

// A connected stream socket; owns the descriptor.
class SocketTransport : public Transport {
 public:
  explicit SocketTransport(int fd);
  ~SocketTransport() override;
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  size_t Read(uint8_t* buf, size_t n) override;
  void Write(const uint8_t* data, size_t n) override;
  void WriteTwo(const uint8_t* head, size_t headSize, const uint8_t* data, size_t n) override;
  void Close() override;
  bool WaitReadable(std::chrono::milliseconds timeout) override;
  int fd() const { return fd_; }

  // Makes every read give up after the timeout (set once on the socket, so waiting costs no call of
  // its own); 0 = wait without limit. TryRead then returns nullopt when the time ran out, and Read
  // keeps waiting.
  void SetReceiveTimeout(std::chrono::milliseconds timeout);
  std::optional<size_t> TryRead(uint8_t* buf, size_t n);

  // Makes every send call give up after the interval, and asks goOn whenever a write has waited
  // that long or sent only part of its bytes: false ends the write with TransportError. A write
  // that goes out at once costs nothing more.
  void SetSendCheck(std::chrono::milliseconds interval, std::function<bool()> goOn);

  // Connects to host:port (name or address). Throws TransportError with the system's reason.
  static std::unique_ptr<SocketTransport> Connect(const std::string& host, uint16_t port);

 private:
  void GoOnOrThrow();

  int fd_;
  std::function<bool()> sendGoOn_;
};

// Two connected in-memory ends: what one writes the other reads.
std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> MakeMemoryPipe();

// A peer that has said everything at once: reads give `input`, then the end of the stream; what is
// written is appended to `written` when given, else dropped. Feeds a whole recorded or generated
// conversation into one connection (fuzzing, replays).
std::unique_ptr<Transport> MakeReplayTransport(std::vector<uint8_t> input, std::vector<uint8_t>* written = nullptr);

}  // namespace quor::rpc
