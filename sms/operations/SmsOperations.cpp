#include "sms/operations/SmsOperations.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/core/Runner.h"
#include "platform/dispatch/MainThread.h"
#include "sms/service/SmsGateway.h"

namespace quor::sms::operations {

namespace {

TSMSComm* ActiveModem() {
  SmsGateway* gateway = SmsGateway::Current();
  if (!gateway || !gateway->Modem().Active()) return nullptr;
  return &gateway->Modem();
}

// Lines as a text list reads them: CR LF or LF ends a line, a last line without one still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// One batch at a time in the process: it owns the modem's after-send event meanwhile.
std::mutex& BatchLock() {
  static std::mutex m;
  return m;
}

struct BatchState {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> results;  // "1" or "0" per phone, and one for the end of the batch
  int32_t resultCount = 0;
  bool done = false;
};

// Each batch marks its sends with its own id, so the results of a batch that gave up never reach a
// later one; other callers' sends carry 0.
int32_t NextBatchId() {
  static std::atomic<int32_t> last{0};
  int32_t id = 0;
  do {
    id = last.fetch_add(1) + 1;
  } while (id <= 0);  // after a wrap
  return id;
}

}  // namespace

void TelSendSmallMessage(appserver::OperationContext& ctx) {
  ctx.SetOut("Value", Variant(false));
  TSMSComm* modem = ActiveModem();
  if (!modem) return;
  ctx.SetOut("Value", Variant(modem->SendSMS(NullableText(ctx.Arg("szPhone")), NullableText(ctx.Arg("szContent")))));
}

void TelReceSmallMessage(appserver::OperationContext& ctx) {
  ctx.SetOut("szContent", Variant(std::string()));
  ctx.SetOut("Value", Variant(false));
  TSMSComm* modem = ActiveModem();
  if (!modem) return;
  std::string list;
  const bool ok = modem->ListSMS(4, list);
  ctx.SetOut("Value", Variant(ok));
  modem->DeleteSMS(0);
  ctx.SetOut("szContent", Variant(list));
}

void TelSendBatchMessage(appserver::OperationContext& ctx) {
  ctx.SetOut("szReturnList", Variant(std::string()));
  ctx.SetOut("Value", Variant(false));
  TSMSComm* modem = ActiveModem();
  if (!modem) return;

  std::lock_guard batchLock(BatchLock());
  auto state = std::make_shared<BatchState>();
  const std::vector<std::string> phones = Lines(NullableText(ctx.Arg("szPhoneList")));
  const std::string content = NullableText(ctx.Arg("szContent"));
  const int32_t count = static_cast<int32_t>(phones.size());
  const int32_t batch = NextBatchId();

  modem->SetOnAfterSendSMS([state, batch](TSMSComm&, const TSMSItem& item, bool sendOK) {
    if (item.Data != batch) return;
    const bool end = item.Phone == kBatchEndPhone;
    std::lock_guard g(state->lock);
    if (item.Tag >= 0 && static_cast<size_t>(item.Tag) < state->results.size())
      state->results[static_cast<size_t>(item.Tag)] = sendOK ? "1" : "0";
    ++state->resultCount;
    if (end) state->done = true;
    state->changed.notify_all();
  });

  {
    std::lock_guard g(state->lock);
    state->results.assign(static_cast<size_t>(count) + 1, "0");
  }
  for (int32_t i = 0; i <= count; ++i) {
    auto task = std::make_shared<TAT_CMGS_Task>();
    task->SMSItem.Tag = i;
    if (i < count) {
      if (phones[static_cast<size_t>(i)].empty() || content.empty()) continue;
      task->SMSItem.Phone = phones[static_cast<size_t>(i)];
      task->SMSItem.Text = content;
    } else {
      // The end of the batch stays inside the process: nothing is sent for it.
      task->SMSItem.Phone = kBatchEndPhone;
      task->EndMarker = true;
    }
    task->SMSItem.Data = batch;
    modem->AddTask(task, 1);
  }

  MainThread& main = GetMainThread();
  const auto silentLimit = std::chrono::milliseconds(modem->Limits().batchSilence);
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(state->lock);
  while (!state->done) {
    if (state->resultCount == 0 && std::chrono::steady_clock::now() - start >= silentLimit) break;
    if (main.IsMainThread()) {
      lock.unlock();
      main.ProcessPending();
      lock.lock();
    }
    state->changed.wait_for(lock, std::chrono::milliseconds(main.IsMainThread() ? 5 : 100));
  }
  std::string returnList;
  for (const std::string& line : state->results) returnList += line + "\r\n";
  lock.unlock();
  modem->SetOnAfterSendSMS(nullptr);
  ctx.SetOut("szReturnList", Variant(returnList));
  ctx.SetOut("Value", Variant(true));
}

}  // namespace quor::sms::operations
