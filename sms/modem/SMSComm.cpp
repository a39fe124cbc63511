#include "sms/modem/SMSComm.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "platform/dispatch/MainThread.h"
#include "platform/text/Text.h"
#include "platform/variant/Variant.h"

namespace quor::sms {

namespace {

using Clock = std::chrono::steady_clock;

int64_t ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

bool Passed(Clock::time_point deadline) { return Clock::now() > deadline; }

// A flood of notices cannot grow the task list past this many reads; a notice beyond it is
// dropped, and its message is taken by the next list of the store.
constexpr size_t kMaxQueuedReads = 256;

// A read of a noticed message: the worker's own work, not a caller's.
bool IsNoticedRead(const TBaseTask& t) { return t.Kind == 6; }  // TAT_CMGR_Task

// The header line of a list entry ("+CMGL: index,stat,...") or read answer ("+CMGR: stat,..."):
// the index (list entries only) and the stored status as the item counts it (1 received unread to
// 4 stored sent). False when the line is incomplete or either field cannot be read.
struct EntryHeader {
  int32_t index = -1;
  uint8_t status = 0;
};

bool ReadEntryHeader(std::string_view entry, bool listEntry, EntryHeader& out) {
  const size_t lineEnd = entry.find("\r\n");
  if (lineEnd == std::string_view::npos) return false;
  const std::string_view header = entry.substr(0, lineEnd);
  const size_t colon = header.find(": ");
  if (colon == std::string_view::npos) return false;
  std::string_view fields = header.substr(colon + 2);
  if (listEntry) {
    const size_t comma = fields.find(',');
    if (comma == std::string_view::npos || !ParseModemNumber(fields.substr(0, comma), out.index)) return false;
    fields.remove_prefix(comma + 1);
  }
  int32_t status = -1;
  if (!ParseModemNumber(fields.substr(0, fields.find(',')), status) || status < 0 || status > 3) return false;
  out.status = static_cast<uint8_t>(status + 1);
  return true;
}

enum class Final { kNone, kOk, kError };

// A final result code stands on a line of its own: "0" (numeric) or "OK" succeed; "4", "ERROR",
// "+CMS ERROR: n" and "+CME ERROR: n" fail. An echo of the command, a notice or an information
// line is none, whatever its last characters are.
Final FinalResultOf(std::string_view line) {
  line = TrimBlanks(line);
  if (line == "0" || line == "OK") return Final::kOk;
  if (line == "4" || line == "ERROR" || line.starts_with("+CMS ERROR") || line.starts_with("+CME ERROR"))
    return Final::kError;
  return Final::kNone;
}

bool EndsLine(uint8_t b) { return b == '\r' || b == '\n'; }

// The line being received, kept short: a result code is only a few characters.
class ReplyLine {
 public:
  // Takes one byte; true when it ended a line, which Text() then holds.
  bool Put(uint8_t b) {
    if (ended_) {
      text_.clear();
      ended_ = false;
    }
    if (EndsLine(b)) {
      ended_ = true;
      return true;
    }
    if (text_.size() < kKept) text_.push_back(static_cast<char>(b));
    return false;
  }
  void Clear() {
    text_.clear();
    ended_ = false;
  }
  std::string_view Text() const { return text_; }

 private:
  static constexpr size_t kKept = 64;
  std::string text_;
  bool ended_ = false;
};

// Unreadable text: the raw PDU line stands for it.
TSMSItem RawItem(std::string_view entry, int32_t index, uint8_t status) {
  TSMSItem raw;
  raw.Index = index;
  raw.Status = status;
  raw.Text = std::string(PduLineOf(entry));
  return raw;
}

bool ValidPhone(std::string_view phone) {
  phone = TrimBlanks(phone);
  if (!phone.empty() && phone.front() == '+') phone.remove_prefix(1);
  return !phone.empty() && phone.size() <= 20 &&
         std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

SmsClock SmsClock::System() {
  SmsClock c;
  c.hourOfDay = [] {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour;
  };
  c.nowDateTime = [] {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return ComposeDateTime(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                           (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0);
  };
  return c;
}

// ---- timed clean-up settings ----

TTimingDelSMS::TTimingDelSMS(std::function<int()> hourOfDay) : hourOfDay_(std::move(hourOfDay)) { Recompute(); }

void TTimingDelSMS::Recompute() {
  const int hour = hourOfDay_ ? hourOfDay_() : 0;
  nextHour_ = interval_ * (hour / interval_ + 1) % 24;
}

void TTimingDelSMS::SetTimingDelSMS(bool on) {
  on_ = on;
  Recompute();
}

void TTimingDelSMS::SetDelSMSInteval(int32_t hours) {
  if (hours < 1 || hours > 24) throw std::invalid_argument("短信清理周期应该设置在1~24小时之间！");
  interval_ = hours;
  Recompute();
}

bool TTimingDelSMS::TakeDue() {
  if (!on_) return false;
  const int hour = hourOfDay_ ? hourOfDay_() : 0;
  if (hour != nextHour_) {
    if (hour != lastDueHour_) lastDueHour_ = -1;
    return false;
  }
  if (hour == lastDueHour_) return false;
  lastDueHour_ = hour;
  nextHour_ = (nextHour_ + interval_) % 24;
  return true;
}

// ---- construction ----

TSMSComm::TSMSComm(SmsTimeLimits limits, SmsClock clock)
    : limits_(limits), clock_(std::move(clock)), timing_(clock_.hourOfDay) {
  worker_ = std::thread([this] { WorkerLoop(); });
}

TSMSComm::~TSMSComm() {
  terminating_ = true;
  OpenGate();
  if (worker_.joinable()) worker_.join();
  portUsable_ = false;
  port_.ClosePort();
  active_ = false;
  FailQueuedTasks();
}

void TSMSComm::SetActive(bool on) {
  if (on == active_) return;
  if (on && !port_.Connected())
    OpenModem();
  else if (!on && port_.Connected())
    CloseModem();
}

void TSMSComm::SetEncodeStyle(TEncodeStyle style) {
  style_ = style;
  segmentLength_ = SegmentLengthOf(style);
}

void TSMSComm::SetSendTimes(int32_t count) { sendTimes_ = count < 1 ? 1 : count; }

bool TSMSComm::InWorkerThread() const { return std::this_thread::get_id() == worker_.get_id(); }

size_t TSMSComm::QueuedTaskCount() const {
  std::lock_guard lock(taskLock_);
  return tasks_.size();
}

size_t TSMSComm::PendingDeleteCount() const {
  std::lock_guard lock(pendingLock_);
  return pendingDeletes_.size();
}

// ---- events ----

void TSMSComm::RaiseOnMain(const std::function<void()>& call) {
  MainThread& main = GetMainThread();
  const auto previous = eventThread_.load();
  const bool wasInEvent = inEvent_.exchange(true);
  auto run = [&] {
    const auto outer = eventThread_.exchange(std::this_thread::get_id());
    try {
      call();
    } catch (...) {
      // A handler's error must not stop the modem.
    }
    eventThread_ = outer;
  };
  try {
    if (main.IsMainThread())
      run();
    else
      main.InvokeAndWait(run);
  } catch (...) {
  }
  eventThread_ = previous;
  inEvent_ = wasInEvent;
}

void TSMSComm::DoReceiveSMS(const TSMSItem& item) {
  if (auto h = GetHandler(onReceive_)) RaiseOnMain([&] { h(*this, item); });
}

void TSMSComm::DoBeforeSendSMS(const TSMSItem& item) {
  if (auto h = GetHandler(onBeforeSend_)) RaiseOnMain([&] { h(*this, item); });
}

void TSMSComm::DoAfterSendSMS(const TSMSItem& item, bool ok) {
  if (auto h = GetHandler(onAfterSend_)) RaiseOnMain([&] { h(*this, item, ok); });
}

void TSMSComm::DoNotify(const NotifyEvent& slot) {
  if (auto h = GetHandler(slot)) RaiseOnMain([&] { h(*this); });
}

// ---- tasks ----

bool TSMSComm::RunsDirectly() const {
  const auto me = std::this_thread::get_id();
  return InWorkerThread() || (inEvent_ && eventThread_.load() == me);
}

void TSMSComm::AddTask(std::shared_ptr<TBaseTask> task, int mode, size_t index) {
  if (!task) return;
  {
    std::lock_guard lock(taskLock_);
    if (mode == 0) {
      if (index > tasks_.size()) return;
      tasks_.insert(tasks_.begin() + static_cast<std::ptrdiff_t>(index), std::move(task));
    } else if (mode == 1) {
      tasks_.push_back(std::move(task));
    } else {
      return;
    }
  }
}

bool TSMSComm::Queue(std::shared_ptr<TBaseTask> task) {
  task->Awaited = true;
  {
    // Deactivate clears Active under this lock before it fails the queue, so a task is either
    // failed with the queue or never queued.
    std::lock_guard lock(taskLock_);
    if (!active_) return false;
    const int32_t capacity = taskCapacity_;
    if (capacity >= 1 && tasks_.size() >= static_cast<size_t>(capacity)) return false;
    // Behind the reads and the callers already waiting, ahead of a batch's sends: callers are
    // served in the order they came.
    auto at = std::find_if(tasks_.begin(), tasks_.end(), [](const auto& t) { return !IsNoticedRead(*t) && !t->Awaited; });
    tasks_.insert(at, task);
  }
  WaitDone(task);
  return task->Result;
}

void TSMSComm::WaitServingMain(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                               const std::function<bool()>& done, Deadline until) {
  MainThread& main = GetMainThread();
  while (!done() && !Passed(until)) {
    if (main.IsMainThread() && !InWorkerThread()) {
      // The worker may be waiting for this thread to run an event handler.
      lock.unlock();
      main.ProcessPending();
      lock.lock();
      changed.wait_for(lock, std::chrono::milliseconds(5));
    } else if (until == kNoDeadline) {
      changed.wait(lock);
    } else {
      changed.wait_until(lock, until);
    }
  }
}

void TSMSComm::WaitDone(const std::shared_ptr<TBaseTask>& task) {
  std::unique_lock lock(taskLock_);
  WaitServingMain(lock, taskDone_, [&] { return task->Done; }, After(limits_.taskWait));
  if (task->Done) return;
  if (auto at = std::find(tasks_.begin(), tasks_.end(), task); at != tasks_.end()) {
    // Not begun: it never reached the modem, so giving up on it is safe.
    tasks_.erase(at);
    task->Result = false;
    task->Done = true;
    return;
  }
  // Under way: its exchanges end by their own limits, and its outcome is the caller's to know.
  WaitServingMain(lock, taskDone_, [&] { return task->Done; });
}

std::shared_ptr<TBaseTask> TSMSComm::TakeTask(bool callersOnly) {
  std::lock_guard lock(taskLock_);
  auto at = callersOnly ? std::find_if(tasks_.begin(), tasks_.end(), [](const auto& t) { return !IsNoticedRead(*t); })
                        : tasks_.begin();
  if (at == tasks_.end()) return nullptr;
  std::shared_ptr<TBaseTask> task = std::move(*at);
  tasks_.erase(at);
  return task;
}

void TSMSComm::Complete(const std::shared_ptr<TBaseTask>& task, bool result) {
  {
    std::lock_guard lock(taskLock_);
    task->Result = result;
    task->Done = true;
  }
  taskDone_.notify_all();
}

void TSMSComm::FailQueuedTasks() {
  std::deque<std::shared_ptr<TBaseTask>> left;
  {
    std::lock_guard lock(taskLock_);
    left.swap(tasks_);
  }
  for (auto& task : left) {
    if (auto* send = dynamic_cast<TAT_CMGS_Task*>(task.get()); send && send->EndMarker && !terminating_) {
      DoAfterSendSMS(send->SMSItem, false);  // whoever waits for the end of a batch stops waiting
    }
    Complete(task, false);
  }
}

void TSMSComm::Deactivate() {
  {
    std::lock_guard lock(taskLock_);
    active_ = false;
  }
  FailQueuedTasks();
}

bool TSMSComm::SendSMS(const std::string& phone, const std::string& text) {
  if (!active_ || phone.empty() || text.empty()) return false;
  if (RunsDirectly()) {
    TSMSItem item;
    item.Phone = phone;
    item.Text = text;
    return DoSendSMS(std::move(item));
  }
  auto task = std::make_shared<TAT_CMGS_Task>();
  task->SMSItem.Phone = phone;
  task->SMSItem.Text = text;
  return Queue(task);
}

bool TSMSComm::ListSMS(int32_t kind, std::string& listText) {
  listText.clear();
  if (!active_) return false;
  if (RunsDirectly()) return DoListSMS(kind, listText);
  auto task = std::make_shared<TAT_CMGL_Task>();
  task->ListKind = kind;
  const bool ok = Queue(task);
  std::lock_guard lock(taskLock_);
  listText = task->ListText;
  return ok;
}

bool TSMSComm::DeleteSMS(int32_t index) {
  if (!active_ || index < 0) return false;
  if (RunsDirectly()) return DoDeleteSMS(index);
  auto task = std::make_shared<TAT_CMGD_Task>();
  task->Index = index;
  return Queue(task);
}

// ---- worker ----

void TSMSComm::WorkerLoop() {
  for (;;) {
    {
      std::unique_lock lock(gateLock_);
      gateChanged_.wait(lock, [this] { return gateOpen_ || terminating_; });
      if (terminating_) return;
      if (Clock::now() < restUntil_) {
        // Off the port and not busy, so closing or reopening need not wait for the rest to end.
        gateChanged_.wait_until(lock, restUntil_, [this] { return !gateOpen_ || terminating_; });
        continue;
      }
      workerBusy_ = true;
    }
    try {
      WorkerPass();
    } catch (...) {
      // The worker outlives any error of one pass.
    }
    {
      std::lock_guard lock(gateLock_);
      workerBusy_ = false;
    }
    gateChanged_.notify_all();
  }
}

void TSMSComm::WorkerPass() {
  if (terminating_ || closing_) return;
  if (reopening_) {
    TryReopen();
    return;
  }
  if (port_.Lost()) {
    LosePort();
    return;
  }
  if (Cancelled()) return;
  if (timing_.TakeDue()) cleanupDue_ = true;

  // The worker's own work (reads of noticed messages, deletes still to be made) and the callers'
  // tasks take turns, so neither a stream of notices nor a modem refusing deletes holds a caller
  // for longer than one step of its own.
  const bool callersTurn = ownWorkRan_;
  ownWorkRan_ = false;
  if (callersTurn) {
    if (auto task = TakeTask(true)) {
      RunTask(task);
      return;
    }
  }
  if (RetryPendingDelete()) {
    ownWorkRan_ = true;
    return;
  }
  if (auto task = TakeTask(false)) {
    ownWorkRan_ = IsNoticedRead(*task);
    RunTask(task);
    return;
  }
  if (cleanupDue_) {
    cleanupDue_ = false;
    TimedCleanup();
    return;
  }
  // Bounded, so a modem that never stops sending still lets the queued tasks run.
  PollPort(After(limits_.drain));
}

bool TSMSComm::RetryPendingDelete() {
  int32_t index = 0;
  {
    std::lock_guard lock(pendingLock_);
    if (pendingDeletes_.empty() || Clock::now() < deleteRetryAt_) return false;
    index = pendingDeletes_.front();
  }
  const bool deleted = DoDeleteSMS(index);
  std::lock_guard lock(pendingLock_);
  std::erase(pendingDeletes_, index);
  if (deleted) {
    deleteBackoff_ = 0;
    deleteRetryAt_ = {};
    return true;
  }
  // To the back, so one index the modem keeps refusing does not stand before the others.
  pendingDeletes_.push_back(index);
  deleteBackoff_ = deleteBackoff_ == 0 ? limits_.deleteRetry : std::min(deleteBackoff_ * 2, limits_.deleteRetryMost);
  deleteRetryAt_ = After(deleteBackoff_);
  return true;
}

void TSMSComm::RestWorker(int ms) {
  std::lock_guard lock(gateLock_);
  restUntil_ = After(ms);
}

void TSMSComm::LosePort() {
  portUsable_ = false;
  port_.ClosePort();
  Deactivate();
  reopening_ = true;
  RestWorker(limits_.reopen);
}

void TSMSComm::TryReopen() {
  try {
    port_.ClosePort();
    port_.OpenPort();
  } catch (const std::exception&) {
    RestWorker(limits_.reopen);  // still gone
    return;
  }
  portUsable_ = true;
  const Deadline until = After(limits_.open);
  if (!Initialise(until)) {
    portUsable_ = false;
    port_.ClosePort();
    RestWorker(limits_.reopen);
    return;
  }
  reopening_ = false;
  {
    std::lock_guard lock(taskLock_);
    active_ = true;
  }
  // Messages may have come while the port was away, without a notice that reached us.
  std::string text;
  if (DoListSMS(4, text, until)) HandleCMGLList(text, until);
}

void TSMSComm::RunTask(const std::shared_ptr<TBaseTask>& task) {
  bool result = false;
  try {
    switch (task->Kind) {
      case 1: {
        auto& send = static_cast<TAT_CMGS_Task&>(*task);
        if (send.EndMarker) {
          DoAfterSendSMS(send.SMSItem, true);
          result = true;
        } else {
          result = DoSendSMS(send.SMSItem);
        }
        break;
      }
      case 4: result = DoDeleteSMS(static_cast<TAT_CMGD_Task&>(*task).Index); break;
      case 5: {
        auto& list = static_cast<TAT_CMGL_Task&>(*task);
        std::string text;
        result = DoListSMS(list.ListKind, text);
        std::lock_guard lock(taskLock_);
        list.ListText = std::move(text);
        break;
      }
      case 6: {
        auto& read = static_cast<TAT_CMGR_Task&>(*task);
        readingIndex_ = read.Index;
        ReadNoticedMessage(read);
        result = true;
        break;
      }
      default: break;
    }
  } catch (...) {
    result = false;
  }
  readingIndex_ = -1;
  Complete(task, result);
}

void TSMSComm::TimedCleanup() {
  DoNotify(onBeforeCleanup_);
  std::string text;
  if (DoListSMS(4, text)) HandleCMGLList(text);
  DoNotify(onAfterCleanup_);
}

void TSMSComm::PollPort(Deadline until) {
  uint8_t b = 0;
  while (!Cancelled() && !Passed(until) && ReadByte(b)) {
    ring_.PutChar(b);
    CheckNewMessage(until);
  }
}

void TSMSComm::ParkWorker() {
  {
    std::lock_guard lock(gateLock_);
    gateOpen_ = false;
  }
  gateChanged_.notify_all();  // a resting worker goes back to the gate
  // A caller inside an event handler holds the worker in its raise: it is off the port already.
  if (RunsDirectly()) return;
  std::unique_lock lock(gateLock_);
  WaitServingMain(lock, gateChanged_, [this] { return !workerBusy_; });
}

void TSMSComm::OpenGate() {
  {
    std::lock_guard lock(gateLock_);
    gateOpen_ = true;
  }
  gateChanged_.notify_all();
}

// ---- opening and closing ----

bool TSMSComm::Initialise(Deadline until) {
  for (int pass = 0; pass < 3 && !Cancelled() && !Passed(until); ++pass) {
    WaitMs(limits_.passWait);
    port_.PurgePort();
    if (InitialisePass(until)) return true;
  }
  return false;
}

bool TSMSComm::OpenModem() {
  {
    // Callers are refused meanwhile; what is queued already waits for the outcome.
    std::lock_guard lock(taskLock_);
    active_ = false;
  }
  DoNotify(onBeforeOpen_);
  closing_ = true;
  ParkWorker();
  closing_ = false;
  const bool wasReopening = reopening_.exchange(false);
  {
    std::lock_guard lock(gateLock_);
    restUntil_ = {};
  }
  portUsable_ = false;
  port_.ClosePort();
  try {
    port_.OpenPort();  // EComPort reaches the caller
  } catch (...) {
    OpenFailed(wasReopening);
    throw;
  }
  if (!port_.Connected()) {
    OpenFailed(wasReopening);
    return false;
  }
  portUsable_ = true;

  const Deadline until = After(limits_.open);
  if (!Initialise(until)) {
    portUsable_ = false;
    port_.ClosePort();
    OpenFailed(wasReopening);
    return false;
  }
  {
    std::lock_guard lock(taskLock_);
    active_ = true;
  }
  std::string text;
  if (DoListSMS(4, text, until)) HandleCMGLList(text, until);
  DoNotify(onAfterOpen_);
  OpenGate();
  return true;
}

void TSMSComm::OpenFailed(bool wasReopening) {
  Deactivate();
  if (!wasReopening) return;
  reopening_ = true;
  RestWorker(limits_.reopen);
  OpenGate();
}

void TSMSComm::CloseModem() {
  closing_ = true;
  ParkWorker();
  reopening_ = false;
  portUsable_ = false;
  port_.PurgePort();
  port_.ClosePort();
  Deactivate();
  closing_ = false;
}

void TSMSComm::ConfigurePort(const std::function<void(TComPort&)>& change) {
  bool gateWasOpen = false;
  {
    std::lock_guard lock(gateLock_);
    gateWasOpen = gateOpen_;
  }
  closing_ = true;
  ParkWorker();
  closing_ = false;
  portUsable_ = false;
  try {
    change(port_);
  } catch (...) {
    portUsable_ = port_.Connected();
    if (!port_.Connected()) Deactivate();
    throw;
  }
  portUsable_ = port_.Connected();
  if (!port_.Connected()) Deactivate();
  // A worker waiting to reopen a lost port goes on trying, under the new settings.
  if (gateWasOpen && (active_ || reopening_)) OpenGate();
}

// ---- exchanges ----

bool TSMSComm::Cancelled() const { return terminating_ || closing_ || !portUsable_ || port_.Lost(); }

void TSMSComm::WaitMs(int ms) {
  const auto start = Clock::now();
  MainThread& main = GetMainThread();
  const bool pump = main.IsMainThread() && !InWorkerThread();
  while (ElapsedMs(start) <= ms && !terminating_) {
    if (pump) main.ProcessPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
  }
}

bool TSMSComm::ReadByte(uint8_t& b) {
  std::string text;
  if (!port_.ReadText(1, text)) return false;
  b = static_cast<uint8_t>(text[0]);
  return true;
}

bool TSMSComm::Write(const std::string& text) { return !Cancelled() && port_.WriteText(text); }

void TSMSComm::Prepare() {
  WaitMs(limits_.prepare);
  PollPort(After(limits_.drain));
  port_.PurgePort();
}

bool TSMSComm::AwaitCode(int limitMs, bool watchNotices, Deadline until) {
  const Deadline deadline = std::min(After(limitMs), until);
  ReplyLine line;
  while (!Cancelled() && !Passed(deadline)) {
    uint8_t b = 0;
    if (!ReadByte(b)) continue;
    ring_.PutChar(b);
    if (watchNotices && CheckNewMessage(deadline)) {
      line.Clear();  // the notice's line is taken whole
      continue;
    }
    if (!line.Put(b)) continue;
    const Final final = FinalResultOf(line.Text());
    if (final != Final::kNone) return final == Final::kOk;
  }
  return false;
}

bool TSMSComm::CollectResponse(int idleLimitMs, Deadline until, bool bareOk, std::string& text) {
  text.clear();
  size_t lineStart = 0;
  auto lastByte = Clock::now();
  while (!Cancelled() && !Passed(until)) {
    uint8_t b = 0;
    if (!ReadByte(b)) {
      if (ElapsedMs(lastByte) > idleLimitMs) return false;
      continue;
    }
    lastByte = Clock::now();
    text.push_back(static_cast<char>(b));
    if (text.size() > (1u << 20)) return false;  // no modem answers a megabyte
    if (!EndsLine(b)) continue;
    const std::string_view line = std::string_view(text).substr(lineStart, text.size() - 1 - lineStart);
    const Final final = FinalResultOf(line);
    if (final == Final::kError) return false;
    if (final == Final::kOk) return bareOk || !TrimBlanks(std::string_view(text).substr(0, lineStart)).empty();
    lineStart = text.size();
  }
  return false;
}

bool TSMSComm::InitialisePass(Deadline until) {
  if (!Write("AT\r")) return false;
  WaitMs(limits_.pause);
  if (!Write("AT\r")) return false;
  WaitMs(limits_.pause);
  if (!Write("ATE0L1V0&C1&D2S0=1S7=20\r")) return false;
  WaitMs(limits_.pause);
  // The answers to the commands above may still be on their way; one of them must not pass for
  // the answer to the next.
  uint8_t late = 0;
  for (int i = 0; i < 64 && !Cancelled() && ReadByte(late); ++i) {
  }
  port_.PurgePort();
  if (!Write("AT+CMGF=0\r")) return false;
  ring_.Clear();
  if (!AwaitCode(limits_.initReply, false, until)) return false;
  port_.PurgePort();
  WaitMs(limits_.prepare);
  if (!Write("AT+CNMI=3,1,0,0,1\r")) return false;
  WaitMs(limits_.pause);
  ring_.Clear();
  return AwaitCode(limits_.initReply, false, until);
}

bool TSMSComm::DoListSMS(int32_t kind, std::string& text, Deadline until) {
  text.clear();
  if (Cancelled()) return false;
  if (kind < 0 || kind > 4) kind = 4;
  Prepare();
  if (!Write("AT+CMGL=" + std::to_string(kind) + "\r")) return false;
  ring_.Clear();
  return CollectResponse(limits_.list, std::min(After(limits_.listTotal), until), true, text);
}

bool TSMSComm::ReadSMS(int32_t index, std::string& response) {
  if (Cancelled()) return false;
  Prepare();
  if (!Write("AT+CMGR=" + std::to_string(index) + "\r")) return false;
  ring_.Clear();
  // A bare OK holds no message (the index is empty): nothing to report or store.
  return CollectResponse(limits_.read, After(limits_.readTotal), false, response);
}

bool TSMSComm::DoDeleteSMS(int32_t index) {
  if (Cancelled() || index < 0) return false;
  Prepare();
  if (!Write("AT+CMGD=" + std::to_string(index) + "\r")) return false;
  ring_.Clear();
  return AwaitCode(limits_.deleteReply, true);
}

bool TSMSComm::DoSendSMS(TSMSItem item) {
  if (!active_ || item.Phone.empty() || item.Text.empty()) return false;
  // Only digits (and a leading "+") may reach the modem's command stream.
  if (!ValidPhone(item.Phone)) return false;
  const TEncodeStyle style = style_;
  const std::vector<std::string> segments = SplitSegments(item.Text, style);
  int32_t failures = 0;
  bool ok = false;
  for (const std::string& segment : segments) {
    item.Text = segment;
    item.DateTime = clock_.nowDateTime ? clock_.nowDateTime() : 0;
    DoBeforeSendSMS(item);
    ok = false;
    while (failures < sendTimes_ && !Cancelled()) {
      if (SendPDU(item.Phone, segment)) {
        ok = true;
        break;
      }
      ++failures;
    }
    if (style == TEncodeStyle::esUnicode) WaitMs(limits_.unicodePause);
    item.DateTime = clock_.nowDateTime ? clock_.nowDateTime() : 0;
    DoAfterSendSMS(item, ok);
    if (!ok) break;
  }
  return ok;
}

bool TSMSComm::SendPDU(const std::string& phone, const std::string& segment) {
  const SubmitPdu p = BuildSubmitPdu(phone, segment, style_);
  if (!Write("AT+CMGS=" + p.cmgsLength + "\r")) return false;
  ring_.Clear();
  // The prompt; a new-message notice on the way is queued and the send goes on. An error code (no
  // SIM, no network) ends the attempt at once.
  bool prompted = false;
  ReplyLine line;
  Deadline deadline = After(limits_.prompt);
  while (!Cancelled() && !Passed(deadline)) {
    uint8_t b = 0;
    if (!ReadByte(b)) continue;
    ring_.PutChar(b);
    if (CheckNewMessage(deadline)) {
      line.Clear();
      continue;
    }
    if (ring_.PeekString(-2) == "\r\n>") {
      prompted = true;
      break;
    }
    if (line.Put(b) && FinalResultOf(line.Text()) == Final::kError) break;
  }
  if (!prompted || !port_.WriteText(p.pdu + "\x1a")) {
    port_.WriteText("\x1b");  // leave PDU entry, or the modem takes the next command as message text
    return false;
  }
  ring_.Clear();
  line.Clear();
  deadline = After(limits_.sendResult);
  while (!Cancelled() && !Passed(deadline)) {
    uint8_t b = 0;
    if (!ReadByte(b)) continue;
    ring_.PutChar(b);
    if (CheckNewMessage(deadline)) {
      line.Clear();
      continue;
    }
    // The message reference means the message went out, whatever follows it: never sent twice.
    if (ring_.PeekString(-4) == "+CMGS") return true;
    if (!line.Put(b)) continue;
    const Final final = FinalResultOf(line.Text());
    if (final != Final::kNone) return final == Final::kOk;
  }
  return false;
}

bool TSMSComm::CheckNewMessage(Deadline until) {
  if (ring_.PeekString(-4) != "+CMTI") return false;
  std::string line;
  const Deadline deadline = std::min(After(limits_.notice), until);
  for (;;) {
    if (Cancelled() || Passed(deadline)) return true;
    uint8_t b = 0;
    if (!ReadByte(b)) continue;
    ring_.PutChar(b);
    line.push_back(static_cast<char>(b));
    if (ring_.PeekChar(0) == '\n' && ring_.PeekChar(-1) == '\r') break;
    if (line.size() > 256) return true;
  }
  // '+CMTI: "SM",12' CR LF: the index is everything after the last comma.
  const size_t comma = line.rfind(',');
  int32_t index = 0;
  if (comma == std::string::npos || !ParseModemNumber(std::string_view(line).substr(comma + 1), index)) return true;
  auto task = std::make_shared<TAT_CMGR_Task>();
  task->Index = index;
  std::lock_guard lock(taskLock_);
  // A modem repeats notices; one read of an index is enough.
  if (readingIndex_ == index) return true;
  size_t reads = 0;
  for (const auto& queued : tasks_) {
    if (!IsNoticedRead(*queued)) continue;
    if (static_cast<const TAT_CMGR_Task&>(*queued).Index == index) return true;
    ++reads;
  }
  if (reads >= kMaxQueuedReads) return true;
  tasks_.push_front(std::move(task));
  return true;
}

void TSMSComm::DeleteHandled(int32_t index) {
  const bool deleted = DoDeleteSMS(index);
  std::lock_guard lock(pendingLock_);
  if (deleted) {
    std::erase(pendingDeletes_, index);
    return;
  }
  if (std::find(pendingDeletes_.begin(), pendingDeletes_.end(), index) == pendingDeletes_.end())
    pendingDeletes_.push_back(index);
}

void TSMSComm::ReadNoticedMessage(TAT_CMGR_Task& task) {
  if (!ReadSMS(task.Index, task.Response)) return;
  // Verbose modems put a blank line (or the echo) before the header.
  std::string_view entry = task.Response;
  if (const size_t header = entry.find("+CMGR:"); header != std::string_view::npos) entry.remove_prefix(header);
  TSMSItem item;
  if (ParseCMGR(entry, task.Index, item)) {
    task.SMSItem = item;
    if (item.Status == 1) DoReceiveSMS(item);
  } else {
    // A message that cannot be read as text still reaches the store, as its raw PDU, when it is a
    // new one; anything else keeps its stored status, and an unknown one is left in the store.
    EntryHeader header;
    if (!ReadEntryHeader(entry, false, header)) return;
    if (header.status == 1) DoReceiveSMS(RawItem(entry, task.Index, header.status));
  }
  DeleteHandled(task.Index);
}

void TSMSComm::HandleCMGLList(const std::string& listText, Deadline until) {
  std::vector<int32_t> listed;
  size_t pos = listText.find("+CMGL");
  while (pos != std::string::npos) {
    if (Passed(until)) return;  // the rest stays stored, and so do the pending deletes
    const size_t next = listText.find("+CMGL", pos + 5);
    const std::string entry = listText.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    pos = next;
    TSMSItem item;
    if (ParseCMGLEntry(entry, item)) {
      listed.push_back(item.Index);
      if (item.Status == 1) DoReceiveSMS(item);
      DeleteHandled(item.Index);
      continue;
    }
    // Unreadable: handled by its stored status when its index and status can be read (a new one is
    // stored raw; it can then be deleted), else left alone.
    EntryHeader header;
    if (!ReadEntryHeader(entry, true, header)) continue;
    listed.push_back(header.index);
    if (header.status == 1) DoReceiveSMS(RawItem(entry, header.index, header.status));
    DeleteHandled(header.index);
  }
  // The list showed the whole store: what it did not hold needs no delete.
  std::lock_guard lock(pendingLock_);
  std::erase_if(pendingDeletes_, [&](int32_t i) { return std::find(listed.begin(), listed.end(), i) == listed.end(); });
}

}  // namespace quor::sms
