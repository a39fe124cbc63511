// A main thread turned by hand, for tests: posted work waits until RunPending, timers follow a
// virtual clock that only AdvanceTime moves. The thread that constructs it is the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dispatch/MainThread.h"

namespace quor {

class ManualMainThread final : public MainThread {
 public:
  ManualMainThread();

  void Post(std::function<void()> task) override;
  // From another thread this blocks until the main thread calls RunPending (or Run).
  TimerId StartTimer(std::chrono::milliseconds interval, bool repeating,
                     std::function<void()> callback) override;
  void StopTimer(TimerId id) override;
  bool IsMainThread() const override;
  void ProcessPending() override { if (IsMainThread()) RunPending(); }
  void Quit(int code) override;

  // Runs queued tasks, including those they post, until the queue is empty or Quit was asked.
  // Answers how many ran. Main thread only.
  size_t RunPending();
  // Moves the virtual clock forward, firing every timer that falls due on the way, earliest first
  // (equal times in the order the timers were started). A repeating timer fires once per
  // interval passed. Posted tasks are not run. Main thread only.
  void AdvanceTime(std::chrono::milliseconds by);
  // RunPending, then the exit code when Quit was asked (0 otherwise): a loop that ends when idle.
  int Run();

  std::chrono::milliseconds Now() const { return now_; }
  bool QuitRequested() const;
  std::optional<int> ExitCode() const;
  size_t ActiveTimerCount() const;

 private:
  struct Timer {
    std::chrono::milliseconds due;
    std::chrono::milliseconds interval;
    bool repeating;
    std::function<void()> callback;
  };

  std::thread::id mainId_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  std::optional<int> exitCode_;
  std::chrono::milliseconds now_{0};
};

}  // namespace quor
