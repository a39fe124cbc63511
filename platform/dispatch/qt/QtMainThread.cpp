#include "platform/dispatch/qt/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <exception>
#include <future>

namespace quor {

QtMainThread::QtMainThread() : context_(std::make_unique<QObject>()), mainId_(std::this_thread::get_id()) {}

// The timers are children of context_ and go with it.
QtMainThread::~QtMainThread() = default;

void QtMainThread::Post(std::function<void()> task) {
  if (!task) return;
  QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

TimerId QtMainThread::StartTimer(std::chrono::milliseconds interval, bool repeating,
                                 std::function<void()> callback) {
  if (!callback) return 0;
  TimerId id = nextTimer_++;
  if (IsMainThread()) {
    CreateTimer(id, interval, repeating, std::move(callback));
  } else {
    // Queued in order, so a StopTimer issued after this returns arrives after the creation.
    Post([this, id, interval, repeating, callback = std::move(callback)]() mutable {
      CreateTimer(id, interval, repeating, std::move(callback));
    });
  }
  return id;
}

void QtMainThread::StopTimer(TimerId id) {
  if (IsMainThread())
    DestroyTimer(id);
  else
    Post([this, id] { DestroyTimer(id); });
}

bool QtMainThread::IsMainThread() const { return std::this_thread::get_id() == mainId_; }

void QtMainThread::ProcessPending() {
  if (IsMainThread()) QCoreApplication::processEvents();
}

void QtMainThread::Quit(int code) {
  // Queued, so a quit asked before the loop runs still ends it once it does.
  QMetaObject::invokeMethod(
      context_.get(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void QtMainThread::CreateTimer(TimerId id, std::chrono::milliseconds interval, bool repeating,
                               std::function<void()> callback) {
  auto* timer = new QTimer(context_.get());
  timer->setSingleShot(!repeating);
  timer->setInterval(interval);
  timers_[id] = timer;
  QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, repeating, callback] {
    if (!repeating) DestroyTimer(id);
    callback();
  });
  timer->start();
}

void QtMainThread::DestroyTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  QTimer* timer = it->second;
  timers_.erase(it);
  timer->stop();
  timer->deleteLater();  // may be inside its own timeout signal
}

}  // namespace quor
