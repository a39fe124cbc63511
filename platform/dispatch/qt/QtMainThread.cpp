#include "platform/dispatch/qt/QtMainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <exception>
#include <future>
#include <utility>

namespace quor {
namespace {

// Each event it receives runs the oldest posted piece of work.
class PostTarget final : public QObject {
 public:
  explicit PostTarget(std::function<void()> runOne) : runOne_(std::move(runOne)) {}

 protected:
  void customEvent(QEvent*) override { runOne_(); }

 private:
  std::function<void()> runOne_;
};

}  // namespace

QtMainThread::QtMainThread()
    : context_(std::make_unique<PostTarget>([this] { RunOnePosted(); })), mainId_(std::this_thread::get_id()) {}

// The timers are children of context_ and go with it, and so do its pending events.
QtMainThread::~QtMainThread() = default;

void QtMainThread::Post(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> g(postedLock_);
    posted_.push_back(std::move(task));
  }
  QCoreApplication::postEvent(context_.get(), new QEvent(QEvent::User));
}

void QtMainThread::RunOnePosted() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> g(postedLock_);
    if (posted_.empty()) return;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  task();  // outside the lock: the work may post more, or run a nested event loop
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
  // Queued, so a quit asked before the loop runs still ends it once it does. Remembered as well:
  // taken by a nested loop (a modal box during start-up), it ends only that loop, and the main
  // loop entered afterwards must end at once instead of waiting for a second request.
  Post([this, code] {
    quitCode_ = code;
    QCoreApplication::exit(code);
  });
}

int QtMainThread::Exec() {
  if (quitCode_) return *quitCode_;
  return QCoreApplication::exec();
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
