#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/dispatch/qt/QtMainThread.h"

using namespace std::chrono_literals;

namespace quor {
namespace {

constexpr int kHung = 99;  // exit code of the guard that keeps a broken loop from hanging the run

class QtMainThreadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "dispatch_qt_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  int Exec() {
    QTimer::singleShot(20000, [] { QCoreApplication::exit(kHung); });
    return QCoreApplication::exec();
  }
  static QCoreApplication* app_;
};
QCoreApplication* QtMainThreadTest::app_ = nullptr;

TEST_F(QtMainThreadTest, WorkFromOtherThreadsRunsOnMainThreadAndQuitEndsLoop) {
  QtMainThread mt;
  std::atomic<bool> postedOnMain{false};
  std::string caught;
  std::thread worker([&] {
    EXPECT_FALSE(mt.IsMainThread());
    mt.Post([&] { postedOnMain = mt.IsMainThread(); });
    try {
      mt.InvokeAndWait([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    mt.Quit(5);
  });
  int code = Exec();
  worker.join();
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(postedOnMain);
  EXPECT_EQ(caught, "boom");
}

TEST_F(QtMainThreadTest, SingleShotFiresOnceRepeatingRunsUntilStopped) {
  QtMainThread mt;
  int single = 0;
  int ticks = 0;
  mt.StartTimer(1ms, false, [&] { ++single; });
  TimerId rep = 0;
  rep = mt.StartTimer(1ms, true, [&] {
    if (++ticks == 3) {
      mt.StopTimer(rep);
      // A later single shot proves the loop kept running after the stop.
      mt.StartTimer(20ms, false, [&] { mt.Quit(0); });
    }
  });
  EXPECT_EQ(Exec(), 0);
  EXPECT_EQ(single, 1);
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtMainThreadTest, QuitAskedBeforeTheLoopRunsEndsItOnceItRuns) {
  QtMainThread mt;
  mt.Quit(4);
  EXPECT_EQ(Exec(), 4);
}

// A stop request that arrives while a modal box of the start-up runs its own loop closes the box,
// and the main loop entered afterwards ends at once.
TEST_F(QtMainThreadTest, QuitTakenByANestedLoopStillEndsTheMainLoopEnteredAfterIt) {
  QtMainThread mt;
  QEventLoop nested;
  std::thread asker;
  QTimer::singleShot(0, &nested, [&] { asker = std::thread([&] { mt.Quit(6); }); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kHung); });
  guard.start(20000);
  EXPECT_EQ(nested.exec(), 6);
  asker.join();
  EXPECT_EQ(mt.Exec(), 6);
}

}  // namespace
}  // namespace quor
