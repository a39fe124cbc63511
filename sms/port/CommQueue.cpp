/*
 * Keeps received bytes in a ring: PutChar overwrites the cell at writePos_ and steps on, while the
 * peeks read relative to the newest byte, just before writePos_, and consume nothing. Both peeks
 * call CheckOffset before CellOf turns an offset into a cell.
 */
#include "sms/port/CommQueue.h"

#include <algorithm>

namespace quor::sms {

namespace {
constexpr int32_t kMinCapacity = 1;
constexpr int32_t kMaxCapacity = 10000;
}  // namespace

// The one-cell ring set up first gives SetCapacity valid old values to compare with; a bad
// capacity makes construction throw.
TCommQueue::TCommQueue(int32_t capacity) : capacity_(1), buffer_(1, 0) { SetCapacity(capacity); Clear(); }

void TCommQueue::SetCapacity(int32_t capacity) {
  if (capacity < kMinCapacity || capacity > kMaxCapacity) {
    throw ECommQueueError("缓冲区大小应设置在1~10000之间");
  }
  if (capacity == capacity_ && static_cast<int32_t>(buffer_.size()) == capacity) return;
  if (capacity < capacity_) {
    // Shrinking 8 to 4 moves cells 4 to 7 into cells 0 to 3 before resize cuts the tail off.
    std::move(buffer_.end() - capacity, buffer_.end(), buffer_.begin());
  }
  buffer_.resize(static_cast<size_t>(capacity), 0);
  capacity_ = capacity;
  // The write position is not moved with the content; keep it inside the ring.
  writePos_ %= capacity_;
}

void TCommQueue::Clear() {
  std::fill(buffer_.begin(), buffer_.end(), 0);
  writePos_ = 0;
}

bool TCommQueue::PutChar(uint8_t byte) {
  buffer_[static_cast<size_t>(writePos_)] = byte;
  writePos_ = (writePos_ + 1) % capacity_;
  return true;
}

bool TCommQueue::PutString(std::string_view text) {
  for (char c : text) PutChar(static_cast<uint8_t>(c));
  return true;
}

void TCommQueue::CheckOffset(int32_t offset) const {
  if (offset < 1 - capacity_ || offset > capacity_ - 1) {
    throw ECommQueueError("偏移量只能在" + std::to_string(1 - capacity_) + "~" + std::to_string(capacity_ - 1) +
                          "之间");
  }
}

int32_t TCommQueue::CellOf(int32_t offset) const {
  const int32_t newest = (writePos_ + capacity_ - 1) % capacity_;
  // After "abcdef" in 4 cells writePos_ is 2 and newest is 1; offset -3 gives -2 % 4 = -2, and
  // adding 4 makes it cell 2, which holds 'c'.
  return ((offset + newest) % capacity_ + capacity_) % capacity_;
}

uint8_t TCommQueue::PeekChar(int32_t offset) const {
  CheckOffset(offset);
  return buffer_[static_cast<size_t>(CellOf(offset))];
}

std::string TCommQueue::PeekString(int32_t n) const {
  CheckOffset(n);
  std::string out;
  // Offsets n to 0 when n looks back, 0 to n when it looks ahead.
  for (int32_t k = std::min(n, 0); k <= std::max(n, 0); ++k)
    out.push_back(static_cast<char>(buffer_[static_cast<size_t>(CellOf(k))]));
  return out;
}

}  // namespace quor::sms
