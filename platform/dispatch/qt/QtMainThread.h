// MainThread over the Qt event loop of the thread that constructs it (construct it on the main
// thread after the QCoreApplication). Work from other threads waits in a queue of our own, under
// our own lock, and one Qt event per piece of work makes the main thread take it, so the hand-over
// is ordered by a lock every race checker sees.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/dispatch/MainThread.h"

class QObject;
class QTimer;

namespace quor {

class QtMainThread final : public MainThread {
 public:
  QtMainThread();
  ~QtMainThread() override;
  QtMainThread(const QtMainThread&) = delete;
  QtMainThread& operator=(const QtMainThread&) = delete;

  void Post(std::function<void()> task) override;
  TimerId StartTimer(std::chrono::milliseconds interval, bool repeating,
                     std::function<void()> callback) override;
  void StopTimer(TimerId id) override;
  bool IsMainThread() const override;
  void ProcessPending() override;
  void Quit(int code) override;
  // The application's event loop; answers at once when a quit has already been taken.
  int Exec();

 private:
  void CreateTimer(TimerId id, std::chrono::milliseconds interval, bool repeating,
                   std::function<void()> callback);
  void DestroyTimer(TimerId id);
  void RunOnePosted();

  std::mutex postedLock_;
  std::deque<std::function<void()>> posted_;  // guarded by postedLock_
  std::unique_ptr<QObject> context_;          // lives on the main thread; posted events target it
  std::thread::id mainId_;
  std::atomic<TimerId> nextTimer_{1};
  std::unordered_map<TimerId, QTimer*> timers_;  // touched on the main thread only
  std::optional<int> quitCode_;                  // main thread only
};

}  // namespace quor
