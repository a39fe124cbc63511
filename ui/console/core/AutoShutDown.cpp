/*
 * Counts down to a chosen time and asks the system to power off when it is near. Arm and Toggle
 * start a repeating main-thread timer, whose Tick compares the clock with the date and time,
 * updates the texts and calls changed. One lazily created instance is shared through
 * AutoShutDown(), and its destructor stops the timer, whose callback holds a bare pointer to it.
 */
#include "ui/console/core/AutoShutDown.h"

#include <memory>

#include "host/config/ServerConfig.h"
#include "ui/console/core/ConsoleHooks.h"

namespace quor::console {
namespace {

std::unique_ptr<TAutoShutDown>& Slot() {
  static std::unique_ptr<TAutoShutDown> slot;
  return slot;
}

std::string Hms(const QTime& t) { return t.toString("hh:mm:ss").toStdString(); }

}  // namespace

TAutoShutDown::TAutoShutDown() : date(QDate::currentDate()) {}

TAutoShutDown::~TAutoShutDown() { StopTimer(); }

bool TAutoShutDown::Load() {
  date = clock().date();
  const std::string text = ReadServerConfig(config::kShutDownTime);
  QTime t = QTime::fromString(QString::fromStdString(text), "hh:mm:ss");
  // Second try for an hour of one digit, such as "7:05:00".
  if (!t.isValid()) t = QTime::fromString(QString::fromStdString(text), "h:mm:ss");
  if (!t.isValid()) {
    loadError = "'" + text + "' is not a valid time";
    return false;
  }
  time = t;
  autoStart = ConfigTextToBool(ReadServerConfig(config::kAutoShutDown));
  return true;
}

void TAutoShutDown::Arm() {
  tag_ = kRunning;
  interval_ = kArmedInterval;
  StartTimer();
  if (changed) changed();
}

void TAutoShutDown::Toggle() {
  if (tag_ == kStopped) {
    WriteServerConfig(config::kShutDownTime, Hms(time));
    tag_ = kRunning;
    StartTimer();
  } else {
    tag_ = kStopped;
    StopTimer();
  }
  if (changed) changed();
}

void TAutoShutDown::SetInterval(std::chrono::milliseconds interval) {
  interval_ = interval;
  // A stopped countdown only remembers the interval; a running one restarts to take it up.
  if (timer_) StartTimer();
}

void TAutoShutDown::StartTimer() {
  // Ends the earlier timer first, so arming twice does not leave two timers ticking.
  StopTimer();
  timer_ = GetMainThread().StartTimer(interval_, true, [this] { Tick(); });
}

void TAutoShutDown::StopTimer() {
  if (timer_) GetMainThread().StopTimer(timer_);
  timer_ = 0;
}

void TAutoShutDown::Tick() {
  const QDateTime now = clock();
  const QDate today = now.date();
  const QTime nowTime = now.time();
  nowText = Hms(nowTime);
  // Only the chosen day shuts down; any other day, passed ones included, shows its day count.
  if (date != today) {
    remainingText = DaysLeftText(static_cast<int>(today.daysTo(date)));
  } else {
    // Whole seconds, as the window shows them.
    const int nowSecs = QTime(0, 0).secsTo(QTime(nowTime.hour(), nowTime.minute(), nowTime.second()));
    const int target = QTime(0, 0).secsTo(time);
    // The added day keeps the result within 0 to 86399. At 22:00:00 (79200) with a target of
    // 21:00:00 (75600), -3600 becomes 82800, shown as 23:00:00.
    int remaining = ((target - nowSecs) % 86400 + 86400) % 86400;
    remainingText = Hms(QTime(0, 0).addSecs(remaining));
    // The 30-second window is wider than the 10-second armed interval, so a tick falls inside it.
    // Each further tick inside it asks again.
    if (remaining < kShutdownWithinSeconds) {
      ++powerOffRequests;
      if (System().powerOff) System().powerOff(kPowerOffCommand);
    }
  }
  if (changed) changed();
}

std::string DaysLeftText(int days) { return std::to_string(days) + " 天..."; }

TAutoShutDown& AutoShutDown() {
  if (!Slot()) Slot() = std::make_unique<TAutoShutDown>();
  return *Slot();
}

bool AutoShutDownExists() { return Slot() != nullptr; }

void ReleaseAutoShutDown() { Slot().reset(); }

void ArmAutoShutDown() {
  const bool fresh = !AutoShutDownExists();
  TAutoShutDown& a = AutoShutDown();
  // Loads only a new instance; loading an existing one would reset a date already chosen to today.
  if (fresh) a.Load();
  a.Arm();
}

}  // namespace quor::console
