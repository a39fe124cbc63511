// Components over a Session. They hold what the operations rely on between calls (procedure name,
// parameter values, kept rows) and add nothing of their own to what the server says: every server
// error passes through unchanged, and a failed call leaves the component as it was before the call.
#include "platform/db/Database.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace quor::db {

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Parameter and column names are ASCII in practice; other bytes (Chinese names) compare exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

struct DriverRegistry {
  std::mutex mutex;
  std::shared_ptr<Driver> driver;
  std::function<std::shared_ptr<Driver>()> factory;
};

DriverRegistry& Registry() {
  static DriverRegistry registry;
  return registry;
}

bool ReturnsValue(ParamDirection d) { return d != ParamDirection::Input; }

// Bumped whenever something of this process may have changed procedures; every connection drops
// its kept descriptions when it sees a new value.
std::atomic<uint64_t> gProcedureGeneration{0};

// A connection keeps no more descriptions than this; past it, it starts again.
constexpr size_t kMaxKeptDescriptions = 4096;

// Every open session of the process, for StopAllConnections. A session is taken out before it is
// destroyed, under the same lock, so a cancel never reaches a session that has gone.
struct OpenSessions {
  std::mutex mutex;
  std::vector<Session*> sessions;
  std::atomic<bool> stopped{false};
};

// Never destroyed: a connection that outlives the static objects still takes its session out.
OpenSessions& Sessions() {
  static OpenSessions* open = new OpenSessions;
  return *open;
}

constexpr const char* kStoppedMessage = "The program is stopping; the database connection is closed";

// The session works on a copy so that a call that fails halfway changes nothing the caller sees.
void CopyBackOutputs(std::vector<Parameter>& target, const std::vector<Parameter>& result) {
  const size_t n = std::min(target.size(), result.size());
  for (size_t i = 0; i < n; ++i) {
    if (ReturnsValue(target[i].direction)) target[i].value = result[i].value;
  }
}

}  // namespace

// ---- Parameters, Rowset ----

Parameter* Parameters::Find(std::string_view name) {
  for (auto& p : items_) {
    if (SameName(p.name, name)) return &p;
  }
  return nullptr;
}

const Parameter* Parameters::Find(std::string_view name) const {
  return const_cast<Parameters*>(this)->Find(name);
}

Parameter& Parameters::ParamByName(std::string_view name) {
  if (Parameter* p = Find(name)) return *p;
  throw DbError("Parameter '" + std::string(name) + "' not found");
}

const Parameter& Parameters::ParamByName(std::string_view name) const {
  return const_cast<Parameters*>(this)->ParamByName(name);
}

int Rowset::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (SameName(columns[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// ---- Default driver ----

std::shared_ptr<Driver> DefaultDriver() {
  auto& reg = Registry();
  std::function<std::shared_ptr<Driver>()> factory;
  {
    std::lock_guard lock(reg.mutex);
    if (reg.driver) return reg.driver;
    factory = reg.factory;
  }
  if (!factory) throw DbError("No database driver is available: none was set and no default driver is registered");
  // The factory runs outside the lock: it may load the driver manager, which can take a while.
  std::shared_ptr<Driver> made = factory();
  if (!made) throw DbError("The registered database driver factory gave no driver");
  std::lock_guard lock(reg.mutex);
  if (!reg.driver) reg.driver = std::move(made);
  return reg.driver;
}

void SetDefaultDriver(std::shared_ptr<Driver> driver) { ExchangeDefaultDriver(std::move(driver)); }

std::shared_ptr<Driver> ExchangeDefaultDriver(std::shared_ptr<Driver> driver) {
  auto& reg = Registry();
  std::lock_guard lock(reg.mutex);
  std::swap(reg.driver, driver);
  return driver;
}

void SetDefaultDriverFactory(std::function<std::shared_ptr<Driver>()> factory) {
  auto& reg = Registry();
  std::lock_guard lock(reg.mutex);
  reg.factory = std::move(factory);
}

// ---- Stopping ----

void StopAllConnections() {
  OpenSessions& open = Sessions();
  open.stopped = true;
  std::lock_guard lock(open.mutex);
  for (Session* s : open.sessions) s->Cancel();
}

void AllowConnections() { Sessions().stopped = false; }

bool ConnectionsStopped() { return Sessions().stopped.load(); }

void RefuseWhenStopped() {
  if (ConnectionsStopped()) throw DbError(kStoppedMessage);
}

// ---- Connection ----

Connection::Connection(std::shared_ptr<Driver> driver) : driver_(std::move(driver)) {}

Connection::~Connection() { Close(); }

void Connection::Open() {
  Close();
  if (ConnectionsStopped()) throw DbError(kStoppedMessage);
  props_.connectTimeoutSeconds = connectionTimeout;
  std::shared_ptr<Driver> driver = driver_ ? driver_ : DefaultDriver();
  std::unique_ptr<Session> session;
  try {
    session = driver->Connect(props_);
  } catch (const DbError&) {
    throw;
  } catch (const std::exception& e) {
    throw DbError(e.what());
  }
  if (!session) throw DbError("The database driver gave no session");
  OpenSessions& open = Sessions();
  std::lock_guard lock(open.mutex);
  // Stopped while it connected: the session would wait on nobody's cancel.
  if (open.stopped) throw DbError(kStoppedMessage);
  open.sessions.push_back(session.get());
  session_ = std::move(session);
}

void Connection::Close() {
  if (session_) {
    OpenSessions& open = Sessions();
    std::lock_guard lock(open.mutex);
    std::erase(open.sessions, session_.get());
  }
  session_.reset();
  ForgetDescriptions();
}

Session& Connection::session() {
  if (!session_) throw DbError("Connection is not open");
  // A stop after this check is caught by the session once its request can be cancelled.
  RefuseWhenStopped();
  return *session_;
}

std::string Connection::DefaultDatabase() { return session().CurrentDatabase(); }

void Connection::SetDefaultDatabase(const std::string& name) {
  // Dropped first: a refused switch may still have left the session elsewhere.
  ForgetDescriptions();
  session().SetCurrentDatabase(name);
}

void Connection::ForgetDescriptions() {
  kept_.clear();
  keptGeneration_ = gProcedureGeneration.load();
}

void Connection::ProceduresMayHaveChanged() {
  ++gProcedureGeneration;
  ForgetDescriptions();
}

std::vector<Parameter> Connection::DescribeProcedure(const std::string& procedure, int timeoutSeconds,
                                                     Description how, bool* wasKept) {
  Session& s = session();
  if (wasKept) *wasKept = false;
  if (keptGeneration_ != gProcedureGeneration.load()) ForgetDescriptions();
  if (how == Description::Kept) {
    auto it = kept_.find(procedure);
    if (it != kept_.end()) {
      if (wasKept) *wasKept = true;
      return it->second;
    }
  }
  std::vector<Parameter> described = s.DescribeProcedure(procedure, timeoutSeconds);
  if (s.BindsByName(described)) {
    if (kept_.size() >= kMaxKeptDescriptions) kept_.clear();
    kept_[procedure] = described;
  } else {
    kept_.erase(procedure);
  }
  return described;
}

bool IsParameterMismatch(const DbError& e) {
  // SQL Server: 201 a parameter not supplied, 8144 too many arguments, 8145 not a parameter of the
  // procedure, 8146 the procedure takes none. PostgreSQL: no function of that signature, or several.
  switch (e.nativeCode()) {
    case 201: case 8144: case 8145: case 8146: return true;
    default: break;
  }
  return e.sqlState() == "42883" || e.sqlState() == "42725";
}

// ---- StoredProc ----

namespace {
void RequireName(const std::string& procedure) {
  if (procedure.empty()) throw DbError("No stored procedure name is set");
}
}  // namespace

void StoredProc::RefreshParameters(Description how) {
  RequireName(procedure_);
  bool kept = false;
  std::vector<Parameter> described = connection_->DescribeProcedure(procedure_, commandTimeout, how, &kept);
  params_.items() = std::move(described);
  keptDescription_ = kept;
}

void StoredProc::Redescribe() {
  std::vector<Parameter> fresh = connection_->DescribeProcedure(procedure_, commandTimeout, Description::Fresh);
  for (Parameter& p : fresh) {
    if (const Parameter* old = params_.Find(p.name)) p.value = old->value;
  }
  params_.items() = std::move(fresh);
  keptDescription_ = false;
}

Parameter& StoredProc::ParamByName(std::string_view name) {
  if (Parameter* p = params_.Find(name)) return *p;
  if (keptDescription_ && !procedure_.empty()) Redescribe();
  return params_.ParamByName(name);
}

ExecResult StoredProc::Call(bool wantRows) {
  RequireName(procedure_);
  Close();
  std::vector<Parameter> call = params_.items();
  ExecResult result;
  try {
    result = connection_->session().CallProcedure(procedure_, call, wantRows, commandTimeout);
  } catch (const DbError& e) {
    // A kept description may be out of date: the server's refusal says so before anything ran.
    if (!keptDescription_ || !IsParameterMismatch(e)) throw;
    Redescribe();
    call = params_.items();
    result = connection_->session().CallProcedure(procedure_, call, wantRows, commandTimeout);
  }
  CopyBackOutputs(params_.items(), call);
  return result;
}

void StoredProc::ExecProc() { Call(false); }

void StoredProc::Open() {
  ExecResult result = Call(true);
  if (!result.rows) throw NoResultSetError();
  rows_ = std::move(result.rows);
  active_ = true;
}

const Rowset& StoredProc::Rows() const {
  if (!active_ || !rows_) throw DbError("Cannot perform this operation on a closed dataset");
  return *rows_;
}

// ---- Query ----

void Query::Open() {
  Close();
  if (sql_.empty()) throw DbError("No SQL statement is set");
  ExecResult result = connection_->session().RunSql(sql_, params_, true, commandTimeout);
  if (!result.rows) throw NoResultSetError();
  rows_ = std::move(result.rows);
  active_ = true;
}

int64_t Query::ExecSql() {
  Close();
  if (sql_.empty()) throw DbError("No SQL statement is set");
  return connection_->session().RunSql(sql_, params_, false, commandTimeout).rowsAffected;
}

const Rowset& Query::Rows() const {
  if (!active_ || !rows_) throw DbError("Cannot perform this operation on a closed dataset");
  return *rows_;
}

Variant Query::FieldByName(std::string_view column) const {
  const Rowset& rows = Rows();
  const int index = rows.ColumnIndex(column);
  if (index < 0) throw DbError("Field '" + std::string(column) + "' not found");
  if (rows.rows.empty()) throw DbError("The result set has no rows");
  const auto& row = rows.rows.front();
  if (static_cast<size_t>(index) >= row.size()) throw DbError("Field '" + std::string(column) + "' has no value in the first row");
  return row[static_cast<size_t>(index)];
}

// ---- Identifiers ----

std::string QuoteIdentifier(std::string_view name) {
  if (name.empty()) throw DbError("An identifier must not be empty");
  if (name.find('\0') != std::string_view::npos) throw DbError("An identifier must not contain a NUL character");
  if (!IsValidUtf8(name)) throw DbError("An identifier must be valid UTF-8 text");
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('[');
  for (char c : name) {
    out.push_back(c);
    if (c == ']') out.push_back(']');
  }
  out.push_back(']');
  return out;
}

}  // namespace quor::db
