// The database layer the application server runs its stored procedures and SQL text through.
//
// Two levels: a Driver opens a Session on a database server and a Session speaks to it (describe a
// procedure, call it, run SQL text). The components above it (Connection, StoredProc, Query) hold the
// state that operations rely on between calls: a stored-procedure component keeps its procedure name
// and parameter values after it runs, so that a later data request can run it once more.
//
// The production driver is ODBC; tests use the recording fake. Business code sees only this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant/Variant.h"

namespace quor::db {

// Any failure reported by the database or the layer. The message is the server's own text where the
// server gave one.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& message, std::string sqlState = {}, int32_t nativeCode = 0)
      : std::runtime_error(message), sqlState_(std::move(sqlState)), nativeCode_(nativeCode) {}
  const std::string& sqlState() const { return sqlState_; }
  int32_t nativeCode() const { return nativeCode_; }

 private:
  std::string sqlState_;
  int32_t nativeCode_;
};

// Opening a query whose statement produced no result set. Callers tell this apart from real errors.
class NoResultSetError : public DbError {
 public:
  NoResultSetError() : DbError("Current provider does not support returning multiple recordsets from a single execution.") {}
};

enum class ParamDirection { Input, Output, InputOutput, ReturnValue };

// Where a stored procedure's parameter list comes from.
enum class Description {
  Kept,   // the connection's kept description when it may be used (saves a request per call)
  Fresh,  // the server's, asked now: for callers that set values by position
};

struct Parameter {
  std::string name;                      // "@Name" for every driver; the return parameter "@RETURN_VALUE"
  ParamDirection direction = ParamDirection::Input;
  VarType dataType = VarType::OleStr;    // the server's declared type as a variant type
  int32_t size = 0;                      // characters or bytes, 0 when not applicable
  int16_t precision = 0;
  int16_t scale = 0;
  Variant value{};                       // Empty until set; after a call, the value the server gave
};

// Ordered parameter list; lookup by name ignores letter case.
class Parameters {
 public:
  void Clear() { items_.clear(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  Parameter& operator[](size_t i) { return items_.at(i); }
  const Parameter& operator[](size_t i) const { return items_.at(i); }
  Parameter& Add(Parameter p) { items_.push_back(std::move(p)); return items_.back(); }
  Parameter* Find(std::string_view name);
  const Parameter* Find(std::string_view name) const;
  // Throws DbError("Parameter 'NAME' not found") with the name as given.
  Parameter& ParamByName(std::string_view name);
  const Parameter& ParamByName(std::string_view name) const;
  std::vector<Parameter>& items() { return items_; }
  const std::vector<Parameter>& items() const { return items_; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<Parameter> items_;
};

struct Column {
  std::string name;
  VarType type = VarType::OleStr;  // numeric columns come as Double (no BCD), money as Double too
  int32_t size = 0;                // declared characters or bytes; 0 for fixed-size types
  bool nullable = true;
  bool autoIncrement = false;      // the server numbers it (an identity column)
};

// All rows of one result set. Cell values are variants of the column's type, or Null.
struct Rowset {
  std::vector<Column> columns;
  std::vector<std::vector<Variant>> rows;
  // Index of a column by name (case ignored), or -1.
  int ColumnIndex(std::string_view name) const;
};

// What running a statement or procedure produced.
struct ExecResult {
  std::optional<Rowset> rows;  // the first result set, when there was one and it was asked for
  int64_t rowsAffected = -1;   // -1 when the server did not say
};

// The login properties of a connection, as the application sets them. Empty optional = not set.
struct ConnectionProperties {
  std::string provider{};                    // e.g. "sqloledb.1"; informational for ODBC
  std::string dataSource{};                  // "host", "host,port", "host\instance", "(LOCAL)", "."
  std::string initialCatalog{};              // e.g. "master"
  std::optional<std::string> userId{};
  std::optional<std::string> password{};
  std::optional<std::string> integratedSecurity{};  // "SSPI"
  std::optional<std::string> persistSecurityInfo{}; // "False"
  int connectTimeoutSeconds = 15;
};

class Session {
 public:
  virtual ~Session() = default;
  virtual std::string CurrentDatabase() = 0;
  virtual void SetCurrentDatabase(const std::string& name) = 0;
  // The procedure's parameters with names, types and directions, the return parameter first.
  // The procedure text is the one the application sends, e.g. "AAAAASN;1".
  virtual std::vector<Parameter> DescribeProcedure(const std::string& procedure, int timeoutSeconds) = 0;
  // Calls the procedure. Input and in-out values are taken from params; after every result has been
  // drained the output, in-out and return values are written back into params.
  virtual ExecResult CallProcedure(const std::string& procedure, std::vector<Parameter>& params,
                                   bool wantRows, int timeoutSeconds) = 0;
  // Runs SQL text; each "?" is bound, in order, to one value of params.
  virtual ExecResult RunSql(const std::string& sql, const std::vector<Variant>& params, bool wantRows,
                            int timeoutSeconds) = 0;
  // Whether CallProcedure hands every value of this list to the parameter of the same name, so that
  // a list described earlier can never put a value into another parameter. Only then is a kept
  // description used.
  virtual bool BindsByName(const std::vector<Parameter>& params) const {
    (void)params;
    return false;
  }
  // Asks the server to give up the request this session is waiting for, if any. Called from
  // another thread than the one waiting; the waiting call then fails with the driver's error.
  virtual void Cancel() {}
};

// The request ended without an answer of the server: a time limit, a cancel or a lost link. The
// session is of no more use, and a request on a new one may fare no better.
bool IsConnectionLost(const DbError& e);

// The server refused a call for its parameters before running it (a parameter the procedure lacks
// or misses, too many arguments, no procedure of that signature): describing it again may mend it.
bool IsParameterMismatch(const DbError& e);

class Driver {
 public:
  virtual ~Driver() = default;
  virtual std::unique_ptr<Session> Connect(const ConnectionProperties& props) = 0;
};

// The driver new connections use when none is given: ODBC unless replaced (tests install a fake).
// With none set, the first call asks the registered factory (the ODBC layer registers one) and keeps
// what it gives; with no factory either it throws DbError.
std::shared_ptr<Driver> DefaultDriver();
void SetDefaultDriver(std::shared_ptr<Driver> driver);  // nullptr: back to the factory's driver
// Sets the default driver and returns the one set before (nullptr when none was), without asking the
// factory; lets a test install a fake and put the previous state back.
std::shared_ptr<Driver> ExchangeDefaultDriver(std::shared_ptr<Driver> driver);
// The database layer cannot depend on the ODBC layer, so the ODBC layer registers itself here.
void SetDefaultDriverFactory(std::function<std::shared_ptr<Driver>()> factory);

// The program is stopping: from now on every connection of the process refuses to open and to run
// anything, and the requests its sessions wait for are cancelled, so that no thread stays held up
// by a server that has stopped answering. A connect in progress cannot be cancelled; it ends at
// its login time limit. AllowConnections undoes it (for tests).
void StopAllConnections();
void AllowConnections();
bool ConnectionsStopped();
// Throws DbError when the connections are stopped. A driver calls it once the request it is about
// to wait for can be reached by Session::Cancel, so that a stop coming just before is not missed.
void RefuseWhenStopped();

class Connection {
 public:
  explicit Connection(std::shared_ptr<Driver> driver = nullptr);  // nullptr: DefaultDriver() at Open
  ~Connection();
  ConnectionProperties& Properties() { return props_; }
  const ConnectionProperties& Properties() const { return props_; }
  int connectionTimeout = 15;  // seconds; copied into the properties at Open
  int commandTimeout = 30;     // seconds; what the components made on it afterwards start with
  // With a value above zero, a statement that reaches its time limit is cancelled by this layer
  // and given this much longer to end; then the connection is dropped, the statement fails with
  // SQLSTATE HYT00 and the request is left to end on a thread of its own. Without it a statement
  // is waited for as long as the driver waits (FreeTDS waits a second time limit for the server
  // to acknowledge the cancel). Requests then run on a thread of the connection.
  std::chrono::milliseconds cancelWait{0};
  void Open();                 // throws DbError; an open connection is closed first
                               // (and once the connections are stopped)
  void Close();
  bool Connected() const { return session_ != nullptr; }
  std::string DefaultDatabase();
  // Throws DbError when the server refuses. Drops the kept procedure descriptions.
  void SetDefaultDatabase(const std::string& name);
  Session& session();          // throws DbError when not connected or stopped

  // A procedure's parameters, the return parameter first. With Description::Kept the description
  // kept from an earlier call is given when the session binds it by name; a description asked from
  // the server is kept for the next call when the session would bind it by name. `wasKept` tells
  // which it was.
  std::vector<Parameter> DescribeProcedure(const std::string& procedure, int timeoutSeconds,
                                           Description how = Description::Kept, bool* wasKept = nullptr);
  // Drops the kept descriptions of every connection of the process. Everything of this server that
  // can change procedures calls it: update scripts, SQL text from clients, and the creation,
  // restore and deletion of account sets. A change made elsewhere is noticed when the server
  // refuses a call for its parameters.
  void ProceduresMayHaveChanged();
  size_t KeptDescriptions() const { return kept_.size(); }

  // Runs one request of the session (a statement with this time limit in seconds, 0 for none)
  // under the cancel wait above. Throws DbError when not connected or stopped.
  void Request(int timeoutSeconds, const std::function<void(Session&)>& request);

 private:
  class RequestThread;
  void ForgetDescriptions();
  // Takes the session out of the process's list of open ones.
  std::unique_ptr<Session> Release();

  std::shared_ptr<Driver> driver_;
  ConnectionProperties props_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<RequestThread> requests_;
  std::map<std::string, std::vector<Parameter>> kept_;  // procedure text as sent -> description
  uint64_t keptGeneration_ = 0;
};

// Tells the connection that procedures may have changed when it goes out of scope, also when what
// it guards failed halfway (a script may have run in part).
class ProceduresMayChange {
 public:
  explicit ProceduresMayChange(Connection& connection) : connection_(connection) {}
  ~ProceduresMayChange() { connection_.ProceduresMayHaveChanged(); }
  ProceduresMayChange(const ProceduresMayChange&) = delete;
  ProceduresMayChange& operator=(const ProceduresMayChange&) = delete;

 private:
  Connection& connection_;
};

class StoredProc {
 public:
  explicit StoredProc(Connection& connection)
      : commandTimeout(connection.commandTimeout), connection_(&connection) {}
  int commandTimeout;  // seconds; the connection's when made
  bool readOnly = true;
  int cacheSize = 1;

  void Close() { active_ = false; rows_.reset(); }
  bool Active() const { return active_; }
  const std::string& ProcedureName() const { return procedure_; }
  void SetProcedureName(std::string name) { procedure_ = std::move(name); }
  Parameters& Params() { return params_; }
  const Parameters& Params() const { return params_; }
  // With a kept description that lacks the name, the procedure is described again first (values
  // already set stay with their names), since it may have changed since it was described.
  Parameter& ParamByName(std::string_view name);
  // Each of these throws DbError when no procedure name is set or the connection is closed.
  // Replaces the list with the procedure's description (Description says from where).
  void RefreshParameters(Description how = Description::Kept);
  // Both run with the current parameter values and write the outputs, in-outs and the return value
  // back into the list; when the call fails the list is left as it was.
  void ExecProc();            // runs the procedure without keeping rows; closes the component
  // Runs it (again, when already active) and keeps the first result set; Active() afterwards.
  // Throws NoResultSetError, after writing the outputs back, when the procedure gave no rows.
  void Open();
  const Rowset& Rows() const; // throws DbError when not active

 private:
  ExecResult Call(bool wantRows);
  // Describes the procedure afresh and carries the values set so far over by name.
  void Redescribe();

  Connection* connection_;
  std::string procedure_;
  Parameters params_;
  bool keptDescription_ = false;  // params_ came from a kept description
  bool active_ = false;
  std::optional<Rowset> rows_;
};

class Query {
 public:
  explicit Query(Connection& connection) : commandTimeout(connection.commandTimeout), connection_(&connection) {}
  int commandTimeout;  // seconds; the connection's when made
  void Close() { active_ = false; rows_.reset(); }
  bool Active() const { return active_; }
  const std::string& Sql() const { return sql_; }
  void SetSql(std::string sql) { sql_ = std::move(sql); }
  std::vector<Variant>& Params() { return params_; }  // bound to the "?" marks in order
  void Open();                // throws NoResultSetError when the statement gave no result set
  int64_t ExecSql();          // rows affected, -1 when unknown
  const Rowset& Rows() const; // throws DbError when not active
  // The value of a column in the first row, case ignored; throws DbError for an unknown column or
  // an empty result.
  Variant FieldByName(std::string_view column) const;

 private:
  Connection* connection_;
  std::string sql_;
  std::vector<Variant> params_;
  bool active_ = false;
  std::optional<Rowset> rows_;
};

// SQL Server identifier quoting: [name] with every "]" doubled. Throws DbError for an empty name,
// a name holding NUL and a name that is not valid UTF-8, none of which the server could take.
std::string QuoteIdentifier(std::string_view name);

}  // namespace quor::db
