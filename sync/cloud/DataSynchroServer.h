// The cloud synchronisation module: keeps the account sets flagged for the cloud in step with the
// cloud business service.
//
// A repeating timer on the main thread's dispatcher asks for a run; the run itself (one download
// walk over the flagged account sets, then one upload walk over the "UploadAppServer" queue) goes
// to a worker thread of the module's own, so the main thread never waits on the cloud. One run at
// a time: a tick that finds a run going does nothing, and the console's test run and its menu
// toggle take the same lock as the tick. The connections, the HTTP client and the cloud fields are
// used by the worker only (and by tests while the module is idle).
//
// One bad row never stops synchronisation: an error while a queue row, a cloud record or a cloud
// bill is handled is caught for that row, which stays queued or unmarked, and the walk goes on.
// Once the cloud stops answering within its time limit, the rest of that walk sends nothing more
// and every row it reaches stays as it is.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/config/ServerConfig.h"
#include "host/startup/StartupModules.h"
#include "platform/db/Database.h"
#include "platform/dispatch/MainThread.h"
#include "sync/cloud/CloudClient.h"

namespace quor::sync {

// Settings of the cloud service itself (section "ServerConfig").
namespace config {
inline constexpr ConfigKey kCloudServiceAddress{"CloudServiceAddress", ""};  // "http://host" / "https://host"
inline constexpr ConfigKey kCloudServicePort{"CloudServicePort", "8080"};
inline constexpr ConfigKey kCloudConnectTimeout{"CloudConnectTimeout", "10"};  // seconds
inline constexpr ConfigKey kCloudReplyTimeout{"CloudReplyTimeout", "60"};      // seconds, whole request
inline constexpr ConfigKey kCloudReplyMaxBytes{"CloudReplyMaxBytes", "67108864"};  // a longer reply fails its call
}  // namespace config

// The fixed account codes of bills in the cloud.
inline constexpr const char* kGoodsAccount = "0000100001";
inline constexpr const char* kCashAccount = "0000100003";
inline constexpr const char* kDiscountAccount = "000040000300006";
inline constexpr const char* kFreightAccount = "000040000300005";

// The vocations whose bill lines carry colour and size quantities.
inline bool ColourSizeVocation(std::string_view vocation) { return vocation == "FZ" || vocation == "MY"; }

inline constexpr const char* kLoginFailedText = "校检公司密匙失败，请录入正确的公司密匙!";
inline constexpr const char* kUnknownBasicText = "未知基本资料";
inline constexpr const char* kSessionCookieName = "CloudSession";

// What a cloud call gave: the parsed reply (none for a failed call) and the error text (empty when
// the exchange went through). A reply that is not the JSON its call expects (an object for the
// login, an array of rows for the fetches, any JSON for the others) fails the call like a transport
// error: a proxy's or a captive portal's page never counts as the cloud's answer.
struct CloudReply {
  std::optional<CloudDocument> json;
  std::string error;
  // The rows of an array reply; an empty array for anything else. A view into json.
  CloudValue Rows() const;
};

// Overrides for tests and tools; what is not given comes from the settings.
struct SynchroOptions {
  std::optional<CloudEndpoint> endpoint;
  std::shared_ptr<db::Driver> driver;  // nullptr: the default driver
};

class DataSynchroServer final : public StartupModule {
 public:
  // Reads the settings, builds the account-set list query and arms the timer (main thread).
  explicit DataSynchroServer(SynchroOptions options = {});
  ~DataSynchroServer() override;
  DataSynchroServer(const DataSynchroServer&) = delete;
  DataSynchroServer& operator=(const DataSynchroServer&) = delete;

  // ---- the run: timer, test run, switches (main thread unless said otherwise) ----

  // The tick: asks for one run when UseClientAutoSynchro is off and StartAutoSynchro on at this
  // moment and no run is going. Answers whether a run was asked for.
  bool SynchroTimerTimer();
  // The console's test run: one download walk and one upload walk on the worker, then done (on the
  // main thread) with the download walk's answer. False, and done never called, when a run is going.
  // Done is called once the run has ended, so a run can be asked for again from there.
  bool StartTestRun(std::function<void(bool downloaded)> done);
  // The same, waiting for the run to end (any thread but the worker); empty when a run was going.
  std::optional<bool> RunTestNow();
  bool Busy() const;
  void WaitIdle() const;

  // The menu toggle and the settings dialog: write the setting and the process-wide switch, and
  // arm the timer exactly when UseClientAutoSynchro is off and StartAutoSynchro on.
  void SetUseClientAutoSynchro(bool on);
  void SetStartAutoSynchro(bool on);
  void SetAutoBillTransfer(bool on);
  // Starts or stops the timer alone (the console's test run); no setting or switch is changed.
  void SetTimerEnabled(bool on);
  bool TimerEnabled() const;
  std::chrono::milliseconds TimerInterval() const { return interval_; }
  // "AppSynchroInterval" as milliseconds: whole minutes, 10 when not a number.
  static std::chrono::milliseconds ParseInterval(const std::string& text);

  // ---- the walks and their parts (worker thread; tests call them while idle) ----

  const std::vector<std::string>& AccountSetQuery() const { return accountSetQuery_; }
  std::string AccountSetQueryText() const;
  bool DownloadFromCloud();
  void UploadToCloud();
  bool ConnectAccountSet(const std::string& database);
  bool ConnectMaster(const std::string& database);
  int64_t ExecMasterSQL(const std::string& sql, std::vector<Variant> params = {});
  int64_t ExecAccountSQL(const std::string& sql, std::vector<Variant> params = {});
  db::Rowset OpenAccountQuery(const std::string& sql, std::vector<Variant> params = {});
  std::string SelfIDByLongName(const std::string& table, const std::string& longName);
  // The SelfID of the record with this code and name; empty when there is none (or no name).
  std::string SelfIDByCodeAndName(const std::string& table, const std::string& codeName, const std::string& longName);

  // The cloud calls.
  bool CloudLogin(const std::string& companyCdb, const std::string& companyKey, std::string& error);
  CloudReply PostTableRows(const std::string& table, const std::string& sql, std::vector<Variant> params);
  CloudReply SetCloudColumn(const std::string& table, const std::string& column, const std::string& value,
                            const std::string& ifName, const std::string& ifValue);
  CloudReply SetCloudBillColumn(const std::string& table, const std::string& column, const std::string& value,
                                const std::string& ifName, const std::string& ifValue);
  CloudReply NotifyBasicUploaded();
  CloudReply NotifyBasicDownloaded();
  CloudReply NotifyGoodsDownload();
  CloudReply NotifyBillUploaded(const std::string& tableCode, int32_t billId);
  CloudReply FetchCloudRows(const std::string& table, const std::string& cid, const std::string& selfId);
  CloudReply FetchCloudRowsWhere(const std::string& columns, const std::string& table, const std::string& cid,
                                 const std::string& selfId, const std::string& condition);
  CloudReply FetchCloudBills(const std::string& table, const std::string& cid, const std::string& condition,
                             const std::string& order, int32_t billId);
  CloudReply FetchCloudBillDetails(const std::string& table, const std::string& cid, const std::string& condition,
                                   const std::string& order, int32_t billId);

  // The upload of one queue row: the result text, empty when everything went through.
  std::string UploadBasic(const std::string& basicDb, const std::string& selfId);
  std::string UploadBill(int32_t billId, int32_t billType, const std::string& vocation);

  // The download into the connected, logged-in account set.
  bool DownloadAccountSet();
  bool DownloadBasicData();
  bool DownloadBills(const std::string& table, const std::string& lineTable, const std::string& numberMember,
                     const std::string& condition, const std::string& order);

  // ---- the fields the cloud parts share ----
  std::string SessionCookie;
  std::atomic<bool> AutoBillTransfer{true};  // the console changes it while a run may read it
  std::string SyncVocation;
  std::string CloudCID;
  std::string CloudSelfID = "00001";

  CloudHttp& Http() { return http_; }

 private:
  struct BillTable;
  enum class RunKind { None, Tick, Test };

  void WorkerLoop();
  bool RequestRun(RunKind kind, std::function<void(bool)> done);
  bool Run();
  void ArmTimer();
  bool OpenConnection(db::Connection& connection, const std::string& database);
  db::Rowset OpenOn(db::Connection& connection, const std::string& sql, std::vector<Variant> params);
  int64_t ExecOn(db::Connection& connection, const std::string& sql, std::vector<Variant> params);
  void BuildAccountSetQuery();

  // What a call's reply must be.
  enum class ReplyShape { AnyJson, Object, Rows };
  CloudReply Call(std::string_view path, FormFields fields, ReplyShape shape = ReplyShape::AnyJson);
  CloudReply Exchange(std::string_view path, const FormFields& fields, ReplyShape shape);
  bool StopRequested() const { return stop_.load(); }
  // The cloud went silent or the program is stopping: the walk sends and saves nothing more.
  bool WalkEnded() const { return cloudUnreachable_ || StopRequested(); }

  // Download pieces.
  // Fetches a table and hands every row object with its id (read first: a row without a usable id
  // is never saved) to row.
  void DownloadRecordSection(const std::string& table,
                             const std::function<void(const CloudValue&, const std::string& id)>& row);
  void WriteBackKey(const std::string& table, const Variant& key, const std::string& id);
  // A cloud bill that an earlier run saved: its id, and whether it is posted.
  struct SavedBill {
    int32_t id = 0;
    bool posted = false;
  };
  std::optional<SavedBill> SavedCloudBill(const std::string& number, int32_t billType);
  // The write-back of a bill's id into its header and line rows; its outcome is not examined.
  void MarkCloudBill(const std::string& table, const std::string& lineTable, const std::string& numberMember,
                     const std::string& number, int32_t billId);
  void PostBill(db::StoredProc& proc, int32_t billId);
  bool DownloadBillDetails(db::StoredProc& proc, const std::string& lineTable, int32_t billId, int32_t billType,
                           const std::string& date, const std::string& clientId, const std::string& personId,
                           const std::string& stockId, const std::string& project, const std::string& condition,
                           const std::string& order);
  void DownloadOneBill(db::StoredProc& proc, const std::string& table, const std::string& lineTable,
                       const std::string& numberMember, const std::string& order, const CloudValue& row);

  std::shared_ptr<db::Driver> driver_;
  db::Connection adoConnSql_;
  db::Connection adoConnMaster_;
  CloudHttp http_;
  std::vector<std::string> accountSetQuery_;
  std::chrono::milliseconds interval_{600000};

  // Cleared at the start of each run; set once the cloud did not answer in time.
  bool cloudUnreachable_ = false;
  std::string unreachableError_;

  // The run lock: the tick, the test run and the switches meet here.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  RunKind pending_ = RunKind::None;
  std::function<void(bool)> pendingDone_;
  bool running_ = false;
  TimerId timer_ = 0;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

// The process-wide instance while one exists (the console reaches the module through it).
DataSynchroServer* GetDataSynchroServer();

// The start-up hook.
std::unique_ptr<StartupModule> MakeDataSynchroServer(const ModuleContext& context);

}  // namespace quor::sync
