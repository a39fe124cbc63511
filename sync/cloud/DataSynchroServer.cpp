/*
 * Keeps account-set databases in step with a cloud service. A timer tick or a test request only
 * fills a single pending slot under the mutex; one worker thread empties it and does the run,
 * first the download walk and then the upload of the rows queued in UploadAppServer. Both walks
 * take their account sets from a list query built at construction, connect to one set at a time
 * and log in to the cloud for it. That login fills SessionCookie and CloudCID, and requests made
 * through Call are not sent while CloudCID is empty. Errors are caught per account set or per
 * queued row, so the rest of the walk goes on.
 */
#include "sync/cloud/DataSynchroServer.h"

#include <algorithm>
#include <charconv>

#include "appserver/core/Frame.h"
#include "host/pinyin/Pinyin.h"
#include "host/sqlserver/SqlServer.h"
#include "host/startup/ProcessValues.h"
#include "platform/text/Text.h"

namespace quor::sync {

namespace {

// Does not own the object. It is filled as the constructor's last step and emptied as the
// destructor's first, so a reader gets null outside that span.
std::atomic<DataSynchroServer*> gInstance{nullptr};

// The reference points into the given rowset and must not outlive it. A missing column throws
// instead of reading as NULL, so a misspelt name is not mistaken for an empty field.
const Variant& Field(const db::Rowset& rows, size_t row, std::string_view column) {
  const int c = rows.ColumnIndex(column);
  if (c < 0) throw db::DbError("Field '" + std::string(column) + "' not found");
  return rows.rows.at(row).at(static_cast<size_t>(c));
}

// A field as the dataset gives it as text: NULL reads as an empty text.
std::string FieldText(const db::Rowset& rows, size_t row, std::string_view column) {
  const Variant& v = Field(rows, row, column);
  return NullableText(v);
}

// NULL and empty both give 0, so a queued row without a BillID or BillType can still be read by
// UploadToCloud.
int32_t FieldInt(const db::Rowset& rows, size_t row, std::string_view column) {
  const Variant& v = Field(rows, row, column);
  return v.IsNull() || v.IsEmpty() ? 0 : v.ToInt32();
}

// A positive whole-number setting; its default when it is not one.
int PositiveSetting(const ConfigKey& key) {
  // A setting of 0 or -5 falls back to the key's default text. The default is not tested in its
  // turn, so it has to be positive itself.
  const int v = ConfigTextToInt(ReadServerConfig(key));
  return v > 0 ? v : ConfigTextToInt(key.defaultValue);
}

// An account-set list table taken into the list query: a plain name whose last two characters
// are a vocation code.
bool PlainTableName(const std::string& name) {
  // The name's last two characters end up inside a quoted SQL literal, so a quote or any other
  // punctuation rules the table out. Three characters are the least that leave something in front
  // of the code.
  if (name.size() < 3) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // isalnum is undefined for negative values, which a plain char above 127 can be; hence the
    // cast.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_';
  });
}

}  // namespace

// A default value stands for every reply without a list: a failed one, one whose root is not an
// array, and one that was never sent because there was no login.
CloudValue CloudReply::Rows() const {
  if (json && json->Root().is_array()) return json->Root();
  return CloudValue();
}

DataSynchroServer* GetDataSynchroServer() { return gInstance.load(); }

std::unique_ptr<StartupModule> MakeDataSynchroServer(const ModuleContext&) {
  return std::make_unique<DataSynchroServer>();
}

// ---- creation, timer and runs ----

DataSynchroServer::DataSynchroServer(SynchroOptions options)
    : driver_(options.driver), adoConnSql_(options.driver), adoConnMaster_(options.driver) {
  CloudEndpoint endpoint;
  // An endpoint given by the caller replaces all five settings; none of them is then read from the
  // configuration.
  if (options.endpoint) {
    endpoint = *options.endpoint;
  } else {
    endpoint.baseAddress = ReadServerConfig(config::kCloudServiceAddress);
    endpoint.port = ConfigTextToInt(ReadServerConfig(config::kCloudServicePort));
    endpoint.connectTimeout = std::chrono::seconds(PositiveSetting(config::kCloudConnectTimeout));
    endpoint.requestTimeout = std::chrono::seconds(PositiveSetting(config::kCloudReplyTimeout));
    endpoint.replyMaxBytes = static_cast<size_t>(PositiveSetting(config::kCloudReplyMaxBytes));
  }
  http_.SetEndpoint(endpoint);
  // The client keeps watch on the same flag the destructor raises before it joins the worker, so a
  // request under way need not hold up the shutdown.
  http_.SetAbortFlag(&stop_);

  ProcessValues& pv = ProcessValues::Get();
  AutoBillTransfer = true;
  // The list query is built only here and later runs reuse its text. With client synchronisation
  // on, or the master database out of reach, it stays empty and both walks return at once.
  if (!ConfigTextToBool(ReadServerConfig(quor::config::kUseClientAutoSynchro)) && ConnectMaster("Master")) {
    try {
      BuildAccountSetQuery();
    } catch (const std::exception&) {
      // An unreadable master database leaves the synchronisation without account sets.
      accountSetQuery_.clear();
    }
    adoConnMaster_.Close();
  }
  // Has to precede ArmTimer, which starts no timer for an interval of zero.
  interval_ = ParseInterval(ReadServerConfig(quor::config::kAppSynchroInterval));
  pv.StartAutoSynchro = ConfigTextToBool(ReadServerConfig(quor::config::kStartAutoSynchro));
  AutoBillTransfer = ConfigTextToBool(ReadServerConfig(quor::config::kAutoBillTransfer));
  (void)ReadServerConfig(quor::config::kSkipClientPriceTracker);
  pv.UseClientAutoSynchro = ConfigTextToBool(ReadServerConfig(quor::config::kUseClientAutoSynchro));

  // The thread uses the endpoint, the list query and the settings, so it starts after they are in
  // place. Publishing the instance comes last, so others get only a fully built object.
  worker_ = std::thread([this] { WorkerLoop(); });
  ArmTimer();
  gInstance.store(this);
}

DataSynchroServer::~DataSynchroServer() {
  DataSynchroServer* self = this;
  // Clears the global only while it still points to this object; a newer instance that has
  // replaced it stays published.
  gInstance.compare_exchange_strong(self, nullptr);
  {
    // Raising stop_ under the mutex keeps the worker from missing it between testing its wait
    // condition and falling asleep. No new run can be accepted once the lock is released.
    std::lock_guard lock(mutex_);
    if (timer_ != 0) GetMainThread().StopTimer(timer_);
    timer_ = 0;
    stop_ = true;
  }
  changed_.notify_all();
  // A run in progress is waited for. The walks look at the stop request between account sets and
  // between queued rows, so the step in hand comes to its end first.
  if (worker_.joinable()) worker_.join();
}

std::chrono::milliseconds DataSynchroServer::ParseInterval(const std::string& text) {
  const std::string_view t = TrimBlanks(text);
  int64_t minutes = 0;
  // The whole trimmed text must be a number: "15" gives 900000 ms, while "15 min", an empty text
  // or a number too large for 64 bits gives the ten-minute default. "-3" does parse and is raised
  // to 0 below, which means no timer.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), minutes);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) minutes = 10;
  // A timer of no length never fires; a huge one is as good as never.
  minutes = std::clamp<int64_t>(minutes, 0, 24 * 60 * 366);
  // The upper bound of 527040 minutes makes about 31.6 billion milliseconds, which needs the
  // 64-bit type.
  return std::chrono::milliseconds(minutes * 60000);
}

void DataSynchroServer::ArmTimer() {
  const ProcessValues& pv = ProcessValues::Get();
  SetTimerEnabled(!pv.UseClientAutoSynchro && pv.StartAutoSynchro);
}

void DataSynchroServer::SetTimerEnabled(bool on) {
  // timer_ is 0 exactly when no timer is held. Asking for the state already in force changes
  // nothing, so a running timer is not restarted and keeps its phase.
  const bool want = on && interval_.count() > 0;
  std::lock_guard lock(mutex_);
  if (want && timer_ == 0) {
    timer_ = GetMainThread().StartTimer(interval_, true, [this] { SynchroTimerTimer(); });
  } else if (!want && timer_ != 0) {
    GetMainThread().StopTimer(timer_);
    timer_ = 0;
  }
}

bool DataSynchroServer::TimerEnabled() const {
  std::lock_guard lock(mutex_);
  return timer_ != 0;
}

void DataSynchroServer::SetUseClientAutoSynchro(bool on) {
  WriteServerConfig(quor::config::kUseClientAutoSynchro, BoolToConfigText(on));
  // ArmTimer reads the process values, not the stored configuration, so the new value must be set
  // before it is called.
  ProcessValues::Get().UseClientAutoSynchro = on;
  ArmTimer();
}

void DataSynchroServer::SetStartAutoSynchro(bool on) {
  WriteServerConfig(quor::config::kStartAutoSynchro, BoolToConfigText(on));
  ProcessValues::Get().StartAutoSynchro = on;
  ArmTimer();
}

void DataSynchroServer::SetAutoBillTransfer(bool on) {
  WriteServerConfig(quor::config::kAutoBillTransfer, BoolToConfigText(on));
  AutoBillTransfer = on;
}

bool DataSynchroServer::SynchroTimerTimer() {
  const ProcessValues& pv = ProcessValues::Get();
  // The switches are read again at each tick, so one that fires after a change starts nothing.
  // False also comes back when RequestRun refuses because a run is pending or under way.
  if (pv.UseClientAutoSynchro || !pv.StartAutoSynchro) return false;
  return RequestRun(RunKind::Tick, {});
}

// The result only says whether the run was accepted; when it is false, done is never called. The
// worker calls the wrapper, which passes the download result on to the main thread.
bool DataSynchroServer::StartTestRun(std::function<void(bool)> done) {
  // The console shows its message on the main thread.
  return RequestRun(RunKind::Test, [done = std::move(done)](bool downloaded) {
    if (done) GetMainThread().Post([done, downloaded] { done(downloaded); });
  });
}

// Blocks the caller until the run is over; an empty result means the request was refused. The
// callback runs on the worker and not through the main thread's queue, so the main thread itself
// can wait here.
std::optional<bool> DataSynchroServer::RunTestNow() {
  std::mutex m;
  std::condition_variable cv;
  std::optional<bool> answer;
  bool finished = false;
  const bool started = RequestRun(RunKind::Test, [&](bool downloaded) {
    std::lock_guard lock(m);
    answer = downloaded;
    finished = true;
    // Notifying with m still held keeps the waiter from returning, and destroying cv, before this
    // call is done.
    cv.notify_all();
  });
  if (!started) return std::nullopt;
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return finished; });
  return answer;
}

bool DataSynchroServer::RequestRun(RunKind kind, std::function<void(bool)> done) {
  {
    std::lock_guard lock(mutex_);
    // There is one slot and no queue: a request that meets a pending or running one is dropped, so
    // slow runs do not pile up ticks behind them.
    if (running_ || pending_ != RunKind::None || stop_) return false;
    pending_ = kind;
    pendingDone_ = std::move(done);
  }
  // The worker and the callers of WaitIdle sleep on the same condition variable. Waking just one
  // could pick an idle waiter and leave the worker asleep.
  changed_.notify_all();
  return true;
}

bool DataSynchroServer::Busy() const {
  std::lock_guard lock(mutex_);
  return running_ || pending_ != RunKind::None;
}

void DataSynchroServer::WaitIdle() const {
  std::unique_lock lock(mutex_);
  // Idle is announced before a test run's callback is called, so a return from here does not mean
  // that the callback has finished.
  changed_.wait(lock, [this] { return !running_ && pending_ == RunKind::None; });
}

void DataSynchroServer::WorkerLoop() {
  for (;;) {
    RunKind kind;
    std::function<void(bool)> done;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || pending_ != RunKind::None; });
      // Stopping goes before a pending run. The slot is emptied so that callers of WaitIdle are
      // released too.
      if (stop_) {
        pending_ = RunKind::None;
        changed_.notify_all();
        return;
      }
      kind = pending_;
      done = std::move(pendingDone_);
      // A moved-from std::function has an unspecified state, so the slot is emptied explicitly.
      pendingDone_ = {};
      pending_ = RunKind::None;
      // Set under the same lock that empties the slot, so Busy and WaitIdle never see a gap
      // between pending and running.
      running_ = true;
    }
    // Runs without the mutex; otherwise Busy, RequestRun and the timer switches would block for as
    // long as the cloud takes.
    const bool downloaded = Run();
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    changed_.notify_all();
    // Told once the lock is free, so whoever hears of the end may ask for the next run at once.
    if (kind == RunKind::Test && done) done(downloaded);
  }
}

bool DataSynchroServer::Run() {
  // The unreachable mark lasts for one run: it makes the remaining calls fail at once, and the
  // next run tries the network afresh.
  cloudUnreachable_ = false;
  unreachableError_.clear();
  bool downloaded = false;
  // Errors of the master database's own queries end the tick; the next one tries again.
  try {
    // An exception that leaves the download also skips the upload. One from the upload leaves
    // downloaded as it was, so the run can still report true.
    downloaded = DownloadFromCloud();
    UploadToCloud();
  } catch (const std::exception&) {
  }
  // An exception can jump over the walks' own Close calls, so both connections are closed here
  // whatever happened.
  adoConnSql_.Close();
  adoConnMaster_.Close();
  return downloaded;
}

// ---- connections and SQL ----

bool DataSynchroServer::OpenConnection(db::Connection& connection, const std::string& database) {
  // The connection is reused for one database after another, so it is closed before its login is
  // replaced. A failed open is not thrown but shows as false.
  connection.Close();
  connection.Properties() = SqlServerLogin(database);
  try {
    connection.Open();
  } catch (const std::exception&) {
  }
  return connection.Connected();
}

bool DataSynchroServer::ConnectAccountSet(const std::string& database) { return OpenConnection(adoConnSql_, database); }
bool DataSynchroServer::ConnectMaster(const std::string& database) { return OpenConnection(adoConnMaster_, database); }

db::Rowset DataSynchroServer::OpenOn(db::Connection& connection, const std::string& sql, std::vector<Variant> params) {
  db::Query q(connection);
  q.SetSql(sql);
  q.Params() = std::move(params);
  q.Open();
  // The rows are returned by value and outlive the query, so a walk can run further statements
  // while it loops over them.
  return q.Rows();
}

int64_t DataSynchroServer::ExecOn(db::Connection& connection, const std::string& sql, std::vector<Variant> params) {
  db::Query q(connection);
  q.SetSql(sql);
  q.Params() = std::move(params);
  return q.ExecSql();
}

int64_t DataSynchroServer::ExecMasterSQL(const std::string& sql, std::vector<Variant> params) {
  return ExecOn(adoConnMaster_, sql, std::move(params));
}

int64_t DataSynchroServer::ExecAccountSQL(const std::string& sql, std::vector<Variant> params) {
  return ExecOn(adoConnSql_, sql, std::move(params));
}

db::Rowset DataSynchroServer::OpenAccountQuery(const std::string& sql, std::vector<Variant> params) {
  return OpenOn(adoConnSql_, sql, std::move(params));
}

std::string DataSynchroServer::SelfIDByLongName(const std::string& table, const std::string& longName) {
  // An empty result means no match, and an empty name counts as none without a query. If several
  // records share the name the first row is taken, in no set order.
  if (longName.empty()) return {};
  const db::Rowset rows =
      OpenAccountQuery("SELECT SelfID FROM " + db::QuoteIdentifier(table) + " WHERE LongName = ?", {Variant(longName)});
  if (rows.rows.empty()) return {};
  return FieldText(rows, 0, "SelfID");
}

std::string DataSynchroServer::SelfIDByCodeAndName(const std::string& table, const std::string& codeName,
                                                   const std::string& longName) {
  // Only the long name is required; an empty code is searched for as it stands.
  if (longName.empty()) return {};
  // The root of a record tree is no record of its own.
  const db::Rowset rows = OpenAccountQuery("SELECT SelfID FROM " + db::QuoteIdentifier(table) +
                                               " WHERE CodeName = ? AND LongName = ? AND SelfID <> '00000'",
                                           {Variant(codeName), Variant(longName)});
  if (rows.rows.empty()) return {};
  return FieldText(rows, 0, "SelfID");
}

std::optional<DataSynchroServer::SavedBill> DataSynchroServer::SavedCloudBill(const std::string& number,
                                                                              int32_t billType) {
  // Store orders are kept with the orders, every other bill with the bills.
  const bool order = billType == 300;
  // The lowest BillID wins when several mobile bills share number and type. The table name is one
  // of two constants, so it can be joined into the text, while the values go in as parameters.
  const db::Rowset rows = OpenAccountQuery(
      std::string("SELECT BillID, Draft FROM ") + (order ? "AAAAABJ" : "AAAAABG") +
          " WHERE Number = ? AND BillType = ? AND IsMobileBill = 1 ORDER BY BillID",
      {Variant(number), Variant(billType)});
  if (rows.rows.empty()) return std::nullopt;
  SavedBill saved;
  saved.id = FieldInt(rows, 0, "BillID");
  // A posted bill has the draft state 2. An order stays a draft whether it was posted or not, so
  // one that is found counts as posted: posting it twice would count its stock twice.
  saved.posted = order || FieldInt(rows, 0, "Draft") == 2;
  return saved;
}

// ---- the account-set list query ----

void DataSynchroServer::BuildAccountSetQuery() {
  accountSetQuery_.clear();
  const std::string stem = ProcessValues::Get().Identity().makerPrefix + "DataBase";
  const db::Rowset tables = OpenOn(
      adoConnMaster_, "SELECT [name] FROM dbo.sysobjects WHERE [xtype] = 'u' AND [name] LIKE '" + stem + "%'", {});
  for (size_t i = 0; i < tables.rows.size(); ++i) {
    const std::string name = FieldText(tables, i, "name");
    // The finance edition is never synchronised.
    if (name.ends_with("CW")) continue;
    // Checked before the name is used, since its last two characters go into the SELECT as a
    // literal: a table ending in AB yields 'AB' As Vocation.
    if (!PlainTableName(name)) continue;
    const std::string vocation = name.substr(name.size() - 2);
    // The separator is an entry of its own, put in only between SELECTs: two tables give three
    // entries, which AccountSetQueryText joins with line breaks.
    if (!accountSetQuery_.empty()) accountSetQuery_.push_back("UNION ALL");
    accountSetQuery_.push_back("SELECT '" + vocation +
                               "' As Vocation,[ID],[DBName],[DBCaption],[SetHide],[ShortcutKey],[VirtualDir],"
                               "[CompanyCDB],[CompanyCID],[CompanyKey],[AutoSynchro] FROM " +
                               db::QuoteIdentifier(name) + " WHERE CompanyCID > 0 And AutoSynchro = 1 ");
  }
}

std::string DataSynchroServer::AccountSetQueryText() const {
  std::string text;
  for (size_t i = 0; i < accountSetQuery_.size(); ++i) {
    if (i) text += "\r\n";
    text += accountSetQuery_[i];
  }
  return text;
}

// ---- the walks ----

bool DataSynchroServer::DownloadFromCloud() {
  const std::string query = AccountSetQueryText();
  // False comes back only for an empty list query. Once the walk has started the result is true,
  // even if single account sets failed or a stop cut it short.
  if (TrimBlanks(query).empty()) return false;
  ConnectMaster("Master");
  const db::Rowset sets = OpenOn(adoConnMaster_, query, {});
  for (size_t i = 0; i < sets.rows.size() && !StopRequested(); ++i) {
    try {
      const std::string vocation = FieldText(sets, i, "Vocation");
      const std::string database = FieldText(sets, i, "DbName");
      const std::string cdb = FieldText(sets, i, "CompanyCDB");
      const std::string key = FieldText(sets, i, "CompanyKey");
      ConnectAccountSet(database);
      SyncVocation = vocation;
      std::string error;
      // The result is not tested: a failed login leaves CloudCID empty, and requests made through
      // Call then return an empty reply without reaching the cloud.
      CloudLogin(cdb, key, error);
      DownloadAccountSet();
    } catch (const std::exception&) {
      // One account set that fails is passed over; the next one still runs.
    }
  }
  adoConnMaster_.Close();
  return true;
}

void DataSynchroServer::UploadToCloud() {
  const std::string list = AccountSetQueryText();
  if (TrimBlanks(list).empty()) return;
  ConnectMaster("Master");
  // The join keeps only queued rows whose account set is still in the list, and brings in the
  // login fields with them. The order puts rows of one database next to each other, which the
  // change test in the loop relies on.
  const db::Rowset queue = OpenOn(adoConnMaster_,
                                  "SELECT * FROM UploadAppServer A INNER JOIN (" + list +
                                      ") B ON A.Vocation=B.Vocation And A.[DataBase]=B.DBName "
                                      "ORDER BY A.Vocation, A.[DataBase]",
                                  {});
  std::string previous;
  bool loggedIn = false;
  std::string loginError;
  for (size_t i = 0; i < queue.rows.size() && !StopRequested(); ++i) {
    try {
      const std::string database = FieldText(queue, i, "DataBase");
      const std::string vocation = FieldText(queue, i, "Vocation");
      const std::string cdb = FieldText(queue, i, "CompanyCDB");
      const std::string key = FieldText(queue, i, "CompanyKey");
      const std::string dataMode = FieldText(queue, i, "DataMode");
      const int32_t billId = FieldInt(queue, i, "BillID");
      const int32_t billType = FieldInt(queue, i, "BillType");
      const std::string basicDb = FieldText(queue, i, "BasicDB");
      const std::string selfId = FieldText(queue, i, "SelfID");
      // Connects and logs in once per group of rows. If the login fails, the rest of the group
      // reuses loginError and no further attempt is made for it.
      if (database != previous) {
        previous = database;
        ConnectAccountSet(database);
        loggedIn = CloudLogin(cdb, key, loginError);
      }
      // A row with any other DataMode is neither sent nor deleted.
      if (dataMode == "BASIC") {
        // An empty text means success. A failed login puts its own text in place of the upload's
        // result, so the row stays queued.
        const std::string result = loggedIn ? UploadBasic(basicDb, selfId) : loginError;
        if (result.empty()) {
          // Deleted only after the upload succeeded. The condition names the record and not a
          // single row, so repeated entries for one record leave the queue together.
          ExecMasterSQL(
              "DELETE FROM UploadAppServer WHERE [DataBase] = ? AND Vocation = ? AND BasicDB = ? AND SelfID = ? "
              "AND DataMode = 'BASIC'",
              {Variant(database), Variant(vocation), Variant(basicDb), Variant(selfId)});
        }
      } else if (dataMode == "BILL") {
        const std::string result = loggedIn ? UploadBill(billId, billType, vocation) : loginError;
        if (result.empty()) {
          ExecMasterSQL(
              "DELETE FROM UploadAppServer WHERE [DataBase] = ? AND Vocation = ? AND BillID = ? AND BillType = ? "
              "AND DataMode = 'BILL'",
              {Variant(database), Variant(vocation), Variant(billId), Variant(billType)});
        }
      }
    } catch (const std::exception&) {
      // The row stays queued for the next tick; the rows after it still go.
    }
  }
  adoConnMaster_.Close();
}

// ---- cloud calls ----

CloudReply DataSynchroServer::Exchange(std::string_view path, const FormFields& fields, ReplyShape shape) {
  CloudReply reply;
  // Once the cloud could not be reached, the remaining calls of this run get the same error at
  // once instead of each waiting for its own timeout.
  if (cloudUnreachable_) {
    reply.error = unreachableError_;
    return reply;
  }
  HttpOutcome out = http_.Post(path, fields, SessionCookie);
  if (!out.ok) {
    reply.error = out.error;
    // Other failures concern this one call and leave the later ones free to try.
    if (out.unreachable) {
      cloudUnreachable_ = true;
      unreachableError_ = out.error;
    }
    return reply;
  }
  reply.json = ParseCloudReply(std::move(out.body));
  if (!reply.json) {
    reply.error = "The cloud's reply is no JSON text";
  } else if (shape == ReplyShape::Object && !reply.json->Root().is_object()) {
    reply.error = "The cloud's reply is no JSON object";
  } else if (shape == ReplyShape::Rows && !reply.json->Root().is_array()) {
    reply.error = "The cloud's reply is no list of rows";
  }
  // A reply of the wrong shape loses its JSON, so a caller never gets an error and data together.
  if (!reply.error.empty()) reply.json.reset();
  return reply;
}

CloudReply DataSynchroServer::Call(std::string_view path, FormFields fields, ReplyShape shape) {
  // The reply then has neither an error nor JSON, so an empty error alone does not show that a
  // request was made.
  if (CloudCID.empty()) return {};
  return Exchange(path, fields, shape);
}

bool DataSynchroServer::CloudLogin(const std::string& companyCdb, const std::string& companyKey, std::string& error) {
  error.clear();
  // The former account set's id is dropped first, so no failure below can leave it in force for
  // the next set.
  CloudCID.clear();
  // Built before the request because Exchange sends it along, and kept for the calls that follow
  // until the next login.
  SessionCookie = std::string(kSessionCookieName) + "=" + PinyinKey(companyCdb) + "-" + companyKey + "-" +
                  appserver::frame::LocalDateTimeText();
  // Uses Exchange directly, since Call sends nothing while CloudCID is empty, as it is at this
  // point.
  const CloudReply reply =
      Exchange("/business/KEY268", {{"AppCompanyCDB", companyCdb}, {"AppCompanyKey", companyKey}}, ReplyShape::Object);
  if (!reply.error.empty()) {
    error = std::string(kLoginFailedText) + reply.error;
    return false;
  }
  if (reply.json && reply.json->Root().is_object()) {
    const CloudValue j = reply.json->Root();
    if (j.contains("id")) CloudCID = JsonMember(j, "id").ToString();
    const std::string self = j.contains("SelfID") ? JsonMember(j, "SelfID").ToString() : std::string();
    // A missing or blank SelfID becomes "00001", so CloudSelfID is never blank after a login that
    // got its answer.
    CloudSelfID = TrimBlanks(self).empty() ? "00001" : self;
  } else {
    CloudSelfID = "00001";
  }
  // An answer without an id counts as a failed login. An id of blanks is cut to empty because Call
  // tests for emptiness without trimming.
  if (TrimBlanks(CloudCID).empty()) {
    CloudCID.clear();
    error = kLoginFailedText;
    return false;
  }
  return true;
}

CloudReply DataSynchroServer::PostTableRows(const std::string& table, const std::string& sql,
                                            std::vector<Variant> params) {
  CloudReply reply;
  if (CloudCID.empty()) return reply;
  const db::Rowset rows = OpenAccountQuery(sql, std::move(params));
  // Lives outside the loop to carry the position from one batch to the next, while the text is
  // built anew each time. The query itself runs only once.
  size_t resume = 1;
  for (;;) {
    std::string json;
    bool complete = false;
    try {
      // A row that cannot be turned into JSON ends the upload with the exception's text as the
      // error; batches already posted are not taken back.
      complete = DataSetToJSONRows(rows, resume, json);
    } catch (const std::exception& e) {
      reply.error = e.what();
      reply.json.reset();
      return reply;
    }
    reply = Exchange("/business/KEY260", {{"tableName", table}, {"CID", CloudCID}, {"tableData", json}},
                     ReplyShape::AnyJson);
    // Stops at the first failed batch or after the last one, so the caller sees only the reply to
    // the final post.
    if (!reply.error.empty() || complete) break;
  }
  return reply;
}

namespace {

// The fields of a column update; records and bills differ only in the path.
FormFields ColumnUpdate(const std::string& table, const std::string& column, const std::string& value,
                        const std::string& ifName, const std::string& ifValue) {
  return {{"tableName", table}, {"ColName", column}, {"ColValue", value}, {"IfName", ifName}, {"IfValue", ifValue}};
}

// The fields of a bill fetch; headers and lines differ only in the path.
FormFields BillFetch(const std::string& table, const std::string& cid, const std::string& condition,
                     const std::string& order, int32_t billId) {
  return {{"tableName", table},
          {"CID", cid},
          {"BillID", std::to_string(billId)},
          {"SQLAnd", condition},
          {"SQLOrder", order}};
}

}  // namespace

CloudReply DataSynchroServer::SetCloudColumn(const std::string& table, const std::string& column,
                                             const std::string& value, const std::string& ifName,
                                             const std::string& ifValue) {
  return Call("/business/KEY262", ColumnUpdate(table, column, value, ifName, ifValue));
}

CloudReply DataSynchroServer::SetCloudBillColumn(const std::string& table, const std::string& column,
                                                 const std::string& value, const std::string& ifName,
                                                 const std::string& ifValue) {
  return Call("/business/KEY263", ColumnUpdate(table, column, value, ifName, ifValue));
}

CloudReply DataSynchroServer::NotifyBasicUploaded() { return Call("/business/KEY264", {{"CID", CloudCID}}); }
CloudReply DataSynchroServer::NotifyBasicDownloaded() { return Call("/business/KEY265", {{"CID", CloudCID}}); }
CloudReply DataSynchroServer::NotifyGoodsDownload() { return Call("/business/KEY465", {{"CID", CloudCID}}); }

CloudReply DataSynchroServer::NotifyBillUploaded(const std::string& tableCode, int32_t billId) {
  return Call("/business/KEY270", {{"CID", CloudCID}, {"Table", tableCode}, {"BillID", std::to_string(billId)}});
}

// The cid given here may differ from CloudCID, but Call still demands a login before it sends
// anything.
CloudReply DataSynchroServer::FetchCloudRows(const std::string& table, const std::string& cid,
                                             const std::string& selfId) {
  return Call("/business/KEY266", {{"tableName", table}, {"CID", cid}, {"SelfID", selfId}}, ReplyShape::Rows);
}

CloudReply DataSynchroServer::FetchCloudRowsWhere(const std::string& columns, const std::string& table,
                                                  const std::string& cid, const std::string& selfId,
                                                  const std::string& condition) {
  // The column list and the condition travel unchanged as form fields, so the caller must already
  // have them in the form the cloud expects.
  return Call("/business/KEY463",
              {{"tableName", table}, {"CID", cid}, {"SelfID", selfId}, {"Column", columns}, {"SQLAnd", condition}},
              ReplyShape::Rows);
}

CloudReply DataSynchroServer::FetchCloudBills(const std::string& table, const std::string& cid,
                                              const std::string& condition, const std::string& order, int32_t billId) {
  // Asking for rows turns a reply that is not an array into an error, so callers need not test the
  // shape themselves.
  return Call("/business/KEY267", BillFetch(table, cid, condition, order, billId), ReplyShape::Rows);
}

CloudReply DataSynchroServer::FetchCloudBillDetails(const std::string& table, const std::string& cid,
                                                    const std::string& condition, const std::string& order,
                                                    int32_t billId) {
  return Call("/business/KEY466", BillFetch(table, cid, condition, order, billId), ReplyShape::Rows);
}

}  // namespace quor::sync
