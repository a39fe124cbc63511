#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/ManualMainThread.h"
#include "sms/modem/SMSComm.h"
#include "sms/testing/ModemSimulator.h"

namespace quor::sms {
namespace {

using namespace std::chrono_literals;
using testing::DeliverPdu;
using testing::ModemSimulator;
using testing::WaitUntil;

// Generous: only a wait that never ends fails it.
constexpr auto kFinishes = 20s;

struct Received {
  std::mutex m;
  std::vector<TSMSItem> items;
  void Add(const TSMSItem& i) {
    std::lock_guard g(m);
    items.push_back(i);
  }
  size_t Count() {
    std::lock_guard g(m);
    return items.size();
  }
  bool WaitFor(size_t n, std::chrono::milliseconds limit = kFinishes) {
    return WaitUntil([&] { return Count() >= n; }, limit);
  }
};

class ModemTest : public ::testing::Test {
 protected:
  void Open() {
    modem.ComPort().SetPort(sim.PortPath());
    modem.SetOnReceiveSMS([this](TSMSComm&, const TSMSItem& item) { received.Add(item); });
    ASSERT_TRUE(modem.OpenModem());
  }
  ModemSimulator sim;
  TSMSComm modem{testing::FastTimeLimits()};
  Received received;
};

// Holds the worker inside the receive event of a message the modem announces, until released (at
// the latest when it goes), so that what callers queue meanwhile waits.
class HeldWorker {
 public:
  HeldWorker(TSMSComm& modem, ModemSimulator& sim) {
    modem.SetOnReceiveSMS([gate = gate_, in = in_](TSMSComm&, const TSMSItem&) {
      *in = true;
      gate.wait();
    });
    sim.AddMessage(DeliverPdu("hold"), 0, 3);
    sim.Notify(3);
  }
  ~HeldWorker() { Release(); }
  HeldWorker(const HeldWorker&) = delete;
  HeldWorker& operator=(const HeldWorker&) = delete;
  // True once the worker is in the event.
  bool Held() const {
    return WaitUntil([in = in_] { return in->load(); }, kFinishes);
  }
  void Release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_ = release_.get_future().share();
  std::shared_ptr<std::atomic<bool>> in_ = std::make_shared<std::atomic<bool>>(false);
  bool released_ = false;
};

TEST_F(ModemTest, OpeningInitialisesAndConsumesTheStore) {
  const int unread = sim.AddMessage(DeliverPdu("你好"), 0);
  const int read = sim.AddMessage(DeliverPdu("old"), 1);
  Open();
  EXPECT_TRUE(modem.Active());
  const std::vector<std::string> commands = sim.Commands();
  const std::vector<std::string> expectedStart = {"AT", "AT", "ATE0L1V0&C1&D2S0=1S7=20", "AT+CMGF=0",
                                                  "AT+CNMI=3,1,0,0,1", "AT+CMGL=4"};
  ASSERT_GE(commands.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 6), expectedStart);
  // Only the unread message is reported; both are deleted.
  ASSERT_EQ(received.Count(), 1u);
  EXPECT_EQ(received.items[0].Text, "你好");
  EXPECT_EQ(received.items[0].Sender, "13812345678");
  EXPECT_FALSE(sim.HasMessage(unread));
  EXPECT_FALSE(sim.HasMessage(read));
}

TEST_F(ModemTest, RefusedOrSilentInitialisationGivesUpAfterThreePasses) {
  for (const std::string& reply : {std::string("4\r"), std::string()}) {
    ModemSimulator s;
    // Nothing answers the first commands either, so no late "0" can pass for the answer.
    s.SetScript([reply](const std::string& c) -> std::optional<std::string> {
      return c == "AT+CMGF=0" ? reply : std::string();
    });
    TSMSComm m{testing::FastTimeLimits()};
    m.ComPort().SetPort(s.PortPath());
    EXPECT_FALSE(m.OpenModem());
    EXPECT_FALSE(m.Active());
    EXPECT_FALSE(m.ComPort().Connected());
    size_t passes = 0;
    for (const std::string& c : s.Commands()) passes += c == "AT+CMGF=0";
    EXPECT_EQ(passes, 3u);
  }
}

TEST_F(ModemTest, MissingPortReachesTheCaller) {
  modem.ComPort().SetPort("/nonexistent/modem");
  EXPECT_THROW(modem.OpenModem(), EComPort);
  EXPECT_FALSE(modem.Active());
}

TEST_F(ModemTest, QueuedSendFromAnotherThreadCutsSegments) {
  Open();
  std::vector<std::string> before;
  std::vector<std::pair<std::string, bool>> after;
  modem.SetOnBeforeSendSMS([&](TSMSComm&, const TSMSItem& i) { before.push_back(i.Text); });
  modem.SetOnAfterSendSMS([&](TSMSComm&, const TSMSItem& i, bool ok) { after.emplace_back(i.Text, ok); });
  const std::string text = std::string(70, 'a') + "中";
  bool ok = false;
  std::thread client([&] { ok = modem.SendSMS("13812345678", text); });
  client.join();
  EXPECT_TRUE(ok);
  const auto pdus = sim.SentPdus();
  ASSERT_EQ(pdus.size(), 2u);
  EXPECT_EQ(pdus[0], BuildSubmitPdu("13812345678", std::string(70, 'a'), TEncodeStyle::esUnicode).pdu);
  EXPECT_EQ(pdus[1], BuildSubmitPdu("13812345678", "中", TEncodeStyle::esUnicode).pdu);
  EXPECT_TRUE(sim.WaitForCommand("AT+CMGS=" + BuildSubmitPdu("13812345678", "中", TEncodeStyle::esUnicode).cmgsLength));
  EXPECT_EQ(before, (std::vector<std::string>{std::string(70, 'a'), "中"}));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[1].second);
}

TEST_F(ModemTest, AttemptsAreCountedOverTheWholeMessage) {
  struct Case {
    int sendTimes;
    std::vector<bool> outcomes;  // what the modem answers to each PDU in turn
    size_t pdusSent;
    bool result;
  } cases[] = {
      {3, {false, true, false, false}, 4, false},  // one failure, then two left for the second segment
      {3, {false, true, true}, 3, true},
      {1, {false}, 1, false},                      // one failure ends the message
  };
  for (const Case& c : cases) {
    ModemSimulator s;
    size_t turn = 0;
    s.SetSendResult([&](const std::string&) -> std::optional<std::string> {
      const bool good = turn < c.outcomes.size() && c.outcomes[turn];
      ++turn;
      return good ? std::nullopt : std::optional<std::string>("\r\n4\r");
    });
    TSMSComm m{testing::FastTimeLimits()};
    m.ComPort().SetPort(s.PortPath());
    ASSERT_TRUE(m.OpenModem());
    m.SetSendTimes(c.sendTimes);
    bool ok = true;
    std::thread([&] { ok = m.SendSMS("13812345678", std::string(71, 'x')); }).join();
    EXPECT_EQ(ok, c.result) << c.sendTimes;
    EXPECT_EQ(s.SentPdus().size(), c.pdusSent) << c.sendTimes;
  }
}

TEST_F(ModemTest, NoticeDuringSendIsQueuedAndTheSendGoesOn) {
  Open();
  const int index = sim.AddMessage(DeliverPdu("来信"), 0);
  sim.SetBeforePrompt([&] { sim.Notify(index); });
  bool ok = false;
  std::thread([&] { ok = modem.SendSMS("13812345678", "hi"); }).join();
  EXPECT_TRUE(ok);
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ(received.items[0].Text, "来信");
  EXPECT_TRUE(sim.WaitForCommand("AT+CMGD=" + std::to_string(index)));
  WaitUntil([&] { return !sim.HasMessage(index); }, kFinishes);
  EXPECT_FALSE(sim.HasMessage(index));
}

TEST_F(ModemTest, NoticesWhileIdleAreReadAndDeleted) {
  Open();
  for (int index : {5, 12, 123}) {
    sim.AddMessage(DeliverPdu("n" + std::to_string(index)), 0, index);
    sim.Notify(index);
  }
  ASSERT_TRUE(received.WaitFor(3));
  EXPECT_TRUE(sim.WaitForCommand("AT+CMGR=123"));
  WaitUntil([&] { return sim.MessageCount() == 0; }, kFinishes);
  EXPECT_EQ(sim.MessageCount(), 0u);
  std::vector<std::string> texts;
  for (auto& i : received.items) texts.push_back(i.Text);
  std::sort(texts.begin(), texts.end());  // notices go to the front of the queue: newest first
  EXPECT_EQ(texts, (std::vector<std::string>{"n12", "n123", "n5"}));
}

TEST_F(ModemTest, NoticeOfAnEmptyIndexReportsNothing) {
  Open();
  // Some modems answer a read of an empty index with a bare OK: there is no message in it.
  sim.SetScript([](const std::string& c) -> std::optional<std::string> {
    if (c == "AT+CMGR=7") return std::string("0\r");
    return std::nullopt;
  });
  sim.Notify(7);
  ASSERT_TRUE(sim.WaitForCommand("AT+CMGR=7"));
  sim.AddMessage(DeliverPdu("next"), 0, 8);
  sim.Notify(8);
  ASSERT_TRUE(received.WaitFor(1));
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(received.Count(), 1u);
  EXPECT_EQ(received.items[0].Text, "next");
}

TEST_F(ModemTest, UnreadableMessagesAreStoredRawAndDeleted) {
  const std::string bad = DeliverPdu("x", "A0");  // a reserved coding group
  const int index = sim.AddMessage(bad, 0);
  Open();
  ASSERT_EQ(received.Count(), 1u);
  EXPECT_EQ(received.items[0].Text, bad);
  EXPECT_FALSE(sim.HasMessage(index));
}

TEST_F(ModemTest, AbandonedPromptSendsEscape) {
  Open();
  sim.SetScript([](const std::string& c) -> std::optional<std::string> {
    if (c.rfind("AT+CMGS=", 0) == 0) return std::string();  // no prompt
    return std::nullopt;
  });
  bool ok = true;
  std::thread([&] { ok = modem.SendSMS("13812345678", "hi"); }).join();
  EXPECT_FALSE(ok);
  WaitUntil([&] { return sim.EscapesReceived() != 0; }, kFinishes);
  EXPECT_EQ(sim.EscapesReceived(), 1);
}

TEST_F(ModemTest, RefusedInputsAndInactiveModem) {
  EXPECT_FALSE(modem.SendSMS("13812345678", "hi"));  // not active
  std::string list = "x";
  EXPECT_FALSE(modem.ListSMS(4, list));
  EXPECT_EQ(list, "");
  Open();
  EXPECT_FALSE(modem.SendSMS("", "hi"));
  EXPECT_FALSE(modem.SendSMS("13812345678", ""));
  EXPECT_FALSE(modem.DeleteSMS(-1));
  bool ok = true;
  // A number with anything but digits never reaches the modem's command stream.
  std::thread([&] { ok = modem.SendSMS("138\r\nAT+CMGD=1", "hi"); }).join();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(sim.SentPdus().empty());
}

TEST_F(ModemTest, ListAndDeleteFromClients) {
  Open();
  std::string text;
  std::thread([&] { EXPECT_TRUE(modem.ListSMS(4, text)); }).join();
  EXPECT_EQ(text, "0\r");
  const int index = sim.AddMessage(DeliverPdu("kept"), 1);
  std::thread([&] { EXPECT_TRUE(modem.ListSMS(4, text)); }).join();
  EXPECT_EQ(text.rfind("+CMGL: " + std::to_string(index) + ",1,,", 0), 0u);
  EXPECT_TRUE(sim.HasMessage(index));  // listing leaves the store as it is
  bool deleted = false;
  std::thread([&] { deleted = modem.DeleteSMS(index); }).join();
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(sim.HasMessage(index));
}

TEST_F(ModemTest, FullTaskListRefusesAtOnce) {
  Open();
  HeldWorker held(modem, sim);
  ASSERT_TRUE(held.Held());
  modem.SetTaskCapacity(1);
  modem.AddTask(std::make_shared<TAT_CMGD_Task>(), 1);
  // A queued send would wait for the parked worker, so an answer before the gate opens is a refusal.
  std::future<bool> sent = std::async(std::launch::async, [&] { return modem.SendSMS("13812345678", "hi"); });
  const bool answered = sent.wait_for(kFinishes) == std::future_status::ready;
  held.Release();
  ASSERT_TRUE(answered);
  EXPECT_FALSE(sent.get());
  modem.CloseModem();  // the worker has left the handler once it is parked
}

TEST_F(ModemTest, ClosingEndsTheWaitsOfQueuedCallers) {
  Open();
  sim.SetScript([](const std::string& c) -> std::optional<std::string> {
    if (c.rfind("AT+CMGS=", 0) == 0) return std::string();
    return std::nullopt;
  });
  auto result = std::async(std::launch::async, [&] { return modem.SendSMS("13812345678", "hi"); });
  ASSERT_TRUE(sim.WaitForCommand("AT+CMGS="));
  modem.CloseModem();
  EXPECT_EQ(result.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(result.get());
  EXPECT_FALSE(modem.Active());
  EXPECT_FALSE(modem.ComPort().Connected());
  // And it opens again.
  sim.SetScript(nullptr);
  ASSERT_TRUE(modem.OpenModem());
}

TEST_F(ModemTest, PortChangesWaitForTheWorker) {
  Open();
  ModemSimulator other;
  modem.ConfigurePort([&](TComPort& port) {
    port.SetCustomBaudRate(57600);
    port.SetPort(other.PortPath());
  });
  EXPECT_TRUE(modem.Active());
  EXPECT_TRUE(modem.ComPort().Connected());
  bool ok = false;
  std::thread([&] { ok = modem.SendSMS("13812345678", "moved"); }).join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(other.SentPdus().size(), 1u);
  EXPECT_TRUE(sim.SentPdus().empty());
  // A port that cannot be opened leaves the modem inactive, not half-open.
  EXPECT_THROW(modem.ConfigurePort([](TComPort& port) { port.SetPort("/nonexistent/modem"); }), EComPort);
  EXPECT_FALSE(modem.Active());
  EXPECT_FALSE(modem.SendSMS("13812345678", "lost"));
}

TEST_F(ModemTest, HandlerRepliesRunAtOnce) {
  modem.ComPort().SetPort(sim.PortPath());
  std::atomic<bool> replied{false};
  modem.SetOnReceiveSMS([&](TSMSComm& m, const TSMSItem& item) { replied = m.SendSMS(item.Sender, "answer"); });
  ASSERT_TRUE(modem.OpenModem());
  sim.AddMessage(DeliverPdu("#KC*A1"), 0, 7);
  sim.Notify(7);
  WaitUntil([&] { return replied.load(); }, kFinishes);
  EXPECT_TRUE(replied);
  ASSERT_EQ(sim.SentPdus().size(), 1u);
  EXPECT_EQ(sim.SentPdus()[0], BuildSubmitPdu("13812345678", "answer", TEncodeStyle::esUnicode).pdu);
}

// A modem that never stops sending holds no exchange past its limits: the calls all come back.
TEST(ModemDeadlines, EndlessBytesHoldNoExchange) {
  const std::string entry = "+CMGL: 1,0,,5\r\n0011223344\r\n";
  struct Case {
    const char* name;
    std::string flood;        // what the modem sends without end
    bool fromTheFirstList;    // from its answer to the first list (during OpenModem), else at once
    std::function<bool(TSMSComm&)> call;
  } cases[] = {
      {"OpenModem's first list", entry, true, [](TSMSComm& m) { return m.OpenModem(); }},
      {"a list answer without end", entry, false, [](TSMSComm& m) { std::string t; return m.ListSMS(4, t); }},
      {"a list in noise", "~~~~~~~~", false, [](TSMSComm& m) { std::string t; return m.ListSMS(4, t); }},
      {"a send in noise", "~~~~~~~~", false, [](TSMSComm& m) { return m.SendSMS("13812345678", "hi"); }},
      {"a delete in noise", "~~~~~~~~", false, [](TSMSComm& m) { return m.DeleteSMS(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemSimulator sim;
    TSMSComm modem{testing::FastTimeLimits()};
    modem.ComPort().SetPort(sim.PortPath());
    std::future<bool> done;
    if (c.fromTheFirstList) {
      sim.SetScript([&](const std::string& command) -> std::optional<std::string> {
        if (command.rfind("AT+CMGL=", 0) != 0) return std::nullopt;
        sim.Flood(c.flood);
        return std::string();
      });
      done = std::async(std::launch::async, [&] { return c.call(modem); });
    } else {
      ASSERT_TRUE(modem.OpenModem());
      if (c.flood == entry) {
        sim.SetScript([&](const std::string& command) -> std::optional<std::string> {
          if (command.rfind("AT+CMGL=", 0) != 0) return std::nullopt;
          sim.Flood(c.flood);
          return std::string();
        });
      } else {
        sim.Flood(c.flood);
      }
      done = std::async(std::launch::async, [&] { return c.call(modem); });
    }
    ASSERT_EQ(done.wait_for(kFinishes), std::future_status::ready);
    const bool ok = done.get();
    if (c.fromTheFirstList) {
      EXPECT_TRUE(ok);  // the modem answered its initialisation
    } else if (c.flood == entry) {
      EXPECT_FALSE(ok);
    }
    sim.StopFlood();
  }
}

// Notices that come faster than they are read: one read per index, and never an unbounded list.
TEST(ModemNotices, FloodsKeepTheTaskListBounded) {
  struct Case {
    const char* name;
    std::function<int(int)> indexOf;  // the index of the n-th notice
    size_t bound;                     // most tasks queued afterwards
  } cases[] = {
      {"one index again and again", [](int) { return 9; }, 1},
      {"ever new indexes", [](int n) { return n; }, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemSimulator sim;
    SmsTimeLimits limits = testing::FastTimeLimits();
    limits.sendResult = 10000;
    TSMSComm modem{limits};
    modem.ComPort().SetPort(sim.PortPath());
    ASSERT_TRUE(modem.OpenModem());
    std::promise<void> release;
    std::shared_future<void> handled = release.get_future().share();
    // The worker reads nothing noticed until the send's own result is in.
    sim.SetSendResult([&](const std::string&) -> std::optional<std::string> {
      std::string notices;
      for (int n = 0; n < 1000; ++n) notices += "\r\n+CMTI: \"SM\"," + std::to_string(c.indexOf(n)) + "\r\n";
      return notices + "\r\n+CMGS: 1\r\n\r\n0\r";
    });
    std::atomic<bool> inHandler{false};
    modem.SetOnAfterSendSMS([&](TSMSComm&, const TSMSItem&, bool) {
      inHandler = true;
      handled.wait();
    });
    auto send = std::async(std::launch::async, [&] { return modem.SendSMS("13812345678", "hi"); });
    ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }, kFinishes));
    // The notices came within the send's exchange; the worker is held in its after-send event.
    EXPECT_LE(modem.QueuedTaskCount(), c.bound + 1);  // the reads and at most the send's own task
    release.set_value();
    ASSERT_EQ(send.wait_for(kFinishes), std::future_status::ready);
    modem.CloseModem();
  }
}

// A symbolic link stands for the port, so a modem that vanished can come back under the same name.
class ModemLink {
 public:
  ModemLink() {
    std::string dir = (std::filesystem::temp_directory_path() / "modem-link-XXXXXX").string();
    if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp");
    dir_ = dir;
  }
  ~ModemLink() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path() const { return (dir_ / "modem").string(); }
  void PointAt(const std::string& device) {
    std::error_code ec;
    std::filesystem::remove(Path(), ec);
    std::filesystem::create_symlink(device, Path());
  }

 private:
  std::filesystem::path dir_;
};

TEST(ModemHangUp, ClosesThePortFailsTheTasksAndReopensWhenTheModemIsBack) {
  struct Case {
    const char* name;
    bool duringASend;  // else while idle
  } cases[] = {{"while idle", false}, {"during a send", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemLink link;
    auto sim = std::make_unique<ModemSimulator>();
    link.PointAt(sim->PortPath());
    SmsTimeLimits limits = testing::FastTimeLimits();
    limits.prompt = 60000;  // the send waits for its prompt until the line goes
    TSMSComm modem{limits};
    modem.ComPort().SetPort(link.Path());
    ASSERT_TRUE(modem.OpenModem());
    std::future<bool> send;
    if (c.duringASend) {
      sim->SetScript([](const std::string& command) -> std::optional<std::string> {
        if (command.rfind("AT+CMGS=", 0) == 0) return std::string();
        return std::nullopt;
      });
      send = std::async(std::launch::async, [&] { return modem.SendSMS("13812345678", "hi"); });
      ASSERT_TRUE(sim->WaitForCommand("AT+CMGS="));
      // Another caller waits behind it.
      std::string listText;
      auto queued = std::async(std::launch::async, [&] { return modem.ListSMS(4, listText); });
      ASSERT_TRUE(WaitUntil([&] { return modem.QueuedTaskCount() == 1; }, kFinishes));
      sim->HangUp();
      ASSERT_EQ(queued.wait_for(kFinishes), std::future_status::ready);
      EXPECT_FALSE(queued.get());
      ASSERT_EQ(send.wait_for(kFinishes), std::future_status::ready);
      EXPECT_FALSE(send.get());
    } else {
      sim->HangUp();
    }
    ASSERT_TRUE(WaitUntil([&] { return !modem.Active() && modem.Reopening(); }, kFinishes));
    EXPECT_FALSE(modem.SendSMS("13812345678", "lost"));

    // The modem comes back under the same name: the worker opens and initialises it again.
    ModemSimulator back;
    back.AddMessage(DeliverPdu("while away"), 0, 4);
    link.PointAt(back.PortPath());
    ASSERT_TRUE(WaitUntil([&] { return modem.Active(); }, kFinishes));
    EXPECT_FALSE(modem.Reopening());
    EXPECT_TRUE(back.WaitForCommand("AT+CNMI=3,1,0,0,1"));
    // What came meanwhile is taken from the store.
    EXPECT_TRUE(WaitUntil([&] { return !back.HasMessage(4); }, kFinishes));
    bool ok = false;
    std::thread([&] { ok = modem.SendSMS("13812345678", "back"); }).join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.SentPdus().size(), 1u);
    modem.CloseModem();
  }
}

// An entry whose message does not parse is handled by the status the store gives it: only an
// unread one is reported, and a stored outgoing message never passes for a received one.
TEST(ModemStore, UnparsableEntriesKeepTheirStoredStatus) {
  const std::string badDeliver = DeliverPdu("x", "A0");  // a reserved coding group
  const std::string outgoing = BuildSubmitPdu("13812345678", "sent", TEncodeStyle::esUnicode).pdu;
  struct Case {
    int status;
    std::string pdu;
    bool reported;
  } cases[] = {
      {0, badDeliver, true}, {1, badDeliver, false}, {2, outgoing, false}, {3, outgoing, false},
  };
  for (bool byNotice : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((byNotice ? "noticed, status " : "listed, status ") + std::to_string(c.status));
      ModemSimulator sim;
      TSMSComm modem{testing::FastTimeLimits()};
      modem.ComPort().SetPort(sim.PortPath());
      Received received;
      modem.SetOnReceiveSMS([&](TSMSComm&, const TSMSItem& item) { received.Add(item); });
      int index = 6;
      if (!byNotice) sim.AddMessage(c.pdu, c.status, index);
      ASSERT_TRUE(modem.OpenModem());
      if (byNotice) {
        sim.AddMessage(c.pdu, c.status, index);
        sim.Notify(index);
      }
      // Handled: it is deleted after it was (or was not) reported.
      ASSERT_TRUE(WaitUntil([&] { return !sim.HasMessage(index); }, kFinishes));
      ASSERT_EQ(received.Count(), c.reported ? 1u : 0u);
      if (c.reported) {
        EXPECT_EQ(received.items[0].Text, c.pdu);
        EXPECT_EQ(received.items[0].Status, 1);
      }
      modem.CloseModem();
    }
  }
}

TEST_F(ModemTest, FailedReopenInConfigurePortFailsTheQueuedTasks) {
  Open();
  std::future<bool> queued;
  std::atomic<bool> refused{false};
  // A settings change made while a handler runs (the worker is held in its event meanwhile).
  modem.SetOnReceiveSMS([&](TSMSComm& m, const TSMSItem&) {
    queued = std::async(std::launch::async, [&] { return m.SendSMS("13812345678", "waiting"); });
    WaitUntil([&] { return m.QueuedTaskCount() == 1; }, kFinishes);
    try {
      m.ConfigurePort([](TComPort& port) { port.SetPort("/nonexistent/modem"); });
    } catch (const EComPort&) {
      refused = true;
    }
  });
  sim.AddMessage(DeliverPdu("settings"), 0, 2);
  sim.Notify(2);
  ASSERT_TRUE(WaitUntil([&] { return refused.load(); }, kFinishes));
  ASSERT_EQ(queued.wait_for(kFinishes), std::future_status::ready);
  EXPECT_FALSE(queued.get());
  EXPECT_FALSE(modem.Active());
}

// Callers that queue while the modem closes and opens again all come back: a task is either
// queued before the close fails the queue, or refused.
TEST_F(ModemTest, CallersRacingCloseAndOpenAllComeBack) {
  Open();
  std::atomic<bool> stop{false};
  std::vector<std::future<void>> clients;
  for (int k = 0; k < 3; ++k) {
    clients.push_back(std::async(std::launch::async, [&] {
      while (!stop) {
        std::string text;
        modem.ListSMS(4, text);
        std::this_thread::yield();
      }
    }));
  }
  bool reopened = true;
  for (int cycle = 0; cycle < 20 && reopened; ++cycle) {
    modem.CloseModem();
    reopened = modem.OpenModem();
  }
  stop = true;
  EXPECT_TRUE(reopened);
  for (auto& client : clients) EXPECT_EQ(client.wait_for(kFinishes), std::future_status::ready);
  modem.CloseModem();
}

TEST(ModemEvents, RaisedOnTheMainThread) {
  ManualMainThread main;
  SetMainThread(&main);
  {
    ModemSimulator sim;
    TSMSComm modem{testing::FastTimeLimits()};
    modem.ComPort().SetPort(sim.PortPath());
    std::thread::id handlerThread;
    std::atomic<int> events{0};
    modem.SetOnReceiveSMS([&](TSMSComm&, const TSMSItem&) {
      handlerThread = std::this_thread::get_id();
      ++events;
    });
    ASSERT_TRUE(modem.OpenModem());
    sim.AddMessage(DeliverPdu("main"), 0, 2);
    sim.Notify(2);
    WaitUntil(
        [&] {
          if (events != 0) return true;
          main.RunPending();
          return false;
        },
        kFinishes);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    // A send asked on the main thread itself waits without blocking the worker's events.
    modem.SetOnBeforeSendSMS([&](TSMSComm&, const TSMSItem&) { ++events; });
    EXPECT_TRUE(modem.SendSMS("13812345678", "from main"));
    EXPECT_EQ(events, 2);
    modem.CloseModem();
  }
  SetMainThread(nullptr);
}

TEST(TimingDelSMS, NextHourAndBounds) {
  int hour = 13;
  TTimingDelSMS t([&] { return hour; });
  EXPECT_EQ(t.NextHour(), 0);
  t.SetDelSMSInteval(5);
  EXPECT_EQ(t.NextHour(), 15);
  for (int bad : {0, 25}) {
    try {
      t.SetDelSMSInteval(bad);
      FAIL() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "短信清理周期应该设置在1~24小时之间！");
    }
  }
  EXPECT_EQ(t.DelSMSInteval(), 5);
  t.SetDelSMSInteval(12);
  EXPECT_FALSE(t.TakeDue());
  hour = 0;
  EXPECT_TRUE(t.TakeDue());
  EXPECT_EQ(t.NextHour(), 12);
  EXPECT_FALSE(t.TakeDue());
  // A daily clean-up fires once in its hour, not on every pass of it, and again the next day.
  t.SetDelSMSInteval(24);
  EXPECT_EQ(t.NextHour(), 0);
  EXPECT_FALSE(t.TakeDue());  // this hour's clean-up has run
  hour = 1;
  EXPECT_FALSE(t.TakeDue());
  hour = 0;
  EXPECT_TRUE(t.TakeDue());
  EXPECT_FALSE(t.TakeDue());
  t.SetTimingDelSMS(false);
  hour = 0;
  EXPECT_FALSE(t.TakeDue());
}

// A modem whose wall clock stands at the hour the test sets.
class TimedCleanup : public ::testing::Test {
 protected:
  TimedCleanup() { modem.ComPort().SetPort(sim.PortPath()); }
  static SmsClock ClockAt(std::atomic<int>& hour) {
    SmsClock clock = SmsClock::System();
    clock.hourOfDay = [&hour] { return hour.load(); };
    return clock;
  }
  std::atomic<int> hour{13};
  ModemSimulator sim;
  TSMSComm modem{testing::FastTimeLimits(), ClockAt(hour)};
};

TEST_F(TimedCleanup, RunsWhenTheHourComes) {
  std::atomic<int> before{0}, after{0};
  modem.SetOnBeforeTimingDelSMS([&](TSMSComm&) { ++before; });
  modem.SetOnAfterTimingDelSMS([&](TSMSComm&) { ++after; });
  ASSERT_TRUE(modem.OpenModem());
  const int index = sim.AddMessage(DeliverPdu("late"), 1);  // arrived without a notice
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(before, 0);
  hour = 0;
  WaitUntil([&] { return after != 0; }, kFinishes);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(sim.HasMessage(index));
}

TEST_F(TimedCleanup, ADueCleanUpWaitsForTheQueuedTasks) {
  std::atomic<int> after{0};
  modem.SetOnAfterTimingDelSMS([&](TSMSComm&) { ++after; });
  ASSERT_TRUE(modem.OpenModem());
  // The hour comes while a send runs and another task waits: the clean-up follows the tasks.
  std::atomic<bool> once{false};
  sim.SetBeforePrompt([&] {
    if (once.exchange(true)) return;
    hour = 0;
    auto next = std::make_shared<TAT_CMGS_Task>();
    next->SMSItem.Phone = "13812345678";
    next->SMSItem.Text = "second";
    modem.AddTask(next, 1);
  });
  std::thread([&] { EXPECT_TRUE(modem.SendSMS("13812345678", "first")); }).join();
  ASSERT_TRUE(sim.WaitForCommand("AT+CMGS=", 2));
  WaitUntil([&] { return after != 0; }, kFinishes);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(sim.SentPdus().size(), 2u);
}

// The modem's own work never keeps a caller's send from its turn.
TEST(ModemTurns, ASendIsServedWhateverTheModemKeepsAnnouncing) {
  struct Case {
    const char* name;
    bool refusesDeletes;  // every AT+CMGD is answered "4", with 45 messages announced
    bool noticeStream;    // notices of ever new indexes keep coming, one every 5 ms
  } cases[] = {
      {"a modem refusing every delete", true, false},
      {"a stream of notices with new indexes", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemSimulator sim;
    TSMSComm modem{testing::FastTimeLimits()};
    modem.ComPort().SetPort(sim.PortPath());
    ASSERT_TRUE(modem.OpenModem());
    std::atomic<bool> stop{false};
    std::future<void> stream;
    if (c.refusesDeletes) {
      sim.SetScript([](const std::string& command) -> std::optional<std::string> {
        if (command.rfind("AT+CMGD=", 0) == 0) return std::string("4\r");
        return std::nullopt;
      });
      for (int index = 1; index <= 45; ++index) {
        sim.AddMessage(DeliverPdu("m" + std::to_string(index)), 0, index);
        sim.Notify(index);
      }
      ASSERT_TRUE(WaitUntil([&] { return modem.PendingDeleteCount() >= 40; }, kFinishes));
    }
    if (c.noticeStream) {
      stream = std::async(std::launch::async, [&] {
        for (int index = 1000; !stop; ++index) {
          sim.WriteRaw("\r\n+CMTI: \"SM\"," + std::to_string(index) + "\r\n");
          std::this_thread::sleep_for(5ms);
        }
      });
      ASSERT_TRUE(WaitUntil([&] { return modem.QueuedTaskCount() >= 5; }, kFinishes));
    }
    auto send = std::async(std::launch::async, [&] { return modem.SendSMS("13812345678", "hi"); });
    const bool answered = send.wait_for(kFinishes) == std::future_status::ready;
    stop = true;
    if (stream.valid()) stream.wait();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(send.get());
    EXPECT_EQ(sim.SentPdus().size(), 1u);
    if (c.refusesDeletes) {
      // Once the modem takes deletes again, every handled message goes.
      sim.SetScript(nullptr);
      EXPECT_TRUE(WaitUntil([&] { return sim.MessageCount() == 0 && modem.PendingDeleteCount() == 0; }, kFinishes));
    }
    modem.CloseModem();
  }
}

TEST(ModemResults, OnlyTheFinalResultCodeCounts) {
  struct Case {
    const char* name;
    std::string answer;
    bool deleted;
  } cases[] = {
      {"a message service error", "+CMS ERROR: 500\r\n", false},
      {"an equipment error", "\r\n+CME ERROR: 10\r\n", false},
      {"the echo of the command alone", "AT+CMGD=10\r", false},
      {"the echo, then OK", "AT+CMGD=10\r\r\n0\r", true},
      {"a verbose OK", "\r\nOK\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemSimulator sim;
    TSMSComm modem{testing::FastTimeLimits()};
    modem.ComPort().SetPort(sim.PortPath());
    ASSERT_TRUE(modem.OpenModem());
    sim.SetScript([&](const std::string& command) -> std::optional<std::string> {
      if (command == "AT+CMGD=10") return c.answer;
      return std::nullopt;
    });
    bool deleted = !c.deleted;
    std::thread([&] { deleted = modem.DeleteSMS(10); }).join();
    EXPECT_EQ(deleted, c.deleted);
    modem.CloseModem();
  }
  // No SIM: an initialisation command refused with an equipment error leaves the modem closed.
  for (const char* refused : {"AT+CMGF=0", "AT+CNMI=3,1,0,0,1"}) {
    SCOPED_TRACE(refused);
    ModemSimulator sim;
    sim.SetScript([&](const std::string& command) -> std::optional<std::string> {
      if (command == refused) return std::string("+CME ERROR: 10\r\n");
      return std::nullopt;
    });
    TSMSComm modem{testing::FastTimeLimits()};
    modem.ComPort().SetPort(sim.PortPath());
    EXPECT_FALSE(modem.OpenModem());
    EXPECT_FALSE(modem.Active());
  }
}

TEST_F(ModemTest, ReadAnswersAfterABlankLineAreParsed) {
  const std::string pdu = DeliverPdu("长格式");
  const std::string header = "+CMGR: 0,," + std::to_string(pdu.size() / 2) + "\r\n" + pdu + "\r\n";
  // Numeric and verbose final codes, each after the blank line a verbose modem begins with.
  const std::string answers[] = {"\r\n" + header + "\r\n0\r", "\r\n" + header + "\r\nOK\r\n"};
  Open();
  int index = 20;
  for (const std::string& answer : answers) {
    ++index;
    const std::string read = "AT+CMGR=" + std::to_string(index);
    sim.SetScript([read, answer](const std::string& command) -> std::optional<std::string> {
      if (command == read) return answer;
      return std::nullopt;
    });
    sim.AddMessage(pdu, 0, index);
    const size_t before = received.Count();
    sim.Notify(index);
    ASSERT_TRUE(received.WaitFor(before + 1));
    EXPECT_EQ(received.items.back().Text, "长格式");
    EXPECT_TRUE(WaitUntil([&] { return !sim.HasMessage(index); }, kFinishes));
  }
}

TEST(ModemOpen, AFailedOpenFailsTheQueuedTasks) {
  struct Case {
    const char* name;
    bool portGone;  // else the modem refuses its initialisation
  } cases[] = {{"the initialisation refused", false}, {"the port gone", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemLink link;
    ModemSimulator s;
    link.PointAt(s.PortPath());
    TSMSComm m{testing::FastTimeLimits()};
    m.ComPort().SetPort(link.Path());
    ASSERT_TRUE(m.OpenModem());
    std::future<bool> queued;
    std::atomic<bool> reopened{true};
    // Opened again from a handler, with a caller's send waiting (the worker is held in the event).
    m.SetOnReceiveSMS([&](TSMSComm& modem, const TSMSItem&) {
      queued = std::async(std::launch::async, [&] { return modem.SendSMS("13812345678", "waiting"); });
      WaitUntil([&] { return modem.QueuedTaskCount() == 1; }, kFinishes);
      if (c.portGone) {
        link.PointAt("/nonexistent/modem");
      } else {
        s.SetScript([](const std::string& command) -> std::optional<std::string> {
          return command == "AT+CMGF=0" ? std::optional<std::string>("4\r") : std::nullopt;
        });
      }
      try {
        reopened = modem.OpenModem();
      } catch (const EComPort&) {
        reopened = false;
      }
    });
    s.AddMessage(DeliverPdu("reopen"), 0, 2);
    s.Notify(2);
    ASSERT_TRUE(WaitUntil([&] { return !reopened.load(); }, kFinishes));
    ASSERT_TRUE(WaitUntil([&] { return queued.valid(); }, kFinishes));
    ASSERT_EQ(queued.wait_for(kFinishes), std::future_status::ready);
    EXPECT_FALSE(queued.get());
    EXPECT_FALSE(m.Active());
  }
}

TEST(ModemHangUp, AFailedManualOpenLeavesTheReopeningOn) {
  struct Case {
    const char* name;
    bool portGone;  // else a modem refusing its initialisation stands on the port
  } cases[] = {{"the port still gone", true}, {"the initialisation refused", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemLink link;
    auto sim = std::make_unique<ModemSimulator>();
    link.PointAt(sim->PortPath());
    TSMSComm modem{testing::FastTimeLimits()};
    modem.ComPort().SetPort(link.Path());
    ASSERT_TRUE(modem.OpenModem());
    sim->HangUp();
    ASSERT_TRUE(WaitUntil([&] { return !modem.Active() && modem.Reopening(); }, kFinishes));
    ModemSimulator refusing;
    refusing.SetScript([](const std::string& command) -> std::optional<std::string> {
      return command == "AT+CMGF=0" ? std::optional<std::string>("4\r") : std::nullopt;
    });
    if (c.portGone) {
      link.PointAt("/nonexistent/modem");
      EXPECT_THROW(modem.OpenModem(), EComPort);
    } else {
      link.PointAt(refusing.PortPath());
      EXPECT_FALSE(modem.OpenModem());
    }
    EXPECT_TRUE(modem.Reopening());
    ModemSimulator back;
    link.PointAt(back.PortPath());
    ASSERT_TRUE(WaitUntil([&] { return modem.Active(); }, kFinishes));
    modem.CloseModem();
  }
}

// A caller that found the modem active as it closes is refused or failed with the queue; none is
// left queued on the closed modem (which here stays closed).
TEST(ModemQueue, CallersRacingACloseAreNeverLeftQueued) {
  ModemSimulator sim;
  TSMSComm modem{testing::FastTimeLimits()};
  modem.ComPort().SetPort(sim.PortPath());
  ASSERT_TRUE(modem.OpenModem());
  modem.SetTaskCapacity(1);
  std::atomic<bool> holding{false};
  std::atomic<bool> closed{false};
  std::atomic<int> refused{0};
  // The worker is held in the event with one task queued: every caller is refused at once, under
  // the task lock, until the handler closes the modem while they keep asking.
  modem.SetOnReceiveSMS([&](TSMSComm& m, const TSMSItem&) {
    m.AddTask(std::make_shared<TAT_CMGD_Task>(), 1);
    holding = true;
    WaitUntil([&] { return refused >= 5000; }, kFinishes);
    m.CloseModem();
    closed = true;
  });
  sim.AddMessage(DeliverPdu("hold"), 0, 3);
  sim.Notify(3);
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }, kFinishes));
  std::atomic<bool> stop{false};
  std::vector<std::future<void>> clients;
  for (int k = 0; k < 8; ++k) {
    clients.push_back(std::async(std::launch::async, [&] {
      while (!stop) {
        if (!modem.SendSMS("13812345678", "race")) ++refused;
      }
    }));
  }
  ASSERT_TRUE(WaitUntil([&] { return closed.load(); }, kFinishes));
  stop = true;
  for (auto& client : clients) EXPECT_EQ(client.wait_for(kFinishes), std::future_status::ready);
  EXPECT_EQ(modem.QueuedTaskCount(), 0u);
}

// A caller's task that the worker does not begin in time fails without reaching the modem.
TEST(ModemQueue, AQueuedTaskNotBegunInTimeFails) {
  SmsTimeLimits limits = testing::FastTimeLimits();
  limits.taskWait = 200;
  ModemSimulator s;
  TSMSComm m{limits};
  m.ComPort().SetPort(s.PortPath());
  ASSERT_TRUE(m.OpenModem());
  HeldWorker held(m, s);
  ASSERT_TRUE(held.Held());
  auto sent = std::async(std::launch::async, [&] { return m.SendSMS("13812345678", "late"); });
  const bool answered = sent.wait_for(kFinishes) == std::future_status::ready;
  held.Release();
  ASSERT_TRUE(answered);
  EXPECT_FALSE(sent.get());
  EXPECT_EQ(m.QueuedTaskCount(), 0u);
  m.CloseModem();
  EXPECT_TRUE(s.SentPdus().empty());
}

// Callers are served in the order they came, ahead of a batch's sends queued before them.
TEST_F(ModemTest, CallersAreServedInTheOrderTheyCame) {
  Open();
  HeldWorker held(modem, sim);
  ASSERT_TRUE(held.Held());
  auto batchSend = std::make_shared<TAT_CMGS_Task>();
  batchSend->SMSItem.Phone = "13700000000";
  batchSend->SMSItem.Text = "batch";
  modem.AddTask(batchSend, 1);
  std::vector<std::future<bool>> callers;
  for (const char* phone : {"13800000001", "13800000002", "13800000003"}) {
    callers.push_back(std::async(std::launch::async, [this, phone] { return modem.SendSMS(phone, "hi"); }));
    const size_t queued = callers.size() + 1;
    ASSERT_TRUE(WaitUntil([&] { return modem.QueuedTaskCount() == queued; }, kFinishes));
  }
  held.Release();
  for (auto& caller : callers) {
    ASSERT_EQ(caller.wait_for(kFinishes), std::future_status::ready);
    EXPECT_TRUE(caller.get());
  }
  ASSERT_TRUE(WaitUntil([&] { return sim.SentPdus().size() == 4; }, kFinishes));
  const std::vector<std::string> expected = {
      BuildSubmitPdu("13800000001", "hi", TEncodeStyle::esUnicode).pdu,
      BuildSubmitPdu("13800000002", "hi", TEncodeStyle::esUnicode).pdu,
      BuildSubmitPdu("13800000003", "hi", TEncodeStyle::esUnicode).pdu,
      BuildSubmitPdu("13700000000", "batch", TEncodeStyle::esUnicode).pdu,
  };
  EXPECT_EQ(sim.SentPdus(), expected);
}

}  // namespace
}  // namespace quor::sms
