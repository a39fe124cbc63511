/*
 * Runs a whole SmsGateway against a simulated modem, a fake account database and a main thread
 * that moves only when the test turns it. The fixture writes the settings and sets up the fakes; a
 * test may replace the settings, then calls Start, which builds the gateway and fills its store.
 * Receive passes one message through the modem and returns once it is gone from the simulator. The
 * tests then compare the PDUs sent, the SQL seen, the pop-ups and the stored rows.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "host/config/ServerConfig.h"
#include "platform/db/fake/FakeDatabase.h"
#include "platform/dispatch/ManualMainThread.h"
#include "sms/service/SmsGateway.h"
#include "sms/testing/ModemSimulator.h"
#include "tests/support/TempProgramFolder.h"

namespace quor::sms {
namespace {

using namespace std::chrono_literals;
using testing::DeliverPdu;
using testing::ModemSimulator;



class GatewayTest : public ::testing::Test {
 protected:
  // Leaves the gateway unbuilt, so a test can still change the settings that are read at start-up.
  GatewayTest() {
    SetMainThread(&main);
    folder.PutConfig("SMS_Port=" + sim.PortPath() + "\nSMS_AutoStart=True\nSMS_DataBase=SmsBooks\nSMS_Rate=19200\n");
    // Argument "A1" gives one row and any other an empty answer. The test messages may say "a1",
    // so a hit also shows that the argument arrived in upper case.
    db->OnSqlMatching("FROM AAAAAFT", [this](db::fake::SqlCall& call) {
      sqlSeen.push_back(call.sql());
      const std::string arg = call.params().empty() ? "" : call.params()[0].ToString();
      if (arg == "A1") call.SetRows(db::fake::MakeRowset({"LongName", "TotalValue"}, {{Variant("商品A"), Variant(12.5)}}));
      else call.SetRows(db::fake::MakeRowset({"LongName", "TotalValue"}, {}));
    });
    db->OnSqlMatching("BROKEN", db::fake::SqlError("Invalid object name 'BROKEN'."));
    SmsGateway::SetNewSmsPopup([this](const std::string& phone, const std::string& text) { popups.push_back(phone + "|" + text); });
  }
  ~GatewayTest() override {
    // The gateway goes first, while the main thread and the lists its callbacks fill still exist.
    // The pop-up is static and holds this fixture's address, so it must be cleared before the next
    // test.
    gateway.reset();
    SmsGateway::SetNewSmsPopup(nullptr);
    SetMainThread(nullptr);
  }

  void Start() {
    SmsGateway::Options o;
    o.storeFile = folder.path() / "Data" / kSmsStoreFileName;
    o.limits = testing::FastTimeLimits();
    gateway = std::make_unique<SmsGateway>(o);
    EXPECT_FALSE(gateway->Modem().Active());
    // Exactly the default startDelay; the modem is checked as closed before it and open after it.
    main.AdvanceTime(1000ms);  // the start timer
    ASSERT_TRUE(gateway->Modem().Active());
    SmsStore& store = *gateway->Store();
    store.AddCommand({0, "KC", "select LongName, TotalValue from AAAAAFT where CodeName = '<\?\?\?>'", "库存"});
    // This placeholder has no quotes, and the fake answers the statement with an error, so it
    // covers the failing command.
    store.AddCommand({0, "BAD", "select * from BROKEN where x = <\?\?\?>", ""});
    store.AddPhone({0, "老王", "13812345678"});
  }

  // Delivers one message through a notice and turns the main loop until the modem has handled it.
  void Receive(const std::string& pdu) {
    const int index = sim.AddMessage(pdu, 0);
    sim.Notify(index);
    // The message leaving the simulator's store is the sign that the modem is done with it. The
    // main loop is turned on this thread meanwhile, so work posted to it can run.
    testing::WaitUntil(
        [&] {
          if (!sim.HasMessage(index)) return true;
          main.RunPending();
          return false;
        },
        3000ms, 2ms);
    // A fatal failure here ends Receive only; the calling test goes on to its own checks.
    ASSERT_FALSE(sim.HasMessage(index));
  }

  ManualMainThread main;
  quor::testing::TempProgramFolder folder;
  ModemSimulator sim;
  std::shared_ptr<db::fake::FakeDatabase> db = std::make_shared<db::fake::FakeDatabase>();
  db::fake::DefaultDriverScope scope{db};
  std::unique_ptr<SmsGateway> gateway;
  // Holds only statements that match AAAAAFT; those on BROKEN are not recorded.
  std::vector<std::string> sqlSeen;
  std::vector<std::string> popups;
};

TEST_F(GatewayTest, StartsFromTheSettings) {
  Start();
  EXPECT_EQ(gateway->Modem().ComPort().Port(), sim.PortPath());
  EXPECT_EQ(gateway->Modem().ComPort().CustomBaudRate(), 19200);
  EXPECT_EQ(gateway->Marker(), "#");
  EXPECT_EQ(db->LastConnect().initialCatalog, "SmsBooks");
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "Data" / kSmsStoreFileName));
}

TEST_F(GatewayTest, PermittedCommandIsAnsweredWithBoundArguments) {
  Start();
  // One message, one reply: "kc*a1" finds KC and its row, "KC*b2" gets an empty answer, "bad*z"
  // fails in the database, and "nostar" and the empty items add nothing.
  Receive(DeliverPdu("#kc*a1;KC*b2;bad*z;nostar;;"));
  ASSERT_EQ(sim.SentPdus().size(), 1u);
  EXPECT_EQ(sim.SentPdus()[0],
            BuildSubmitPdu("13812345678", "商品A=12.5;B2=无数据;Z=无数据;", TEncodeStyle::esUnicode).pdu);
  // The two KC items; the BAD statement went to the other handler.
  ASSERT_EQ(sqlSeen.size(), 2u);
  // Upper-cased as stored, with the argument (quotes and all) replaced by a bound value.
  EXPECT_EQ(sqlSeen[0], "SELECT LONGNAME, TOTALVALUE FROM AAAAAFT WHERE CODENAME = ?");
  EXPECT_TRUE(popups.empty());
  EXPECT_TRUE(gateway->Store()->Received().empty());
}

TEST_F(GatewayTest, HostileArgumentStaysAValue) {
  Start();
  // Pasted into the statement, the quote would end the literal and the rest would become SQL. The
  // statement seen must be the same as for a plain argument.
  Receive(DeliverPdu("#KC*X' OR '1'='1"));
  ASSERT_EQ(sqlSeen.size(), 1u);
  EXPECT_EQ(sqlSeen[0], "SELECT LONGNAME, TOTALVALUE FROM AAAAAFT WHERE CODENAME = ?");
  EXPECT_EQ(sim.SentPdus().size(), 1u);
}

// "SMS_TelLimit" is read at every message; missing, it limits (a fresh installation answers only
// listed phones).
TEST_F(GatewayTest, CommandsFromUnlistedPhonesFollowThePhoneLimit) {
  Start();
  struct Case {
    const char* setting;  // nullptr: the key is missing
    // The order matters: the missing key has to be tried before a case writes it, as a written
    // setting stays for the later cases.
    bool answered;
  } cases[] = {{nullptr, false}, {"False", true}, {"True", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "missing");
    if (c.setting) WriteServerConfig(config::kSmsTelLimit, c.setting);
    // Sent PDUs add up over the cases, so each one is measured against the count before its
    // message.
    const size_t sent = sim.SentPdus().size();
    Receive(DeliverPdu("#KC*A1", "08", "0D91683119325476F8"));  // 13912345678 is not listed
    if (c.answered) {
      ASSERT_TRUE(testing::WaitUntil([&] { return sim.SentPdus().size() == sent + 1; }, 20s));
      EXPECT_EQ(sim.SentPdus().back(), BuildSubmitPdu("13912345678", "商品A=12.5;", TEncodeStyle::esUnicode).pdu);
    } else {
      EXPECT_EQ(sim.SentPdus().size(), sent);
    }
    // A command leaves no trace whether or not it is answered.
    EXPECT_TRUE(popups.empty());
    EXPECT_TRUE(gateway->Store()->Received().empty());
  }
  // Of the three cases only "False" reached the database; a refused phone costs no query.
  EXPECT_EQ(sqlSeen.size(), 1u);
}

TEST_F(GatewayTest, AnEmptyMarkerMakesEveryMessageACommand) {
  // Replaces the fixture's settings before Start. A marker key that is present but empty gives "",
  // while a missing key gives "#".
  folder.PutConfig("SMS_Port=" + sim.PortPath() + "\nSMS_AutoStart=True\nSMS_DataBase=SmsBooks\nSMS_EXC_Marker=\n");
  Start();
  EXPECT_EQ(gateway->Marker(), "");
  Receive(DeliverPdu("KC*A1"));
  ASSERT_EQ(sim.SentPdus().size(), 1u);
  EXPECT_EQ(sim.SentPdus()[0], BuildSubmitPdu("13812345678", "商品A=12.5;", TEncodeStyle::esUnicode).pdu);
  EXPECT_TRUE(popups.empty());
  EXPECT_TRUE(gateway->Store()->Received().empty());
}

TEST_F(GatewayTest, OrdinaryMessagesAreShownAndStored) {
  Start();
  Receive(DeliverPdu(" #KC*A1"));  // a leading blank: not a command
  Receive(DeliverPdu("你好"));
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[1], "13812345678|你好");
  const auto rows = gateway->Store()->Received();
  ASSERT_EQ(rows.size(), 2u);
  // The leading blank is stored too, so the text is kept as received.
  EXPECT_EQ(rows[0].text, " #KC*A1");
  EXPECT_EQ(rows[1].sender, "13812345678");
  EXPECT_EQ(rows[1].received.size(), 19u);  // "YYYY-MM-DD hh:nn:ss"
  EXPECT_TRUE(sim.SentPdus().empty());
}

// The reply's send runs the main thread's events while it waits; what they do with the gateway
// (the settings dialog's start button among them) must not wait for the command being answered.
TEST_F(GatewayTest, EventsRunDuringTheReplyDoNotDeadlock) {
  Start();
  std::atomic<bool> restarted{false};
  std::atomic<bool> posted{false};
  // The hook runs on the simulator's thread once the send command has arrived, while the gateway
  // waits for the prompt. It only posts the restart, which then runs on the main thread in the
  // middle of that wait.
  sim.SetBeforePrompt([&] {
    // The hook is called at each send command; the exchange lets only the first one post a
    // restart.
    if (posted.exchange(true)) return;
    main.Post([&] {
      // What "启动" does: the account set is reconnected and the modem restarted.
      gateway->ConnectAccountSet();
      gateway->Modem().CloseModem();
      restarted = gateway->Modem().OpenModem();
    });
  });
  Receive(DeliverPdu("#KC*A1"));
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(gateway->Modem().Active());
  // The reply still goes out once and complete, although the port was closed and reopened during
  // its send.
  ASSERT_EQ(sim.SentPdus().size(), 1u);
  EXPECT_EQ(sim.SentPdus()[0], BuildSubmitPdu("13812345678", "商品A=12.5;", TEncodeStyle::esUnicode).pdu);
}

// Works without the fixture, whose settings turn the automatic start on. The unreadable numbers
// "fast" and "x" must give the defaults 9600 and 1.
TEST(SmsGatewayStart, NoAutoStartLeavesTheModemClosed) {
  ManualMainThread main;
  SetMainThread(&main);
  {
    quor::testing::TempProgramFolder folder;
    ModemSimulator sim;
    folder.PutConfig("SMS_Port=" + sim.PortPath() + "\nSMS_Rate=fast\nSMS_SendSpeed=x\n");
    SmsGateway::Options o;
    o.storeFile = folder.path() / "Data" / kSmsStoreFileName;
    o.limits = testing::FastTimeLimits();
    SmsGateway gateway(o);
    // Twice the default start delay, so a start timer would have fired by now.
    main.AdvanceTime(2000ms);
    EXPECT_FALSE(gateway.Modem().Active());
    EXPECT_EQ(gateway.Modem().ComPort().CustomBaudRate(), 9600);
    EXPECT_EQ(gateway.Modem().SendTimes(), 1);
    EXPECT_TRUE(sim.Commands().empty());
    EXPECT_EQ(SmsGateway::Current(), &gateway);
  }
  // The inner block has destroyed the gateway, which must have withdrawn itself as the current
  // one.
  EXPECT_EQ(SmsGateway::Current(), nullptr);
  SetMainThread(nullptr);
}

}  // namespace
}  // namespace quor::sms
