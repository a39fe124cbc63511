// The GSM modem driver: AT commands in PDU mode with numeric result codes. One worker thread owns
// the port while the modem is active and runs queued tasks; other threads queue a task and wait for
// it. Events are raised on the main thread while the raising thread waits; a handler may call the
// modem again, and that call runs at once on the handler's thread (the worker is blocked meanwhile).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sms/pdu/SmsPdu.h"
#include "sms/port/CommQueue.h"
#include "sms/port/ComPort.h"

namespace quor::sms {

// Time limits of the exchanges, in milliseconds; tests shorten them.
struct SmsTimeLimits {
  int initReply = 2000;
  int list = 2000;        // without a byte
  int read = 1000;        // without a byte
  int deleteReply = 2000;
  int prompt = 5000;
  int sendResult = 30000;
  int notice = 2000;
  int prepare = 500;      // settling time before list, read and delete
  int passWait = 500;     // before each initialisation pass
  int pause = 5;          // after the initialisation writes
  int unicodePause = 50;  // after each UCS-2 segment
  // Whole exchanges, however many bytes keep coming.
  int listTotal = 60000;  // a list answer
  int readTotal = 10000;  // a read answer
  int drain = 1000;       // what the modem sends unasked, before a command and in each idle pass
  int open = 30000;       // OpenModem: the initialisation passes and the first list
  int reopen = 5000;      // between attempts to reopen a port that hung up or went away
  int batchSilence = 30000;  // a batch without one result gives up
  // A caller's queued task that the worker has not begun by then fails without reaching the modem.
  int taskWait = 30000;
  // After a refused delete of a handled message, the next try waits this long, doubling up to the
  // most.
  int deleteRetry = 1000;
  int deleteRetryMost = 60000;
};

// The wall clock the clean-up hours and the items' times follow.
struct SmsClock {
  std::function<int()> hourOfDay;       // 0 to 23, local time
  std::function<double()> nowDateTime;  // local date-time as a variant date
  static SmsClock System();
};

class TTimingDelSMS {
 public:
  explicit TTimingDelSMS(std::function<int()> hourOfDay);
  bool TimingDelSMS() const { return on_; }
  void SetTimingDelSMS(bool on);
  int32_t DelSMSInteval() const { return interval_; }
  void SetDelSMSInteval(int32_t hours);  // 1 to 24, else "短信清理周期应该设置在1~24小时之间！"
  int32_t NextHour() const { return nextHour_; }
  // The worker's test: true once per due hour (the next one is armed at the same time).
  bool TakeDue();

 private:
  void Recompute();
  std::function<int()> hourOfDay_;
  bool on_ = true;
  int32_t interval_ = 12;
  int32_t nextHour_ = 0;
  int32_t lastDueHour_ = -1;  // so a 24-hour cycle does not fire twice within its hour
};

struct TBaseTask {
  virtual ~TBaseTask() = default;
  uint8_t Kind = 0;
  bool Awaited = false;
  bool Result = false;
  bool Done = false;
};

struct TAT_CMGS_Task : TBaseTask {
  TAT_CMGS_Task() { Kind = 1; }
  TSMSItem SMSItem;
  // The end of a batch: raises the after-send event in its turn without sending anything.
  bool EndMarker = false;
};

struct TAT_CMGD_Task : TBaseTask {
  TAT_CMGD_Task() { Kind = 4; }
  int32_t Index = 0;
};

struct TAT_CMGL_Task : TBaseTask {
  TAT_CMGL_Task() { Kind = 5; }
  int32_t ListKind = 4;
  std::string ListText;
};

struct TAT_CMGR_Task : TBaseTask {
  TAT_CMGR_Task() { Kind = 6; }
  int32_t Index = 0;
  std::string Response;
  TSMSItem SMSItem;
};

// The phone number the end of a batch carries in its after-send event.
inline constexpr const char* kBatchEndPhone = "000000000000";

class TSMSComm {
 public:
  using NotifyEvent = std::function<void(TSMSComm&)>;
  using ItemEvent = std::function<void(TSMSComm&, const TSMSItem&)>;
  using AfterSendEvent = std::function<void(TSMSComm&, const TSMSItem&, bool sendOK)>;

  explicit TSMSComm(SmsTimeLimits limits = {}, SmsClock clock = SmsClock::System());
  ~TSMSComm();
  TSMSComm(const TSMSComm&) = delete;
  TSMSComm& operator=(const TSMSComm&) = delete;

  TComPort& ComPort() { return port_; }
  bool Active() const { return active_; }
  void SetActive(bool on);
  TTimingDelSMS& TimingDelSMS() { return timing_; }
  TEncodeStyle EncodeStyle() const { return style_; }
  void SetEncodeStyle(TEncodeStyle style);
  int32_t SegmentLength() const { return segmentLength_; }
  int32_t TaskCapacity() const { return taskCapacity_; }
  void SetTaskCapacity(int32_t n) { taskCapacity_ = n; }
  int32_t SendTimes() const { return sendTimes_; }
  void SetSendTimes(int32_t count);

  // Handlers may be set from any thread; they run on the main thread.
  void SetOnBeforeOpenModem(NotifyEvent h) { SetHandler(onBeforeOpen_, std::move(h)); }
  void SetOnAfterOpenModem(NotifyEvent h) { SetHandler(onAfterOpen_, std::move(h)); }
  void SetOnBeforeTimingDelSMS(NotifyEvent h) { SetHandler(onBeforeCleanup_, std::move(h)); }
  void SetOnAfterTimingDelSMS(NotifyEvent h) { SetHandler(onAfterCleanup_, std::move(h)); }
  void SetOnBeforeSendSMS(ItemEvent h) { SetHandler(onBeforeSend_, std::move(h)); }
  void SetOnAfterSendSMS(AfterSendEvent h) { SetHandler(onAfterSend_, std::move(h)); }
  void SetOnReceiveSMS(ItemEvent h) { SetHandler(onReceive_, std::move(h)); }

  // Opens the port (EComPort reaches the caller) and initialises the modem; false after three
  // failed passes, with the port closed.
  bool OpenModem();
  // Parks the worker, closes the port and ends every queued task as failed.
  void CloseModem();
  // Changes the port's settings with the worker parked (a rename reopens an open port), then lets
  // the worker go on.
  void ConfigurePort(const std::function<void(TComPort&)>& change);

  bool SendSMS(const std::string& phone, const std::string& text);
  bool ListSMS(int32_t kind, std::string& listText);
  bool DeleteSMS(int32_t index);
  // Mode 0 inserts at index (0 to the count), mode 1 appends; any other mode does nothing.
  void AddTask(std::shared_ptr<TBaseTask> task, int mode, size_t index = 0);
  size_t QueuedTaskCount() const;
  bool InWorkerThread() const;
  size_t PendingDeleteCount() const;
  const SmsTimeLimits& Limits() const { return limits_; }
  // True while the worker waits to reopen a port that hung up or went away.
  bool Reopening() const { return reopening_; }

  using Deadline = std::chrono::steady_clock::time_point;
  static constexpr Deadline kNoDeadline = Deadline::max();

  // The modem's list answer cut into entries, each reported and deleted; entries left when the
  // deadline has passed stay in the store for the next list.
  void HandleCMGLList(const std::string& listText, Deadline until = kNoDeadline);

 private:
  template <class H>
  void SetHandler(H& slot, H handler) {
    std::lock_guard lock(handlerLock_);
    slot = std::move(handler);
  }
  template <class H>
  H GetHandler(const H& slot) const {
    std::lock_guard lock(handlerLock_);
    return slot;
  }
  void RaiseOnMain(const std::function<void()>& call);
  void DoReceiveSMS(const TSMSItem& item);
  void DoBeforeSendSMS(const TSMSItem& item);
  void DoAfterSendSMS(const TSMSItem& item, bool ok);
  void DoNotify(const NotifyEvent& slot);

  bool RunsDirectly() const;
  bool Queue(std::shared_ptr<TBaseTask> task);
  void WaitDone(const std::shared_ptr<TBaseTask>& task);
  // The first queued task, or with callersOnly the first that is not a read of a noticed message.
  std::shared_ptr<TBaseTask> TakeTask(bool callersOnly);
  // Tries the first delete still to be made when its back-off has passed; true when it tried.
  bool RetryPendingDelete();
  void Complete(const std::shared_ptr<TBaseTask>& task, bool result);

  void WorkerLoop();
  void WorkerPass();
  void RunTask(const std::shared_ptr<TBaseTask>& task);
  void ParkWorker();
  void OpenGate();
  // Waits on changed until done holds or the deadline has passed; a main-thread caller runs the
  // main thread's queued work meanwhile.
  void WaitServingMain(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                       const std::function<bool()>& done, Deadline until = kNoDeadline);
  void FailQueuedTasks();
  // Clears Active and fails what is queued, one step against a caller queueing a task.
  void Deactivate();
  // The port hung up or went away: close it, go inactive and try to reopen it now and then.
  void LosePort();
  void TryReopen();
  // A manual open that failed leaves the modem inactive; a lost port's reopening goes on.
  void OpenFailed(bool wasReopening);
  void RestWorker(int ms);
  void PollPort(Deadline until);
  void TimedCleanup();

  // Exchanges.
  bool Cancelled() const;
  void WaitMs(int ms);
  bool ReadByte(uint8_t& b);
  bool Write(const std::string& text);
  void Prepare();
  // Waits for the command's final result code: true for OK, false for an error or the time limit.
  bool AwaitCode(int limitMs, bool watchNotices, Deadline until = kNoDeadline);
  // Up to the final result code; bareOk: OK with nothing before it (an empty list) is an answer
  // too.
  bool CollectResponse(int idleLimitMs, Deadline until, bool bareOk, std::string& text);
  bool InitialisePass(Deadline until);
  // Up to three passes within the deadline.
  bool Initialise(Deadline until);
  bool DoSendSMS(TSMSItem item);
  bool SendPDU(const std::string& phone, const std::string& segment);
  bool DoListSMS(int32_t kind, std::string& text, Deadline until = kNoDeadline);
  bool DoDeleteSMS(int32_t index);
  bool ReadSMS(int32_t index, std::string& response);
  void ReadNoticedMessage(TAT_CMGR_Task& task);
  void DeleteHandled(int32_t index);
  // When the newest bytes begin a new-message notice, reads the rest of its line and queues a read;
  // true when it took a notice line (whether or not it queued anything).
  bool CheckNewMessage(Deadline until = kNoDeadline);

  SmsTimeLimits limits_;
  SmsClock clock_;
  TComPort port_;
  TCommQueue ring_{1024};
  TTimingDelSMS timing_;
  bool cleanupDue_ = false;  // worker only: the clock made a clean-up due, run at the next idle pass
  TEncodeStyle style_ = TEncodeStyle::esUnicode;
  int32_t segmentLength_ = 70;
  std::atomic<int32_t> taskCapacity_{-1};
  std::atomic<int32_t> sendTimes_{1};
  std::atomic<bool> active_{false};
  std::atomic<bool> terminating_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> portUsable_{false};
  std::atomic<bool> inEvent_{false};
  std::atomic<bool> reopening_{false};
  std::atomic<int32_t> readingIndex_{-1};  // the noticed message being read, -1 when none
  std::atomic<std::thread::id> eventThread_{};

  mutable std::mutex handlerLock_;
  NotifyEvent onBeforeOpen_, onAfterOpen_, onBeforeCleanup_, onAfterCleanup_;
  ItemEvent onBeforeSend_, onReceive_;
  AfterSendEvent onAfterSend_;

  mutable std::mutex taskLock_;
  std::deque<std::shared_ptr<TBaseTask>> tasks_;
  std::condition_variable taskDone_;
  std::vector<int32_t> pendingDeletes_;  // worker (or the thread using the port) only
  mutable std::mutex pendingLock_;
  int deleteBackoff_ = 0;            // worker only: the wait after the last refused delete
  Deadline deleteRetryAt_{};         // worker only
  bool ownWorkRan_ = false;          // worker only: the last pass read a notice or retried a delete

  std::mutex gateLock_;
  std::condition_variable gateChanged_;
  bool gateOpen_ = false;
  bool workerBusy_ = false;
  Deadline restUntil_{};  // the worker waits off the port until then
  std::thread worker_;
};

}  // namespace quor::sms
