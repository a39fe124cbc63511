// The console's one-off synchronisation run ("同步测试"), off the main thread: the cloud timer is
// stopped, the download and the upload pass run one after the other on a thread of their own, and
// the outcome comes back on the main thread, where the timer is armed again as the switches say.
// The console waits at most the limit for the whole run; past it the outcome is reported as
// unfinished and the run's late end is reported nowhere.
#pragma once

#include <chrono>
#include <functional>

namespace quor::console {

inline constexpr std::chrono::milliseconds kSynchroTestLimit = std::chrono::minutes(5);

struct SynchroTestOutcome {
  enum Kind {
    kDone,      // both passes ran; downloaded: the download pass read its account-set list
    kBusy,      // a run was already going, none was made
    kTimedOut,  // the run had not ended within the limit
  };
  Kind kind = kDone;
  bool downloaded = true;
};

// Starts the run through the console's hooks; done is called once, on the main thread. false (and
// done never called) while an earlier test run is still on its thread or its outcome not yet given.
bool StartSynchroTest(std::function<void(const SynchroTestOutcome&)> done,
                      std::chrono::milliseconds limit = kSynchroTestLimit);
// True while a test run's thread has not ended (also after the console stopped waiting for it).
bool SynchroTestRunning();
// Forgets the run: its outcome is reported nowhere. The thread, when still running, ends on its own.
void ReleaseSynchroTest();

}  // namespace quor::console
