// A fixed-size ring of the newest bytes received from the modem. The driver never reads it in order:
// it looks back at the last few bytes to recognise result codes without building a reply text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quor::sms {

class ECommQueueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCommQueue {
 public:
  explicit TCommQueue(int32_t capacity = 1024);

  int32_t Capacity() const { return capacity_; }
  // 1 to 10000; growing keeps the content in place, shrinking keeps the last new-size cells.
  void SetCapacity(int32_t capacity);
  int32_t WritePos() const { return writePos_; }

  void Clear();
  bool PutChar(uint8_t byte);
  bool PutString(std::string_view text);
  // Offset 0 is the newest byte, -1 the one before it, down to -(Capacity - 1).
  uint8_t PeekChar(int32_t offset) const;
  // n <= 0: the 1 - n newest bytes, oldest first. n > 0: the newest byte and the n cells after it.
  std::string PeekString(int32_t n) const;

 private:
  void CheckOffset(int32_t offset) const;
  int32_t CellOf(int32_t offset) const;

  int32_t capacity_;
  std::vector<uint8_t> buffer_;
  int32_t writePos_ = 0;
};

}  // namespace quor::sms
