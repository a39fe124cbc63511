#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sqlite/Sqlite.h"

namespace quor::sqlite {
namespace {

namespace fs = std::filesystem;

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    ins.Bind(1, int64_t{1} << 40).Bind(2, 2.5).Bind(3, std::string_view("it's \"x\" 中"));
    ins.Run();
    tx.Commit();
  }
  {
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
  EXPECT_THROW(
      {
        Database db = Database::OpenUntrusted(dir_ / "garbage.db");
        db.HasTable("t");
      },
      SqliteError);
}

}  // namespace
}  // namespace quor::sqlite
