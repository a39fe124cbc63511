#include "platform/sqlite/Sqlite.h"

#include <strings.h>

namespace quor::sqlite {

namespace {

// Counts the time of one call into SQLite against the connection's limit, if it has one.
class Timed {
 public:
  explicit Timed(Database::RunClock* clock) : clock_(clock) {
    if (!clock_) return;
    if (clock_->depth == 0) {
      if (clock_->used >= clock_->limit) throw SqliteError("interrupted: the time limit is spent", SQLITE_INTERRUPT);
      clock_->since = Database::RunClock::Clock::now();
    }
    ++clock_->depth;
  }
  ~Timed() {
    if (clock_ && --clock_->depth == 0) clock_->used += Database::RunClock::Clock::now() - clock_->since;
  }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  Database::RunClock* clock_;
};

// A file path as a SQLite URI path: the characters with a meaning in URIs escaped.
std::string UriPath(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : std::filesystem::absolute(file).string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

[[noreturn]] void Fail(sqlite3* db, int rc, const std::string& what) {
  std::string message = what + ": ";
  message += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw SqliteError(message, rc);
}

sqlite3* OpenFile(const std::filesystem::path& file, int flags, const std::string& name) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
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
  return Database(OpenFile(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, file.string()));
}

Database Database::OpenUntrusted(const std::filesystem::path& file) {
  // A crafted header could ask for WAL mode, which makes -wal and -shm files even for a reader;
  // an immutable file is read without any.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw SqliteError("cannot open " + file.string() + ": no such file", SQLITE_CANTOPEN);
  Database d(OpenFile(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, "file:" + UriPath(file) + "?immutable=1"));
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
  d.Exec("PRAGMA cell_size_check=ON; PRAGMA mmap_size=0; PRAGMA query_only=ON;");
  return d;
}

void Database::LimitRunTime(std::chrono::milliseconds total) {
  if (!clock_) clock_ = std::make_unique<RunClock>();
  clock_->limit = total;
  clock_->used = {};
  // Often enough that an expensive expression is stopped within a few milliseconds of the limit.
  sqlite3_progress_handler(db_, 1000, &RunClock::Progress, clock_.get());
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
    clock_ = std::move(other.clock_);
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::Exec(const std::string& sql) {
  Timed timed(clock_.get());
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
  {
    Timed timed(clock_.get());  // the first statement reads the file's schema
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(db_, rc, "prepare");
  }
  if (!stmt) throw SqliteError("prepare: empty statement", SQLITE_MISUSE);
  return Statement(stmt, clock_.get());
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

bool Database::HasPlainTable(std::string_view name) {
  if (!HasTable(name)) return false;
  {
    // Virtual and shadow tables run their module's code on every read; a WITHOUT ROWID table
    // has no rowid to read in stored order by.
    Statement s = Prepare("SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ? COLLATE NOCASE");
    s.Bind(1, name);
    if (!s.Step() || s.Text(0) != "table" || s.Int64(1) != 0 || s.Step()) return false;
  }
  // Generated columns compute their expressions on read; hidden ones belong to virtual tables.
  Statement columns = Prepare("SELECT name, hidden FROM pragma_table_xinfo(?, 'main')");
  columns.Bind(1, name);
  bool any = false;
  while (columns.Step()) {
    any = true;
    const std::string column = columns.Text(0);
    if (columns.Int64(1) != 0) return false;
    for (const char* alias : {"rowid", "_rowid_", "oid"}) {
      if (strcasecmp(column.c_str(), alias) == 0) return false;  // would stand for the row order
    }
  }
  return any;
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
  Timed timed(clock_);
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
