// A thin owner of SQLite 3 connections and statements: RAII, errors as exceptions, values bound
// as parameters. Files that come from outside are opened with OpenUntrusted, which keeps a
// crafted file from running anything beyond plain reads, and get a time limit on their reading.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quor::sqlite {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Statement;

class Database {
 public:
  // The time the statements of a connection have run, and their limit.
  struct RunClock {
    using Clock = std::chrono::steady_clock;
    Clock::duration limit{};
    Clock::duration used{};
    Clock::time_point since;
    int depth = 0;

    bool Over() const { return used + (depth > 0 ? Clock::now() - since : Clock::duration{}) >= limit; }
    static int Progress(void* self) { return static_cast<RunClock*>(self)->Over() ? 1 : 0; }
  };

 public:
  // Opens (and creates when missing) a file for reading and writing.
  static Database OpenReadWrite(const std::filesystem::path& file);
  // Opens an existing file read-only with the defensive settings: defensive mode, untrusted
  // schema, no extensions, triggers or views, and tight size limits. The file is taken as
  // immutable: no lock, journal, -wal or -shm file is ever made beside it.
  static Database OpenUntrusted(const std::filesystem::path& file);

  Database(Database&& other) noexcept : db_(other.db_), clock_(std::move(other.clock_)) { other.db_ = nullptr; }
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements without parameters or rows.
  void Exec(const std::string& sql);
  Statement Prepare(std::string_view sql);
  // True when the schema holds an ordinary table of this name (a view or anything else is not one).
  bool HasTable(std::string_view name, std::string_view schema = "main");
  // True when the table is also one whose reading runs no code of the file: no virtual table, no
  // generated or hidden column, and rows kept by rowid.
  bool HasPlainTable(std::string_view name);
  // From now on the statements of this connection together may run for at most this long; the one
  // that reaches the limit is interrupted, and every one after it fails at once (SQLITE_INTERRUPT).
  void LimitRunTime(std::chrono::milliseconds total);
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
  std::unique_ptr<RunClock> clock_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept : stmt_(other.stmt_), clock_(other.clock_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1.
  Statement& BindNull(int index);
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  // True while a row is ready; false once the statement is done.
  bool Step();
  // Steps a statement that gives no rows.
  void Run();
  // Ready to run again with new bindings.
  void Reset();

  int ColumnCount() const;
  std::string ColumnName(int column) const;
  // The column of this name, case ignored; -1 when there is none.
  int ColumnIndex(std::string_view name) const;
  int ColumnType(int column) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  bool IsNull(int column) const { return ColumnType(column) == SQLITE_NULL; }
  int64_t Int64(int column) const;
  double Double(int column) const;
  // The value as text (numbers in SQLite's text form); NULL gives "".
  std::string Text(int column) const;

 private:
  friend class Database;
  Statement(sqlite3_stmt* stmt, Database::RunClock* clock) : stmt_(stmt), clock_(clock) {}
  void Check(int rc) const;
  sqlite3_stmt* stmt_ = nullptr;
  Database::RunClock* clock_ = nullptr;
};

// BEGIN at construction, ROLLBACK at destruction unless Commit ran.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace quor::sqlite
