#include "platform/sqlite/Sqlite.h"

#include <strings.h>

namespace quor::sqlite {
namespace {

[[noreturn]] void Fail(sqlite3* db, int rc, const std::string& what) {
  std::string message = what + ": ";
  message += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw SqliteError(message, rc);
}

sqlite3* OpenFile(const std::filesystem::path& file, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = "cannot open " + file.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    throw SqliteError(message, rc);
  }
  sqlite3_extended_result_codes(db, 1);
  return db;
}

}  // namespace

Database Database::OpenReadWrite(const std::filesystem::path& file) {
  return Database(OpenFile(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
}

Database Database::OpenUntrusted(const std::filesystem::path& file) {
  Database d(OpenFile(file, SQLITE_OPEN_READONLY));
  sqlite3* db = d.db_;
  auto set = [db](int option, int value) {
    if (sqlite3_db_config(db, option, value, nullptr) != SQLITE_OK) Fail(db, SQLITE_ERROR, "sqlite3_db_config");
  };
  set(SQLITE_DBCONFIG_DEFENSIVE, 1);
  set(SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
  set(SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0);
  set(SQLITE_DBCONFIG_ENABLE_TRIGGER, 0);
  set(SQLITE_DBCONFIG_ENABLE_VIEW, 0);
  // A crafted file cannot make one value, one statement or one query's nesting large.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  d.Exec("PRAGMA cell_size_check=ON; PRAGMA mmap_size=0;");
  return d;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::Exec(const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw SqliteError(message, rc);
  }
}

Statement Database::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(db_, rc, "prepare");
  if (!stmt) throw SqliteError("prepare: empty statement", SQLITE_MISUSE);
  return Statement(stmt);
}

bool Database::HasTable(std::string_view name, std::string_view schema) {
  // The schema name cannot be bound; only the two that exist here are accepted.
  if (schema != "main" && schema != "DB1") throw SqliteError("unknown schema", SQLITE_MISUSE);
  Statement s = Prepare("SELECT type FROM " + std::string(schema) + ".sqlite_schema WHERE name = ? COLLATE NOCASE");
  s.Bind(1, name);
  bool table = false;
  bool other = false;
  while (s.Step()) (s.Text(0) == "table" ? table : other) = true;
  return table && !other;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Check(int rc) const {
  if (rc != SQLITE_OK) Fail(sqlite3_db_handle(stmt_), rc, "bind");
}

Statement& Statement::BindNull(int index) {
  Check(sqlite3_bind_null(stmt_, index));
  return *this;
}
Statement& Statement::Bind(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Statement& Statement::Bind(int index, double value) {
  Check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Statement& Statement::Bind(int index, std::string_view text) {
  Check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(sqlite3_db_handle(stmt_), rc, "step");
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }
std::string Statement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}
int Statement::ColumnIndex(std::string_view name) const {
  for (int i = 0; i < ColumnCount(); ++i) {
    const std::string n = ColumnName(i);
    if (n.size() == name.size() && strncasecmp(n.c_str(), name.data(), name.size()) == 0) return i;
  }
  return -1;
}
int Statement::ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }
int64_t Statement::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::Double(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN"); }
Transaction::~Transaction() {
  if (!open_) return;
  try {
    db_.Exec("ROLLBACK");
  } catch (const SqliteError&) {
  }
}
void Transaction::Commit() {
  db_.Exec("COMMIT");
  open_ = false;
}

}  // namespace quor::sqlite
