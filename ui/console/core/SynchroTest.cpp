#include "ui/console/core/SynchroTest.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/startup/ProcessValues.h"
#include "platform/dispatch/MainThread.h"
#include "ui/console/core/ConsoleHooks.h"

namespace quor::console {
namespace {

// Shared by the main thread and the run's thread. Once released, the thread posts nothing: the
// check and the post happen under the lock, so nothing reaches a main thread that has moved on.
struct RunState {
  std::mutex lock;
  bool released = false;
  bool ended = false;
};

struct Runner {
  std::shared_ptr<RunState> state;
  std::thread thread;
  TimerId limitTimer = 0;
  std::function<void(const SynchroTestOutcome&)> done;
};

Runner& Current() {
  static Runner runner;
  return runner;
}

void StopLimitTimer(Runner& r) {
  if (r.limitTimer) GetMainThread().StopTimer(r.limitTimer);
  r.limitTimer = 0;
}

void RearmTimer() {
  const ProcessValues& pv = ProcessValues::Get();
  if (Hooks().setSynchroTimerEnabled) Hooks().setSynchroTimerEnabled(!pv.UseClientAutoSynchro && pv.StartAutoSynchro);
}

// Main thread: hands the outcome over once; a later one (the end after a time-out) is dropped.
void Finish(const std::shared_ptr<RunState>& state, const SynchroTestOutcome& outcome) {
  Runner& r = Current();
  if (r.state != state || !r.done) return;
  StopLimitTimer(r);
  auto done = std::move(r.done);
  r.done = nullptr;
  RearmTimer();
  done(outcome);
}

}  // namespace

bool SynchroTestRunning() {
  Runner& r = Current();
  if (!r.state) return false;
  std::lock_guard g(r.state->lock);
  return !r.state->ended;
}

void ReleaseSynchroTest() {
  Runner& r = Current();
  StopLimitTimer(r);
  r.done = nullptr;
  if (r.state) {
    std::lock_guard g(r.state->lock);
    r.state->released = true;
  }
  if (r.thread.joinable()) {
    if (SynchroTestRunning()) r.thread.detach();
    else r.thread.join();
  }
  r.state.reset();
}

bool StartSynchroTest(std::function<void(const SynchroTestOutcome&)> done, std::chrono::milliseconds limit) {
  if (SynchroTestRunning() || Current().done) return false;  // the last outcome is still on its way
  ReleaseSynchroTest();
  Runner& r = Current();
  r.state = std::make_shared<RunState>();
  r.done = std::move(done);
  if (Hooks().setSynchroTimerEnabled) Hooks().setSynchroTimerEnabled(false);
  auto state = r.state;
  r.limitTimer = GetMainThread().StartTimer(limit, false, [state] {
    Current().limitTimer = 0;
    Finish(state, {SynchroTestOutcome::kTimedOut, false});
  });
  r.thread = std::thread([state, download = Hooks().downloadFromCloud, upload = Hooks().uploadToCloud] {
    SynchroTestOutcome outcome;
    const std::optional<bool> downloaded = download ? download() : std::optional<bool>(true);
    if (!downloaded) {
      outcome.kind = SynchroTestOutcome::kBusy;  // a run that was going is not this test's
    } else {
      outcome.downloaded = *downloaded;
      if (upload) upload();
    }
    std::lock_guard g(state->lock);
    state->ended = true;
    if (!state->released) GetMainThread().Post([state, outcome] { Finish(state, outcome); });
  });
  return true;
}

}  // namespace quor::console
