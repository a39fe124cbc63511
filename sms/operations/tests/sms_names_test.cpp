// A desktop client reaches the SMS operations by name over the wire, and without a modem each
// answers false.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "host/sockets/tests/LoopbackAppServer.h"
#include "platform/rpcclient/RpcClient.h"
#include "tests/support/TempProgramFolder.h"

namespace quor::sms {
namespace {

TEST(SmsNamesOverSockets, ResolveAndAnswerWithoutAModem) {
  ::quor::testing::TempProgramFolder folder;
  sockets::LoopbackAppServer server(folder.path());
  rpc::RpcClient client;
  client.Connect("127.0.0.1", server.Port());
  const uint32_t object = client.CreateObject(appserver::catalog::kProgId);
  const std::vector<int32_t> ids =
      client.GetIdsOfNames(object, {"TelSendSmallMessage", "TelReceSmallMessage", "TelSendBatchMessage"});
  EXPECT_EQ(ids, (std::vector<int32_t>{0x4F6, 0x4F7, 0x4F8}));

  std::vector<com::Arg> args = {com::Arg(Variant("13812345678")), com::Arg(Variant("hi"))};
  const com::InvokeResult r = client.Invoke(object, 0x4F6, args);
  ASSERT_TRUE(r.ok()) << r.errorText;
  EXPECT_FALSE(r.returnValue.ToBool());
  client.Release(object);
}

}  // namespace
}  // namespace quor::sms
