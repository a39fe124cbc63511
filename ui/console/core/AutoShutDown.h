// The timed shutdown of the computer, without its window: the chosen date and time, the
// countdown on a main-thread timer, and the power-off once less than 30 seconds remain. The
// window (ui/console/uAutoShutDown) is a view over the one instance of the process; in service
// mode and without a display the countdown runs alone.
//
// Only the chosen date shuts down: on that day a time that has passed counts towards the same
// time of the next day, which is another day; any other day shows its day count. The daily
// switch ("AutoShutDown") arms the countdown for the day of the next start of the program.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <chrono>
#include <functional>
#include <string>

#include "platform/dispatch/MainThread.h"

namespace quor::console {

inline constexpr std::chrono::milliseconds kArmedInterval{10000};
inline constexpr std::chrono::milliseconds kShownInterval{1000};
inline constexpr int kShutdownWithinSeconds = 30;

class TAutoShutDown {
 public:
  enum Tag { kStopped = 1, kRunning = 2 };

  TAutoShutDown();
  ~TAutoShutDown();
  TAutoShutDown(const TAutoShutDown&) = delete;
  TAutoShutDown& operator=(const TAutoShutDown&) = delete;

  // Date := today; time := "ShutDownTime"; autoStart := "AutoShutDown". A time text that is not
  // "hh:mm:ss" keeps the time at 00:00:00 and leaves autoStart unread; the answer is then false
  // and loadError tells why.
  bool Load();
  std::string loadError;

  // Mode 1 of the window: running, timer at 10 s; nothing written.
  void Arm();
  // The start/stop button. Starting writes "ShutDownTime" as "hh:mm:ss".
  void Toggle();
  void SetInterval(std::chrono::milliseconds interval);
  std::chrono::milliseconds Interval() const { return interval_; }

  // One timer tick (also called directly by tests).
  void Tick();

  Tag State() const { return tag_; }
  bool Running() const { return tag_ == kRunning; }
  QDate date;
  QTime time{0, 0, 0};
  bool autoStart = false;
  // Written by Tick: the current time and what remains ("hh:mm:ss", or "N 天..." on another day).
  std::string nowText = "00:00:00";
  std::string remainingText = "00:00:00";
  int powerOffRequests = 0;

  // Local date and time; the window's clock in tests.
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
  // Called after every change the window shows.
  std::function<void()> changed;

 private:
  void StartTimer();
  void StopTimer();
  Tag tag_ = kStopped;
  std::chrono::milliseconds interval_ = kArmedInterval;
  TimerId timer_ = 0;
};

// The process's one countdown; created on first use, freed by ReleaseAutoShutDown.
TAutoShutDown& AutoShutDown();
bool AutoShutDownExists();
void ReleaseAutoShutDown();

// Mode 1: creates and loads the countdown when it does not exist, then arms it. Safe to call
// more than once (service start and the administration window both arm it).
void ArmAutoShutDown();

// "N 天..." for the days from today to the chosen date (negative once it has passed).
std::string DaysLeftText(int days);

}  // namespace quor::console
