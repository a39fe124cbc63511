/*
 * Runs the SQL Server routines against a fake database and a fake service manager, then checks
 * both their answers and what they asked of those fakes. Login and password tests hand over a
 * driver and read the recorded connection properties, calls and open sessions. Query tests keep
 * one connection open and script the reply to a statement by its exact text. The installation
 * tests need no database: they fill a service list, or write a configuration file and flip the
 * process-wide private-instance switch.
 */
#include "host/sqlserver/SqlServer.h"

#include <gtest/gtest.h>

#include "tests/support/TempProgramFolder.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "host/config/ServerConfig.h"
#include "host/startup/ProcessValues.h"
#include "platform/db/fake/FakeDatabase.h"
#include "platform/service/FakeServiceManager.h"

namespace quor {
namespace {

namespace fs = std::filesystem;
using db::fake::CallKind;
using db::fake::FakeDatabase;
using db::fake::FakeDriver;
using db::fake::MakeRowset;
using db::fake::SqlError;
using db::fake::SqlNoRows;
using db::fake::SqlRows;

using Opt = std::optional<std::string>;

// A fake database reached through its own driver, and the process values put back afterwards.
class SqlServerTest : public ::testing::Test {
 protected:
  // The values are a process-wide singleton, so they are reset before each test as well as after:
  // a UsePrivateInstance left on elsewhere would change what IsDesktopEngine answers.
  void SetUp() override { ProcessValues::Get().ResetForTesting(); }
  void TearDown() override { ProcessValues::Get().ResetForTesting(); }

  std::shared_ptr<FakeDatabase> db_ = std::make_shared<FakeDatabase>();
  // Must stay below db_: members are initialized in declaration order, and the driver is built
  // from that pointer.
  std::shared_ptr<FakeDriver> driver_ = std::make_shared<FakeDriver>(db_);
};

// ---- TestSqlLogin ----

struct LoginCase {
  const char* name;
  int mode;
  std::string user, password;
  // An empty optional means the property must stay unset, which is not the same as being set to an
  // empty text.
  Opt userId, passwordProp, integrated, persist;
};

TEST_F(SqlServerTest, LoginTestSetsThePropertiesOfEachMode) {
  const LoginCase cases[] = {
      {"windows login ignores user and password", 1, "sa", "secret", {}, {}, "SSPI", "False"},
      {"sql login with password", 0, "sa", "secret", "sa", "secret", {}, {}},
      {"sql login without password", 0, "boss", "", "boss", {}, {}, {}},
      {"any mode but 1 is a sql login", 2, "u", "p'q", "u", "p'q", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_->ClearLog();
    // Counting from here proves that this case opened exactly one connection, so LastConnect
    // cannot be showing an earlier case's properties.
    const size_t before = db_->Connects().size();
    EXPECT_TRUE(TestSqlLogin(c.mode, "db-host\\INST", c.user, c.password, driver_));
    ASSERT_EQ(db_->Connects().size(), before + 1);
    const db::ConnectionProperties p = db_->LastConnect();
    EXPECT_EQ(p.provider, "SQLOLEDB.1");
    EXPECT_EQ(p.dataSource, "db-host\\INST");
    EXPECT_EQ(p.initialCatalog, "master");
    EXPECT_EQ(p.connectTimeoutSeconds, 5);
    EXPECT_EQ(p.userId, c.userId);
    EXPECT_EQ(p.password, c.passwordProp);
    EXPECT_EQ(p.integratedSecurity, c.integrated);
    EXPECT_EQ(p.persistSecurityInfo, c.persist);
    EXPECT_TRUE(db_->Calls().empty());  // the login test sends nothing
    EXPECT_EQ(db_->OpenSessions(), 0);  // and does not keep its connection
  }
}

TEST_F(SqlServerTest, LoginTestIsFalseOnEveryFailure) {
  db_->RefuseConnect("Login timeout expired");
  EXPECT_FALSE(TestSqlLogin(1, "10.0.0.9", "", "", driver_));
  EXPECT_FALSE(TestSqlLogin(0, "10.0.0.9", "sa", "x", driver_));

  // A server that requires a password refuses the login that sets none.
  db_->AcceptConnect();
  db_->SetLoginCheck([](const db::ConnectionProperties& p) {
    if (!p.password) throw db::DbError("Login failed for user 'sa'.");
  });
  // The empty password leaves the property unset, so the check above throws and the answer is
  // false; with "pw" the same check passes.
  EXPECT_FALSE(TestSqlLogin(0, "(LOCAL)", "sa", "", driver_));
  EXPECT_TRUE(TestSqlLogin(0, "(LOCAL)", "sa", "pw", driver_));

  // Not even a DbError escapes.
  db_->SetLoginCheck([](const db::ConnectionProperties&) { throw std::runtime_error("driver broke"); });
  // The thrown type is a plain std::runtime_error, so a handler for DbError alone would let it
  // through and fail this test.
  EXPECT_FALSE(TestSqlLogin(0, "(LOCAL)", "sa", "pw", driver_));
}

TEST_F(SqlServerTest, LoginTestUsesTheDefaultDriverWhenNoneIsGiven) {
  // Must outlive the call below, which names no driver and so falls back to the default one.
  db::fake::DefaultDriverScope scope(db_);
  EXPECT_TRUE(TestSqlLogin(0, "(LOCAL)", "sa", "pw"));
  EXPECT_EQ(db_->LastConnect().userId, Opt("sa"));
}

// ---- ChangeSqlPassword ----

struct PasswordCase {
  const char* name;
  std::string oldPw, newPw;
  // Held as Variant rather than text because Null and "" are different answers here; passwordProp
  // is the login property, which follows the old password only.
  Variant sentOld, sentNew;
  Opt passwordProp;
};

// The values travel as parameters, so the statement text is the same for each case and a quote in
// a password arrives unchanged. With both passwords empty the three parameters are Null, "" and
// "sa", while the login itself carries no password.
TEST_F(SqlServerTest, PasswordChangeBindsTheThreeValuesWithTheNullRules) {
  const PasswordCase cases[] = {
      {"both given", "old", "new", Variant("old"), Variant("new"), "old"},
      {"no old password", "", "new", Variant::Null(), Variant("new"), {}},
      {"clearing the password", "old", "", Variant("old"), Variant::Null(), "old"},
      {"both empty", "", "", Variant::Null(), Variant(std::string()), {}},
      {"quotes are part of the password", "o'ld", "n'); DROP LOGIN sa --", Variant("o'ld"),
       Variant("n'); DROP LOGIN sa --"), "o'ld"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_->ClearLog();
    EXPECT_TRUE(ChangeSqlPassword("(LOCAL)", "sa", c.oldPw, c.newPw, driver_));

    const db::ConnectionProperties p = db_->LastConnect();
    // The comparison is case-sensitive, and this spelling differs from the one the login test
    // expects; the timeout differs too, 15 seconds against 5.
    EXPECT_EQ(p.provider, "sqloledb.1");
    EXPECT_EQ(p.dataSource, "(LOCAL)");
    EXPECT_EQ(p.initialCatalog, "master");
    EXPECT_EQ(p.connectTimeoutSeconds, 15);
    EXPECT_EQ(p.userId, Opt("sa"));
    EXPECT_EQ(p.password, c.passwordProp);
    EXPECT_FALSE(p.integratedSecurity);

    const auto calls = db_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, CallKind::Sql);
    EXPECT_EQ(calls[0].target, "EXEC sp_password ?, ?, ?");
    // The procedure is executed, not opened as a row source.
    EXPECT_FALSE(calls[0].wantRows);
    ASSERT_EQ(calls[0].sqlParams.size(), 3u);
    // Same value and same kind: Null is not an empty text and the other way round.
    EXPECT_EQ(calls[0].sqlParams[0].DebugString(), c.sentOld.DebugString());
    EXPECT_EQ(calls[0].sqlParams[1].DebugString(), c.sentNew.DebugString());
    EXPECT_EQ(calls[0].sqlParams[2].DebugString(), Variant("sa").DebugString());
    EXPECT_EQ(db_->OpenSessions(), 0);
  }
}

// Two points of failure: a refused connection must leave no statement behind, while a failing
// procedure has been sent once and must still release its connection.
TEST_F(SqlServerTest, PasswordChangeIsFalseWhenLoginOrProcedureFails) {
  db_->RefuseConnect();
  EXPECT_FALSE(ChangeSqlPassword("(LOCAL)", "sa", "wrong", "new", driver_));
  EXPECT_TRUE(db_->Calls().empty());

  db_->AcceptConnect();
  db_->OnSql("EXEC sp_password ?, ?, ?", SqlError("Old (current) password incorrect for user."));
  EXPECT_FALSE(ChangeSqlPassword("(LOCAL)", "sa", "old", "new", driver_));
  EXPECT_EQ(db_->Calls().size(), 1u);
  EXPECT_EQ(db_->OpenSessions(), 0);
}

// ---- RunSqlText and the property queries, on a caller's query ----

class QueryTest : public SqlServerTest {
 protected:
  // The base set-up runs first, and the log is cleared only after the connection is open, so the
  // tests count just the calls made by the routine under test.
  void SetUp() override {
    SqlServerTest::SetUp();
    connection_.Open();
    db_->ClearLog();
  }
  // Declared before query_, which is constructed from it and must be destroyed first.
  db::Connection connection_{driver_};
  db::Query query_{connection_};
};

// Empty, Null and "" are treated alike. The query starts with old SQL and a parameter to show that
// both are cleared even though nothing is sent.
TEST_F(QueryTest, EmptyTextSendsNothing) {
  for (const Variant& text : {Variant(), Variant::Null(), Variant(std::string())}) {
    SCOPED_TRACE(text.DebugString());
    query_.SetSql("select 1");
    query_.Params() = {Variant(int32_t{1})};
    EXPECT_EQ(RunSqlText(query_, text, true), -100);
    EXPECT_TRUE(query_.Sql().empty());
    EXPECT_TRUE(query_.Params().empty());
    EXPECT_FALSE(query_.Active());
  }
  EXPECT_TRUE(db_->Calls().empty());
}

TEST_F(QueryTest, RunSqlTextCodes) {
  db_->OnSql("select Name from T", SqlRows(MakeRowset({"Name"}, {{Variant("甲")}})));
  db_->OnSql("update T set A = 1", SqlNoRows(3));

  query_.Params() = {Variant(int32_t{7})};  // left over from an earlier use
  EXPECT_EQ(RunSqlText(query_, Variant("select Name from T"), true), 0);
  EXPECT_TRUE(query_.Active());  // rows stay for the provider
  EXPECT_EQ(query_.FieldByName("Name").ToString(), "甲");

  // Opened instead of executed: it has run, and says so with 100 instead of an error.
  EXPECT_EQ(RunSqlText(query_, Variant("update T set A = 1"), true), 100);
  // After code 100 the query is closed, so a caller must not read fields from it; code 0 with open
  // = true leaves the rows available.
  EXPECT_FALSE(query_.Active());
  EXPECT_EQ(RunSqlText(query_, Variant("update T set A = 1"), false), 0);

  // The three calls are the select, the opened update and the executed update. The first one's
  // empty parameter list shows that the leftover 7 was dropped before sending.
  const auto calls = db_->Calls(CallKind::Sql);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].sqlParams.empty());
  EXPECT_TRUE(calls[0].wantRows);
  EXPECT_TRUE(calls[1].wantRows);
  EXPECT_FALSE(calls[2].wantRows);
}

// Opening and executing must both pass on the server's message and native code; only the missing
// result set is turned into a return code.
TEST_F(QueryTest, RunSqlTextRaisesTheServersError) {
  db_->OnSql("selec 1", SqlError("Incorrect syntax near 'selec'.", "42000", 102));
  for (bool open : {true, false}) {
    SCOPED_TRACE(open);
    try {
      RunSqlText(query_, Variant("selec 1"), open);
      // FAIL returns from the test body instead of throwing, so the handler below cannot swallow
      // it.
      FAIL() << "no error raised";
    } catch (const db::DbError& e) {
      EXPECT_STREQ(e.what(), "Incorrect syntax near 'selec'.");
      EXPECT_EQ(e.nativeCode(), 102);
    }
  }
}

// Only CR directly followed by LF counts as one break. In "a\n\rb" the order is reversed, so LF
// and CR are two breaks and the text sent is "a\r\n\r\nb"; an existing CR LF must not be doubled.
TEST_F(QueryTest, StatementIsSentWithCrLfLineBreaks) {
  const struct {
    std::string in, sent;
  } cases[] = {
      {"select 1", "select 1"},
      {"select 1\nfrom T", "select 1\r\nfrom T"},
      {"select 1\rfrom T", "select 1\r\nfrom T"},
      {"select 1\r\nfrom T\r\n", "select 1\r\nfrom T\r\n"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"a\n\nb\r\r", "a\r\n\r\nb\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    db_->ClearLog();
    EXPECT_EQ(RunSqlText(query_, Variant(c.in), false), 0);
    ASSERT_EQ(db_->Calls().size(), 1u);
    EXPECT_EQ(db_->Calls()[0].target, c.sent);
  }
}

// The cut is by length, not at a dot: "9.00.5000.00" gives "9.00." with its trailing dot,
// "11.0.2100.60" gives "11.0.", and "8.0", being shorter than five characters, stays whole.
TEST_F(QueryTest, ProductVersionIsItsFirstFiveCharacters) {
  const struct {
    Variant version;
    std::string expected;
  } cases[] = {
      {Variant("10.50.1600.1"), "10.50"},
      {Variant("9.00.5000.00"), "9.00."},
      {Variant("11.0.2100.60"), "11.0."},
      {Variant("8.0"), "8.0"},
      {Variant::Null(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.DebugString());
    // Drops the previous case's reply, since each case scripts the same statement text with
    // another version.
    db_->ClearSqlRules();
    db_->ClearLog();
    db_->OnSql("Select Serverproperty('ProductVersion') As ProductVersion",
               SqlRows(MakeRowset({"ProductVersion"}, {{c.version}})));
    // A leftover parameter that must not reach the server, as the statement has no placeholder for
    // it.
    query_.Params() = {Variant(int32_t{1})};
    EXPECT_EQ(GetSqlProductVersion(query_), c.expected);
    EXPECT_FALSE(query_.Active());
    ASSERT_EQ(db_->Calls().size(), 1u);
    EXPECT_TRUE(db_->Calls()[0].wantRows);
    EXPECT_TRUE(db_->Calls()[0].sqlParams.empty());
  }
}

TEST_F(QueryTest, EditionIsReadAsTextAndMissingRowsGiveEmpty) {
  db_->OnSql("Select Serverproperty('Edition') As SQLEdition",
             SqlRows(MakeRowset({"SQLEdition"}, {{Variant("Express Edition (64-bit)")}})));
  EXPECT_EQ(GetSqlEdition(query_), "Express Edition (64-bit)");
  EXPECT_FALSE(query_.Active());

  // The same statement is scripted again, and the test relies on the newest reply being used. No
  // result set reads as "", but the broken link scripted next must raise and still leave the query
  // closed.
  db_->OnSql("Select Serverproperty('Edition') As SQLEdition", SqlNoRows());
  EXPECT_EQ(GetSqlEdition(query_), "");

  db_->OnSql("Select Serverproperty('Edition') As SQLEdition", SqlError("Communication link failure", "08S01"));
  EXPECT_THROW(GetSqlEdition(query_), db::DbError);
  EXPECT_FALSE(query_.Active());
}

// The trimmed edition must match as a whole: surrounding spaces and tabs are ignored, but "Desktop
// Engine (64-bit)" is not accepted on its prefix.
TEST_F(QueryTest, DesktopEngineIsTheTrimmedCaseSensitiveEdition) {
  const struct {
    std::string edition;
    bool expected;
  } cases[] = {
      {"Desktop Engine", true},
      {"Desktop Engine ", true},
      {"  Desktop Engine\t", true},
      {"desktop engine", false},
      {"Desktop Engine (64-bit)", false},
      {"Standard Edition", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edition);
    db_->OnSql("Select Serverproperty('Edition') As SQLEdition",
               SqlRows(MakeRowset({"SQLEdition"}, {{Variant(c.edition)}})));
    EXPECT_EQ(IsDesktopEngine(query_), c.expected);
  }
}

TEST_F(QueryTest, PrivateInstanceAnswersWithoutTheDatabase) {
  ProcessValues::Get().UsePrivateInstance = true;
  // This reply would make the answer false, so a true result can only come from the switch.
  db_->OnSql("Select Serverproperty('Edition') As SQLEdition",
             SqlRows(MakeRowset({"SQLEdition"}, {{Variant("Standard Edition")}})));
  EXPECT_TRUE(IsDesktopEngine(query_));
  EXPECT_TRUE(db_->Calls().empty());
}

// ---- Installation ----

TEST(SqlServerInstalled, KnownToTheServiceManagerUnderAnyOfItsNames) {
  // Names are compared whole and with letter case: neither the lower-case spelling nor a name
  // starting with "MSSQL$" counts. The status varies to show that a stopped or paused service is
  // still installed.
  const struct {
    const char* service;  // nullptr: none
    ServiceStatus status;
    bool expected;
  } cases[] = {
      {nullptr, ServiceStatus::Stopped, false},
      {"MSSQLSERVER", ServiceStatus::Stopped, true},
      {"MSSQL", ServiceStatus::Running, true},
      {"mssql-server", ServiceStatus::Paused, true},
      {"MSSQL$VEREDAZUROR", ServiceStatus::Running, false},
      {"mssqlserver", ServiceStatus::Running, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service ? c.service : "(none)");
    FakeServiceManager manager;
    // Indexing creates the service entry; the nullptr case skips this, so its manager stays empty
    // and its status is unused.
    if (c.service) manager.services[c.service].status = c.status;
    EXPECT_EQ(IsSqlServerInstalled(manager), c.expected);
    // rfind with position 0 is a prefix test: the check may only query services, not start, stop
    // or change them.
    for (const auto& call : manager.calls) EXPECT_EQ(call.rfind("query ", 0), 0u) << call;
  }
}

class SqlDataPathTest : public ::testing::Test {
 protected:
  void PutConfig(const std::string& body) { folder_.PutConfig(body); }
  quor::testing::TempProgramFolder folder_;
  // A reference into folder_, so it must be declared after it.
  const fs::path& dir_ = folder_.path();
};

TEST_F(SqlDataPathTest, ConfiguredFolderUnlessThePrivateInstanceIsInUse) {
  EXPECT_EQ(GetSqlDataPath(), "");  // no file at all

  PutConfig("USERNAME=sa\n");
  EXPECT_EQ(GetSqlDataPath(), "");

  PutConfig("SQLDataPath=/var/opt/mssql/data/\n");
  EXPECT_EQ(GetSqlDataPath(), "/var/opt/mssql/data/");

  // The private instance's own folder, while that instance is in use.
  PutConfig("SQLDataPath=/var/opt/mssql/data/\nPrivateInstanceDataPath=/srv/private-sql/\n");
  EXPECT_EQ(GetSqlDataPath(), "/var/opt/mssql/data/");
  // The file is untouched between the two checks; the switch alone moves the answer from one
  // folder to the other.
  ProcessValues::Get().UsePrivateInstance = true;
  EXPECT_EQ(GetSqlDataPath(), "/srv/private-sql/");
  PutConfig("SQLDataPath=/var/opt/mssql/data/\nPrivateInstanceDataPath=\n");
  // Makes the next read see the rewritten file. The private key is now blank, so the answer falls
  // back to SQLDataPath although the switch is still on.
  ResetConfigCacheForTesting();
  EXPECT_EQ(GetSqlDataPath(), "/var/opt/mssql/data/");
  PutConfig("");
  ResetConfigCacheForTesting();
  EXPECT_EQ(GetSqlDataPath(), "");
}

TEST_F(SqlDataPathTest, UnreadableConfigurationGivesEmpty) {
  // The path exists but cannot be read as a file, and the caller must get "" rather than an
  // exception.
  fs::create_directories(dir_ / "QuorServerBZ.dat");  // a folder where the file should be
  EXPECT_EQ(GetSqlDataPath(), "");
}

}  // namespace
}  // namespace quor
