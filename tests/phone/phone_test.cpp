// The test phone against the mobile server on the recording fake database: logins and their
// refusals, a download opened in the sqlite3 shell, uploads and postings, and abuse that must only
// end the abusing connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "appserver/session/SessionOperations.h"
#include "host/config/ServerConfig.h"
#include "host/sessions/OnlineSessions.h"
#include "host/startup/ProcessValues.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/dispatch/ManualMainThread.h"
#include "sync/mobile/DataLocalServer.h"
#include "sync/mobile/tests/MobileFixture.h"
#include "tests/phone/PhoneClient.h"
#include "tests/support/Gate.h"

namespace quor::mobile {
namespace {

using namespace testing;
using phone::PhoneClient;
using db::fake::MakeRowset;
using db::fake::SqlRows;
using V = Variant;
using namespace std::chrono_literals;

// Waits on the event, not on a guessed time; false when the suite's deadline passed first.
bool Eventually(const std::function<bool()>& done) {
  // The condition is tested before the deadline, so one that already holds returns without a
  // sleep. The steady clock keeps a change of the system time from shortening or stretching the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Answers Ok at once, so no test waits for a person, and keeps each request for the test to look
// at. The lock lets Show be called from several threads.
class RecordingDialog : public MessageDialog {
 public:
  MessageAnswer Show(const MessageRequest& r) override {
    std::lock_guard g(lock);
    shown.push_back(r);
    return MessageAnswer::Ok;
  }
  std::mutex lock;
  std::vector<MessageRequest> shown;
};

// Runs a real TDataLocalServer on a loopback port, with the fake database behind it and a main
// thread that runs posted work when the test says so. A test scripts its SQL answers, calls Start,
// and then talks to the server through PhoneClient connections to Port().
class PhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session table belongs to the process, so entries left by an earlier test would upset the
    // counts here.
    OnlineSessions().ClearForTesting();
    SetMessageDialog(dialog);
    SetMainThread(&mainThread);
    // A SELECT that no rule matches gets an empty rowset, so a test has to script just the queries
    // whose rows it cares about.
    set.db->SetUnmatchedSql([](SqlCall& c) {
      if (c.sql().starts_with("SELECT")) c.SetRows(db::Rowset{});
    });
  }
  void TearDown() override {
    // The server goes first, because its threads may still use the main thread, the dialog and the
    // session table that are taken away below. The redraw handler must go as well: the login
    // test's handler refers to a local variable of that test.
    server.reset();
    SetMainThread(nullptr);
    SetMessageDialog(nullptr);
    appserver::session::SetOnlineUsersChangedHandler(nullptr);
    OnlineSessions().ClearForTesting();
  }

  // Builds the standard options, lets adjust change them, and passes them to the other overload,
  // which writes the configuration and creates the server.
  void Start(const std::string& config = "StartMobileAPP=True\nMobileDataBase=MOB1\n",
             std::chrono::milliseconds idle = 20s, const std::function<void(MobileServerOptions&)>& adjust = {}) {
    MobileServerOptions o = Options(idle);
    if (adjust) adjust(o);
    Start(o, config);
  }
  MobileServerOptions Options(std::chrono::milliseconds idle = 20s) {
    MobileServerOptions o;
    // Port 0 makes the system pick a free port, so the tests depend on no fixed one; Port()
    // returns the port that was picked.
    o.bindPort = [](int) { return 0; };
    o.driver = std::make_shared<db::fake::FakeDriver>(set.db);
    o.idleTimeout = idle;
    // 1 MiB, that is 1048576 bytes: an announced size of 700000 passes, one of 2000000 is refused.
    o.maxUploadBytes = 1 << 20;
    o.keepFreeBytes = 0;
    return o;
  }
  void Start(MobileServerOptions o, const std::string& config = "StartMobileAPP=True\nMobileDataBase=MOB1\n") {
    folder.PutConfig(config);
    // Has to come between writing the file and creating the server; otherwise the server could
    // start with settings cached from an earlier test.
    ResetConfigCacheForTesting();
    server = std::make_unique<TDataLocalServer>(o);
  }
  template <class Pred>
  static bool Until(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  static size_t OpenDescriptors() {
    size_t n = 0;
    // The iterator's own descriptor is counted as well. It is there in each call, so two results
    // can still be compared.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }
  // Person 7's download holds this many goods of 500 bytes each.
  void ServeLargeDownload(int goods) {
    // The person row lets the download get as far as the goods. With 40000 goods the names alone
    // come to 40000 * 500 = 20 million bytes.
    set.db->OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)",
                          SqlRows(MakeRowset({"SelfID", "CompanyID"}, {{V("P7"), V("00001")}})));
    std::vector<std::vector<V>> wares;
    for (int i = 0; i < goods; ++i) wares.push_back({V(int32_t{i}), V(std::string(500, 'w'))});
    set.db->OnSqlMatching("AS nWareClass", SqlRows(MakeRowset({"_ID", "sWareName"}, wares)));
  }
  uint16_t Port() const { return static_cast<uint16_t>(server->Port()); }
  fs::path Exchange() const { return folder.path() / "UpDown" / "127_0_0_1"; }
  fs::path Upload(const std::string& name, const std::string& statements) {
    return MakeUploadFile(folder.path() / name, statements);
  }
  // A folder that does not exist yet sets ec and gives 0 instead of an exception, so this can be
  // polled before the first phone has connected.
  size_t FilesInExchange() const {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(Exchange(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
  std::vector<OnlineSessionTable::Entry> Sessions() const { return OnlineSessions().Snapshot(); }

  MobileProgramFolder folder;
  MobileAccountSet set;
  std::shared_ptr<RecordingDialog> dialog = std::make_shared<RecordingDialog>();
  ManualMainThread mainThread;
  // Declared last, so it is destroyed before the folder, the database and the main thread it works
  // with.
  std::unique_ptr<TDataLocalServer> server;
};

// A redraw is posted once for the login and once for the logout, and the handler runs when the
// main thread turns: the count is 0 after the login, 1 after the first RunPending and 2 after the
// second.
TEST_F(PhoneTest, LoginRegistersThePhoneAndPostsTheRedrawWithoutWaitingForIt) {
  int redraws = 0;
  appserver::session::SetOnlineUsersChangedHandler([&] { ++redraws; });
  Start();
  ASSERT_TRUE(server->Listening());
  PhoneClient phone(Port());
  // The main thread is not turning: the phone is answered all the same.
  EXPECT_EQ(phone.Login("L01", "张三"), "<QUORSERVER>");
  EXPECT_TRUE(fs::is_directory(Exchange()));
  auto sessions = Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].session.SessionKey.starts_with("Android_"));
  EXPECT_EQ(sessions[0].session.DataBase, "MOB1");
  EXPECT_EQ(sessions[0].session.LoginID, "L01");
  EXPECT_EQ(sessions[0].session.ComputerName, "127_0_0_1");
  EXPECT_EQ(sessions[0].session.ComputerAddr, "127.0.0.1");
  EXPECT_EQ(sessions[0].session.LoginUserName, "张三");
  // Still 0 although the phone has its answer, so the handler was not called on the phone's
  // thread.
  EXPECT_EQ(redraws, 0);
  mainThread.RunPending();
  EXPECT_EQ(redraws, 1);

  phone.SendLine("<Disconnect>");
  EXPECT_TRUE(phone.ClosedWithoutAnswer());
  EXPECT_TRUE(Sessions().empty());
  mainThread.RunPending();
  EXPECT_EQ(redraws, 2);
}

// The second configuration leaves out MobileDataBase; the session then carries a row of
// underscores in place of a database name.
TEST_F(PhoneTest, APhoneSessionCarriesTheMobileAccountSetSettingOrItsNoneValue) {
  const struct {
    const char* config;
    const char* database;
  } cases[] = {{"StartMobileAPP=True\nMobileDataBase=MOB9\n", "MOB9"},
               {"StartMobileAPP=True\n", "______________"}};
  for (const auto& c : cases) {
    // The first case's phone hangs up without "<Disconnect>", so its session may still be listed.
    OnlineSessions().ClearForTesting();
    // Start assigns the new server after building it, so without this reset the old one would
    // still be running while the new one starts.
    server.reset();
    Start(c.config);
    PhoneClient phone(Port());
    ASSERT_EQ(phone.Login("L01", "张三"), "<QUORSERVER>") << c.config;
    const auto sessions = Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].session.DataBase, c.database) << c.config;
  }
}

TEST_F(PhoneTest, RefusedLoginsAnswerAndClose) {
  Start("StartMobileAPP=True\nMobileDataBase=MOB1\n");
  // With this switch on, a login that is already online for the same account set is refused. The
  // entry registered next holds L01 on MOB1, which the phone then asks for.
  ProcessValues::Get().UserLoginIdentic = true;
  ASSERT_EQ(OnlineSessions().RegisterSession("GUID-1", "MOB1", "L01", "PC", "10.0.0.9", "张三", 500), 0);
  PhoneClient same(Port());
  EXPECT_EQ(same.Login("L01", "张三"), "<OnlyAllowed>");
  EXPECT_TRUE(same.ClosedWithoutAnswer());
  // Switched off again because the value is shared by the whole process, and so that the next
  // refusal can come from the session count alone.
  ProcessValues::Get().UserLoginIdentic = false;

  // GUID-1 is already in the table, so these 499 entries bring it to the limit of 500 and the
  // phone would be number 501.
  for (int i = 1; i < 500; ++i) OnlineSessions().RegisterSession("G" + std::to_string(i), "MOB1", "x", "PC", "a", "u", 500);
  PhoneClient full(Port());
  EXPECT_EQ(full.Login("L02", "李四"), "<ExcessCount>");
  EXPECT_TRUE(full.ClosedWithoutAnswer());
  EXPECT_EQ(Sessions().size(), 500u);
}

// A command must match the whole line exactly: other letter case, a trailing blank, an empty line
// and one of the server's own answers are all unknown. The phone gets no reply, just the close.
TEST_F(PhoneTest, UnknownOrMiscasedCommandsCloseWithoutAnswer) {
  Start();
  for (const char* line : {"<connectok>", "", "HELLO", "<DownBills> ", "<Success>"}) {
    PhoneClient phone(Port());
    phone.SendLine(line);
    EXPECT_TRUE(phone.ClosedWithoutAnswer()) << '"' << line << '"';
  }
  EXPECT_TRUE(Sessions().empty());
}

// Follows a download from the scripted rows to the file the phone keeps, and reads that file with
// a separate program instead of the server's own code.
TEST_F(PhoneTest, DownloadSendsTheFileItBuiltThenClosesAndDeletesIt) {
  set.db->OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)",
                        SqlRows(MakeRowset({"SelfID", "CompanyID"}, {{V("P7"), V("00001")}})));
  // The double quotes in the first name are ASCII. They arrive in the file as the full-width
  // closing quote, as the expected output below shows.
  set.db->OnSqlMatching("AS nWareClass", SqlRows(MakeRowset({"_ID", "SelfID", "sWareName", "nWareClass"},
                                                             {{V(int32_t{11}), V("W11"), V("可\"乐\""), V(int32_t{120001})},
                                                              {V(int32_t{12}), V("W12"), V("雪碧"), V(int32_t{120005})}})));
  // Two lines of the same bill, each with 9.5 received. The file keeps the amount on the first
  // line and has 0.0 on the second, so adding up the lines gives 9.5 and not 19. The ids lie above
  // 2147483647 and would not fit a signed 32-bit column.
  set.db->OnSqlMatching("FROM AAAACAX L", SqlRows(MakeRowset({"_ID", "nBillType", "sBillNumber", "fReceived"},
                                                              {{V(int64_t{4200000001}), V(int32_t{115}), V("XS-1"), V(9.5)},
                                                               {V(int64_t{4200000002}), V(int32_t{115}), V("XS-1"), V(9.5)}})));
  Start();
  PhoneClient phone(Port());
  ASSERT_EQ(phone.Login("L01", "张三"), "<QUORSERVER>");
  const fs::path got = folder.path() / "got.db";
  EXPECT_EQ(phone.Download("7", "2024-01-01", "2024-12-31", got), "<Success>");
  // Download returns after the server has closed the connection. The check does not wait, so it
  // holds only if the file is deleted before that close.
  EXPECT_EQ(FilesInExchange(), 0u) << "the sent file is deleted";

  // The file is an ordinary SQLite database for the sqlite3 shell.
  const std::string command = "sqlite3 -separator '|' '" + got.string() +
                              "' 'SELECT _ID, sWareName, nWareClass FROM AZ_WareInfo; "
                              "SELECT _ID, fReceived FROM AZ_BillDetailAll; SELECT COUNT(*) FROM AZ_OtherInfo;'";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // A non-zero status means that the shell was not found or could not run the queries on the file.
  EXPECT_EQ(::pclose(p), 0);
  // Two goods, two bill lines and the row count 3 of AZ_OtherInfo, in the order of the three
  // queries.
  EXPECT_EQ(out, "11|可”乐”|120001\n12|雪碧|120005\n4200000001|9.5\n4200000002|0.0\n3\n");
}

TEST_F(PhoneTest, DownloadWithoutAMobileAccountSetOrWithAFailingTableClosesWithoutAnswer) {
  // No MobileDataBase is configured, so there is no account set to read from.
  Start("StartMobileAPP=True\n");
  {
    PhoneClient phone(Port());
    // The line breaks inside the text make this the command and its three lines; SendLine adds the
    // last LF. No login comes before it, as a download does not ask for one.
    phone.SendLine("<DownBills>\n7\n2024-01-01\n2024-12-31");
    EXPECT_TRUE(phone.ClosedWithoutAnswer());
  }
  server.reset();
  set.db->OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)",
                        SqlRows(MakeRowset({"SelfID", "CompanyID"}, {{V("P7"), V("00001")}})));
  // The person is found this time, but one of the later tables fails while the file is being
  // built.
  set.db->OnSqlMatching(R"(FROM AAAAAMR)", db::fake::SqlError("timeout"));
  Start();
  {
    PhoneClient phone(Port());
    phone.SendLine("<DownBills>\n7\n2024-01-01\n2024-12-31");
    EXPECT_TRUE(phone.ClosedWithoutAnswer()) << "a swallowed table error never ends in <Success>";
  }
  EXPECT_EQ(FilesInExchange(), 0u) << "the incomplete file is not left behind";
  // A person IndexID that is no number ends the connection before anyone's bill lines are read.
  set.db->OnSqlMatching(R"(FROM AAAAAMR)", SqlRows(db::Rowset{}));
  // The failing rule was replaced above, so the refusals below come from the person value alone.
  // Clearing the log keeps the earlier downloads out of the final check.
  set.db->ClearLog();
  for (const char* person : {"abc", "7 OR 1=1", ""}) {
    PhoneClient phone(Port());
    phone.SendLine("<DownBills>\n" + std::string(person) + "\n2024-01-01\n2024-12-31");
    EXPECT_TRUE(phone.ClosedWithoutAnswer()) << person;
  }
  EXPECT_EQ(FilesInExchange(), 0u);
  // Looks at the statements the three bad values led to: the bill lines must not have been
  // queried, even for "7 OR 1=1", which starts with a valid number.
  for (auto& c : set.db->Calls(db::fake::CallKind::Sql)) EXPECT_EQ(c.target.find("FROM AAAACAX"), std::string::npos);
}

TEST_F(PhoneTest, ADownloadThatThePhoneStopsReadingIsRemoved) {
  ServeLargeDownload(40000);  // far more than the socket buffers hold
  Start("StartMobileAPP=True\nMobileDataBase=MOB1\n", 500ms);
  // The phone stays connected to the end of the test. Closing it would make the server's send fail
  // at once, and the idle limit would not be what ends the transfer.
  PhoneClient phone(Port());
  phone.SendLine("<DownBills>\n7\n2024-01-01\n2024-12-31");
  ASSERT_EQ(phone.ReadLine(), "<Success>");
  ASSERT_EQ(FilesInExchange(), 1u) << "being sent";
  // The phone reads no more: the idle limit ends the transfer, and the file goes with it.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (FilesInExchange() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(FilesInExchange(), 0u);
}

// Sends three files over one connection. An upload saves its bills as drafts, a transfer also
// posts them through AAAABBL, and bills that were sent before are skipped.
TEST_F(PhoneTest, UploadAndTransferImportTheFileAndKeepTheConnection) {
  Start();
  const std::string cols = "nBillType, sBillNumber, nDateTime, fTotal";
  // The bills refer to the client by its _ID 1 in this file. The import has to replace that with
  // the key the client gets in the account set, which the check on "@ClientID" confirms.
  const fs::path first = Upload("a.db", "INSERT INTO AZ_ClientInfo (_ID, sClientCode, sClientName) VALUES (1, 'C1', '客户');"
                                        "INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nClientID, nDateTime, fTotal) "
                                        "VALUES (115, 'XS-1', 1, 0, 10), (115, 'XS-2', 1, 0, 5);");
  const fs::path second = Upload("b.db", "INSERT INTO AZ_BillDetailAll (" + cols + ") VALUES (112, 'CG-1', 0, 7);");
  PhoneClient phone(Port());
  ASSERT_EQ(phone.Login("L01", "张三"), "<QUORSERVER>");
  EXPECT_EQ(phone.Upload(first, false), "<Success>");
  EXPECT_TRUE(set.SavesTo({"AAAABBL;1"}).empty()) << "uploads stay drafts";
  EXPECT_EQ(phone.Upload(second, true), "<Success>");
  EXPECT_EQ(phone.Upload(first, false), "<Success>") << "sent twice: nothing new";
  const auto headers = set.Headers();
  // Two bills from the first file and one from the second; the repeated upload added none.
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].Value("@ClientID"), MobileAccountSet::NewKey(1));
  EXPECT_EQ(headers[2].Value("@number"), V("CG-1"));
  const auto posted = set.SavesTo({"AAAABBL;1"});
  ASSERT_EQ(posted.size(), 1u);
  // New bills are numbered from 501, so XS-1 and XS-2 took 501 and 502, and CG-1, the one bill
  // that was transferred, is 503.
  EXPECT_EQ(posted[0].Value("@nBillID"), V(int32_t{503})) << "bills 501 and 502 came first";
  EXPECT_EQ(FilesInExchange(), 0u) << "imported files are deleted";
  phone.SendLine("<Disconnect>");
  EXPECT_TRUE(phone.ClosedWithoutAnswer());
}

TEST_F(PhoneTest, AnUploadInWalModeLeavesNoFileBesideIt) {
  Start();
  const fs::path wal = Upload("w.db", "PRAGMA journal_mode=WAL; INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, "
                                      "nDateTime) VALUES (115, 'W-1', 0);");
  // Byte 18 of an SQLite header is the write version, where 2 stands for WAL. Without this check
  // an ordinary file could slip in and the test would show nothing.
  ASSERT_EQ(quor::testing::ReadFile(wal).at(18), 2) << "the header asks for WAL mode";
  PhoneClient phone(Port());
  EXPECT_EQ(phone.Upload(wal, false), "<Success>");
  EXPECT_EQ(set.Headers().size(), 1u);
  EXPECT_EQ(FilesInExchange(), 0u) << "no -wal or -shm file is left";
}

// Each case logs in on a new connection, which also shows that the case before it did not stop the
// server.
TEST_F(PhoneTest, HostileUploadsEndOnlyTheirOwnConnectionAndTheServerGoesOn) {
  Start();
  const fs::path view = Upload("v.db", "DROP TABLE AZ_BillDetailAll; CREATE VIEW AZ_BillDetailAll AS SELECT 115 AS "
                                       "nBillType, 'X' AS sBillNumber;");
  const fs::path fts = Upload("f.db", "DROP TABLE AZ_BillDetailAll; CREATE VIRTUAL TABLE AZ_BillDetailAll USING "
                                      "fts5(nBillType, sBillNumber); INSERT INTO AZ_BillDetailAll VALUES (115, 'X');");
  // Every read of a row would compute a ten-million-character text.
  const fs::path heavy = Upload("g.db", "DROP TABLE AZ_BillDetailAll; CREATE TABLE AZ_BillDetailAll (nBillType "
                                        "INTEGER, sBillNumber TEXT GENERATED ALWAYS AS (length(printf('%.*c', "
                                        "10000000, 'x')))); INSERT INTO AZ_BillDetailAll (nBillType) VALUES (115);");
  // The count is sent as text exactly as given, so it need not agree with the bytes. The last
  // three cases are complete SQLite files sent with their true size.
  const struct {
    const char* what;
    std::string count, bytes;
  } cases[] = {
      {"a count that is no number: an empty file", "abc", ""},
      {"garbage bytes", "5000", std::string(5000, 'Z')},
      {"a bill table that is a view", std::to_string(fs::file_size(view)), quor::testing::ReadFile(view)},
      {"a virtual bill table", std::to_string(fs::file_size(fts)), quor::testing::ReadFile(fts)},
      {"a generated column", std::to_string(fs::file_size(heavy)), quor::testing::ReadFile(heavy)},
  };
  for (const auto& c : cases) {
    PhoneClient phone(Port());
    ASSERT_EQ(phone.Login("L01", "张三"), "<QUORSERVER>");
    phone.SendLine("<UploadBills>");
    phone.SendLine(c.count);
    phone.SendRaw(c.bytes);
    // These uploads end in a close, unlike the refused sizes in the next test, which are answered
    // "<Failure>" first.
    EXPECT_TRUE(phone.ClosedWithoutAnswer()) << c.what;
  }
  EXPECT_TRUE(set.Saves().empty());
  EXPECT_EQ(FilesInExchange(), 0u);
  // The next phone is served.
  PhoneClient phone(Port());
  EXPECT_EQ(phone.Upload(Upload("ok.db", "INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nDateTime) VALUES "
                                         "(115, 'OK', 0);"),
                         false),
            "<Success>");
}

// Uses an idle limit of 300 ms so that the stalled and silent phones end quickly. Each phone has
// its own block, so it is gone before the next one connects.
TEST_F(PhoneTest, HugeNegativeCountsLongLinesSlowAndVanishingPhonesEndOnlyTheirOwnConnection) {
  Start("StartMobileAPP=True\nMobileDataBase=MOB1\n", 300ms);
  // The first count does not fit 64 bits, the second is over the 1048576 bytes allowed, and the
  // third is negative. Each is answered before a single byte of the file is sent.
  for (const char* count : {"99999999999999999999", "2000000", "-5"}) {
    PhoneClient bad(Port());
    bad.SendLine("<TransferBills>");
    bad.SendLine(count);
    EXPECT_EQ(bad.ReadLine(), "<Failure>") << count;
    EXPECT_TRUE(bad.ClosedWithoutAnswer()) << count;
  }
  {
    PhoneClient longLine(Port());
    // One byte over the longest line accepted, 16384.
    longLine.SendRaw(std::string(16385, 'x') + "\n");
    EXPECT_TRUE(longLine.ClosedWithoutAnswer());
  }
  {
    PhoneClient exact(Port());
    exact.SendLine(std::string(16384, 'x'));  // at the limit: an unknown command, closed the same
    EXPECT_TRUE(exact.ClosedWithoutAnswer());
  }
  {
    PhoneClient vanishing(Port());
    vanishing.SendLine("<UploadBills>");
    vanishing.SendLine("1000");
    // Ten of the 1000 announced bytes, then the phone hangs up in the middle of the file.
    vanishing.SendRaw("only ten b");
    vanishing.Close();
  }
  {
    PhoneClient slow(Port());
    slow.SendLine("<UploadBills>");
    slow.SendLine("1000");
    // Four of the 1000 bytes, with the connection left open: here the server has to give up by
    // itself.
    slow.SendRaw("half");
    EXPECT_TRUE(slow.ClosedWithoutAnswer()) << "the idle limit ends a stalled transfer";
  }
  {
    PhoneClient silent(Port());
    EXPECT_TRUE(silent.ClosedWithoutAnswer()) << "and a silent phone";
  }
  EXPECT_TRUE(set.Saves().empty());
  // The abusers left no files behind, and the next phone is served.
  EXPECT_EQ(FilesInExchange(), 0u);
  PhoneClient again(Port());
  EXPECT_EQ(again.Login("L03", "王五"), "<QUORSERVER>");
}

// The six phones share one exchange folder, so their files need different names there. Each bill
// has its own number, because a repeated one would be skipped and the counts below would fall
// short.
TEST_F(PhoneTest, PhonesBehindOneAddressUploadAtTheSameTime) {
  Start();
  constexpr int kPhones = 6;
  std::vector<fs::path> files;
  for (int i = 0; i < kPhones; ++i) {
    files.push_back(Upload("p" + std::to_string(i) + ".db",
                           "INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nDateTime) VALUES (115, 'P" +
                               std::to_string(i) + "', 0);"));
  }
  std::vector<std::future<std::optional<std::string>>> answers;
  for (int i = 0; i < kPhones; ++i) {
    // Each thread has its own connection. The vector of files is shared by reference and is not
    // changed after this point.
    answers.push_back(std::async(std::launch::async, [this, &files, i] {
      PhoneClient phone(Port());
      return phone.Upload(files[static_cast<size_t>(i)], true);
    }));
  }
  // get() also passes on an exception from the phone's thread, such as an answer that did not come
  // in time.
  for (auto& a : answers) EXPECT_EQ(a.get(), "<Success>");
  EXPECT_EQ(set.Headers().size(), static_cast<size_t>(kPhones));
  EXPECT_EQ(set.SavesTo({"AAAABBL;1"}).size(), static_cast<size_t>(kPhones));
}

TEST_F(PhoneTest, ThePortOnlyOpensForTheExactSwitchAndABusyPortIsReported) {
  // The switch is compared exactly: "true" in lower case leaves the port closed.
  Start("StartMobileAPP=true\n");
  EXPECT_FALSE(server->Listening());
  server.reset();
  Start();
  ASSERT_TRUE(server->Listening());
  const int busy = server->Port();
  MobileServerOptions o;
  // The second server is told to bind the port the first one is listening on, which the system
  // refuses.
  o.bindPort = [busy](int) { return busy; };
  o.driver = std::make_shared<db::fake::FakeDriver>(set.db);
  auto second = std::make_unique<TDataLocalServer>(o);
  EXPECT_FALSE(second->Listening());
  // One message in all, so the closed port and the successful start above showed none.
  ASSERT_EQ(dialog->shown.size(), 1u);
  EXPECT_EQ(dialog->shown[0].text, kPortBusyMessage);
  EXPECT_EQ(dialog->shown[0].caption, "提示");
  second.reset();
  // The failed second server, now gone, has not disturbed the first.
  PhoneClient phone(Port());
  EXPECT_EQ(phone.Login("L01", "张三"), "<QUORSERVER>");
}

TEST_F(PhoneTest, ShutdownEndsConnectedPhonesAndMarksTheFirstUse) {
  Start();
  PhoneClient phone(Port());
  ASSERT_EQ(phone.Login("L01", "张三"), "<QUORSERVER>");
  // A logged-in phone does not change the value in memory; the mark in the file is looked for
  // after the stop.
  EXPECT_FALSE(ProcessValues::Get().FirstTimeUse);
  server.reset();
  EXPECT_TRUE(phone.ClosedWithoutAnswer());
  EXPECT_NE(quor::testing::ReadFile(folder.ConfigFile()).find("FirstTimeUse=True"), std::string::npos);
}

// A configuration that cannot be written does not stop the shutdown, and the log says why.
TEST_F(PhoneTest, AFirstUseMarkThatCannotBeWrittenIsLoggedWithTheReason) {
  Start();
  // A folder in place of the file makes the write fail even for root, whom file permissions would
  // not stop.
  std::filesystem::remove(folder.ConfigFile());
  std::filesystem::create_directory(folder.ConfigFile());  // nothing can be written there
  ::testing::internal::CaptureStderr();
  // The capture covers just the stop, so the text must come from there. The reason given by the
  // system follows the last colon and is left out of the comparison, as its wording can vary.
  server.reset();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("\"FirstTimeUse\" was not saved: Unable to write to " + folder.ConfigFile().string() + ": "),
            std::string::npos)
      << said;
}

TEST_F(PhoneTest, TheMobileAccountSetIsOpenedWithTheConfiguredLogin) {
  // The password is scrambled in the file and must reach the database driver in plain form, which
  // the check on "秘密" confirms.
  Start("StartMobileAPP=True\nMobileDataBase=MOB1\nServerName=DBHOST\nUSERNAME=mob\nPASSWORD=" +
        ScramblePassword("秘密") + "\n");
  ASSERT_TRUE(server->ADOConnMob().Connected());
  db::ConnectionProperties p = set.db->LastConnect();
  EXPECT_EQ(p.provider, "sqloledb.1");
  EXPECT_EQ(p.dataSource, "DBHOST");
  EXPECT_EQ(p.initialCatalog, "MOB1");
  EXPECT_EQ(p.userId, "mob");
  EXPECT_EQ(p.password, "秘密");
  EXPECT_FALSE(p.integratedSecurity);

  // The mode is changed while the server runs, so the next connect must read the settings again.
  // With integrated security there must be no user id left over from the first connect.
  WriteServerConfig("SQLUSERMODE", "1");
  EXPECT_TRUE(server->ConnectMobileDataBase("MOB2"));
  p = set.db->LastConnect();
  EXPECT_EQ(p.initialCatalog, "MOB2");
  EXPECT_EQ(p.integratedSecurity, "SSPI");
  EXPECT_EQ(p.persistSecurityInfo, "False");
  EXPECT_FALSE(p.userId);
}

// Takes one server through a refused connect, a first use that succeeds, and a lost connection. A
// command that hits a broken connection fails, and the command after it connects again.
TEST_F(PhoneTest, AnAccountSetThatCannotBeOpenedIsOpenedOnFirstUseAndReopenedWhenLost) {
  // Refused before the start, so the server comes up without its account set.
  set.db->RefuseConnect();
  Start();
  ASSERT_TRUE(server->Listening()) << "the port opens all the same";
  EXPECT_FALSE(server->ADOConnMob().Connected());
  const fs::path file = Upload("a.db", "INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nDateTime) VALUES "
                                       "(115, 'A', 0);");
  {
    PhoneClient phone(Port());
    EXPECT_FALSE(phone.Upload(file, false)) << "no answer: the connection ends";
  }
  set.db->AcceptConnect();
  {
    PhoneClient phone(Port());
    EXPECT_EQ(phone.Upload(file, false), "<Success>");
  }
  // The server does not notice the loss until a command uses the connection.
  set.db->DropConnections();
  {
    PhoneClient phone(Port());
    phone.SendLine("<UploadBills>");
    // A size of zero makes the import fail before it needs the database, so this command neither
    // finds the lost connection nor repairs it.
    phone.SendLine("0");
    EXPECT_TRUE(phone.ClosedWithoutAnswer()) << "an empty file fails without the database";
  }
  const fs::path second = Upload("b.db", "INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nDateTime) VALUES "
                                         "(115, 'B', 0);");
  {
    PhoneClient phone(Port());
    EXPECT_FALSE(phone.Upload(second, false)) << "the lost connection fails this command";
  }
  PhoneClient phone(Port());
  EXPECT_EQ(phone.Upload(second, false), "<Success>") << "and the next one opens it afresh";
  // Bills A and B once each: the two failed uploads saved nothing.
  EXPECT_EQ(set.Headers().size(), 2u);
}

// An upload whose import a limit stops is answered "<Failure>" on a connection that stays, and the
// file sent again to a server with time to spare is saved.
TEST_F(PhoneTest, AnImportThatALimitStopsIsAnsweredFailureAndTheFileCanBeSentAgain) {
  // A reading time of zero stops the import as soon as the limit is checked, whatever the speed of
  // the machine.
  Start("StartMobileAPP=True\nMobileDataBase=MOB1\n", 20s, [](MobileServerOptions& o) { o.uploadReadTime = 0ms; });
  const fs::path file = Upload("a.db", "INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nDateTime) VALUES "
                                       "(115, 'A', 0);");
  {
    PhoneClient phone(Port());
    EXPECT_EQ(phone.Upload(file, false), "<Failure>");
    EXPECT_EQ(phone.Upload(file, false), "<Failure>") << "the connection stays";
  }
  // Nothing was saved, so the second server below does not take the bill for one it already has.
  EXPECT_TRUE(set.Headers().empty());
  EXPECT_EQ(FilesInExchange(), 0u);
  server.reset();
  // Starts with the standard options, which leave the reading time at its default.
  Start();
  PhoneClient phone(Port());
  EXPECT_EQ(phone.Upload(file, false), "<Success>");
  EXPECT_EQ(set.Headers().size(), 1u);
}

// Phones queued behind a command whose connect fails, or whose statement the database never
// ends, fail with it: neither makes a connect or a statement of its own, so together they cost
// one time limit. The queue is made by holding the lock while the three phones ask.
TEST_F(PhoneTest, PhonesQueuedBehindAFailedConnectOrADeadStatementFailWithItWithoutAConnectOfTheirOwn) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "a statement that never ends" : "a connect that fails");
    auto statement = std::make_shared<quor::testing::Gate>();
    // Opens the gate when the round is left, also through a failed ASSERT; otherwise stopping the
    // server could wait for the held statement.
    const quor::testing::Gate::ReleasedAtExit released{statement};
    set.db->OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)", [statement](SqlCall&) { statement->Hold(); });
    if (silent) {
      set.db->AcceptConnect();
    } else {
      set.db->RefuseConnect();
    }
    Start("StartMobileAPP=True\nMobileDataBase=MOB1\n", 20s, [](MobileServerOptions& o) {
      // Short limits, so that the statement that does not end costs the test little more than a
      // second.
      o.statementTimeoutSeconds = 1;
      o.cancelWait = 100ms;
    });
    // Counted after the start, because the server already tries to connect while starting.
    const size_t connects = set.db->Connects().size();
    std::vector<std::unique_ptr<PhoneClient>> phones;
    {
      std::lock_guard held(server->MobileDbLock());
      for (int i = 0; i < 3; ++i) {
        phones.push_back(std::make_unique<PhoneClient>(Port()));
        phones.back()->SendLine("<DownBills>\n7\n2024-01-01\n2024-12-31");
      }
      // The lock is let go only when all three phones are waiting for it. Otherwise a late phone
      // would count as a new command with a connect of its own.
      ASSERT_TRUE(Eventually([&] { return server->PhonesWaitingForDatabase() == 3; }));
    }
    for (auto& phone : phones) EXPECT_TRUE(phone->ClosedWithoutAnswer());
    // In the silent round the connection made at the start is still there, so no phone needs one.
    // In the other round the first phone's refused attempt is the one counted.
    EXPECT_EQ(set.db->Connects().size() - connects, silent ? 0u : 1u) << "only the first phone connects";
    EXPECT_EQ(statement->entered, silent ? 1 : 0) << "only the first phone's statement reaches the database";
    EXPECT_EQ(FilesInExchange(), 0u);
    statement->Release();
    // The check matters in the silent round, where the session of the abandoned statement can end
    // only after the gate has opened.
    ASSERT_TRUE(Eventually([&] { return set.db->OpenSessions() == 0 || !silent; })) << "the dropped session goes";
    server.reset();
    // The rule holds this round's gate, so it must go before the next round adds its own for the
    // same statement.
    set.db->ClearSqlRules();
  }
}

// The files of a run that ended before it removed them go at the next start; a stop removes the
// files of the commands it interrupts and writes "FirstTimeUse" before it waits for a phone that
// is held up by its database.
TEST_F(PhoneTest, UpDownIsEmptiedAtStartAndAStopLeavesNoFileBehindWhileAPhoneIsStillBusy) {
  // A folder of another address, so the clean-up has to cover more than the folder of the phone
  // used here.
  const fs::path earlier = folder.path() / "UpDown" / "10_0_0_9";
  fs::create_directories(earlier);
  quor::testing::WriteFile(earlier / "4711down_bills.db", "passwords");
  quor::testing::WriteFile(earlier / "A12345upload_bills.db-journal", "x");
  auto statement = std::make_shared<quor::testing::Gate>();
  const quor::testing::Gate::ReleasedAtExit released{statement};
  set.db->OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)", [statement](SqlCall&) { statement->Hold(); });
  Start();
  EXPECT_TRUE(fs::is_empty(earlier)) << "an earlier run's files are gone, its folders stay";

  PhoneClient phone(Port());
  phone.SendLine("<DownBills>\n7\n2024-01-01\n2024-12-31");
  // The phone's thread is now held inside its query, with the download file already created.
  ASSERT_TRUE(Eventually([&] { return statement->entered == 1; }));
  ASSERT_EQ(FilesInExchange(), 1u) << "the download being built";
  // The server is taken out of the fixture so that another thread can destroy it while this one
  // watches. TearDown then finds an empty pointer.
  std::unique_ptr<TDataLocalServer> stopping = std::move(server);
  auto stopped = std::async(std::launch::async, [&stopping] { stopping.reset(); });
  EXPECT_TRUE(Eventually([&] { return FilesInExchange() == 0; })) << "removed while the phone's thread still waits";
  EXPECT_TRUE(Eventually([&] {
    return quor::testing::ReadFile(folder.ConfigFile()).find("FirstTimeUse=True") != std::string::npos;
  }));
  // A wait of zero just asks for the state: the destructor has not returned although the file is
  // gone and the mark is written.
  EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout) << "the stop is still waiting for the phone";
  statement->Release();
  EXPECT_EQ(stopped.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(FilesInExchange(), 0u);
}

TEST_F(PhoneTest, AFinishedPhoneGivesBackItsSocketAndThreadAtOnce) {
  Start();
  // Taken after the start, so the listening socket is part of the count.
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 5; ++i) {
    PhoneClient phone(Port());
    ASSERT_EQ(phone.Login("L0" + std::to_string(i), "张三"), "<QUORSERVER>");
    phone.SendLine("<Disconnect>");
    EXPECT_TRUE(phone.ClosedWithoutAnswer());
  }
  // No next phone comes: the sockets and threads go all the same.
  EXPECT_TRUE(Until([&] { return server->PhoneThreads() == 0; }));
  // The phone can see the close before the server's thread has finished, so both counts are
  // polled. Fewer descriptors than before is also fine.
  EXPECT_TRUE(Until([&] { return OpenDescriptors() <= before; })) << OpenDescriptors() << " open, " << before << " before";
}

TEST_F(PhoneTest, PastTheCapAPhoneIsClosedAtOnceAndTheOthersGoOn) {
  MobileServerOptions o = Options();
  o.maxConnections = 4;
  Start(o);
  EXPECT_EQ(server->ConnectionCap(), 4u);
  std::vector<std::unique_ptr<PhoneClient>> phones;
  // The phones stay in the vector, and so connected, to fill the four places.
  for (int i = 0; i < 4; ++i) {
    phones.push_back(std::make_unique<PhoneClient>(Port()));
    ASSERT_EQ(phones.back()->Login("L0" + std::to_string(i), "张三"), "<QUORSERVER>");
  }
  PhoneClient fifth(Port());
  EXPECT_TRUE(fifth.ClosedWithoutAnswer());
  phones.back()->SendLine("<Disconnect>");
  EXPECT_TRUE(phones.back()->ClosedWithoutAnswer());
  phones.pop_back();
  // The place is free when the phone's thread has ended, which may be later than the close the
  // phone saw. Without this wait the next phone could still be turned away.
  ASSERT_TRUE(Until([&] { return server->PhoneThreads() == 3; }));
  PhoneClient next(Port());
  EXPECT_EQ(next.Login("L09", "李四"), "<QUORSERVER>");
}

TEST_F(PhoneTest, ACommandThatDribblesInEndsAtItsDeadline) {
  MobileServerOptions o = Options(20s);
  // The idle limit is 20 s and the command limit 300 ms, so a close within the first second or so
  // can come only from the command limit.
  o.commandTimeout = 300ms;
  Start(o);
  // Each byte comes well within the idle limit; the command as a whole does not come in time.
  PhoneClient phone(Port(), 20ms);
  phone.SendLine("<ConnectOK>");
  bool closed = false;
  for (int i = 0; i < 2000 && !closed; ++i) {
    // No LF is sent after "<ConnectOK>", so the login line stays unfinished. ClosedWithoutAnswer
    // throws after 20 ms of silence and so sets the pace: about 15 bytes fit into the 300 ms.
    phone.SendRaw("x");
    try {
      closed = phone.ClosedWithoutAnswer();
    } catch (const std::runtime_error&) {
      // Still open: on with the next byte.
    }
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Sessions().empty());
}

TEST_F(PhoneTest, UploadsPastTheBudgetOnDiskAreRefusedBeforeTheirBytesAreStored) {
  MobileServerOptions o = Options();
  // 1048576 bytes for all uploads together: one of 700000 fits, two make 1400000 and do not.
  o.uploadBudgetBytes = 1 << 20;
  Start(o);
  PhoneClient first(Port());
  first.SendLine("<UploadBills>");
  first.SendLine("700000");
  // Just 1000 bytes are sent, so the upload stays open. The second one is refused all the same,
  // which shows that the announced size is counted and not what has been stored: 701000 would have
  // fitted.
  first.SendRaw(std::string(1000, 'b'));
  // The first upload's bytes are on their way to the disk.
  ASSERT_TRUE(Until([&] {
    std::error_code ec;
    for (auto it = fs::directory_iterator(Exchange(), ec); !ec && it != fs::directory_iterator(); ++it)
      if (fs::file_size(it->path(), ec) == 1000) return true;
    return false;
  }));
  PhoneClient second(Port());
  second.SendLine("<UploadBills>");
  second.SendLine("700000");
  // The refusal comes although the second phone has sent none of its bytes.
  EXPECT_EQ(second.ReadLine(), "<Failure>");
  EXPECT_TRUE(second.ClosedWithoutAnswer());
  EXPECT_EQ(FilesInExchange(), 1u) << "only the first upload's file";
  // Once the first one has gone, the budget is free again.
  first.Close();
  // The file's removal shows that the server has noticed the first phone leaving; asking sooner
  // could meet the old budget.
  ASSERT_TRUE(Until([&] { return FilesInExchange() == 0; }));
  PhoneClient third(Port());
  third.SendLine("<UploadBills>");
  third.SendLine("700000");
  third.SendRaw(std::string(1000, 'b'));
  // A new file appears only when the third upload has been accepted.
  ASSERT_TRUE(Until([&] { return FilesInExchange() == 1; }));
}

TEST_F(PhoneTest, ADownloadThatThePhoneTakesSlowlyEndsWithinTheIdleLimit) {
  ServeLargeDownload(100000);
  Start("StartMobileAPP=True\nMobileDataBase=MOB1\n", 2s);
  // A phone that takes some of the file every 50 ms: the way is never blocked as long as the idle
  // limit, but the whole file (50 MB) would take far longer than that.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A plain socket is used because PhoneClient waits for data and reads to the end without pauses,
  // while this phone has to set its own pace.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(Port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string command = "<DownBills>\n7\n2024-01-01\n2024-12-31\n";
  ASSERT_EQ(::send(fd, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
  bool ended = false;
  size_t taken = 0;
  const auto guard = std::chrono::steady_clock::now() + 20s;
  while (!ended && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(50ms);  // the phone's pace, not a wait for the server
    char buf[65536];
    // Does not block: an empty socket gives EAGAIN and the loop goes on, while 0 or another error
    // means that the server has ended the connection. At most 65536 bytes every 50 ms is about 1.3
    // MB a second, so 50 MB would need some 38 s, well past the 20 s guard.
    const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ended = true;
    if (r > 0) taken += static_cast<size_t>(r);
  }
  ::close(fd);
  EXPECT_TRUE(ended) << taken << " bytes taken";
  // 25 MiB is about half of the file, so the end came from the limit and not from a finished
  // download.
  EXPECT_LT(taken, size_t{25} << 20) << "the file is far larger than what was taken";
  EXPECT_TRUE(Until([&] { return FilesInExchange() == 0; }));
}

}  // namespace
}  // namespace quor::mobile
