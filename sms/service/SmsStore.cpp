/*
 * Keeps the SMS commands, the received messages and the permitted phones in one SQLite file over a
 * single connection. The constructor opens the file and creates the tables, so later calls can
 * prepare their statements at once. Each of those calls holds lock_ until its statement is done,
 * which lets several threads share the connection. The mutex is not recursive, so these methods
 * must not call one another while holding it. Values reach the SQL as bound parameters.
 */
#include "sms/service/SmsStore.h"

#include <stdexcept>

#include "platform/sqlite/Sqlite.h"

namespace quor::sms {

namespace {

// Runs at each opening. A table that exists is left as it is, so a column added here does not
// reach files already made. AUTOINCREMENT keeps a deleted row's ID from being given to a later
// row.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS "短信命令" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "命令标志" TEXT COLLATE NOCASE,
  "获取方法" TEXT,
  "备注" TEXT);
CREATE TABLE IF NOT EXISTS "接收短信" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "来电" TEXT,
  "接收时间" TEXT,
  "信息内容" TEXT);
CREATE TABLE IF NOT EXISTS "手机权限" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "名称" TEXT,
  "手机号码" TEXT);
)sql";

}  // namespace

SmsStore::SmsStore(const std::filesystem::path& file) {
  std::error_code ec;
  // A failure goes into ec and is passed over here; a folder that could not be made shows up when
  // the file is opened.
  std::filesystem::create_directories(file.parent_path(), ec);
  db_ = std::make_unique<sqlite::Database>(sqlite::Database::OpenReadWrite(file));
  db_->Exec(kSchema);
}

// Defined here because Database is only declared in the header, and unique_ptr needs the complete
// type to delete it.
SmsStore::~SmsStore() = default;

std::optional<std::string> SmsStore::CommandStatement(const std::string& word) {
  std::lock_guard g(lock_);
  // Nothing keeps a word unique, so the row with the lowest ID wins. NOCASE folds ASCII letters
  // only: "kc" finds "KC".
  auto st = db_->Prepare(R"(SELECT "获取方法" FROM "短信命令" WHERE "命令标志" = ?1 COLLATE NOCASE ORDER BY "ID" LIMIT 1)");
  st.Bind(1, word);
  if (!st.Step()) return std::nullopt;
  return st.Text(0);
}

bool SmsStore::IsPermitted(const std::string& phone) {
  std::lock_guard g(lock_);
  // The number is compared as exact text: a row "13812345678" does not permit "+8613812345678".
  auto st = db_->Prepare(R"(SELECT COUNT(*) FROM "手机权限" WHERE "手机号码" = ?1)");
  st.Bind(1, phone);
  return st.Step() && st.Int64(0) > 0;
}

void SmsStore::AddReceived(const std::string& sender, const std::string& text, const std::string& when) {
  std::lock_guard g(lock_);
  auto st = db_->Prepare(R"(INSERT INTO "接收短信" ("来电", "接收时间", "信息内容") VALUES (?1, ?2, ?3))");
  st.Bind(1, sender).Bind(2, when).Bind(3, text);
  st.Run();
}

std::vector<SmsCommandRow> SmsStore::Commands() {
  std::lock_guard g(lock_);
  std::vector<SmsCommandRow> rows;
  auto st = db_->Prepare(R"(SELECT "ID", "命令标志", "获取方法", "备注" FROM "短信命令" ORDER BY "ID")");
  while (st.Step()) rows.push_back({st.Int64(0), st.Text(1), st.Text(2), st.Text(3)});
  return rows;
}

std::optional<SmsCommandRow> SmsStore::Command(int64_t id) {
  std::lock_guard g(lock_);
  auto st = db_->Prepare(R"(SELECT "ID", "命令标志", "获取方法", "备注" FROM "短信命令" WHERE "ID" = ?1)");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  return SmsCommandRow{st.Int64(0), st.Text(1), st.Text(2), st.Text(3)};
}

void SmsStore::AddCommand(const SmsCommandRow& row) {
  std::lock_guard g(lock_);
  // row.id is ignored; the database gives the new row its ID.
  auto st = db_->Prepare(R"(INSERT INTO "短信命令" ("命令标志", "获取方法", "备注") VALUES (?1, ?2, ?3))");
  st.Bind(1, row.word).Bind(2, row.statement).Bind(3, row.memo);
  st.Run();
}

bool SmsStore::UpdateCommand(const SmsCommandRow& row) {
  std::lock_guard g(lock_);
  auto st = db_->Prepare(R"(UPDATE "短信命令" SET "命令标志" = ?1, "获取方法" = ?2, "备注" = ?3 WHERE "ID" = ?4)");
  st.Bind(1, row.word).Bind(2, row.statement).Bind(3, row.memo).Bind(4, row.id);
  st.Run();
  // Counts the rows matched by the update just run, even if their values stay the same, so false
  // means no row has this ID. It has to be read under the same lock, before another statement
  // changes the count.
  return sqlite3_changes(db_->handle()) > 0;
}

std::vector<ReceivedSmsRow> SmsStore::Received() {
  std::lock_guard g(lock_);
  std::vector<ReceivedSmsRow> rows;
  auto st = db_->Prepare(R"(SELECT "ID", "来电", "接收时间", "信息内容" FROM "接收短信" ORDER BY "ID")");
  while (st.Step()) rows.push_back({st.Int64(0), st.Text(1), st.Text(2), st.Text(3)});
  return rows;
}

std::vector<PermittedPhoneRow> SmsStore::Phones() {
  std::lock_guard g(lock_);
  std::vector<PermittedPhoneRow> rows;
  auto st = db_->Prepare(R"(SELECT "ID", "名称", "手机号码" FROM "手机权限" ORDER BY "ID")");
  while (st.Step()) rows.push_back({st.Int64(0), st.Text(1), st.Text(2)});
  return rows;
}

std::optional<PermittedPhoneRow> SmsStore::Phone(int64_t id) {
  std::lock_guard g(lock_);
  auto st = db_->Prepare(R"(SELECT "ID", "名称", "手机号码" FROM "手机权限" WHERE "ID" = ?1)");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  return PermittedPhoneRow{st.Int64(0), st.Text(1), st.Text(2)};
}

void SmsStore::AddPhone(const PermittedPhoneRow& row) {
  std::lock_guard g(lock_);
  auto st = db_->Prepare(R"(INSERT INTO "手机权限" ("名称", "手机号码") VALUES (?1, ?2))");
  st.Bind(1, row.name).Bind(2, row.phone);
  st.Run();
}

bool SmsStore::UpdatePhone(const PermittedPhoneRow& row) {
  std::lock_guard g(lock_);
  auto st = db_->Prepare(R"(UPDATE "手机权限" SET "名称" = ?1, "手机号码" = ?2 WHERE "ID" = ?3)");
  st.Bind(1, row.name).Bind(2, row.phone).Bind(3, row.id);
  st.Run();
  return sqlite3_changes(db_->handle()) > 0;
}

void SmsStore::DeleteRow(const std::string& table, int64_t id) {
  // A table name cannot be bound as a parameter and is joined into the SQL below, so it must first
  // be one of these three.
  if (table != "短信命令" && table != "接收短信" && table != "手机权限") throw std::invalid_argument("unknown SMS table");
  std::lock_guard g(lock_);
  auto st = db_->Prepare("DELETE FROM \"" + table + "\" WHERE \"ID\" = ?1");
  st.Bind(1, id);
  st.Run();
}

void SmsStore::DeleteAllReceived() {
  std::lock_guard g(lock_);
  db_->Exec(R"(DELETE FROM "接收短信")");
}

}  // namespace quor::sms
