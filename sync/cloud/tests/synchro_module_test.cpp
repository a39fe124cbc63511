// The module: settings, the account-set list query, the timer and the run lock, the login and the
// guard of the cloud calls.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/dispatch/ManualMainThread.h"
#include "sync/cloud/tests/SyncTestSupport.h"

namespace quor::sync::testing {
namespace {

// Drives DataSynchroServer against a scripted database and a scripted cloud, and judges it by the
// SQL calls and requests those two record. Most tests list the account-set tables, build a module,
// then key the account-set rows to the module's own query text, so that rule can only be set once
// the module exists. Runs started by the timer tick or StartTestRun work in the background, so a
// test calls WaitIdle before reading the logs. RunTestNow has three answers: empty when another
// run holds the lock, false when the download did not go through, true otherwise.
TEST_F(SyncTest, WithTheClientsSynchronisingNothingIsBuiltOrArmed) {
  // UseClientAutoSynchro is left out of the settings on purpose: the module must end up with it
  // on, and that outweighs StartAutoSynchro=True.
  folder.PutConfig("StartAutoSynchro=True\n");
  ListTables({"TavroDataBaseBZ"});
  SynchroOptions o;
  o.endpoint = cloud.Endpoint();
  DataSynchroServer m(o);
  EXPECT_TRUE(m.AccountSetQuery().empty());
  EXPECT_TRUE(ProcessValues::Get().UseClientAutoSynchro);
  EXPECT_FALSE(m.TimerEnabled());
  EXPECT_TRUE(db->Calls().empty()) << "the master database is not even asked";
  // An engaged false, not an empty optional: the run was not refused by the lock, it simply had
  // nothing to download.
  EXPECT_EQ(m.RunTestNow(), std::optional<bool>(false));
  EXPECT_TRUE(cloud.Requests().empty());
}

TEST(SynchroInterval, MinutesWithTenAsTheFallback) {
  struct Case {
    const char* text;
    // Expected milliseconds, at 60000 a minute: "2" gives 120000. Text that is no whole number,
    // such as "1.5" or an empty string, falls back to 10 minutes, while zero and negative numbers
    // are valid input and give 0.
    int64_t ms;
  } cases[] = {{"abc", 600000}, {"2", 120000}, {" 3 ", 180000}, {"", 600000}, {"0", 0}, {"-5", 0}, {"1.5", 600000}};
  for (const auto& c : cases) EXPECT_EQ(DataSynchroServer::ParseInterval(c.text).count(), c.ms) << c.text;
}

// The expected lines are compared whole, trailing blank included. TavroDataBaseCW gets no SELECT,
// nor does the name with the closing bracket, so two usable tables out of four give one UNION ALL
// between two SELECTs, a single one gives none, and an empty list gives an empty query.
TEST_F(SyncTest, ListQueryHasOneSelectPerVocationButFinance) {
  struct Case {
    std::vector<std::string> tables;
    std::vector<std::string> lines;
  } cases[] = {
      {{"TavroDataBaseBZ", "TavroDataBaseCW"},
       {"SELECT 'BZ' As Vocation,[ID],[DBName],[DBCaption],[SetHide],[ShortcutKey],[VirtualDir],[CompanyCDB],"
        "[CompanyCID],[CompanyKey],[AutoSynchro] FROM [TavroDataBaseBZ] WHERE CompanyCID > 0 And AutoSynchro = 1 "}},
      {{"TavroDataBaseBZ", "TavroDataBaseFZ", "TavroDataBaseCW", "TavroDataBase]; DROP TABLE x--"},
       {"SELECT 'BZ' As Vocation,[ID],[DBName],[DBCaption],[SetHide],[ShortcutKey],[VirtualDir],[CompanyCDB],"
        "[CompanyCID],[CompanyKey],[AutoSynchro] FROM [TavroDataBaseBZ] WHERE CompanyCID > 0 And AutoSynchro = 1 ",
        "UNION ALL",
        "SELECT 'FZ' As Vocation,[ID],[DBName],[DBCaption],[SetHide],[ShortcutKey],[VirtualDir],[CompanyCDB],"
        "[CompanyCID],[CompanyKey],[AutoSynchro] FROM [TavroDataBaseFZ] WHERE CompanyCID > 0 And AutoSynchro = 1 "}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    ListTables(c.tables);
    // Each case needs its own module with the table list already in place, because the query
    // depends on the tables that the Master database reports.
    auto m = Module();
    EXPECT_EQ(m->AccountSetQuery(), c.lines);
    EXPECT_EQ(db->LastConnect().initialCatalog, "Master");
  }
}

TEST_F(SyncTest, ConnectionsUseTheSqlServerSettings) {
  ListTables({"TavroDataBaseBZ"});
  // The setting holds the scrambled form of the password; the connection further down must carry
  // the plain text again.
  auto m = Module("ServerName=db1\nUSERNAME=syncer\nPASSWORD=" + ScramblePassword("s3cret") + "\n");
  EXPECT_TRUE(m->ConnectAccountSet("AS1"));
  const auto p = db->LastConnect();
  EXPECT_EQ(p.dataSource, "db1");
  EXPECT_EQ(p.initialCatalog, "AS1");
  EXPECT_EQ(p.userId, "syncer");
  EXPECT_EQ(p.password, "s3cret");
  // From here on the database turns connections down, and the module must report that as false
  // instead of letting an exception out.
  db->RefuseConnect();
  EXPECT_FALSE(m->ConnectAccountSet("AS2"));
}

TEST_F(SyncTest, TheTimerRunsOnlyWhileTheServerSynchronises) {
  ManualMainThread main;
  // The manual main thread has to be in place before the module is built, since its clock drives
  // the module's timer. The inner block then destroys the module while that thread still exists,
  // so the timer count after it shows whether the module gave its timer back.
  SetMainThread(&main);
  ListTables({"TavroDataBaseBZ"});
  {
    auto m = Module("StartAutoSynchro=True\nAppSynchroInterval=2\n");
    EXPECT_TRUE(m->TimerEnabled());
    EXPECT_EQ(m->TimerInterval().count(), 120000);
    // Drops the calls made while the module was being built, so that what is logged afterwards can
    // only come from the tick.
    db->ClearLog();
    main.AdvanceTime(std::chrono::milliseconds(120000));
    // The tick only starts the walk; without this wait the log could be read before the walk has
    // asked for anything.
    m->WaitIdle();
    EXPECT_FALSE(db->Calls(fake::CallKind::Sql).empty()) << "a tick walks the account sets";

    // The setter does three things at once: it stops the timer, stores the setting, and makes
    // later ticks do nothing.
    m->SetUseClientAutoSynchro(true);
    EXPECT_FALSE(m->TimerEnabled());
    EXPECT_EQ(ReadServerConfig("UseClientAutoSynchro", ""), "True");
    db->ClearLog();
    // Two full intervals of 120000 ms, so a timer still armed would have fired by now.
    main.AdvanceTime(std::chrono::milliseconds(240000));
    EXPECT_FALSE(m->Busy());
    EXPECT_TRUE(db->Calls().empty());
    EXPECT_FALSE(m->SynchroTimerTimer()) << "a tick with the clients synchronising does nothing";

    // StartAutoSynchro is still on from the settings, so turning the clients off is enough to arm
    // the timer again. The timer needs both: the clients off and StartAutoSynchro on.
    m->SetUseClientAutoSynchro(false);
    EXPECT_TRUE(m->TimerEnabled());
    m->SetStartAutoSynchro(false);
    EXPECT_FALSE(m->TimerEnabled());
    EXPECT_EQ(ReadServerConfig("StartAutoSynchro", ""), "False");
  }
  EXPECT_EQ(main.ActiveTimerCount(), 0u);
  // The main thread object is a local, so it must be uninstalled before it goes out of scope or
  // the global pointer would dangle.
  SetMainThread(nullptr);
}

TEST_F(SyncTest, OneRunAtATime) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module("StartAutoSynchro=True\n");
  // Two gates around the list query: the worker fulfils the first when it is inside the query, and
  // the test fulfils the second to let it go on. In between, the run lock is certainly held.
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  const std::string list = m->AccountSetQueryText();
  db->OnSql(list, [&entered, go](fake::SqlCall& c) {
    // A promise can be fulfilled only once and throws the second time, so this rule must serve a
    // single run; it is cleared before the next one starts.
    entered.set_value();
    go.wait();
    c.SetRows(AccountSets());
  });
  ASSERT_TRUE(m->SynchroTimerTimer());
  // Waits until the run is really under way; otherwise the refusals below would depend on how fast
  // the worker starts.
  entered.get_future().wait();
  EXPECT_TRUE(m->Busy());
  EXPECT_FALSE(m->SynchroTimerTimer());
  EXPECT_FALSE(m->StartTestRun([](bool) {}));
  // A refused RunTestNow returns an empty optional, which keeps "not run" apart from "ran without
  // a download".
  EXPECT_FALSE(m->RunTestNow().has_value());
  // Must come before WaitIdle: the worker is blocked on this gate, and waiting for it first would
  // never end.
  release.set_value();
  m->WaitIdle();
  db->ClearSqlRules();
  db->OnSql(list, fake::SqlRows(AccountSets()));
  // The test run's answer reaches the main thread.
  ManualMainThread main;
  SetMainThread(&main);
  std::optional<bool> seen;
  ASSERT_TRUE(m->StartTestRun([&seen](bool downloaded) { seen = downloaded; }));
  m->WaitIdle();
  EXPECT_FALSE(seen.has_value()) << "not on the worker";
  // The answer is posted just after the run has let go of its lock.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !seen && std::chrono::steady_clock::now() < deadline;) {
    // RunPending runs the posted work on this thread and returns how much it ran; on zero the loop
    // yields so that the worker can get to its post.
    if (main.RunPending() == 0) std::this_thread::yield();
  }
  EXPECT_EQ(seen, std::optional<bool>(true));
  SetMainThread(nullptr);
}

TEST_F(SyncTest, TheEndOfARunIsToldOnlyOnceTheNextOneMayStart) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module();
  db->OnSql(m->AccountSetQueryText(), fake::SqlRows(AccountSets()));
  // Without a main thread the answer is handed over at once, on the worker, at the moment the
  // module reports the end.
  std::promise<void> secondDone;
  bool busyAtTheEnd = true, secondStarted = false;
  ASSERT_TRUE(m->StartTestRun([&](bool) {
    busyAtTheEnd = m->Busy();
    secondStarted = m->StartTestRun([&](bool) { secondDone.set_value(); });
    // If the second run is refused, its callback never comes, so the promise is fulfilled here;
    // otherwise the test would hang instead of failing.
    if (!secondStarted) secondDone.set_value();
  }));
  // Besides waiting, this orders the threads: both flags are plain bools written on the worker
  // before the promise is fulfilled, so they may be read only after this line.
  secondDone.get_future().wait();
  EXPECT_FALSE(busyAtTheEnd);
  EXPECT_TRUE(secondStarted) << "a run asked for as soon as the last one is over is taken";
  m->WaitIdle();
  EXPECT_EQ(m->RunTestNow(), std::optional<bool>(true));
  EXPECT_EQ(m->RunTestNow(), std::optional<bool>(true)) << "one test run right after another";
}

TEST_F(SyncTest, AFailedAccountSetListEndsTheTickBeforeTheUpload) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module();
  db->OnSql(m->AccountSetQueryText(), fake::SqlError("Timeout expired"));
  db->ClearLog();
  // The run did take place, hence an engaged value, but a list that could not be read counts as a
  // failed download and the upload step is skipped.
  EXPECT_EQ(m->RunTestNow(), std::optional<bool>(false));
  EXPECT_TRUE(SqlStartingWith("SELECT * FROM UploadAppServer").empty()) << "the queue is not walked";
  EXPECT_TRUE(cloud.Requests().empty());
}

TEST_F(SyncTest, TheTestRunSwitchesOnlyTheTimer) {
  ManualMainThread main;
  SetMainThread(&main);
  ListTables({"TavroDataBaseBZ"});
  {
    auto m = Module("StartAutoSynchro=True\n");
    // Read after the module is built, so that anything written during construction is already in
    // the text compared later.
    const std::string before = quor::testing::ReadFile(folder.ConfigFile());
    ASSERT_TRUE(m->TimerEnabled());
    m->SetTimerEnabled(false);
    EXPECT_FALSE(m->TimerEnabled());
    m->SetTimerEnabled(true);
    EXPECT_TRUE(m->TimerEnabled());
    EXPECT_EQ(quor::testing::ReadFile(folder.ConfigFile()), before) << "no setting is written";
    EXPECT_FALSE(ProcessValues::Get().UseClientAutoSynchro);
  }
  SetMainThread(nullptr);
}

TEST_F(SyncTest, TheReplyLimitComesFromItsSetting) {
  ListTables({"TavroDataBaseBZ"});
  folder.PutConfig("UseClientAutoSynchro=False\nCloudReplyMaxBytes=4096\n");
  EXPECT_EQ(DataSynchroServer().Http().Endpoint().replyMaxBytes, 4096u);
  // 64 << 20 is 67108864 bytes. The default exists twice, as a number in CloudEndpoint and as text
  // in the configuration key, and the next check keeps the two equal.
  EXPECT_EQ(CloudEndpoint{}.replyMaxBytes, size_t{64} << 20);
  EXPECT_EQ(std::to_string(CloudEndpoint{}.replyMaxBytes), config::kCloudReplyMaxBytes.defaultValue);
}

// Every call with every argument given: its path and its whole field list in the order sent.
TEST_F(SyncTest, EveryCallSendsItsFieldsInOrder) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module();
  cloud.AcceptLogin("7");
  std::string error;
  ASSERT_TRUE(m->ConnectAccountSet("AS1"));
  // The login comes first because the calls below send nothing while the module has no company id.
  ASSERT_TRUE(m->CloudLogin("公司", "K1", error)) << error;
  struct Case {
    const char* path;
    std::function<void()> call;
    std::vector<std::string> fields;
  } cases[] = {
      {"/business/KEY268", [&] { m->CloudLogin("公司", "K1", error); }, {"AppCompanyCDB", "AppCompanyKey"}},
      {"/business/KEY260", [&] { m->PostTableRows("tb_unit_info", "SELECT 1", {}); },
       {"tableName", "CID", "tableData"}},
      {"/business/KEY262", [&] { m->SetCloudColumn("t", "c", "v", "i", "iv"); },
       {"tableName", "ColName", "ColValue", "IfName", "IfValue"}},
      {"/business/KEY263", [&] { m->SetCloudBillColumn("t", "c", "v", "i", "iv"); },
       {"tableName", "ColName", "ColValue", "IfName", "IfValue"}},
      {"/business/KEY264", [&] { m->NotifyBasicUploaded(); }, {"CID"}},
      {"/business/KEY265", [&] { m->NotifyBasicDownloaded(); }, {"CID"}},
      {"/business/KEY266", [&] { m->FetchCloudRows("t", "7", "s"); }, {"tableName", "CID", "SelfID"}},
      {"/business/KEY267", [&] { m->FetchCloudBills("t", "7", "c", "o", 3); },
       {"tableName", "CID", "BillID", "SQLAnd", "SQLOrder"}},
      {"/business/KEY270", [&] { m->NotifyBillUploaded("B", 3); }, {"CID", "Table", "BillID"}},
      {"/business/KEY463", [&] { m->FetchCloudRowsWhere("cols", "t", "7", "s", "c"); },
       {"tableName", "CID", "SelfID", "Column", "SQLAnd"}},
      {"/business/KEY465", [&] { m->NotifyGoodsDownload(); }, {"CID"}},
      {"/business/KEY466", [&] { m->FetchCloudBillDetails("t", "7", "c", "o", 3); },
       {"tableName", "CID", "BillID", "SQLAnd", "SQLOrder"}},
  };
  // The result has a column but no rows; PostTableRows must still send its one request.
  db->OnSql("SELECT 1", fake::SqlRows(fake::MakeRowset({"n"}, {})));
  for (const auto& c : cases) {
    // Clears the login and the previous case, so that the first recorded request belongs to this
    // call.
    cloud.ClearRequests();
    c.call();
    const auto sent = cloud.Requests();
    ASSERT_EQ(sent.size(), 1u) << c.path;
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].FieldNames(), c.fields) << c.path;
  }
}

TEST_F(SyncTest, LoginSendsTheCompanyAndComposesTheSessionCookie) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module();
  cloud.AcceptLogin("15", "00009");
  std::string error;
  ASSERT_TRUE(m->CloudLogin("测试 公司", "K-1", error)) << error;
  EXPECT_EQ(m->CloudCID, "15");
  EXPECT_EQ(m->CloudSelfID, "00009");
  const auto login = cloud.RequestsTo("/business/KEY268").at(0);
  // The name goes out as percent-encoded UTF-8, and the blank as %20, not as a plus sign.
  EXPECT_NE(login.body.find("AppCompanyCDB=%E6%B5%8B%E8%AF%95%20%E5%85%AC%E5%8F%B8"), std::string::npos) << login.body;
  EXPECT_EQ(login.Field("AppCompanyKey"), "K-1");
  // rfind with position 0 tests for a prefix; what follows the key in the cookie is left
  // unchecked.
  EXPECT_EQ(login.cookie.rfind("CloudSession=CSGS-K-1-", 0), 0u) << login.cookie;
}

TEST_F(SyncTest, AKeyWithAControlCharacterNeverReachesAHeader) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module();
  cloud.AcceptLogin("15", "00009");
  // The key with the zero byte is built with its length, since a plain literal would end at that
  // byte and leave the harmless key "K".
  const std::vector<std::string> keys = {"K\r\nX-Injected: 1", "K\nX", std::string("K\0X", 3), "K\tX", "K\x7F"};
  for (const std::string& key : keys) {
    std::string error;
    EXPECT_FALSE(m->CloudLogin("公司", key, error));
    EXPECT_EQ(error.rfind(kLoginFailedText, 0), 0u) << error;
    EXPECT_EQ(error.find("X"), std::string::npos) << "the key never shows: " << error;
    EXPECT_TRUE(m->CloudCID.empty());
  }
  EXPECT_TRUE(cloud.Requests().empty()) << "nothing is sent";
  // The same module logs in with a plain key, and the walk is not taken for a silent cloud.
  std::string error;
  EXPECT_TRUE(m->CloudLogin("公司", "K-1", error)) << error;
}

TEST_F(SyncTest, LoginReplies) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module();
  const std::string failed = kLoginFailedText;
  struct Case {
    const char* label;
    Reply reply;
    bool ok;
    std::string cid, selfId;
    // True when the reply was understood but held no usable id: the error is then exactly the
    // standard text. Replies that could not be used at all get a detail after that text.
    bool errorIsBare;
  } cases[] = {
      {"id 0 is an id", Reply{200, R"({"id":0})"}, true, "0", "00001", false},
      {"empty id", Reply{200, R"({"id":"","SelfID":"00002"})"}, false, "", "00002", true},
      {"no id", Reply{200, R"({"SelfID":"  "})"}, false, "", "00001", true},
      {"no JSON", Reply{200, "<html/>"}, false, "", "", false},
      {"no object", Reply{200, R"([{"id":7}])"}, false, "", "", false},
      {"HTTP error", Reply{500, "{}"}, false, "", "", false},
  };
  for (const auto& c : cases) {
    cloud.On("/business/KEY268", c.reply);
    // Emptied for each case so that a SelfID from the case before cannot pass for this one's; a
    // missing or blank SelfID then becomes "00001".
    m->CloudSelfID = "";
    std::string error;
    EXPECT_EQ(m->CloudLogin("X", "K", error), c.ok) << c.label;
    // A failed login also clears the old id: the first case leaves "0" here, and the second must
    // find it empty.
    EXPECT_EQ(m->CloudCID, c.cid) << c.label;
    if (!c.selfId.empty()) {
      EXPECT_EQ(m->CloudSelfID, c.selfId) << c.label;
    }
    if (c.ok) {
      EXPECT_EQ(error, "") << c.label;
    } else if (c.errorIsBare) {
      EXPECT_EQ(error, failed) << c.label;
    } else {
      EXPECT_EQ(error.rfind(failed, 0), 0u) << c.label;
      EXPECT_GT(error.size(), failed.size()) << c.label;
      EXPECT_EQ(error.find("K"), std::string::npos) << "the key never shows: " << error;
    }
  }
}

TEST_F(SyncTest, CallsWaitForALogin) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module();
  CloudReply r = m->FetchCloudRows("tb_unit_info", "7", "");
  EXPECT_FALSE(r.json.has_value());
  // A call skipped for want of a login leaves no error either, so a caller can tell it from a
  // request that failed.
  EXPECT_TRUE(r.error.empty());
  EXPECT_TRUE(cloud.Requests().empty());
  // Setting the id by hand is enough to open the guard; no login request is needed.
  m->CloudCID = "7";
  cloud.OnTable("/business/KEY266", "tb_unit_info", Reply{200, R"([{"id":1}])"});
  r = m->FetchCloudRows("tb_unit_info", "7", "");
  EXPECT_EQ(r.Rows().size(), 1u);
  // The empty SelfID is left out of the request rather than sent as an empty field.
  EXPECT_EQ(cloud.Requests().at(0).FieldNames(), (std::vector<std::string>{"tableName", "CID"}));
  m->FetchCloudBills("tb_sale_info", "7", " And State=2 ", "", 0);
  // An empty SQLOrder is dropped in the same way, but BillID is a number and is sent even when it
  // is 0.
  EXPECT_EQ(cloud.Requests().at(1).FieldNames(), (std::vector<std::string>{"tableName", "CID", "BillID", "SQLAnd"}));
  EXPECT_EQ(cloud.Requests().at(1).Field("BillID"), "0");
}

TEST_F(SyncTest, DownloadWalkLogsInToEveryFlaggedAccountSet) {
  ListTables({"TavroDataBaseBZ"});
  auto m = Module();
  db->OnSql(m->AccountSetQueryText(),
            fake::SqlRows(AccountSets({{Variant("BZ"), Variant("AS1"), Variant("甲"), Variant("K1")},
                                       {Variant("BZ"), Variant("AS2"), Variant("乙"), Variant("K2")}})));
  cloud.On("/business/KEY268", [](const CloudRequest& r) {
    return r.Field("AppCompanyKey") == "K1" ? Reply{200, "{}"} : Reply{200, R"({"id":9})"};
  });
  // One failed login does not fail the walk: K1 is answered without an id and is passed over, K2
  // gets id 9 and is downloaded.
  EXPECT_TRUE(m->DownloadFromCloud());
  EXPECT_EQ(cloud.RequestsTo("/business/KEY268").size(), 2u);
  // The first account set's login failed: nothing is fetched for it.
  EXPECT_EQ(cloud.RequestsTo("/business/KEY265").size(), 1u);
  EXPECT_EQ(cloud.RequestsTo("/business/KEY265").at(0).Field("CID"), "9");
  EXPECT_EQ(cloud.RequestsTo("/business/KEY267").size(), 5u) << "the five bill tables of the second one";
  EXPECT_EQ(m->SyncVocation, "BZ");
}

TEST_F(SyncTest, ASilentCloudEndsTheRunWithTheQueueIntact) {
  ListTables({"TavroDataBaseBZ"});
  // The 300 is the request limit in milliseconds, far below the 30000 ms the login reply is held
  // back, so the login times out.
  auto m = Module("", 300);
  db->OnSql(m->AccountSetQueryText(),
            fake::SqlRows(AccountSets({{Variant("BZ"), Variant("AS1"), Variant("甲"), Variant("K1")},
                                       {Variant("BZ"), Variant("AS2"), Variant("乙"), Variant("K2")}})));
  db->OnSqlMatching("^SELECT \\* FROM UploadAppServer",
                    fake::SqlRows(fake::MakeRowset({"DataBase", "Vocation", "CompanyCDB", "CompanyKey", "DataMode",
                                                    "BillID", "BillType", "BasicDB", "SelfID"},
                                                   {{Variant("AS1"), Variant("BZ"), Variant("甲"), Variant("K1"),
                                                     Variant("BASIC"), Variant(0), Variant(0), Variant("AAAAAEO"),
                                                     Variant("1")}})));
  cloud.On("/business/KEY268", Reply{200, R"({"id":7})", std::chrono::milliseconds(30000)});
  EXPECT_EQ(m->RunTestNow(), std::optional<bool>(true));
  // Two account sets and one queued upload would each call for a login, so a single request shows
  // that the first timeout stops both the walk and the queue.
  EXPECT_EQ(cloud.Requests().size(), 1u) << "after the first silent request nothing more is sent";
  for (const auto& c : db->Calls(fake::CallKind::Sql)) {
    // No statement may begin with DELETE: the queued row has to survive for the next run.
    EXPECT_EQ(c.target.rfind("DELETE", 0), std::string::npos) << c.target;
  }
  // The next run tries again.
  cloud.AcceptLogin("7");
  m->Http().SetEndpoint(cloud.Endpoint(5000));
  EXPECT_EQ(m->RunTestNow(), std::optional<bool>(true));
  // Requests add up over both runs: one from the silent run and at least one for each of the two
  // account sets now, so more than two.
  EXPECT_GT(cloud.RequestsTo("/business/KEY268").size(), 2u);
}

TEST_F(SyncTest, ClosingTheModuleEndsARunningRequest) {
  ListTables({"TavroDataBaseBZ"});
  // The request's own limit lies far beyond the wait for the close: only abandoning it ends it in time.
  auto m = Module("StartAutoSynchro=True\n", 600000);
  db->OnSql(m->AccountSetQueryText(),
            fake::SqlRows(AccountSets({{Variant("BZ"), Variant("AS1"), Variant("甲"), Variant("K1")}})));
  std::promise<void> arrived;
  std::atomic<bool> once{false};
  cloud.On("/business/KEY268", [&](const CloudRequest&) {
    // A further login request must not fulfil the promise again, as that would throw inside the
    // cloud double.
    if (!once.exchange(true)) arrived.set_value();
    return Reply{200, "{}", std::chrono::milliseconds(600000)};
  });
  ASSERT_TRUE(m->SynchroTimerTimer());
  // The close is only worth timing once the request has reached the cloud and is waiting for its
  // reply.
  ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Destroying the module on another thread lets this one put a limit on the wait.
  auto closed = std::async(std::launch::async, [&] { m.reset(); });
  const bool inTime = closed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // A close that waits for the reply would wait its whole limit; the double answers, so the test ends.
  if (!inTime) cloud.ReleaseDelays();
  // The closing thread uses m by reference, so it has to finish before the test looks at the
  // result and leaves.
  closed.wait();
  EXPECT_TRUE(inTime) << "closing the module waited for the running request";
  EXPECT_EQ(cloud.RequestsTo("/business/KEY268").size(), 1u);
}

}  // namespace
}  // namespace quor::sync::testing
