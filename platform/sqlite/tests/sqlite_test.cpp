/*
 * Exercises the SQLite wrapper on real database files in a temporary directory made afresh for
 * each test. Where a test builds a database and then reads it with OpenUntrusted, an inner scope
 * closes the writing connection first, because the reader takes the file as immutable and would
 * not notice later changes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sqlite/Sqlite.h"

namespace quor::sqlite {
namespace {

namespace fs = std::filesystem;

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/quor-sqlite-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SqliteTest, BoundValuesRoundTripAndTransactionsRollBackUnlessCommitted) {
  Database db = Database::OpenReadWrite(dir_ / "a.db");
  db.Exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT)");
  {
    Transaction tx(db);
    Statement ins = db.Prepare("INSERT INTO t VALUES (?, ?, ?)");
    // The int64_t type matters: a plain int would be ambiguous between the int64_t and double
    // overloads.
    ins.Bind(1, int64_t{1} << 40).Bind(2, 2.5).Bind(3, std::string_view("it's \"x\" 中"));
    ins.Run();
    tx.Commit();
  }
  {
    // Leaving the scope without Commit makes the destructor send ROLLBACK.
    Transaction tx(db);
    db.Exec("INSERT INTO t VALUES (0, 0, 'lost')");
  }
  Statement s = db.Prepare("SELECT i, r, s, NULL FROM t");
  ASSERT_TRUE(s.Step());
  EXPECT_EQ(s.Int64(0), int64_t{1} << 40);
  EXPECT_EQ(s.Double(1), 2.5);
  EXPECT_EQ(s.Text(2), "it's \"x\" 中");
  EXPECT_TRUE(s.IsNull(3));
  EXPECT_EQ(s.Text(3), "");
  EXPECT_EQ(s.ColumnIndex("S"), 2);
  EXPECT_EQ(s.ColumnIndex("missing"), -1);
  // A second row here would be the 'lost' one, surviving its rollback.
  EXPECT_FALSE(s.Step());
  EXPECT_THROW(db.Prepare("SELECT nothing FROM t"), SqliteError);
}

TEST_F(SqliteTest, UntrustedFilesAreReadOnlyAndTheirViewsAndTriggersDoNotRun) {
  {
    Database db = Database::OpenReadWrite(dir_ / "hostile.db");
    db.Exec("CREATE TABLE real_table (a INTEGER); INSERT INTO real_table VALUES (1);"
            "CREATE TABLE log (a INTEGER);"
            "CREATE VIEW looks_like_table AS SELECT a FROM real_table;");
  }
  Database db = Database::OpenUntrusted(dir_ / "hostile.db");
  EXPECT_TRUE(db.HasTable("real_table"));
  EXPECT_TRUE(db.HasTable("REAL_TABLE"));
  EXPECT_FALSE(db.HasTable("looks_like_table"));
  EXPECT_FALSE(db.HasTable("missing"));
  // The log table exists, so the refusal comes from the read-only connection, not from a missing
  // name.
  EXPECT_THROW(db.Exec("INSERT INTO log VALUES (2)"), SqliteError);
  EXPECT_THROW(db.Prepare("SELECT * FROM looks_like_table"), SqliteError);
  EXPECT_THROW(db.Exec("ATTACH DATABASE 'x.db' AS other"), SqliteError);
  Statement s = db.Prepare("SELECT a FROM real_table");
  ASSERT_TRUE(s.Step());
  EXPECT_EQ(s.Int64(0), 1);
}

TEST_F(SqliteTest, UntrustedOpenOfGarbageOrAMissingFileFails) {
  EXPECT_THROW(Database::OpenUntrusted(dir_ / "missing.db"), SqliteError);
  std::ofstream(dir_ / "garbage.db") << std::string(4096, 'x');
  // SQLite may not look at the header until the first read, so either the open or the schema query
  // may throw.
  EXPECT_THROW(
      {
        Database db = Database::OpenUntrusted(dir_ / "garbage.db");
        db.HasTable("t");
      },
      SqliteError);
}

TEST_F(SqliteTest, OnlyTablesWhoseReadingRunsNoCodeOfTheFileArePlain) {
  {
    Database db = Database::OpenReadWrite(dir_ / "kinds.db");
    db.Exec("CREATE TABLE plain (a INTEGER, b TEXT);"
            "CREATE VIRTUAL TABLE fts USING fts5(a);"
            "CREATE TABLE generated (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2));"
            "CREATE TABLE stored (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED);"
            "CREATE TABLE keyed (a INTEGER PRIMARY KEY, b TEXT) WITHOUT ROWID;"
            "CREATE TABLE aliased (rowid TEXT, b TEXT);"
            "CREATE VIEW seen AS SELECT a FROM plain;");
  }
  Database db = Database::OpenUntrusted(dir_ / "kinds.db");
  EXPECT_TRUE(db.HasPlainTable("plain"));
  EXPECT_TRUE(db.HasPlainTable("PLAIN"));
  // HasTable already rejects seen and missing. The table list rejects fts as virtual, fts_data as
  // its shadow table and keyed as WITHOUT ROWID; the column check rejects generated and stored by
  // their hidden value, and aliased for its column named rowid.
  for (const char* t : {"fts", "fts_data", "generated", "stored", "keyed", "aliased", "seen", "missing"}) {
    EXPECT_FALSE(db.HasPlainTable(t)) << t;
  }
}

TEST_F(SqliteTest, AWalModeFileIsReadWithoutMakingAnyFileBesideIt) {
  const fs::path file = dir_ / "wal.db";
  {
    Database db = Database::OpenReadWrite(file);
    db.Exec("PRAGMA journal_mode=WAL; CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (7);");
  }
  // Closing the last connection moves the log into the main file; an immutable open would not see
  // a row left in the -wal file.
  ASSERT_FALSE(fs::exists(dir_ / "wal.db-wal"));
  {
    Database db = Database::OpenUntrusted(file);
    Statement s = db.Prepare("SELECT a FROM t");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.Int64(0), 7);
    std::vector<std::string> names;
    // Listed while the statement is still on its row, when a WAL reader's side files would exist.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"wal.db"});
  }
  // A name with URI characters is still the file itself.
  const fs::path odd = dir_ / "a?b#c%41.db";
  // UriPath turns this name into a%3Fb%23c%2541.db; unescaped, ? would start the query, # the
  // fragment, and %41 would decode to A.
  fs::copy_file(file, odd);
  Database db = Database::OpenUntrusted(odd);
  EXPECT_TRUE(db.HasTable("t"));
}

TEST_F(SqliteTest, TheRunTimeLimitInterruptsTheStatementThatReachesItAndEveryOneAfter) {
  {
    Database db = Database::OpenReadWrite(dir_ / "slow.db");
    db.Exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);");
  }
  Database db = Database::OpenUntrusted(dir_ / "slow.db");
  db.LimitRunTime(std::chrono::milliseconds(200));
  {
    Statement quick = db.Prepare("SELECT a FROM t");
    ASSERT_TRUE(quick.Step());
  }
  // Never ends by itself.
  Statement endless =
      db.Prepare("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT count(*) FROM r");
  try {
    // count(*) gives no row before its input ends, so this one Step runs until the progress
    // handler sees 200 ms used.
    endless.Step();
    FAIL() << "not interrupted";
  } catch (const SqliteError& e) {
    // Extended result codes are on, so the mask keeps the primary code.
    EXPECT_EQ(e.code() & 0xFF, SQLITE_INTERRUPT);
  }
  try {
    db.Prepare("SELECT a FROM t");
    FAIL() << "the spent limit let a statement run";
  } catch (const SqliteError& e) {
    // Timed throws this itself before calling SQLite: unwinding from the interrupted Step added
    // its time to the clock.
    EXPECT_EQ(e.code(), SQLITE_INTERRUPT);
  }
  // Moving the connection keeps its clock.
  Database moved = std::move(db);
  // The clock lives on the heap, so the progress handler's pointer to it survives the move.
  EXPECT_THROW(moved.Exec("SELECT 1"), SqliteError);
}

}  // namespace
}  // namespace quor::sqlite
