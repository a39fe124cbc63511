// The console's parts that need no window: the timed shutdown's rules, the online-user rows, the
// account-set table and repair over the recording fake database, the error log's decoding and
// the private instance.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/config/ServerConfig.h"
#include "host/sessions/OnlineSessions.h"
#include "host/startup/ProcessValues.h"
#include "platform/db/fake/FakeDatabase.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/dispatch/ManualMainThread.h"
#include "platform/service/FakeServiceManager.h"
#include "platform/text/Text.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/console/core/AutoShutDown.h"
#include "ui/console/core/ConsoleCore.h"
#include "ui/console/core/ConsoleData.h"
#include "ui/console/core/tests/TestDoubles.h"

namespace quor::console {
namespace {

namespace fake = db::fake;
using namespace std::chrono_literals;

// Puts doubles behind the process-wide services for each test: a main thread advanced by hand,
// scripted message boxes, a fake service manager and a power-off that only records its command.
// Countdown and start-up code can so run through its normal calls without switching the machine
// off.
class ConsoleCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread(&main_);
    SetMessageDialog(messages_);
    SetServiceManager(&services_);
    // The action table outlives the test, and the power-off set next captures this fixture. The
    // saved copy lets TearDown put the earlier actions back before the fixture is gone.
    saved_ = System();
    System().powerOff = [this](const std::vector<std::string>& argv) {
      powerOffs_.push_back(argv);
      return true;
    };
    // Both start slots are emptied, so no test here starts a program through the table by
    // accident; a test that needs a start fills the slot itself.
    System().startProcess = nullptr;
    System().launch = nullptr;
    ProcessValues::Get().SetAccountSetTableName("TavroDataBaseBZ");
  }
  void TearDown() override {
    // The shared countdown goes first, while the main thread and the other doubles it may use are
    // still installed.
    ReleaseAutoShutDown();
    System() = saved_;
    SetServiceManager(nullptr);
    SetMessageDialog(nullptr);
    SetMainThread(nullptr);
  }

  QDateTime At(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd hh:mm:ss"); }

  ::quor::testing::TempProgramFolder folder_;
  ManualMainThread main_;
  std::shared_ptr<Scripted> messages_ = std::make_shared<Scripted>();
  FakeServiceManager services_;
  SystemActions saved_;
  std::vector<std::vector<std::string>> powerOffs_;
};

// ---- timed shutdown ----

TEST_F(ConsoleCoreTest, CountdownShutsDownInTheLastThirtySecondsOnly) {
  // The cases sit on both sides of the 30 second limit: 20 s and 0 s left switch off, 40 s do not.
  // At 09:00 a target of 08:00 is 23 hours away. From noon on the 10th to 08:00 on the 13th the
  // text counts calendar days, so it says 3 although less than three full days remain.
  struct Case {
    const char* now;
    const char* date;
    const char* time;
    const char* remaining;
    bool powerOff;
  } cases[] = {
      {"2026-03-10 22:59:40", "2026-03-10", "23:00:00", "00:00:20", true},
      {"2026-03-10 22:59:20", "2026-03-10", "23:00:00", "00:00:40", false},
      {"2026-03-10 23:00:00", "2026-03-10", "23:00:00", "00:00:00", true},
      // A time already passed counts towards the same time tomorrow.
      {"2026-03-10 09:00:00", "2026-03-10", "08:00:00", "23:00:00", false},
      {"2026-03-10 12:00:00", "2026-03-13", "08:00:00", "3 天...", false},
  };
  for (const Case& c : cases) {
    TAutoShutDown a;
    // The clock refers to the current case. That holds because Tick is called by hand within the
    // same pass of the loop and no timer is started.
    a.clock = [&] { return At(c.now); };
    a.date = QDate::fromString(c.date, "yyyy-MM-dd");
    a.time = QTime::fromString(c.time, "hh:mm:ss");
    powerOffs_.clear();
    a.Tick();
    EXPECT_EQ(a.remainingText, c.remaining) << c.now;
    // The date and the blank after it take 11 characters, so the rest is the time of day.
    EXPECT_EQ(a.nowText, std::string(c.now).substr(11)) << c.now;
    EXPECT_EQ(powerOffs_.size(), c.powerOff ? 1u : 0u) << c.now;
    if (c.powerOff) {
      EXPECT_EQ(powerOffs_[0], (std::vector<std::string>{"systemctl", "poweroff"}));
    }
  }
}

// The date decides before the time of day does: the 20th seen from the 27th gives -7 days, and the
// chosen date is not moved forward.
TEST_F(ConsoleCoreTest, AChosenDayThatHasPassedKeepsItsDateAndNeverShutsDown) {
  TAutoShutDown a;
  QDateTime now = At("2026-12-27 00:00:08");
  a.clock = [&] { return now; };
  a.date = QDate(2026, 12, 20);
  a.time = QTime(0, 0, 0);
  a.Tick();
  EXPECT_EQ(a.date, QDate(2026, 12, 20));
  EXPECT_EQ(a.remainingText, "-7 天...");
  // By time of day alone only 15 s are left until midnight, which is under the limit, so a
  // countdown that ignored the date would switch off here.
  now = At("2026-12-27 23:59:45");  // the chosen time of day comes round: still another day
  a.Tick();
  EXPECT_EQ(a.date, QDate(2026, 12, 20));
  EXPECT_EQ(powerOffs_.size(), 0u);

  // Armed on the chosen day, the countdown stays with that day past midnight.
  a.date = QDate(2026, 3, 10);
  a.time = QTime(23, 0, 0);
  // Five seconds past the chosen time on the chosen day, the count runs to the same time tomorrow:
  // 24 hours less 5 s is 23:59:55.
  now = At("2026-03-10 23:00:05");
  a.Tick();
  EXPECT_EQ(a.remainingText, "23:59:55");
  // Now 15 s are left by time of day, but the chosen day is yesterday, so the text turns to -1
  // days and nothing is switched off.
  now = At("2026-03-11 22:59:45");
  a.Tick();
  EXPECT_EQ(a.date, QDate(2026, 3, 10));
  EXPECT_EQ(a.remainingText, "-1 天...");
  EXPECT_EQ(powerOffs_.size(), 0u);
}

TEST_F(ConsoleCoreTest, ArmingTwiceLeavesOneCountdownTickingEveryTenSeconds) {
  folder_.PutConfig("ShutDownTime=23:00:00\nAutoShutDown=True\n");
  ArmAutoShutDown();
  TAutoShutDown& a = AutoShutDown();
  // The clock stands still 25 s before the set time, so every tick finds itself under the limit
  // and the number of requests equals the number of ticks.
  a.clock = [&] { return At("2026-03-10 22:59:35"); };
  a.date = QDate(2026, 3, 10);
  // Arming again must keep the same object and a single timer; a second timer would double the
  // requests counted below.
  ArmAutoShutDown();
  EXPECT_EQ(&AutoShutDown(), &a);
  EXPECT_TRUE(a.Running());
  EXPECT_EQ(a.time, QTime(23, 0, 0));
  EXPECT_TRUE(a.autoStart);
  EXPECT_EQ(main_.ActiveTimerCount(), 1u);
  // Nine seconds and then one more show that the first tick comes at ten seconds, neither at once
  // nor earlier.
  main_.AdvanceTime(9s);
  EXPECT_TRUE(powerOffs_.empty());
  main_.AdvanceTime(1s);
  EXPECT_EQ(powerOffs_.size(), 1u);
  main_.AdvanceTime(10s);
  EXPECT_EQ(powerOffs_.size(), 2u);  // asked again while under 30 s remain
  EXPECT_FALSE(std::filesystem::exists(folder_.ConfigFile()) &&
               ReadServerConfig("ShutDownTime", "") != "23:00:00");  // arming writes nothing
}

// Toggle starts a stopped countdown and stops a running one. The start stores the time with
// leading zeros, so 6:5:4 is read back as 06:05:04.
TEST_F(ConsoleCoreTest, StartingWritesTheTimeAndStoppingEndsTheTimer) {
  TAutoShutDown a;
  a.time = QTime(6, 5, 4);
  a.Toggle();
  EXPECT_TRUE(a.Running());
  EXPECT_EQ(ReadServerConfig("ShutDownTime", ""), "06:05:04");
  EXPECT_EQ(main_.ActiveTimerCount(), 1u);
  a.Toggle();
  EXPECT_FALSE(a.Running());
  EXPECT_EQ(main_.ActiveTimerCount(), 0u);
}

// The file turns the switch on, yet autoStart stays false: a time that cannot be read ends the
// loading before the switch is applied. The error text quotes the value as it was written.
TEST_F(ConsoleCoreTest, ABadShutdownTimeKeepsMidnightAndSkipsTheSwitch) {
  folder_.PutConfig("ShutDownTime=25:99\nAutoShutDown=True\n");
  TAutoShutDown a;
  EXPECT_FALSE(a.Load());
  EXPECT_EQ(a.loadError, "'25:99' is not a valid time");
  EXPECT_EQ(a.time, QTime(0, 0, 0));
  EXPECT_FALSE(a.autoStart);
}

// ---- online users ----

TEST_F(ConsoleCoreTest, OnlineUsersComeInSlotOrderWithTheirLoginTime) {
  // The whole part is the day and the fraction the time: 9 h 5 min 7 s are 32707 of 86400 seconds,
  // which must come back as 09:05:07.
  OnlineSessionTable table([] { return 45500.0 + (9 * 3600 + 5 * 60 + 7) / 86400.0; });
  for (int i = 0; i < 3; ++i)
    table.RegisterSession("k" + std::to_string(i), "db" + std::to_string(i), "op", "pc" + std::to_string(i),
                          "10.0.0." + std::to_string(i), "用户" + std::to_string(i), 500);
  // Freeing the middle slot leaves a gap. The gap gives no row, so the second row is the user of
  // the third slot.
  table.UnregisterSession("k1", "", "");
  std::vector<OnlineUserRow> rows = CollectOnlineUsers(table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].computerName, "pc0");
  EXPECT_EQ(rows[1].computerAddr, "10.0.0.2");
  EXPECT_EQ(rows[1].userName, "用户2");
  EXPECT_EQ(rows[1].database, "db2");
  EXPECT_EQ(rows[0].loginTime, "09:05:07");
}

// The count is the users plus the header, but at least ten: 9 users fill the ten rows exactly, and
// the tenth user adds the eleventh.
TEST_F(ConsoleCoreTest, EveryUserGetsARowBesideTheHeader) {
  EXPECT_EQ(OnlineGridRowCount(0), 10);
  EXPECT_EQ(OnlineGridRowCount(2), 10);
  EXPECT_EQ(OnlineGridRowCount(9), 10);
  EXPECT_EQ(OnlineGridRowCount(10), 11);
  EXPECT_EQ(OnlineGridRowCount(37), 38);
  // This value lies less than a millisecond before midnight. It is rounded up and wraps to
  // 00:00:00, so no hour 24 appears.
  EXPECT_EQ(TimeOfDayText(45500.99999999), "00:00:00");
  EXPECT_EQ(TimeOfDayText(45500.5), "12:00:00");
}

// ---- account sets and databases ----

class ConsoleDataTest : public ConsoleCoreTest {
 protected:
  // Gives the connection its properties only; no test opens it explicitly before handing it to the
  // function under test.
  std::unique_ptr<db::Connection> Open() {
    auto c = std::make_unique<db::Connection>();
    c->Properties() = MasterConnectionProperties(false);
    return c;
  }
  // Only the SQL calls are returned, so other kinds of recorded calls do not disturb the counts
  // and positions checked below.
  std::vector<fake::RecordedCall> Sql() { return db_->Calls(fake::CallKind::Sql); }
  std::shared_ptr<fake::FakeDatabase> db_ = std::make_shared<fake::FakeDatabase>();
  // Has to stand after db_, because members are initialised in the order of their declaration and
  // this one takes the fake database.
  fake::DefaultDriverScope scope_{db_};
};

TEST_F(ConsoleDataTest, ConnectionsUseTheStoredLoginAndTheWindowsLoginOnlyWhereAllowed) {
  // The stored mode asks for the Windows login in both calls, so the argument alone makes the
  // difference. The password is scrambled here because the properties carry it in plain form.
  folder_.PutConfig("ServerName=db1\nUSERNAME=boss\nPASSWORD=" + ScramblePassword("密码") + "\nSQLUSERMODE=1\n");
  db::ConnectionProperties sql = MasterConnectionProperties(false);
  EXPECT_EQ(sql.dataSource, "db1");
  EXPECT_EQ(sql.initialCatalog, "master");
  EXPECT_EQ(sql.userId, std::optional<std::string>("boss"));
  EXPECT_EQ(sql.password, std::optional<std::string>("密码"));
  db::ConnectionProperties win = MasterConnectionProperties(true);
  EXPECT_EQ(win.integratedSecurity, std::optional<std::string>("SSPI"));
  // An integrated login carries no user name, even though one is stored.
  EXPECT_FALSE(win.userId.has_value());
  // An empty password stays unset, which is different from being set to an empty text.
  EXPECT_FALSE(SqlLoginProperties("s", "u", "").password.has_value());
}

TEST_F(ConsoleDataTest, AccountSetsLoadAndSaveWithBoundValues) {
  // The second row holds nulls in three columns, which must load as 0 and as empty texts.
  db_->OnSql("Select * From Master.dbo.[TavroDataBaseBZ]",
             fake::SqlRows(fake::MakeRowset({"ID", "DBName", "DbCaption", "SetHide", "ShortcutKey", "VirtualDir"},
                                            {{Variant(int32_t{1}), Variant("Acc1"), Variant("一公司"), Variant(int32_t{1}),
                                              Variant("Ctrl+F5"), Variant("Web")},
                                             {Variant(int32_t{2}), Variant("Acc2"), Variant("二公司"), Variant::Null(),
                                              Variant::Null(), Variant::Null()}})));
  auto conn = Open();
  db::Connection& c = *conn;
  std::vector<AccountSetRow> rows = LoadAccountSets(c);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].caption, "一公司");
  EXPECT_EQ(rows[0].setHide, 1);
  EXPECT_EQ(rows[0].shortcutKey, "Ctrl+F5");
  EXPECT_EQ(rows[0].virtualDir, "Web");
  EXPECT_EQ(rows[1].setHide, 0);
  EXPECT_EQ(rows[1].shortcutKey, "");

  // Without this the SELECT of the loading would be counted among the updates.
  db_->ClearLog();
  rows[1].setHide = 1;
  rows[1].shortcutKey = "Alt+F9";
  // A row without a database name is skipped, so three rows give two updates.
  rows.push_back({});  // an empty grid row
  ASSERT_TRUE(SaveHiddenFlags(c, rows));
  auto calls = Sql();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].target, "UPDATE Master.dbo.[TavroDataBaseBZ] SET SetHide = ?, ShortcutKey = ? WHERE DBName = ?");
  // The values follow the order of the question marks, with the database name last for the WHERE
  // part.
  EXPECT_EQ(calls[1].sqlParams, (std::vector<Variant>{Variant(int32_t{1}), Variant("Alt+F9"), Variant("Acc2")}));

  db_->ClearLog();
  rows[0].virtualDir = "Web2";
  ASSERT_TRUE(SaveVirtualDirs(c, rows));
  calls = Sql();
  // The second account set has an empty directory and still gets its update; only a missing
  // database name skips a row.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target, "UPDATE Master.dbo.[TavroDataBaseBZ] SET VirtualDir = ? WHERE DBName = ?");
  EXPECT_EQ(calls[0].sqlParams, (std::vector<Variant>{Variant("Web2"), Variant("Acc1")}));
}

TEST_F(ConsoleDataTest, SavingStopsAtTheFirstFailure) {
  db_->OnSqlMatching("^UPDATE", fake::SqlError("permission denied"));
  auto conn = Open();
  db::Connection& c = *conn;
  // Both rows have a name, so both would be sent if the first failure did not end the saving. The
  // single recorded call proves the stop.
  std::vector<AccountSetRow> rows{{"A", "", "", "", 0}, {"B", "", "", "", 1}};
  EXPECT_FALSE(SaveHiddenFlags(c, rows));
  EXPECT_EQ(Sql().size(), 1u);
}

TEST_F(ConsoleDataTest, ALoadErrorKeepsNothingButDoesNotThrow) {
  // The query itself fails, before any row could be read, so the result is empty.
  db_->OnSqlMatching("^Select", fake::SqlError("Invalid object name"));
  auto conn = Open();
  db::Connection& c = *conn;
  EXPECT_TRUE(LoadAccountSets(c).empty());
}

TEST(ShortcutKeys, PrefixIsAddedOnlyToABareKey) {
  // A key that already has a prefix keeps it, even when another one is asked for. Lower-case
  // "ctrl" is not recognised and gets a second prefix. An empty key or an empty prefix changes
  // nothing.
  struct Case {
    const char* text;
    const char* prefix;
    const char* expected;
  } cases[] = {{"F9", "Alt", "Alt+F9"}, {"F5", "Ctrl", "Ctrl+F5"},      {"Ctrl+F9", "Alt", "Ctrl+F9"},
               {"ctrl+F9", "Ctrl", "Ctrl+ctrl+F9"}, {"", "Ctrl", ""}, {"F9", "", "F9"}};
  for (const Case& c : cases) EXPECT_EQ(WithShortcutPrefix(c.text, c.prefix), c.expected) << c.text;
  EXPECT_EQ(HiddenFlagOf("1"), 1);
  // Blanks around the number are accepted.
  EXPECT_EQ(HiddenFlagOf(" 0 "), 0);
  EXPECT_EQ(HiddenFlagOf("x"), 0);
}

TEST_F(ConsoleDataTest, UserDatabasesComeFromTheServersList) {
  db_->OnSqlMatching("sysdatabases", fake::SqlRows(fake::MakeRowset({"name", "dbid", "sid"},
                                                                    {{Variant("Acc1"), Variant(int32_t{7}), Variant("")}})));
  auto conn = Open();
  db::Connection& c = *conn;
  EXPECT_EQ(UserDatabases(c), std::vector<std::string>{"Acc1"});
  // The fake returns its rows whatever the condition says, so the exclusion of the system
  // databases can only be checked in the SQL text.
  EXPECT_NE(Sql().at(0).target.find("not in ('Master','Model','msdb','pubs','tempdb','Northwind')"), std::string::npos);
}

// ---- repair ----

TEST_F(ConsoleDataTest, RepairEndsTheConnectionsChecksTwiceAndReturnsToMultiUser) {
  db_->OnSqlMatching("sysprocesses", fake::SqlRows(fake::MakeRowset({"spid"}, {{Variant(int32_t{52})}, {Variant(int32_t{57})}})));
  // One of the two kills fails, to show that the walk goes on and the repair still counts as
  // successful.
  db_->OnSql("Kill 57", fake::SqlError("Process ID 57 is not an active process ID."));
  auto conn = Open();
  db::Connection& c = *conn;
  std::vector<std::string> killErrors;
  // The closing bracket in the name tests the quoting: inside a quoted identifier it is doubled,
  // giving [Acc]]1], while the bound value of the first query keeps the name as it is.
  RepairOutcome out = RepairDatabase(c, "Acc]1", [&](const std::string& e) { killErrors.push_back(e); });
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_EQ(killErrors, std::vector<std::string>{"Process ID 57 is not an active process ID."});
  auto calls = Sql();
  // Eight calls: the query for the processes, two kills, the change to master, single-user mode,
  // two checks and multi-user mode.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].sqlParams, std::vector<Variant>{Variant("Acc]1")});
  std::vector<std::string> texts;
  for (size_t i = 1; i < calls.size(); ++i) texts.push_back(calls[i].target);
  EXPECT_EQ(texts, (std::vector<std::string>{"Kill 52", "Kill 57", "USE master",
                                             "ALTER DATABASE [Acc]]1] SET SINGLE_USER WITH ROLLBACK IMMEDIATE",
                                             "DBCC CHECKDB ([Acc]]1], REPAIR_ALLOW_DATA_LOSS)",
                                             "DBCC CHECKDB ([Acc]]1], REPAIR_REBUILD)",
                                             "ALTER DATABASE [Acc]]1] SET MULTI_USER"}));
}

TEST_F(ConsoleDataTest, AFailedCheckStillReturnsTheDatabaseToMultiUser) {
  // Only the first check fails. The second is then left out, the error keeps the server's text,
  // and the return to multi-user mode is still the last statement.
  db_->OnSqlMatching("REPAIR_ALLOW_DATA_LOSS", fake::SqlError("Repair statement not processed."));
  auto conn = Open();
  db::Connection& c = *conn;
  RepairOutcome out = RepairDatabase(c, "Acc1", nullptr);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "Repair statement not processed.");
  EXPECT_EQ(Sql().back().target, "ALTER DATABASE [Acc1] SET MULTI_USER");
  for (const auto& call : Sql()) EXPECT_EQ(call.target.find("REPAIR_REBUILD"), std::string::npos);
}

TEST_F(ConsoleDataTest, RepairWithoutADatabaseOrSingleUserModeRunsNoCheck) {
  auto conn = Open();
  db::Connection& c = *conn;
  // An empty name is refused with an error text before any SQL is sent.
  RepairOutcome none = RepairDatabase(c, "", nullptr);
  EXPECT_FALSE(none.ok);
  EXPECT_FALSE(none.error.empty());
  EXPECT_TRUE(Sql().empty());

  // The pattern hits only the statement that asks for single-user mode. Its failure ends the
  // repair, so neither check may appear in the log.
  db_->OnSqlMatching("SINGLE_USER", fake::SqlError("Database 'Acc1' is in use."));
  RepairOutcome busy = RepairDatabase(c, "Acc1", nullptr);
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.error, "Database 'Acc1' is in use.");
  for (const auto& call : Sql()) EXPECT_EQ(call.target.find("CHECKDB"), std::string::npos);
}

// ---- error log ----

TEST(ErrorLog, EncodingIsToldByTheByteOrderMark) {
  // The lengths are given because the texts contain zero bytes, at which a plain C string would
  // end. The literals are split so that a hex escape does not swallow the digit after it.
  const std::string le("\xFF\xFE" "2\x00" "0\x00" "\x2D\x4E", 8);    // "20中"
  const std::string be("\xFE\xFF" "\x00" "2" "\x4E\x2D", 6);        // "2中"
  // The two units D83D and DE00 form one character: 10000 + 3D * 400 + 200 is 1F600, all in hex,
  // and it takes four bytes in UTF-8.
  const std::string surrogate("\xFF\xFE\x3D\xD8\x00\xDE", 6);         // U+1F600
  EXPECT_EQ(DecodeLogText(le), "20中");
  EXPECT_EQ(DecodeLogText(be), "2中");
  EXPECT_EQ(DecodeLogText(surrogate), "\xF0\x9F\x98\x80");
  EXPECT_EQ(DecodeLogText("\xEF\xBB\xBFok"), "ok");
  EXPECT_EQ(DecodeLogText("plain 中"), "plain 中");
  // These bytes have no mark and are not valid UTF-8, so the decoding falls back to GBK; the line
  // before stays UTF-8 because its bytes are valid.
  EXPECT_EQ(DecodeLogText(Utf8ToGbk("启动")), "启动");
  // A separator at the end of the folder is not doubled, and a missing one is added.
  EXPECT_EQ(ErrorLogPath("C:\\SQL\\MSSQL\\"), "C:/SQL/MSSQL/LOG/ERRORLOG");
  EXPECT_EQ(ErrorLogPath("/var/opt/mssql"), "/var/opt/mssql/LOG/ERRORLOG");
  EXPECT_EQ(ErrorLogPath(""), "");
  EXPECT_THROW(ReadErrorLog("/nonexistent/ERRORLOG"), std::runtime_error);
}

// ---- private instance ----

TEST_F(ConsoleCoreTest, ThePrivateInstanceRunsItsConfiguredCommandOnlyWithoutSqlServer) {
  folder_.PutConfig("PrivateInstanceCommand=/opt/mssql/bin/sqlservr \"-s VEREDAZUROR\" -c\n");
  std::vector<std::string> argv;
  std::string workDir;
  int terminated = 0;
  System().startProcess = [&](const std::vector<std::string>& a, const std::string& w) -> std::unique_ptr<RunningProcess> {
    argv = a;
    workDir = w;
    return std::make_unique<FakeProcess>(&terminated);
  };
  {
    // The block ends the core's life early, so that the checks after it see what its destruction
    // does: the process is ended exactly once and the switch is cleared.
    TMainFormCore core;
    EXPECT_TRUE(core.Create(true));
    // The quoted part stays one argument with its blank, and the working folder is that of the
    // program.
    EXPECT_EQ(argv, (std::vector<std::string>{"/opt/mssql/bin/sqlservr", "-s VEREDAZUROR", "-c"}));
    EXPECT_EQ(workDir, "/opt/mssql/bin");
    EXPECT_TRUE(ProcessValues::Get().UsePrivateInstance);
  }
  EXPECT_EQ(terminated, 1);
  EXPECT_FALSE(ProcessValues::Get().UsePrivateInstance);

  // An installed SQL Server leaves the instance alone.
  services_.services["MSSQLSERVER"] = {};
  // Emptied so that arguments left from the first start cannot hide whether the slot was called
  // again.
  argv.clear();
  TMainFormCore core;
  EXPECT_FALSE(core.Create(true));
  EXPECT_TRUE(argv.empty());
}

TEST_F(ConsoleCoreTest, AFailedStartIsReportedAndLeavesTheSwitchAsCreationSetIt) {
  folder_.PutConfig("PrivateInstanceCommand=sqlservr\n");
  // A null process is also what StartChild returns for a program that has ended at once.
  System().startProcess = [](const std::vector<std::string>&, const std::string&) { return std::unique_ptr<RunningProcess>(); };
  TMainFormCore core;
  core.Create(true);
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kPrivateInstanceStartFailedText});
  // The switch and the running state are separate: after a failed start the switch stays on, and
  // only the instance tells that nothing runs.
  EXPECT_TRUE(ProcessValues::Get().UsePrivateInstance);
  EXPECT_FALSE(core.Instance().Running());
}

// Uses real processes. The sleep outlasts the wait of StartChild by far, so the child counts as
// started, and Terminate ends it long before its 30 seconds are over.
TEST(ConsoleProcesses, RealChildStartsAndEnds) {
  std::unique_ptr<RunningProcess> child = StartChild({"sleep", "30"}, "/");
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->Alive());
  child->Terminate();
  EXPECT_FALSE(child->Alive());
  EXPECT_EQ(StartChild({"/nonexistent/program"}, ""), nullptr);
  // An empty argument list is refused before anything is spawned.
  EXPECT_FALSE(LaunchDetached({}, ""));
  // Runs of blanks give no empty parts, and the quotes after d add nothing to the part they touch.
  EXPECT_EQ(SplitCommandLine("  a \"b c\"  d\"\" "), (std::vector<std::string>{"a", "b c", "d"}));
}

}  // namespace
}  // namespace quor::console
