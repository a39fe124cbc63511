// The one way the core reaches the main thread: posting work, running work there and waiting for
// it, and timers that fire there. The program installs a Qt-backed implementation; tests install
// ManualMainThread and turn the loop by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quor {

using TimerId = std::uint64_t;  // 0 is never a valid timer

class MainThread {
 public:
  virtual ~MainThread() = default;

  // Queues the task; it runs later on the main thread. Callable from any thread.
  virtual void Post(std::function<void()> task) = 0;
  // Runs the task on the main thread and waits for it; inline when already on the main thread.
  // An exception thrown by the task is rethrown to the caller. The default posts the task and
  // waits for it.
  virtual void InvokeAndWait(std::function<void()> task);
  // Single-shot or repeating timer whose callback runs on the main thread.
  virtual TimerId StartTimer(std::chrono::milliseconds interval, bool repeating,
                             std::function<void()> callback) = 0;
  // Stopping an unknown or already finished timer does nothing.
  virtual void StopTimer(TimerId id) = 0;
  virtual bool IsMainThread() const = 0;
  // Runs the main thread's queued work once, for a main-thread caller that must wait for another
  // thread which may itself be waiting for the main thread. Does nothing off the main thread.
  virtual void ProcessPending() {}
  // Asks the main loop to end with this exit code. Callable from any thread.
  virtual void Quit(int code) = 0;
};

// Installs the process-wide main thread (not owned; nullptr uninstalls). Install before any
// other thread starts and uninstall only after they have ended.
void SetMainThread(MainThread* mainThread);

// The installed main thread. With none installed the answer is an inline stand-in, so code run
// from tools and tests without a loop still works: Post and InvokeAndWait run the task at once on
// the calling thread, timers never fire (StartTimer answers 0), IsMainThread is true and Quit does
// nothing.
MainThread& GetMainThread();

}  // namespace quor
