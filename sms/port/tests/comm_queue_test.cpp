/*
 * Checks the ring through its public methods: bytes go in with PutString or PutChar and are read
 * back by offset, including wrap-around, offset limits and changes of capacity.
 */
#include <gtest/gtest.h>

#include "sms/port/CommQueue.h"

namespace quor::sms {
namespace {

TEST(CommQueue, ClearedRingReadsZero) {
  TCommQueue q;
  q.PutString("xyz");
  q.Clear();
  EXPECT_EQ(q.PeekChar(0), 0);
  EXPECT_EQ(q.PeekChar(-1), 0);
  EXPECT_EQ(q.WritePos(), 0);
}

TEST(CommQueue, NewestBytesLookBack) {
  TCommQueue q;
  q.PutString("OK\r\n");
  EXPECT_EQ(q.PeekChar(0), '\n');
  EXPECT_EQ(q.PeekChar(-1), '\r');
  EXPECT_EQ(q.PeekString(-3), "OK\r\n");
  EXPECT_EQ(q.PeekString(0), "\n");
  // A positive offset reads past the newest byte, into the oldest cells (still zero here).
  EXPECT_EQ(q.PeekChar(1), 0);
  // The length 3 is spelled out because a plain literal would end at the first zero byte.
  EXPECT_EQ(q.PeekString(2), std::string("\n\0\0", 3));
}

TEST(CommQueue, FullRingOverwritesOldest) {
  TCommQueue q(4);
  // Six bytes in four cells leave e, f, c, d; the newest is in cell 1 and the write position is 2.
  q.PutString("abcdef");
  EXPECT_EQ(q.PeekString(-3), "cdef");
  EXPECT_EQ(q.PeekChar(1), 'c');  // one after the newest is the oldest
}

TEST(CommQueue, OffsetRangeAndMessage) {
  TCommQueue q;
  EXPECT_NO_THROW(q.PeekChar(1023));
  EXPECT_NO_THROW(q.PeekChar(-1023));
  try {
    q.PeekChar(1024);
    FAIL();
  } catch (const ECommQueueError& e) {
    EXPECT_STREQ(e.what(), "偏移量只能在-1023~1023之间");
  }
  // PeekString shares the limit: -1024 would ask for 1025 bytes from 1024 cells.
  EXPECT_THROW(q.PeekString(-1024), ECommQueueError);
}

TEST(CommQueue, CapacityBoundsAndShrink) {
  TCommQueue q(8);
  for (int bad : {0, 10001, -5}) {
    try {
      q.SetCapacity(bad);
      FAIL() << bad;
    } catch (const ECommQueueError& e) {
      EXPECT_STREQ(e.what(), "缓冲区大小应设置在1~10000之间");
    }
  }
  // A refused capacity leaves the ring as it was.
  EXPECT_EQ(q.Capacity(), 8);
  q.PutString("1234567");  // write position 7
  q.SetCapacity(4);        // keeps "4567" at the front
  EXPECT_EQ(q.Capacity(), 4);
  EXPECT_LT(q.WritePos(), 4);
  q.SetCapacity(10000);
  EXPECT_EQ(q.Capacity(), 10000);
  q.PutChar('z');
  EXPECT_EQ(q.PeekChar(0), 'z');
}

}  // namespace
}  // namespace quor::sms
