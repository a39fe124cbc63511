// The bytes of incoming data blocks that the whole process holds at once while they are received
// and carried out. A block that does not fit waits its turn (first come, first served) without its
// bytes being read, so a burst of large calls slows down instead of running the process out of
// memory; a block larger than the whole budget takes all of it once nothing else is held, so it is
// still served, alone. Every holder lets go when its block has been carried out or its connection
// ends, so a wait lasts as long as the blocks ahead of it, each bounded by its connection's limits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

namespace quor::rpc {

class BlockBudget {
 public:
  explicit BlockBudget(size_t bytes);
  BlockBudget(const BlockBudget&) = delete;
  BlockBudget& operator=(const BlockBudget&) = delete;

  // What one block holds while it lives; gives its bytes back when destroyed.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
    Lease& operator=(Lease&& o) noexcept;
    ~Lease() { Reset(); }
    void Reset();

   private:
    friend class BlockBudget;
    Lease(BlockBudget* b, size_t n) : budget_(b), bytes_(n) {}
    BlockBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

  // Takes the bytes of one block, waiting in turn while they do not fit. An empty lease when
  // `open` turned false while waiting (Wake lets the waiters look).
  Lease Acquire(size_t bytes, const std::atomic<bool>& open);
  // Takes them at once, past the budget if need be: for a block its holder waits on while it
  // holds blocks of its own (a reply inside a call), which the queue could otherwise never serve.
  Lease AcquireNow(size_t bytes);
  // Wakes every waiter to look at its `open` flag again.
  void Wake();

  size_t Capacity() const { return capacity_; }
  size_t InUse() const;
  size_t Waiting() const;

 private:
  void Release(size_t bytes);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t inUse_ = 0;
  std::list<size_t> queue_;  // the waiters' wishes, in order of arrival
};

}  // namespace quor::rpc
