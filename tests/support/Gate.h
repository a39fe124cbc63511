// A wait that a test ends: a thread that reaches Hold (a fake statement, a hook) stays there until
// the test releases the gate, for good.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quor::testing {

class Gate {
 public:
  void Hold() {
    ++entered;
    std::unique_lock l(m_);
    cv_.wait(l, [this] { return released_; });
  }
  void Release() {
    {
      std::lock_guard g(m_);
      released_ = true;
    }
    cv_.notify_all();
  }
  std::atomic<int> entered{0};  // threads that reached Hold

  // Releases the gate as it goes, so that no thread is left held, also after a failed assertion.
  struct ReleasedAtExit {
    ~ReleasedAtExit() { gate->Release(); }
    std::shared_ptr<Gate> gate;
  };

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace quor::testing
