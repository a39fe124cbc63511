// MainThread over the Qt event loop of the thread that constructs it (construct it on the main
// thread after the QCoreApplication). Work from other threads travels as queued calls.
#pragma once

#include <atomic>
#include <memory>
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

 private:
  void CreateTimer(TimerId id, std::chrono::milliseconds interval, bool repeating,
                   std::function<void()> callback);
  void DestroyTimer(TimerId id);

  std::unique_ptr<QObject> context_;          // lives on the main thread; queued calls target it
  std::thread::id mainId_;
  std::atomic<TimerId> nextTimer_{1};
  std::unordered_map<TimerId, QTimer*> timers_;  // touched on the main thread only
};

}  // namespace quor
