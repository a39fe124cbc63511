// Backup, restore and update scripts against the recording fake database, in a throw-away
// program folder. The fake's BACKUP and RESTORE rules create the files the server would write,
// so the routines' checks of the file system afterwards are exercised as well.
#include "host/dbadmin/DbAdmin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "host/config/ServerConfig.h"
#include "host/hostsvc/Zip.h"
#include "host/startup/ProcessValues.h"
#include "platform/db/fake/FakeDatabase.h"
#include "tests/support/TempProgramFolder.h"

namespace quor {
namespace {

namespace fs = std::filesystem;
using db::fake::CallKind;
using db::fake::FakeDatabase;
using db::fake::SqlCall;

using ::quor::testing::ReadFile;
using ::quor::testing::WriteFile;

// Bound values as text, so one literal vector checks their number, order and content together.
std::vector<std::string> Texts(const std::vector<Variant>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.ToString());
  return out;
}

class DbAdminTest : public ::testing::Test {
 protected:
  // The caller's own connection is open before each test. Clearing the log drops what opening it
  // recorded, so the SQL lists start with the test's statements.
  void SetUp() override {
    connection.Open();
    db->ClearLog();
  }

  std::vector<db::fake::RecordedCall> Sql() const { return db->Calls(CallKind::Sql); }
  std::vector<std::string> SqlTexts() const {
    std::vector<std::string> out;
    for (const auto& c : Sql()) out.push_back(c.target);
    return out;
  }
  fs::path Dir() const { return prog.path(); }
  fs::path BackupDir() const { return prog.path() / "Backup"; }
  fs::path DataDir() const { return prog.path() / "Data"; }

  // The server writes the backup file it was given.
  void BackupWritesFile() {
    // The path is the only value bound to BACKUP. Without this rule the statement succeeds but
    // leaves no file, and BackupAccountDatabase answers -1.
    db->OnSqlMatching("^BACKUP DATABASE ", [](SqlCall& c) { WriteFile(c.params().at(0).ToString(), "bak"); });
  }

  testing::TempProgramFolder prog;
  std::shared_ptr<FakeDatabase> db = std::make_shared<FakeDatabase>();
  // Declaration order matters: the fake is installed as the default driver before connection,
  // which names no driver, is built. Destruction runs the other way, so query and connection are
  // gone before the scope ends.
  db::fake::DefaultDriverScope scope{db};
  db::Connection connection;
  db::Query query{connection};
};

// ---- Backup ----

TEST_F(DbAdminTest, BackupSendsQuotedNameAndBoundPathAndCreatesFolder) {
  BackupWritesFile();
  // The folder must be missing here, or the test would not show that the routine creates it.
  ASSERT_FALSE(fs::exists(BackupDir()));
  EXPECT_EQ(BackupAccountDatabase(query, "Shop]1", "店一.bak", "Backup"), kDbAdminDone);

  const auto calls = Sql();
  ASSERT_EQ(calls.size(), 1u);
  // A "]" inside the name is doubled so that it cannot end the identifier early: Shop]1 becomes
  // [Shop]]1]. The path needs no quoting because it travels as a bound value.
  EXPECT_EQ(calls[0].target, "BACKUP DATABASE [Shop]]1] TO DISK = ?");
  EXPECT_EQ(Texts(calls[0].sqlParams), std::vector<std::string>{(BackupDir() / "店一.bak").string()});
  EXPECT_FALSE(calls[0].wantRows);
  EXPECT_TRUE(fs::is_regular_file(BackupDir() / "店一.bak"));
  EXPECT_FALSE(query.Active());
}

TEST_F(DbAdminTest, BackupUsesConfiguredBackupFolder) {
  // Once DataBackupPath is set, the folder name "Backup" no longer decides the place: the file
  // lands in Store, which the routine also has to create, and no Backup folder appears.
  const fs::path elsewhere = Dir() / "Store";
  prog.PutConfig("DataBackupPath=" + elsewhere.string() + "\n");
  BackupWritesFile();
  EXPECT_EQ(BackupAccountDatabase(query, "Shop1", "a.bak", "Backup"), kDbAdminDone);
  EXPECT_TRUE(fs::exists(elsewhere / "a.bak"));
  EXPECT_FALSE(fs::exists(BackupDir()));
}

TEST_F(DbAdminTest, BackupNeverOverwritesAnExistingFile) {
  // The writing rule is active on purpose: if a BACKUP statement did get through, it would replace
  // "old backup" with "bak" and the content check would notice.
  BackupWritesFile();
  WriteFile(BackupDir() / "a.bak", "old backup");
  EXPECT_EQ(BackupAccountDatabase(query, "Shop1", "a.bak", "Backup"), kDbAdminFailed);
  EXPECT_EQ(ReadFile(BackupDir() / "a.bak"), "old backup");
  EXPECT_TRUE(Sql().empty());
}

TEST_F(DbAdminTest, BackupFailuresGiveMinusOne) {
  // Both cases reach the server. The first leaves through the catch block; the second returns
  // normally from ExecSql and fails only at the file check that follows.
  struct Case {
    const char* what;
    bool statementFails;
  } cases[] = {{"statement error", true}, {"no file afterwards", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the error rule of the case before, so that the second case runs a statement that
    // succeeds and does nothing.
    db->ClearSqlRules();
    if (c.statementFails)
      db->OnSqlMatching("^BACKUP", db::fake::SqlError("Cannot open backup device."));
    EXPECT_EQ(BackupAccountDatabase(query, "Shop1", "a.bak", "Backup"), kDbAdminFailed);
    EXPECT_FALSE(fs::exists(BackupDir() / "a.bak"));
    EXPECT_FALSE(query.Active());
  }
}

TEST_F(DbAdminTest, DeleteCommandRemovesOnlyAnExistingBackupAndSendsNoSql) {
  WriteFile(BackupDir() / "old.bak", "x");
  EXPECT_EQ(BackupAccountDatabase(query, "[#Delete#]", "old.bak", "Backup"), kDbAdminDone);
  EXPECT_FALSE(fs::exists(BackupDir() / "old.bak"));
  // The first call removed the file, so the same call now fails: deleting counts as done only when
  // there was something to delete.
  EXPECT_EQ(BackupAccountDatabase(query, "[#Delete#]", "old.bak", "Backup"), kDbAdminFailed);
  EXPECT_EQ(BackupAccountDatabase(query, "[#Delete#]", "missing.bak", "Backup"), kDbAdminFailed);
  // fs::remove would also delete an empty directory, so it is the routine's is_directory test that
  // keeps this one.
  fs::create_directories(BackupDir() / "folder.bak");
  EXPECT_EQ(BackupAccountDatabase(query, "[#Delete#]", "folder.bak", "Backup"), kDbAdminFailed);
  EXPECT_TRUE(fs::is_directory(BackupDir() / "folder.bak"));
  // Only the exact text is the command; anything else is a database name to back up.
  BackupWritesFile();
  // The command is compared byte for byte, so the lower-case form is quoted like any database
  // name. Its own last "]" is doubled and the closing bracket follows, which gives three in a row.
  EXPECT_EQ(BackupAccountDatabase(query, "[#delete#]", "new.bak", "Backup"), kDbAdminDone);
  EXPECT_EQ(SqlTexts(), std::vector<std::string>{"BACKUP DATABASE [[#delete#]]] TO DISK = ?"});
}

TEST_F(DbAdminTest, BackupRefusesNamesThatAreNotPlainAndTouchesNothing) {
  BackupWritesFile();
  WriteFile(Dir() / "x.bak", "outside");
  // This file and x.bak above are what the bad names below point at. A name wrongly accepted would
  // overwrite or delete one of them, and the content checks at the end would fail.
  WriteFile(BackupDir() / "sub" / "b", "inside");
  // The rows cover blank names, file names with separators, a drive colon or "..", then folder
  // names of the same kinds. The last three repeat this with the delete command, because the name
  // checks must come before the command is recognised.
  struct Case {
    const char* db;
    const char* file;
    const char* folder;
  } cases[] = {
      {"", "a.bak", "Backup"},          {"   ", "a.bak", "Backup"},
      {"Shop1", "", "Backup"},          {"Shop1", " \t", "Backup"},
      {"Shop1", "..\\x.bak", "Backup"}, {"Shop1", "../x.bak", "Backup"},
      {"Shop1", "a/b", "Backup"},       {"Shop1", "sub\\b", "Backup"},
      {"Shop1", "..", "Backup"},        {"Shop1", "c:x.bak", "Backup"},
      {"Shop1", "a.bak", "..\\Up"},     {"Shop1", "a.bak", "a/b"},
      {"Shop1", "a.bak", ".."},         {"Shop1", "a.bak", "d:"},
      {"[#Delete#]", "..\\x.bak", "Backup"}, {"[#Delete#]", "x.bak", ".."},
      {"[#Delete#]", "sub/b", "Backup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.db) + " | " + c.file + " | " + c.folder);
    EXPECT_EQ(BackupAccountDatabase(query, c.db, c.file, c.folder), kDbAdminFailed);
  }
  EXPECT_TRUE(Sql().empty());
  EXPECT_EQ(ReadFile(Dir() / "x.bak"), "outside");
  EXPECT_EQ(ReadFile(BackupDir() / "sub" / "b"), "inside");
  // Folder names are checked before create_directory runs, so a refused one leaves no new folder
  // behind.
  EXPECT_FALSE(fs::exists(Dir() / "Up"));
  EXPECT_FALSE(fs::exists(Dir() / "a"));
}

// ---- Restore ----

class RestoreTest : public DbAdminTest {
 protected:
  // The starting point is a restore that succeeds: the backup exists, no name is listed and the
  // server writes both database files. Each test then changes the one part it is about.
  void SetUp() override {
    DbAdminTest::SetUp();
    WriteFile(BackupDir() / "t.bak", "bak");
    fs::create_directories(DataDir());
    ListedNames({});
    RestoreWritesDataFile();
  }
  // Answers the list check as its WHERE clause would, with a row only when the bound name is in
  // names. The lambda copies names because the rule runs long after this call returns. An empty
  // list still sets a rowset, one without rows, which is not the same as giving no rowset.
  void ListedNames(std::vector<std::string> names) {
    db->OnSqlMatching("^SELECT DBName FROM ", [names](SqlCall& c) {
      std::vector<std::vector<Variant>> rows;
      for (const auto& n : names)
        if (n == c.params().at(0).ToString()) rows.push_back({Variant(n)});
      c.SetRows(db::fake::MakeRowset({"DBName"}, rows));
    });
  }
  void RestoreWritesDataFile() {
    db->OnSqlMatching("^RESTORE DATABASE ", [](SqlCall& c) {
      // The values bound to RESTORE are, from 0: backup path, logical data name, data file,
      // logical log name, log file. Changing the order of the MOVE clauses means changing these
      // indexes too.
      WriteFile(c.params().at(2).ToString(), "mdf");
      WriteFile(c.params().at(4).ToString(), "ldf");
    });
  }
  // The prefix DataBaseBZ is fixed here, so the logical names in the expectations are
  // DataBaseBZ_Data and DataBaseBZ_Log. The list table is passed explicitly, which keeps these
  // tests independent of the process-wide value.
  int Restore(std::string_view name, std::string_view file, std::string_view folder = "Backup") {
    return RestoreAccountDatabase(query, name, file, "店一", "DataBaseBZ", folder, "QuorDataBaseBZ");
  }
};

TEST_F(RestoreTest, ChecksListRestoresWithMoveAndListsTheDatabase) {
  // The order of the three statements is part of the contract: the list check comes before RESTORE
  // so that a listed name is left alone, and the INSERT comes last so that a failed restore is not
  // listed.
  EXPECT_EQ(Restore("Shop1", "t.bak"), kDbAdminDone);
  const auto calls = Sql();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].target, "SELECT DBName FROM master.dbo.[QuorDataBaseBZ] WHERE DBName = ?");
  EXPECT_EQ(Texts(calls[0].sqlParams), std::vector<std::string>{"Shop1"});
  EXPECT_TRUE(calls[0].wantRows);
  EXPECT_EQ(calls[1].target, "RESTORE DATABASE [Shop1] FROM DISK = ? WITH MOVE ? TO ?, MOVE ? TO ?");
  EXPECT_EQ(Texts(calls[1].sqlParams),
            (std::vector<std::string>{(BackupDir() / "t.bak").string(), "DataBaseBZ_Data",
                                      (DataDir() / "Shop1.mdf").string(), "DataBaseBZ_Log",
                                      (DataDir() / "Shop1.ldf").string()}));
  EXPECT_EQ(calls[2].target, "INSERT INTO master.dbo.[QuorDataBaseBZ] (DBName, DBCaption) VALUES (?, ?)");
  EXPECT_EQ(Texts(calls[2].sqlParams), (std::vector<std::string>{"Shop1", "店一"}));
  EXPECT_FALSE(query.Active());
}

TEST_F(RestoreTest, ListTableDefaultsToTheProcessValueAndIsQuoted) {
  // The overload without a list table reads this process-wide value when it is called. The "]" in
  // it shows that the table name is quoted in both the SELECT and the INSERT.
  ProcessValues::Get().SetAccountSetTableName("Quor]DataBaseQX");
  EXPECT_EQ(RestoreAccountDatabase(query, "Shop1", "t.bak", "c", "DataBaseQX", "Backup"), kDbAdminDone);
  const auto texts = SqlTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "SELECT DBName FROM master.dbo.[Quor]]DataBaseQX] WHERE DBName = ?");
  EXPECT_EQ(texts[2], "INSERT INTO master.dbo.[Quor]]DataBaseQX] (DBName, DBCaption) VALUES (?, ?)");
}

TEST_F(RestoreTest, ListedNameGivesMinusTwoAndRestoresNothing) {
  // SetUp has already added a rule with no names, so this test relies on the newer of two matching
  // rules answering.
  ListedNames({"Shop1"});
  EXPECT_EQ(Restore("Shop1", "t.bak"), kDbAdminAlreadyListed);
  EXPECT_EQ(SqlTexts(), std::vector<std::string>{"SELECT DBName FROM master.dbo.[QuorDataBaseBZ] WHERE DBName = ?"});
  EXPECT_FALSE(fs::exists(DataDir() / "Shop1.mdf"));
}

TEST_F(RestoreTest, OfflineSuffixRestoresWithoutListing) {
  // The suffix is compared with case and only at the end of the name: "Offline" alone qualifies,
  // "Shop1offline" and "OfflineShop" do not. A listed name sends three statements, an unlisted one
  // two, the INSERT being left out.
  struct Case {
    const char* name;
    bool listed;
  } cases[] = {{"Shop1Offline", false}, {"Offline", false}, {"Shop1offline", true}, {"OfflineShop", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db->ClearLog();
    EXPECT_EQ(Restore(c.name, "t.bak"), kDbAdminDone);
    EXPECT_TRUE(fs::exists(DataDir() / (std::string(c.name) + ".mdf")));
    const auto texts = SqlTexts();
    ASSERT_EQ(texts.size(), c.listed ? 3u : 2u);
    EXPECT_EQ(texts[1].rfind("RESTORE DATABASE ", 0), 0u);
  }
}

TEST_F(RestoreTest, SqlFailuresGiveMinusOne) {
  // statementsSent includes the failing statement, as the fake records it too. It shows where the
  // routine stopped: 1 is the list check, 2 the restore, 3 the insert.
  struct Case {
    const char* what;
    const char* failing;  // the statement that fails; nullptr: none, but no data file appears
    size_t statementsSent;
  } cases[] = {
      {"list check", "^SELECT", 1},
      {"restore (e.g. no logical file DataBaseBZ_Data in the backup)", "^RESTORE", 2},
      {"no data file afterwards", nullptr, 2},
      {"insert", "^INSERT", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db->ClearSqlRules();
    db->ClearLog();
    // A Shop1.mdf left by another case would satisfy the data-file check, so the folder starts
    // empty whatever the order of the cases.
    fs::remove_all(DataDir());
    fs::create_directories(DataDir());
    // ClearSqlRules also dropped the empty list from SetUp. Without a rowset the list check itself
    // fails, and no case would get as far as RESTORE.
    ListedNames({});
    if (c.failing) {
      RestoreWritesDataFile();
      // Added after the rule that writes the files, so that in the "^RESTORE" case the error takes
      // its place.
      db->OnSqlMatching(c.failing, db::fake::SqlError("Logical file 'DataBaseBZ_Data' is not part of database."));
    }
    EXPECT_EQ(Restore("Shop1", "t.bak"), kDbAdminFailed);
    EXPECT_EQ(Sql().size(), c.statementsSent);
    EXPECT_FALSE(query.Active());
  }
}

TEST_F(RestoreTest, ListCheckWithoutResultSetFails) {
  db->ClearSqlRules();  // statements now succeed without rows
  // A list check that brings no rowset ends in the catch block with -1. It is not read as "not
  // listed", so no RESTORE follows.
  EXPECT_EQ(Restore("Shop1", "t.bak"), kDbAdminFailed);
  EXPECT_EQ(Sql().size(), 1u);
}

// A full path may name a backup anywhere on the server and reaches the server only as a bound
// value; a name without a folder is looked up in the backup folder and must stay a plain name.
TEST_F(RestoreTest, BackupFilePathsAndNames) {
  // A sibling of the program folder, so it lies outside every folder the program uses. The process
  // id keeps test runs at the same time apart, and the folder has to be removed by hand at the
  // end.
  const fs::path outsideDir = Dir().parent_path() / ("quor_dbadmin_outside_" + std::to_string(::getpid()));
  WriteFile(outsideDir / "o.bak", "bak");
  WriteFile(outsideDir / "it's; DROP DATABASE x.bak", "bak");
  // The regular-file check follows links, so a plain name in the backup folder may be a link
  // leading elsewhere. The server is sent the path of the link, not of its target.
  fs::create_symlink(outsideDir / "o.bak", BackupDir() / "link.bak");
  WriteFile(DataDir() / "DataBaseBZ.DB", "template");
  // Shop3 has a backslash in a full path, which is read as "/". Shop5 has a ".." that
  // lexically_normal folds away before the path is bound. "C:\Backup\t.bak" does not start with
  // "/" after the slashes are turned, so it is judged as a plain name and refused. Shop1 can be
  // restored twice because the fake's list stays empty whatever is inserted.
  struct Case {
    std::string name;
    std::string file;
    std::string folder;
    int expected;
    std::string sentPath;  // the backup path bound into the restore when it is done
  } cases[] = {
      {"Shop1", "t.bak", "Backup", kDbAdminDone, (BackupDir() / "t.bak").string()},
      {"Shop1", (BackupDir() / "t.bak").string(), "Backup", kDbAdminDone, (BackupDir() / "t.bak").string()},
      {"Shop2", (DataDir() / "DataBaseBZ.DB").string(), "", kDbAdminDone, (DataDir() / "DataBaseBZ.DB").string()},
      {"Shop3", (Dir() / "Data\\DataBaseBZ.DB").string(), "", kDbAdminDone, (DataDir() / "DataBaseBZ.DB").string()},
      {"Shop4", (outsideDir / "o.bak").string(), "Backup", kDbAdminDone, (outsideDir / "o.bak").string()},
      {"Shop5", (Dir() / ".." / outsideDir.filename() / "o.bak").string(), "Backup", kDbAdminDone,
       (outsideDir / "o.bak").string()},
      {"Shop6", (outsideDir / "it's; DROP DATABASE x.bak").string(), "", kDbAdminDone,
       (outsideDir / "it's; DROP DATABASE x.bak").string()},
      {"Shop7", "link.bak", "Backup", kDbAdminDone, (BackupDir() / "link.bak").string()},
      {"Shop8", (outsideDir / "missing.bak").string(), "Backup", kDbAdminFailed, ""},
      {"Shop8", outsideDir.string(), "Backup", kDbAdminFailed, ""},  // a folder
      {"Shop8", "missing.bak", "Backup", kDbAdminFailed, ""},
      {"Shop8", "..\\t.bak", "Backup", kDbAdminFailed, ""},
      {"Shop8", "../Backup/t.bak", "Backup", kDbAdminFailed, ""},
      {"Shop8", "Backup/t.bak", "", kDbAdminFailed, ""},
      {"Shop8", "Backup\\t.bak", "", kDbAdminFailed, ""},
      {"Shop8", "C:\\Backup\\t.bak", "", kDbAdminFailed, ""},
      {"Shop8", "t.bak", "..", kDbAdminFailed, ""},
      {"Shop8", "t.bak", "Back/up", kDbAdminFailed, ""},
      {"Shop8", "", "Backup", kDbAdminFailed, ""},
      {"", "t.bak", "Backup", kDbAdminFailed, ""},
      {"../Shop8", "t.bak", "Backup", kDbAdminFailed, ""},
      {"a\\b", "t.bak", "Backup", kDbAdminFailed, ""},
      {"c:x", "t.bak", "Backup", kDbAdminFailed, ""},
      {"..", "t.bak", "Backup", kDbAdminFailed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " | " + c.file + " | " + c.folder);
    db->ClearLog();
    EXPECT_EQ(Restore(c.name, c.file, c.folder), c.expected);
    if (c.expected == kDbAdminFailed) {
      // Names and the backup file are checked before the list check, so a refusal sends no
      // statement at all, not even the SELECT.
      EXPECT_TRUE(Sql().empty());
    } else {
      const auto calls = Sql();
      // Call 0 is the list check and call 1 the RESTORE; the assertion guards the index used next.
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls[1].target, "RESTORE DATABASE [" + c.name + "] FROM DISK = ? WITH MOVE ? TO ?, MOVE ? TO ?");
      EXPECT_EQ(calls[1].sqlParams.at(0).ToString(), c.sentPath);
    }
  }
  fs::remove_all(outsideDir);
}

// ---- Script batches ----

TEST_F(DbAdminTest, ScriptBatchesSplitAtGoLines) {
  // The expected batches are the exact texts sent: every kept line with its own CR LF and no GO
  // line. A script of nothing but GO lines sends nothing, since empty batches are left out.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> batches;
  } cases[] = {
      {"no final GO", {"create table t (a int)", "GO", "insert t values (1)"},
       {"create table t (a int)\r\n", "insert t values (1)\r\n"}},
      {"trailing empty line", {"select 1", "GO", ""}, {"select 1\r\n"}},
      {"case and blanks", {"a", " go ", "b", "\tGo\r", "c", "gO"}, {"a\r\n", "b\r\n", "c\r\n"}},
      {"GO with more is part of the batch", {"a", "GO x", "GOGO", "b", "GO"}, {"a\r\nGO x\r\nGOGO\r\nb\r\n"}},
      {"lines trimmed, empty lines dropped", {"  a  ", "", "\t", "b\x01"}, {"a\r\nb\r\n"}},
      {"nothing", {}, {}},
      {"only GO lines", {"GO", "go", ""}, {}},
      {"Chinese text kept", {"insert t values ('青松')", "GO"}, {"insert t values ('青松')\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db->ClearLog();
    EXPECT_TRUE(RunScriptBatches(c.lines, connection));
    EXPECT_EQ(SqlTexts(), c.batches);
    // RunScriptBatches clears the parameters before each batch, so a question mark in a script is
    // never paired with a value.
    for (const auto& call : Sql()) EXPECT_TRUE(call.sqlParams.empty());
  }
}

TEST_F(DbAdminTest, FailingBatchIsSkippedAndTheNextOneRuns) {
  db->OnSqlMatching("^bad", db::fake::SqlError("Incorrect syntax near 'bad'."));
  EXPECT_TRUE(RunScriptBatches({"first", "GO", "bad", "GO", "third"}, connection));
  const auto calls = Sql();
  // The failed batch is recorded as well, so three calls show that it was tried and that the loop
  // went on.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].error.empty());
  EXPECT_FALSE(calls[1].error.empty());
  EXPECT_EQ(calls[2].target, "third\r\n");
  EXPECT_TRUE(calls[2].error.empty());
}

TEST(ScriptLines, DecodesAndSplitsLines) {
  const fs::path file = fs::temp_directory_path() / ("quor_dbadmin_lines_" + std::to_string(::getpid()));
  // In "a\r\n\r\n" the first break ends a and the second ends an empty line; nothing is left after
  // it, so there are two lines and not three. The bytes of the GBK row are not valid UTF-8, and
  // that alone sends them through the conversion.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF, LF and CR", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"final line break", "a\r\n\r\n", {"a", ""}},
      {"UTF-8 mark", "\xEF\xBB\xBF" "青松\r\nGO", {"青松", "GO"}},
      {"GBK", "\xC7\xE0\xCB\xC9\r\nGO", {"青松", "GO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, c.bytes);
    EXPECT_EQ(LoadScriptLines(file.string()), c.lines);
  }
  fs::remove(file);
  // With the file gone the loader must throw and not return an empty list, or RunUpdateScript
  // would report a missing script as done.
  EXPECT_THROW(LoadScriptLines(file.string()), std::runtime_error);
}

// ---- Update scripts ----

class UpdateScriptTest : public DbAdminTest {
 protected:
  void SetUp() override {
    DbAdminTest::SetUp();
    // TMPDIR is pointed into the program folder so that packages unpack where NothingUnpacked can
    // look. The old value is copied, not kept as a pointer, because setenv may invalidate what
    // getenv returned.
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old;
    fs::create_directories(TempDir());
    ::setenv("TMPDIR", TempDir().c_str(), 1);
    // The password is stored scrambled because RunUpdateScript unscrambles it before logging in;
    // plain text here would not arrive as "密码pw".
    prog.PutConfig("SQLUSERMODE=0\nServerName=dbhost\nUSERNAME=updater\nPASSWORD=" + ScramblePassword("密码pw") + "\n");
    WriteFile(Dir() / "AutoUpdate" / "up1.sql", "create table t (a int)\r\nGO\r\ninsert t values (1)\r\n");
    // Staging only holds the sources for Pack. The second up2.Sql, one folder down, lets a test
    // pack a script that is not at the root of its package.
    WriteFile(Staging() / "up2.Sql", "alter table t add b int\r\ngo\r\nupdate t set b = 1\r\n");
    WriteFile(Staging() / "sub" / "up2.Sql", "select 1\r\n");
    WriteFile(Staging() / "other.Sql", "select 2\r\n");
    WriteFile(Staging() / "readme.txt", "notes");
  }
  void TearDown() override {
    // The environment belongs to the whole process. A variable that was not set before is removed
    // again, since an empty TMPDIR is not the same as none.
    if (oldTmp_)
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  fs::path TempDir() const { return Dir() / "tmp"; }
  fs::path Staging() const { return Dir() / "staging"; }
  // files is a list separated by semicolons, relative to Staging. The default password equals the
  // default of UpdatePackagePassword, so the two must change together. A failed ASSERT_TRUE leaves
  // only this function; the calling test goes on.
  void Pack(const std::string& files, const std::string& zipName, const std::string& password = "青松白云") {
    ASSERT_TRUE(ZipFiles(files, (Dir() / "AutoUpdate" / zipName).string(), password, Staging()));
  }
  // Everything unpacked has been removed again.
  bool NothingUnpacked() const {
    // The common root may stay behind empty, because the runner deletes only the unpack folder of
    // its own run.
    const fs::path root = TempDir() / "QuorSQLUpdateTemp";
    return !fs::exists(root) || fs::is_empty(root);
  }
  // No driver is passed, so the runner's new connection goes to the default driver, which the
  // fixture has set to the fake.
  int Run(std::string_view folder, std::string_view name, std::string_view ext, std::string& message) {
    return RunUpdateScript(folder, name, ext, message, "Shop1");
  }

 private:
  std::optional<std::string> oldTmp_;
};

TEST_F(UpdateScriptTest, PlainScriptRunsOnItsOwnConnectionInTheDatabase) {
  // The old text must be gone afterwards: the runner clears the message first, so a caller can
  // reuse one string.
  std::string message = "stale";
  EXPECT_EQ(Run("AutoUpdate", "up1", "sql", message), kUpdateScriptDone);
  EXPECT_EQ(message, "");
  const auto calls = Sql();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target, "create table t (a int)\r\n");
  EXPECT_EQ(calls[1].target, "insert t values (1)\r\n");
  for (const auto& c : calls) {
    EXPECT_EQ(c.database, "Shop1");
    EXPECT_NE(c.sessionId, 1);  // not the caller's session
  }
  EXPECT_EQ(db->OpenSessions(), 1);  // the runner's connection is closed again
  // The fixture's connection was opened in SetUp, so the last login recorded is the runner's.
  const auto login = db->LastConnect();
  EXPECT_EQ(login.dataSource, "dbhost");
  EXPECT_EQ(login.initialCatalog, "Shop1");
  EXPECT_EQ(login.userId, std::optional<std::string>("updater"));
  EXPECT_EQ(login.password, std::optional<std::string>("密码pw"));
  EXPECT_FALSE(login.integratedSecurity.has_value());
}

TEST_F(UpdateScriptTest, LoginModeChoosesWindowsOrSqlLogin) {
  // Only "1" among these selects the Windows login. Text that is not a number, "x" or nothing,
  // ends up as the SQL login, just like "0".
  struct Case {
    const char* mode;
    bool windows;
  } cases[] = {{"1", true}, {"0", false}, {"x", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The settings are cached, and without a reset a case could still see the file of the case
    // before.
    ResetConfigCacheForTesting();
    prog.PutConfig(std::string("SQLUSERMODE=") + c.mode + "\nUSERNAME=updater\n");
    std::string message;
    EXPECT_EQ(Run("AutoUpdate", "up1", "sql", message), kUpdateScriptDone);
    const auto login = db->LastConnect();
    // PutConfig replaced the file from SetUp, ServerName included, so the server name falls back
    // to its default.
    EXPECT_EQ(login.dataSource, "(LOCAL)");
    EXPECT_EQ(login.integratedSecurity.has_value(), c.windows);
    EXPECT_EQ(login.userId.has_value(), !c.windows);
    EXPECT_FALSE(login.password.has_value());  // no password configured
  }
}

TEST_F(UpdateScriptTest, ScriptNamesResolveInsideTheProgramFolderOnly) {
  const fs::path outsideDir = Dir().parent_path() / ("quor_dbadmin_upd_" + std::to_string(::getpid()));
  WriteFile(outsideDir / "evil.sql", "drop database x\r\n");
  // The link lies in the right folder and passes the regular-file check, which follows links. Only
  // IsInside, comparing fully resolved paths, refuses it. The linked folder below tests the same
  // for a link higher up in the path.
  fs::create_symlink(outsideDir / "evil.sql", Dir() / "AutoUpdate" / "evil.sql");
  fs::create_directory_symlink(outsideDir, Dir() / "Linked");
  // Used for a path that leaves the program folder and comes straight back. It is refused all the
  // same, because every ".." part is, wherever the path would end.
  const std::string progName = Dir().filename().string();
  // Leading slashes are dropped, so "\AutoUpdate" is still below the program folder. An empty
  // folder means the program folder itself, which holds no up1.sql. The extension is checked for
  // separators too, since "sql/x" would otherwise add a path level.
  struct Case {
    std::string folder, name, ext;
    int expected;
  } cases[] = {
      {"AutoUpdate", "up1", "sql", kUpdateScriptDone},
      {"\\AutoUpdate", "up1", "sql", kUpdateScriptDone},
      {"AutoUpdate", "UP1", "SQL", kUpdateScriptDone},  // named as Windows clients would
      {"AutoUpdate", "nope", "sql", kUpdateScriptFileMissing},
      {"AutoUpdate", "up1", "txt", kUpdateScriptFileMissing},
      {"NoFolder", "up1", "sql", kUpdateScriptFileMissing},
      {"..\\" + progName + "\\AutoUpdate", "up1", "sql", kUpdateScriptFileMissing},
      {"AutoUpdate", "..\\AutoUpdate\\up1", "sql", kUpdateScriptFileMissing},
      {"AutoUpdate", "sub/up1", "sql", kUpdateScriptFileMissing},
      {"AutoUpdate", "up1", "sql/x", kUpdateScriptFileMissing},
      {"C:\\AutoUpdate", "up1", "sql", kUpdateScriptFileMissing},
      {"AutoUpdate", "evil", "sql", kUpdateScriptFileMissing},  // a link out of the folder
      {"Linked", "evil", "sql", kUpdateScriptFileMissing},
      {"", "up1", "sql", kUpdateScriptFileMissing},
      {"AutoUpdate", "", "sql", kUpdateScriptFileMissing},
      {"AutoUpdate", "up2", "ZIP", kUpdateScriptFileMissing},  // no such package
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.name + " | " + c.ext);
    db->ClearLog();
    // A refused script must not even cause a login, so the connections are counted as well as the
    // statements.
    const size_t connectsBefore = db->Connects().size();
    std::string message;
    EXPECT_EQ(Run(c.folder, c.name, c.ext, message), c.expected);
    EXPECT_EQ(message, "");
    if (c.expected != kUpdateScriptDone) {
      EXPECT_TRUE(Sql().empty());
      EXPECT_EQ(db->Connects().size(), connectsBefore);
    }
  }
  fs::remove_all(outsideDir);
}

TEST_F(UpdateScriptTest, PackageRunsTheScriptAtItsRootAndRemovesWhatItUnpacked) {
  // The file is named up2.zip while the test asks for "ZIP"; it is found because file names are
  // matched without regard to case.
  Pack("up2.Sql;readme.txt", "up2.zip");
  std::string message;
  EXPECT_EQ(Run("AutoUpdate", "up2", "ZIP", message), kUpdateScriptDone);
  EXPECT_EQ(SqlTexts(), (std::vector<std::string>{"alter table t add b int\r\n", "update t set b = 1\r\n"}));
  EXPECT_TRUE(NothingUnpacked());
}

TEST_F(UpdateScriptTest, PackagePasswordIsASetting) {
  // Package and setting both use a password other than the default, so the two batches can only
  // come from a package opened with the configured one.
  prog.PutConfig("UpdatePackagePassword=另一个\n");
  Pack("up2.Sql", "up2.ZIP", "另一个");
  std::string message;
  EXPECT_EQ(Run("AutoUpdate", "up2", "ZIP", message), kUpdateScriptDone);
  EXPECT_EQ(Sql().size(), 2u);
}

TEST_F(UpdateScriptTest, PackageWithoutTheScriptGives155) {
  // The first two packages unpack, but the script is looked for directly in the unpack folder and
  // under its own name only. The third gives no script with the configured password. All three
  // therefore end at the same search and the same code.
  struct Case {
    const char* what;
    const char* files;
    const char* password;
  } cases[] = {
      {"script not at the root", "sub/up2.Sql", "青松白云"},
      {"another script name", "other.Sql;readme.txt", "青松白云"},
      {"wrong password", "up2.Sql", "白云"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case packs under the same name, so the package of the case before is removed first.
    fs::remove(Dir() / "AutoUpdate" / "up2.ZIP");
    Pack(c.files, "up2.ZIP", c.password);
    db->ClearLog();
    const size_t connectsBefore = db->Connects().size();
    std::string message;
    EXPECT_EQ(Run("AutoUpdate", "up2", "ZIP", message), kUpdateScriptUnpackedMissing);
    EXPECT_TRUE(Sql().empty());
    EXPECT_EQ(db->Connects().size(), connectsBefore);
    EXPECT_TRUE(NothingUnpacked());
  }
}

TEST_F(UpdateScriptTest, PackageOverTheLimitsGives155AndLeavesNothing) {
  Pack("up2.Sql;readme.txt", "up2.zip");  // 2 entries, 49 + 5 bytes
  // The two entries add up to 54 bytes. A limit of 53 or of one entry refuses the package, while
  // 54 and 2 let it through: a package may reach its limits but not pass them.
  struct Case {
    const char* config;
    int expected;
  } cases[] = {
      {"UpdatePackageMaxBytes=53\n", kUpdateScriptUnpackedMissing},
      {"UpdatePackageMaxEntries=1\n", kUpdateScriptUnpackedMissing},
      {"UpdatePackageMaxBytes=54\nUpdatePackageMaxEntries=2\n", kUpdateScriptDone},
      {"UpdatePackageMaxBytes=many\n", kUpdateScriptDone},  // not a number: the default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    prog.PutConfig(std::string("SQLUSERMODE=0\nServerName=dbhost\nUSERNAME=updater\n") + c.config);
    ResetConfigCacheForTesting();  // several versions within one second
    db->ClearLog();
    std::string message;
    EXPECT_EQ(Run("AutoUpdate", "up2", "ZIP", message), c.expected);
    EXPECT_EQ(Sql().size(), c.expected == kUpdateScriptDone ? 2u : 0u);
    EXPECT_TRUE(NothingUnpacked());
  }
}

TEST_F(UpdateScriptTest, DamagedPackageGives155) {
  // An error other than the limit error is swallowed while unpacking; the missing script then
  // gives the code.
  WriteFile(Dir() / "AutoUpdate" / "up2.ZIP", "this is not a zip archive");
  std::string message;
  EXPECT_EQ(Run("AutoUpdate", "up2", "ZIP", message), kUpdateScriptUnpackedMissing);
  EXPECT_TRUE(NothingUnpacked());
}

TEST_F(UpdateScriptTest, RunnerErrorsGive152WithTheMessage) {
  Pack("up2.Sql", "up2.ZIP");
  // Each failure comes up while the connection opens, after the script has been found, which is
  // why the code is 152 and the message is the server's own. The package row also shows that the
  // unpack folder is removed when the login fails.
  struct Case {
    const char* what;
    const char* ext;
    std::function<void(FakeDatabase&)> arrange;
    const char* message;
  } cases[] = {
      {"login refused, plain", "sql", [](FakeDatabase& d) { d.RefuseConnect("Login failed for user 'updater'."); },
       "Login failed for user 'updater'."},
      {"login refused, package", "ZIP", [](FakeDatabase& d) { d.RefuseConnect("Login failed for user 'updater'."); },
       "Login failed for user 'updater'."},
      {"unknown database", "sql", [](FakeDatabase& d) { d.RejectUnknownDatabases(); },
       "Cannot open database \"Shop1\" requested by the login. The login failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake keeps its refusals, so both are lifted before the case sets its own.
    db->AcceptConnect();
    db->RejectUnknownDatabases(false);
    c.arrange(*db);
    db->ClearLog();
    std::string message;
    EXPECT_EQ(Run("AutoUpdate", std::string(c.ext) == "ZIP" ? "up2" : "up1", c.ext, message),
              kUpdateScriptRunnerError);
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(Sql().empty());
    EXPECT_TRUE(NothingUnpacked());
  }
}

TEST_F(UpdateScriptTest, ScriptWithFailingBatchStillDone) {
  WriteFile(Dir() / "AutoUpdate" / "up3.sql", "first\r\nGO\r\nbad\r\nGO\r\nthird\r\n");
  db->OnSqlMatching("^bad", db::fake::SqlError("Incorrect syntax near 'bad'."));
  std::string message;
  EXPECT_EQ(Run("AutoUpdate", "up3", "sql", message), kUpdateScriptDone);
  EXPECT_EQ(message, "");
  // The failing batch shows up among the statements but not in the code or the message, because
  // RunScriptBatches keeps batch errors to itself. Only errors around the batches, such as a
  // refused login, give 152.
  EXPECT_EQ(SqlTexts(), (std::vector<std::string>{"first\r\n", "bad\r\n", "third\r\n"}));
}

TEST_F(UpdateScriptTest, BlankDatabaseNameIsARunnerError) {
  std::string message;
  // Called directly because Run fixes the database name. The blank is trimmed to nothing, and the
  // exception thrown for it is caught in the same function, so the caller gets a code and a
  // message.
  EXPECT_EQ(RunUpdateScript("AutoUpdate", "up1", "sql", message, " "), kUpdateScriptRunnerError);
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(Sql().empty());
}

}  // namespace
}  // namespace quor
