// The recording fake database. One mutex guards the shared state; every request is logged under it
// before anything else happens, and bodies run after it is released, so a body may itself use the
// FakeDatabase and a slow body never holds up another session.
#include "platform/db/fake/FakeDatabase.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace quor::db::fake {

namespace {

// Folds only A to Z and leaves every other byte alone, so the result does not depend on the
// locale. For 'Q' the sum is 81 - 65 + 97 = 113, which is 'q'.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Comparing sizes first keeps std::equal from reading past the end of b, since it takes its length
// from a alone.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// One shared instance gives In a reference it can return when a parameter was not sent; a local
// there would dangle.
const Variant& EmptyVariant() {
  static const Variant empty;
  return empty;
}

DbError ServerError(const std::string& message, const std::string& sqlState, int32_t nativeCode) {
  return DbError(message, sqlState, nativeCode);
}

// A value as the server hands it back: Null for nothing, otherwise of the declared type.
Variant AsDeclared(const Variant& value, VarType type, const std::string& what) {
  // Empty and Null both come back as Null, so callers never pass an unset value to ConvertTo.
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  try {
    return value.ConvertTo(type);
  } catch (const std::exception& e) {
    // The conversion error is rethrown as a DbError that names the value, so a failure says which
    // output or return value was at fault.
    throw DbError("fake: " + what + " does not convert to its declared type " + VarTypeName(type) + ": " + e.what());
  }
}

std::string Describe(const Parameter& p) { return p.name + "=" + p.value.DebugString(); }

}  // namespace

// ---- ProcCall ----

const ParamSpec* ProcCall::Declared(std::string_view name, size_t* index) const {
  // Matches names without regard to ASCII case and takes the first hit. The index it reports is
  // the position in declared_, which SetOutput and CallProcedure both use as the key into
  // outputs_.
  for (size_t i = 0; i < declared_.size(); ++i) {
    if (SameName(declared_[i].name, name)) {
      if (index) *index = i;
      return &declared_[i];
    }
  }
  return nullptr;
}

// True once a parameter of that name was sent, even if its value is Null or Empty.
bool ProcCall::Has(std::string_view name) const {
  return std::any_of(sent_.begin(), sent_.end(), [&](const Parameter& p) { return SameName(p.name, name); });
}

// Tells two absences apart: a name the procedure does not declare throws, while a declared
// parameter that was not sent gives an Empty value. The reference otherwise points into sent_, so
// it must not outlive the call object.
const Variant& ProcCall::In(std::string_view name) const {
  if (!Declared(name, nullptr)) {
    throw DbError("fake: procedure '" + procedure_ + "' declares no parameter '" + std::string(name) + "'");
  }
  for (const auto& p : sent_) {
    if (SameName(p.name, name)) return p.value;
  }
  return EmptyVariant();
}

void ProcCall::SetReturn(Variant value) { returnValue_ = std::move(value); }

// Accepts Output and InputOutput parameters only; the return value goes through SetReturn. Storing
// by declared index means "@ID" and "@id" fill the same slot, and a later call replaces the
// earlier value. Conversion to the declared type waits until CallProcedure copies the outputs
// back.
void ProcCall::SetOutput(std::string_view name, Variant value) {
  size_t index = 0;
  const ParamSpec* spec = Declared(name, &index);
  if (!spec || (spec->direction != ParamDirection::Output && spec->direction != ParamDirection::InputOutput)) {
    throw DbError("fake: '" + std::string(name) + "' is not an output parameter of '" + procedure_ + "'");
  }
  outputs_[index] = std::move(value);
}

void ProcCall::SetRows(Rowset rows) { rows_ = std::move(rows); }

void ProcCall::Fail(const std::string& message, std::string sqlState, int32_t nativeCode) {
  throw ServerError(message, sqlState, nativeCode);
}

void SqlCall::Fail(const std::string& message, std::string sqlState, int32_t nativeCode) {
  throw ServerError(message, sqlState, nativeCode);
}

// ---- Canned bodies ----

ProcBody Reply(ProcReply reply) {
  // The lambda owns the reply and copies from it on each run, so one body can answer any number of
  // calls. An output the procedure does not declare makes SetOutput throw, and the call then fails
  // and is logged with that error.
  return [reply = std::move(reply)](ProcCall& call) {
    call.SetReturn(reply.returnValue);
    for (const auto& [name, value] : reply.outputs) call.SetOutput(name, value);
    if (reply.rows) call.SetRows(*reply.rows);
    call.SetRowsAffected(reply.rowsAffected);
  };
}

ProcBody Returns(int32_t value) {
  return [value](ProcCall& call) { call.SetReturn(Variant(value)); };
}

ProcBody ReturnsRows(Rowset rows, int32_t value) {
  return [rows = std::move(rows), value](ProcCall& call) {
    call.SetRows(rows);
    call.SetReturn(Variant(value));
  };
}

ProcBody Fails(std::string message, std::string sqlState, int32_t nativeCode) {
  // Captured by value because the body runs long after these arguments are gone.
  return [=](ProcCall& call) { call.Fail(message, sqlState, nativeCode); };
}

SqlBody SqlRows(Rowset rows) {
  return [rows = std::move(rows)](SqlCall& call) { call.SetRows(rows); };
}

SqlBody SqlNoRows(int64_t rowsAffected) {
  return [rowsAffected](SqlCall& call) { call.SetRowsAffected(rowsAffected); };
}

SqlBody SqlError(std::string message, std::string sqlState, int32_t nativeCode) {
  return [=](SqlCall& call) { call.Fail(message, sqlState, nativeCode); };
}

// Infers each column's type from the first row whose value there is neither Null nor Empty. With
// rows {1, Null} and {2, "x"}, the second column takes its type from "x". A column with no such
// value keeps the default type of Column.
Rowset MakeRowset(const std::vector<std::string>& columnNames, std::vector<std::vector<Variant>> rows) {
  std::vector<Column> columns;
  for (size_t c = 0; c < columnNames.size(); ++c) {
    Column col;
    col.name = columnNames[c];
    for (const auto& row : rows) {
      // The bounds check lets a short row pass here, so that MakeTypedRowset can reject it with a
      // message giving its row number.
      if (c < row.size() && !row[c].IsNull() && !row[c].IsEmpty()) {
        col.type = row[c].type();
        break;
      }
    }
    columns.push_back(std::move(col));
  }
  return MakeTypedRowset(std::move(columns), std::move(rows));
}

// Every row must be exactly as wide as the column list, otherwise it throws before building
// anything. Values are not checked against the column types.
Rowset MakeTypedRowset(std::vector<Column> columns, std::vector<std::vector<Variant>> rows) {
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != columns.size()) {
      throw std::invalid_argument("MakeTypedRowset: row " + std::to_string(r) + " has " + std::to_string(rows[r].size()) +
                                  " values for " + std::to_string(columns.size()) + " columns");
    }
  }
  Rowset set;
  set.columns = std::move(columns);
  set.rows = std::move(rows);
  return set;
}

// ---- RecordedCall ----

std::string CallKindName(CallKind kind) {
  switch (kind) {
    case CallKind::Describe: return "describe";
    case CallKind::Execute: return "execute";
    case CallKind::Open: return "open";
    case CallKind::Sql: return "sql";
    case CallKind::UseDatabase: return "use";
  }
  return "?";
}

std::vector<std::string> RecordedCall::Names() const {
  std::vector<std::string> names;
  for (const auto& p : params) names.push_back(p.name);
  return names;
}

// Ignores ASCII case, as the name lookups in ProcCall do.
bool RecordedCall::Has(std::string_view name) const {
  return std::any_of(params.begin(), params.end(), [&](const Parameter& p) { return SameName(p.name, name); });
}

// Throws for a name that was not sent, unlike ProcCall::In, and puts the whole call in the message
// so a failing test shows what was sent. The reference belongs to this RecordedCall and must not
// outlive it.
const Variant& RecordedCall::Value(std::string_view name) const {
  for (const auto& p : params) {
    if (SameName(p.name, name)) return p.value;
  }
  throw std::out_of_range("recorded call has no parameter '" + std::string(name) + "': " + DebugString());
}

// Gives one line per call. A third request that executes Ping without parameters reads "#3 execute
// Ping () db=master timeout=30 session=1"; an error part follows only when one was logged.
std::string RecordedCall::DebugString() const {
  std::ostringstream out;
  out << "#" << sequence << " " << CallKindName(kind) << " " << target;
  if (kind == CallKind::Execute || kind == CallKind::Open) {
    out << " (";
    for (size_t i = 0; i < params.size(); ++i) out << (i ? ", " : "") << Describe(params[i]);
    out << ")";
  } else if (kind == CallKind::Sql) {
    out << (wantRows ? " [open]" : " [execute]");
    if (!sqlParams.empty()) {
      out << " (";
      for (size_t i = 0; i < sqlParams.size(); ++i) out << (i ? ", " : "") << sqlParams[i].DebugString();
      out << ")";
    }
    if (!matched) out << " [unmatched]";
  }
  out << " db=" << database << " timeout=" << timeoutSeconds << " session=" << sessionId;
  if (!error.empty()) out << " error='" << error << "'";
  return out.str();
}

// ---- Session ----

class FakeSession : public Session {
 public:
  FakeSession(std::shared_ptr<FakeDatabase> db, int id, std::string database)
      : db_(std::move(db)), id_(id), current_(std::move(database)) {}
  // Balances the increment in FakeDriver::Connect. A dropped session still counts as open until it
  // is destroyed.
  ~FakeSession() override { db_->SessionClosed(); }

  std::string CurrentDatabase() override {
    CheckLink();
    return current_;
  }

  // Logs the request with the database that was current before the switch, because Start reads
  // current_ first. An empty name is refused always, an unknown one only when unknown databases
  // are rejected; after a refusal current_ is unchanged.
  void SetCurrentDatabase(const std::string& name) override {
    CheckLink();
    RecordedCall call = Start(CallKind::UseDatabase, name, 0);
    const uint64_t seq = db_->Record(call);
    std::optional<std::string> known;
    bool reject = false;
    {
      // One lock covers both reads, so the name lookup and the reject setting belong to the same
      // moment. It ends before Fail and Finish, which take the mutex themselves.
      std::lock_guard lock(db_->mutex_);
      known = db_->KnownDatabase(name);
      reject = db_->rejectUnknownDatabases_;
    }
    if (name.empty() || (reject && !known)) {
      Fail(seq, ServerError("Database '" + name + "' does not exist. Make sure that the name is entered correctly.",
                            "42000", 911));
    }
    // A known database is stored in its registered spelling: with "Sales" registered, asking for
    // "SALES" makes "Sales" current. An unknown one that is let through keeps the spelling asked
    // for.
    current_ = known ? *known : name;
    db_->Finish(seq, {});
  }

  // Lists the declared parameters with the return parameter first, since FindProc puts it there.
  // Only the shape is filled in, no values.
  std::vector<Parameter> DescribeProcedure(const std::string& procedure, int timeoutSeconds) override {
    CheckLink();
    const uint64_t seq = db_->Record(Start(CallKind::Describe, procedure, timeoutSeconds));
    std::optional<FakeDatabase::Proc> proc = Lookup(procedure);
    if (!proc) Fail(seq, NotFound(procedure));
    std::vector<Parameter> out;
    for (const auto& spec : proc->params) {
      Parameter p;
      p.name = spec.name;
      p.direction = spec.direction;
      p.dataType = spec.type;
      p.size = spec.size;
      p.precision = spec.precision;
      p.scale = spec.scale;
      out.push_back(std::move(p));
    }
    db_->Finish(seq, {});
    return out;
  }

  // Runs in order: log, look up, check arguments, run the body, write outputs back. Each failure
  // after logging is stored on the log entry through Finish and then rethrown. The log keeps
  // params as they were sent, because they are copied before any output is written.
  ExecResult CallProcedure(const std::string& procedure, std::vector<Parameter>& params, bool wantRows,
                           int timeoutSeconds) override {
    CheckLink();
    RecordedCall rec = Start(wantRows ? CallKind::Open : CallKind::Execute, procedure, timeoutSeconds);
    rec.params = params;
    rec.wantRows = wantRows;
    const uint64_t seq = db_->Record(std::move(rec));
    std::optional<FakeDatabase::Proc> proc = Lookup(procedure);
    if (!proc) Fail(seq, NotFound(procedure));

    ProcCall call;
    call.procedure_ = procedure;
    call.database_ = current_;
    call.wantRows_ = wantRows;
    call.timeoutSeconds_ = timeoutSeconds;
    call.sent_ = params;
    call.declared_ = proc->params;
    try {
      // Checking comes first, so a body can rely on its inputs being present, though they may be
      // Null.
      CheckArguments(call);
      if (proc->body) proc->body(call);
    } catch (const std::exception& e) {
      db_->Finish(seq, e.what());
      // A bare throw keeps the exception's own type, so a DbError raised by the body reaches the
      // caller with its state and native code.
      throw;
    }

    // Outputs go into a copy. If a later one fails to convert, the caller's params are still as
    // they were, not half updated.
    std::vector<Parameter> result = params;
    try {
      // A body that never calls SetReturn returns 0.
      Variant ret = call.returnValue_ ? *call.returnValue_ : Variant(int32_t{0});
      // The server's RETURN never gives NULL: it returns 0 instead.
      ret = (ret.IsNull() || ret.IsEmpty()) ? Variant(int32_t{0}) : AsDeclared(ret, VarType::Integer, "the return value");
      for (auto& p : result) {
        if (p.direction == ParamDirection::ReturnValue) {
          p.value = ret;
          continue;
        }
        // The direction the caller sent decides here: a parameter sent as Input keeps its value
        // even if the body set an output for it.
        if (p.direction == ParamDirection::Input) continue;
        size_t index = 0;
        const ParamSpec* spec = call.Declared(p.name, &index);
        if (!spec) continue;  // refused by CheckArguments already
        auto set = call.outputs_.find(index);
        if (set != call.outputs_.end()) {
          // A value the body set is converted to the declared type, and one that does not convert
          // fails the call.
          p.value = AsDeclared(set->second, spec->type, "output '" + p.name + "'");
        } else if (p.direction == ParamDirection::InputOutput && spec->direction == ParamDirection::InputOutput) {
          p.value = AsDeclared(p.value, spec->type, "in-out '" + p.name + "'");
        } else {
          p.value = Variant::Null();
        }
      }
    } catch (const std::exception& e) {
      db_->Finish(seq, e.what());
      throw;
    }
    params = std::move(result);

    ExecResult out;
    // Rows the body set are left out when the caller did not ask for any.
    if (wantRows && call.rows_) out.rows = std::move(call.rows_);
    out.rowsAffected = call.rowsAffected_;
    db_->Finish(seq, {});
    return out;
  }

  // Values reach the body by name, as on SQL Server with named parameters.
  bool BindsByName(const std::vector<Parameter>&) const override { return true; }

  // Picks a body from the SQL rules, logs the statement, then runs it. Logging follows matching
  // because the entry carries the matched flag.
  ExecResult RunSql(const std::string& sql, const std::vector<Variant>& params, bool wantRows,
                    int timeoutSeconds) override {
    CheckLink();
    RecordedCall rec = Start(CallKind::Sql, sql, timeoutSeconds);
    rec.sqlParams = params;
    rec.wantRows = wantRows;
    std::vector<FakeDatabase::SqlRule> rules;
    SqlBody body;
    {
      // Rules and fallback are copied together, so a test may add or clear rules while the
      // predicates or the body run.
      std::lock_guard lock(db_->mutex_);
      rules = db_->sqlRules_;
      body = db_->unmatchedSql_;
    }
    // Matched outside the lock: a predicate is the test's own code and may use the FakeDatabase.
    rec.matched = false;
    // Walks from the newest rule back, so a later rule overrides an earlier one that matches the
    // same text. If none matches, body stays the fallback.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
      if (it->matches(sql)) {
        body = it->body;
        rec.matched = true;
        break;
      }
    }
    const uint64_t seq = db_->Record(std::move(rec));

    SqlCall call;
    call.sql_ = sql;
    call.database_ = current_;
    call.wantRows_ = wantRows;
    call.timeoutSeconds_ = timeoutSeconds;
    call.params_ = params;
    try {
      // A rule registered with an empty function still counts as matched and simply leaves the
      // call's defaults.
      if (body) body(call);
    } catch (const std::exception& e) {
      db_->Finish(seq, e.what());
      throw;
    }
    ExecResult out;
    if (wantRows && call.rows_) out.rows = std::move(call.rows_);
    out.rowsAffected = call.rowsAffected_;
    db_->Finish(seq, {});
    return out;
  }

 private:
  // Each request calls this before Start, so a request on a dropped session throws and leaves no
  // log entry.
  void CheckLink() const {
    if (db_->Dropped(id_)) throw DbError("Communication link failure", "08S01", 0);
  }

  RecordedCall Start(CallKind kind, const std::string& target, int timeoutSeconds) const {
    RecordedCall call;
    call.sessionId = id_;
    call.kind = kind;
    call.target = target;
    call.timeoutSeconds = timeoutSeconds;
    call.database = current_;
    return call;
  }

  // Returns a copy, so the body runs without the lock and a Declare made meanwhile cannot change
  // the call in progress.
  std::optional<FakeDatabase::Proc> Lookup(const std::string& procedure) const {
    std::lock_guard lock(db_->mutex_);
    return db_->FindProc(current_, procedure);
  }

  static DbError NotFound(const std::string& procedure) {
    return ServerError("Could not find stored procedure '" + procedure + "'.", "42000", 2812);
  }

  // Stores the message on the log entry before throwing. The mutex must not be held here, since
  // Finish takes it.
  [[noreturn]] void Fail(uint64_t seq, const DbError& error) const {
    db_->Finish(seq, error.what());
    throw error;
  }

  // What the server refuses before the body runs: unknown names, missing inputs, values that do not
  // convert to the declared type. The return parameter binds by position, whatever its name.
  static void CheckArguments(const ProcCall& call) {
    for (const auto& p : call.sent_) {
      if (p.direction == ParamDirection::ReturnValue) continue;
      const ParamSpec* spec = call.Declared(p.name, nullptr);
      if (!spec) {
        throw ServerError(p.name + " is not a parameter for procedure " + call.procedure_ + ".", "42000", 8145);
      }
      // Null and Empty fit any type, and a pure output's incoming value is ignored, so neither is
      // converted.
      if (p.direction != ParamDirection::Output && !p.value.IsEmpty() && !p.value.IsNull()) {
        try {
          (void)p.value.ConvertTo(spec->type);
        } catch (const std::exception& e) {
          throw DbError(e.what(), "22018", 8114);
        }
      }
    }
    // Outputs and the return parameter may be left out by the caller. An input counts as supplied
    // when its name was sent, whatever its value.
    for (const auto& spec : call.declared_) {
      if (spec.direction != ParamDirection::Input && spec.direction != ParamDirection::InputOutput) continue;
      if (!call.Has(spec.name)) {
        throw ServerError("Procedure or function '" + call.procedure_ + "' expects parameter '" + spec.name +
                              "', which was not supplied.",
                          "42000", 201);
      }
    }
  }

  // Shared ownership keeps the database alive until the last session has reported its close.
  std::shared_ptr<FakeDatabase> db_;
  int id_;
  // Not guarded by the database's mutex, so a single session must not be used from two threads at
  // once.
  std::string current_;
};

// ---- FakeDatabase ----

FakeDatabase::FakeDatabase() : unmatchedSql_(SqlNoRows()), databases_{"master"} {}

// The empty database name makes the procedure visible from every database.
void FakeDatabase::Declare(const std::string& procedure, std::vector<ParamSpec> params, ProcBody body) {
  DeclareIn({}, procedure, std::move(params), std::move(body));
}

// Declaring the same procedure again for the same database replaces it. Procedure names compare
// exactly here while database names ignore case, so "Ping" and "ping" are two procedures.
void FakeDatabase::DeclareIn(const std::string& database, const std::string& procedure,
                             std::vector<ParamSpec> params, ProcBody body) {
  std::lock_guard lock(mutex_);
  std::erase_if(procs_, [&](const Proc& p) { return p.name == procedure && SameName(p.database, database); });
  procs_.push_back(Proc{database, procedure, std::move(params), std::move(body)});
}

void FakeDatabase::SetReturnParameterName(std::string name) {
  std::lock_guard lock(mutex_);
  returnName_ = std::move(name);
}

std::string FakeDatabase::ReturnParameterName() const {
  std::lock_guard lock(mutex_);
  return returnName_;
}

// The caller must hold mutex_. The result always has its return parameter first, whether declared
// or added here.
std::optional<FakeDatabase::Proc> FakeDatabase::FindProc(const std::string& database,
                                                         const std::string& procedure) const {
  const Proc* found = nullptr;
  for (const auto& p : procs_) {
    if (p.name != procedure) continue;
    if (!p.database.empty() && SameName(p.database, database)) {
      found = &p;  // a database's own procedure wins over one declared for every database
      break;
    }
    // Remembered only as a fallback; the loop goes on because a database's own entry may come
    // later.
    if (p.database.empty() && !found) found = &p;
  }
  if (!found) return std::nullopt;
  Proc proc = *found;
  auto ret = std::find_if(proc.params.begin(), proc.params.end(),
                          [](const ParamSpec& s) { return s.direction == ParamDirection::ReturnValue; });
  if (ret != proc.params.end()) {
    // Moves the return parameter to the front and keeps the others in order: a, b, ret becomes
    // ret, a, b.
    std::rotate(proc.params.begin(), ret, ret + 1);
  } else {
    // The name is read at lookup, so SetReturnParameterName also affects procedures declared
    // before it.
    proc.params.insert(proc.params.begin(), ParamSpec{returnName_, ParamDirection::ReturnValue, VarType::Integer});
  }
  return proc;
}

// The whole text must be equal, including case and spacing.
void FakeDatabase::OnSql(std::string exactText, SqlBody body) {
  std::lock_guard lock(mutex_);
  sqlRules_.push_back({[text = std::move(exactText)](const std::string& sql) { return sql == text; }, std::move(body)});
}

void FakeDatabase::OnSqlMatching(const std::string& regex, SqlBody body) {
  OnSqlMatching(std::regex(regex, std::regex::ECMAScript), std::move(body));
}

// Searches anywhere in the statement, so a pattern that must cover all of it needs anchors. The
// compiled regex is shared because RunSql copies the rule list on every statement.
void FakeDatabase::OnSqlMatching(std::regex regex, SqlBody body) {
  auto re = std::make_shared<const std::regex>(std::move(regex));
  std::lock_guard lock(mutex_);
  sqlRules_.push_back({[re](const std::string& sql) { return std::regex_search(sql, *re); }, std::move(body)});
}

void FakeDatabase::OnSqlIf(std::function<bool(const std::string&)> predicate, SqlBody body) {
  std::lock_guard lock(mutex_);
  sqlRules_.push_back({std::move(predicate), std::move(body)});
}

void FakeDatabase::SetUnmatchedSql(SqlBody body) {
  std::lock_guard lock(mutex_);
  // An empty body restores the default of no rows, so the fallback is never an empty function.
  unmatchedSql_ = body ? std::move(body) : SqlNoRows();
}

// The fallback for unmatched statements stays in place.
void FakeDatabase::ClearSqlRules() {
  std::lock_guard lock(mutex_);
  sqlRules_.clear();
}

// Affects new connections until AcceptConnect; sessions already open go on working.
void FakeDatabase::RefuseConnect(std::string message) {
  std::lock_guard lock(mutex_);
  refuseMessage_ = std::move(message);
}

// Lifts the refusal and also removes the login check.
void FakeDatabase::AcceptConnect() {
  std::lock_guard lock(mutex_);
  refuseMessage_.reset();
  loginCheck_ = nullptr;
}

void FakeDatabase::SetLoginCheck(std::function<void(const ConnectionProperties&)> check) {
  std::lock_guard lock(mutex_);
  loginCheck_ = std::move(check);
}

std::vector<ConnectionProperties> FakeDatabase::Connects() const {
  std::lock_guard lock(mutex_);
  return connects_;
}

ConnectionProperties FakeDatabase::LastConnect() const {
  std::lock_guard lock(mutex_);
  if (connects_.empty()) throw std::out_of_range("no connection attempt recorded");
  return connects_.back();
}

int FakeDatabase::OpenSessions() const {
  std::lock_guard lock(mutex_);
  return openSessions_;
}

// Ids only grow, so one threshold marks every existing session. If the next id is 4, sessions up
// to 3 are dropped and the one that then takes 4 is live.
void FakeDatabase::DropConnections() {
  std::lock_guard lock(mutex_);
  droppedBelow_ = nextSessionId_;
}

bool FakeDatabase::Dropped(int sessionId) const {
  std::lock_guard lock(mutex_);
  return sessionId < droppedBelow_;
}

void FakeDatabase::SessionClosed() {
  std::lock_guard lock(mutex_);
  --openSessions_;
}

void FakeDatabase::AddDatabase(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!KnownDatabase(name)) databases_.push_back(name);
}

void FakeDatabase::RejectUnknownDatabases(bool reject) {
  std::lock_guard lock(mutex_);
  rejectUnknownDatabases_ = reject;
}

// The caller must hold mutex_. Returns the registered spelling, not the one asked for.
std::optional<std::string> FakeDatabase::KnownDatabase(const std::string& name) const {
  for (const auto& d : databases_) {
    if (SameName(d, name)) return d;
  }
  return std::nullopt;
}

// Tests the refusal first, then the database, then the login check, and creates a session only
// when all three pass.
std::unique_ptr<Session> FakeDriver::Connect(const ConnectionProperties& props) {
  FakeDatabase& db = *db_;
  std::function<void(const ConnectionProperties&)> check;
  std::string database = props.initialCatalog.empty() ? std::string("master") : props.initialCatalog;
  {
    std::lock_guard lock(db.mutex_);
    // Recorded before any check, so Connects also lists refused attempts.
    db.connects_.push_back(props);
    if (db.refuseMessage_) throw DbError(*db.refuseMessage_, "28000", 18456);
    if (auto known = db.KnownDatabase(database)) {
      database = *known;
    } else if (db.rejectUnknownDatabases_) {
      throw DbError("Cannot open database \"" + database + "\" requested by the login. The login failed.", "42000",
                    4060);
    }
    check = db.loginCheck_;
  }
  // Runs without the lock, so the check may use the FakeDatabase. It refuses a login by throwing,
  // which happens before an id is taken or the open count rises.
  if (check) check(props);
  std::lock_guard lock(db.mutex_);
  const int id = db.nextSessionId_++;
  ++db.openSessions_;
  return std::make_unique<FakeSession>(db_, id, std::move(database));
}

// ---- The log ----

uint64_t FakeDatabase::Record(RecordedCall call) {
  std::lock_guard lock(mutex_);
  call.sequence = nextSequence_++;
  log_.push_back(std::move(call));
  return log_.back().sequence;
}

void FakeDatabase::Finish(uint64_t sequence, const std::string& error) {
  std::lock_guard lock(mutex_);
  // Searches from the end, where a running call's entry usually is. If ClearLog removed it
  // meanwhile, nothing is updated; numbers continue after a clear, so a late Finish cannot hit a
  // newer entry.
  for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
    if (it->sequence == sequence) {
      it->error = error;
      return;
    }
  }
}

// Returns a copy, as the other log queries do, so the result stays valid while sessions add
// entries.
std::vector<RecordedCall> FakeDatabase::Calls() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<RecordedCall> FakeDatabase::Calls(CallKind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedCall> out;
  std::copy_if(log_.begin(), log_.end(), std::back_inserter(out), [&](const RecordedCall& c) { return c.kind == kind; });
  return out;
}

// Counts executes and opens but not describes, and compares the name exactly, so a call made under
// another spelling is not found.
std::vector<RecordedCall> FakeDatabase::CallsTo(std::string_view procedure) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedCall> out;
  for (const auto& c : log_) {
    if ((c.kind == CallKind::Execute || c.kind == CallKind::Open) && c.target == procedure) out.push_back(c);
  }
  return out;
}

RecordedCall FakeDatabase::LastCall() const {
  std::lock_guard lock(mutex_);
  if (log_.empty()) throw std::out_of_range("no call recorded");
  return log_.back();
}

RecordedCall FakeDatabase::LastCallTo(std::string_view procedure) const {
  std::lock_guard lock(mutex_);
  for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
    if ((it->kind == CallKind::Execute || it->kind == CallKind::Open) && it->target == procedure) return *it;
  }
  throw std::out_of_range("no call to procedure '" + std::string(procedure) + "' recorded");
}

std::vector<std::string> FakeDatabase::Trace() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& c : log_) out.push_back(CallKindName(c.kind) + " " + c.target);
  return out;
}

// Lists statements that no rule matched, including those the fallback body then answered.
std::vector<std::string> FakeDatabase::UnmatchedSql() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& c : log_) {
    if (c.kind == CallKind::Sql && !c.matched) out.push_back(c.target);
  }
  return out;
}

void FakeDatabase::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// ---- DefaultDriverScope ----

DefaultDriverScope::DefaultDriverScope(std::shared_ptr<FakeDatabase> db)
    : driver_(std::make_shared<FakeDriver>(std::move(db))), previous_(ExchangeDefaultDriver(driver_)) {}

// Puts back the driver that was the default before. Nested scopes must end in reverse order, or an
// outer scope's driver is installed again after that scope has ended.
DefaultDriverScope::~DefaultDriverScope() { ExchangeDefaultDriver(std::move(previous_)); }

}  // namespace quor::db::fake
