/*
 * Keeps a count of held bytes under one mutex and queues the callers of Acquire that do not fit.
 * Leases hand their bytes back through Release, which wakes the waiters to check again, so the
 * budget must outlive its leases.
 */
#include "platform/rpc/BlockBudget.h"

#include <algorithm>

namespace quor::rpc {

BlockBudget::BlockBudget(size_t bytes) : capacity_(std::max<size_t>(bytes, 1)) {}

BlockBudget::Lease& BlockBudget::Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    Reset();
    budget_ = o.budget_;
    bytes_ = o.bytes_;
    o.budget_ = nullptr;
  }
  return *this;
}

void BlockBudget::Lease::Reset() {
  if (budget_) budget_->Release(bytes_);
  budget_ = nullptr;
}

BlockBudget::Lease BlockBudget::Acquire(size_t bytes, const std::atomic<bool>& open) {
  // With a capacity of 100, a block of 250 takes 100 and so fits only when nothing is held.
  const size_t take = std::min(bytes, capacity_);
  std::unique_lock lock(mutex_);
  // A newcomer that would fit still queues behind earlier waiters, or large blocks could starve.
  if (queue_.empty() && inUse_ + take <= capacity_) {
    inUse_ += take;
    return Lease(this, take);
  }
  auto me = queue_.insert(queue_.end(), take);
  changed_.wait(lock, [&] { return !open.load() || (me == queue_.begin() && inUse_ + take <= capacity_); });
  queue_.erase(me);
  // The next in line may fit too, or may have been waiting behind this one only.
  changed_.notify_all();
  if (!open.load()) return Lease();
  inUse_ += take;
  return Lease(this, take);
}

BlockBudget::Lease BlockBudget::AcquireNow(size_t bytes) {
  const size_t take = std::min(bytes, capacity_);
  std::lock_guard lock(mutex_);
  inUse_ += take;
  return Lease(this, take);
}

void BlockBudget::Release(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    inUse_ -= bytes;
  }
  changed_.notify_all();
}

void BlockBudget::Wake() {
  // Without the lock, a waiter that had just seen `open` true could miss this and sleep on.
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

size_t BlockBudget::InUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

size_t BlockBudget::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace quor::rpc
