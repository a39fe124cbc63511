#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "appserver/catalog/Catalog.h"
#include "appserver/core/tests/TestSupport.h"
#include "sms/service/SmsGateway.h"
#include "sms/testing/ModemSimulator.h"
#include "tests/support/TempProgramFolder.h"

namespace quor::sms {
namespace {

using appserver::testing::CallOp;
using appserver::testing::FakeServer;
using testing::DeliverPdu;
using testing::ModemSimulator;

class SmsOperationsTest : public ::testing::Test {
 protected:
  SmsOperationsTest() { appserver::catalog::InstallBuiltInCatalog(); }
  void StartModem(SmsTimeLimits limits = testing::FastTimeLimits()) {
    folder.PutConfig("SMS_Port=" + sim.PortPath() + "\n");
    SmsGateway::Options o;
    o.storeFile = folder.path() / "Data" / kSmsStoreFileName;
    o.limits = limits;
    gateway = std::make_unique<SmsGateway>(o);
    ASSERT_TRUE(gateway->Modem().OpenModem());
  }
  appserver::testing::Outcome Call(const char* name, std::vector<com::Arg>& args) { return CallOp(*obj, name, args); }

  // The first send waits for its prompt until released (at the latest as the hold goes). The hook
  // holds its own share of the state: it may still be leaving the wait as the test ends.
  class PromptHold {
   public:
    explicit PromptHold(ModemSimulator& sim) {
      sim.SetBeforePrompt([released = release_->get_future().share(), once = once_] {
        if (!once->exchange(true)) released.wait();
      });
    }
    ~PromptHold() { Release(); }
    void Release() {
      if (!released_) release_->set_value();
      released_ = true;
    }

   private:
    std::shared_ptr<std::promise<void>> release_ = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::atomic<bool>> once_ = std::make_shared<std::atomic<bool>>(false);
    bool released_ = false;
  };
  // The modem answers the send of this text to this phone with an error.
  void RefuseSendOf(const std::string& phone, const std::string& text) {
    const std::string refused = BuildSubmitPdu(phone, text, TEncodeStyle::esUnicode).pdu;
    sim.SetSendResult([refused](const std::string& pdu) -> std::optional<std::string> {
      if (pdu == refused) return std::string("\r\n4\r");
      return std::nullopt;
    });
  }

  quor::testing::TempProgramFolder folder;
  ModemSimulator sim;
  FakeServer server;
  std::unique_ptr<appserver::TDataModuleServer> obj = server.NewObject();
  std::unique_ptr<SmsGateway> gateway;
};

TEST_F(SmsOperationsTest, EverythingIsFalseWithoutAnActiveModem) {
  for (bool withGateway : {false, true}) {
    if (withGateway) {
      folder.PutConfig("SMS_Port=/nonexistent/modem\n");
      SmsGateway::Options o;
      o.storeFile = folder.path() / "Data" / kSmsStoreFileName;
      gateway = std::make_unique<SmsGateway>(o);
    }
    std::vector<com::Arg> send = {com::Arg(Variant("13812345678")), com::Arg(Variant("hi"))};
    auto r = Call("TelSendSmallMessage", send);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.ret.ToBool());
    std::vector<com::Arg> list = {com::Arg::Ref(Variant("old"))};
    r = Call("TelReceSmallMessage", list);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(list[0].value.ToString(), "");
    EXPECT_FALSE(r.ret.ToBool());
    std::vector<com::Arg> batch = {com::Arg(Variant("13812345678")), com::Arg(Variant("hi")),
                                   com::Arg::Ref(Variant("old"))};
    r = Call("TelSendBatchMessage", batch);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(batch[2].value.ToString(), "");
    EXPECT_FALSE(r.ret.ToBool());
  }
}

TEST_F(SmsOperationsTest, SendsOneMessage) {
  StartModem();
  std::vector<com::Arg> args = {com::Arg(Variant("13812345678")), com::Arg(Variant("您好"))};
  const auto r = Call("TelSendSmallMessage", args);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.ret.ToBool());
  ASSERT_EQ(sim.SentPdus().size(), 1u);
  EXPECT_EQ(sim.SentPdus()[0], BuildSubmitPdu("13812345678", "您好", TEncodeStyle::esUnicode).pdu);
}

TEST_F(SmsOperationsTest, ListsTheModemStoreRaw) {
  StartModem();
  std::vector<com::Arg> args = {com::Arg::Ref(Variant())};
  auto r = Call("TelReceSmallMessage", args);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.ret.ToBool());
  EXPECT_EQ(args[0].value.ToString(), "0\r");
  const int index = sim.AddMessage(DeliverPdu("留言"), 1);
  r = Call("TelReceSmallMessage", args);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(args[0].value.ToString().rfind("+CMGL: " + std::to_string(index), 0), 0u);
  EXPECT_TRUE(sim.HasMessage(index));
  EXPECT_TRUE(sim.WaitForCommand("AT+CMGD=0", 2));
}

TEST_F(SmsOperationsTest, BatchReportsEachPhoneAndSendsNothingForItsEnd) {
  StartModem();
  const std::string refused = BuildSubmitPdu("13900000000", "通知", TEncodeStyle::esUnicode).pdu;
  sim.SetSendResult([refused](const std::string& pdu) -> std::optional<std::string> {
    if (pdu == refused) return std::string("\r\n4\r");
    return std::nullopt;
  });
  std::vector<com::Arg> args = {com::Arg(Variant("13812345678\r\n13900000000\r\n\r\n13700000000")),
                                com::Arg(Variant("通知")), com::Arg::Ref(Variant())};
  const auto r = Call("TelSendBatchMessage", args);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.ret.ToBool());
  // One line per phone (the empty one is skipped and stays "0"), and one for the end of the batch.
  EXPECT_EQ(args[2].value.ToString(), "1\r\n0\r\n0\r\n1\r\n1\r\n");
  // Three phones were sent to; nothing went out for the end of the batch.
  EXPECT_EQ(sim.SentPdus().size(), 3u);
  for (const std::string& c : sim.Commands()) EXPECT_EQ(c.find("000000000000"), std::string::npos);
}

// A batch that gave up still has sends under way; their results and its end are not the next one's.
TEST_F(SmsOperationsTest, LateResultsOfABatchThatGaveUpStayOutOfTheNext) {
  SmsTimeLimits limits = testing::FastTimeLimits();
  limits.prompt = 60000;
  limits.batchSilence = 300;
  StartModem(limits);
  // The first batch's send waits for its prompt until the second batch has begun.
  PromptHold hold(sim);
  RefuseSendOf("13900000000", "二");
  std::vector<com::Arg> first = {com::Arg(Variant("13812345678")), com::Arg(Variant("一")), com::Arg::Ref(Variant())};
  auto r = Call("TelSendBatchMessage", first);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(first[2].value.ToString(), "0\r\n0\r\n");  // gave up: nothing reported in time

  std::vector<com::Arg> second = {com::Arg(Variant("13900000000")), com::Arg(Variant("二")), com::Arg::Ref(Variant())};
  auto later = std::async(std::launch::async, [&] { return Call("TelSendBatchMessage", second); });
  // The first batch's end and the second batch's two tasks wait behind the held send.
  ASSERT_TRUE(testing::WaitUntil([&] { return gateway->Modem().QueuedTaskCount() == 3; }, std::chrono::seconds(20)));
  hold.Release();
  ASSERT_EQ(later.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  r = later.get();
  ASSERT_TRUE(r.ok()) << r.error;
  // Its own refused send and its own end; the first batch's late success is not in it.
  EXPECT_EQ(second[2].value.ToString(), "0\r\n1\r\n");
  EXPECT_EQ(sim.SentPdus().size(), 2u);
}

// Another caller's send that finishes during a batch carries no batch id: it counts in no batch.
TEST_F(SmsOperationsTest, OtherCallersSendsStayOutOfABatch) {
  SmsTimeLimits limits = testing::FastTimeLimits();
  limits.prompt = 60000;
  StartModem(limits);
  // The batch's send waits for its prompt until the other caller's send is queued behind it.
  PromptHold hold(sim);
  RefuseSendOf("13900000000", "批量");
  std::vector<com::Arg> batch = {com::Arg(Variant("13900000000")), com::Arg(Variant("批量")), com::Arg::Ref(Variant())};
  auto running = std::async(std::launch::async, [&] { return Call("TelSendBatchMessage", batch); });
  ASSERT_TRUE(sim.WaitForCommand("AT+CMGS="));
  // Its item has tag 0, as the batch's first phone has.
  auto single = std::async(std::launch::async, [&] { return gateway->Modem().SendSMS("13812345678", "单条"); });
  ASSERT_TRUE(testing::WaitUntil([&] { return gateway->Modem().QueuedTaskCount() == 2; }, std::chrono::seconds(20)));
  hold.Release();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto r = running.get();
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(single.get());
  EXPECT_EQ(batch[2].value.ToString(), "0\r\n1\r\n");
}

}  // namespace
}  // namespace quor::sms
