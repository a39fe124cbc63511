// A car repair part line over the wire: the client learns which serial number was refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "appserver/core/tests/TestSupport.h"
#include "host/config/ServerConfig.h"
#include "host/sockets/tests/LoopbackAppServer.h"
#include "platform/db/fake/FakeDatabase.h"
#include "platform/rpcclient/RpcClient.h"
#include "tests/support/TempProgramFolder.h"

namespace quor::sockets {
namespace {

namespace fake = db::fake;
using com::Arg;

// Runs the real client and server over loopback but puts a fake database under the server, so a
// test can script what each stored procedure answers and then inspect the calls that reached it.
// Member order matters: db_ comes before the scope_ built from it.
class IndustryOverSocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server starts here, after the member initializers have run, so the fake driver scope is
    // already in place when it comes up.
    server_.emplace(folder_.path());
    client_.Connect("127.0.0.1", server_->Port());
    object_ = client_.CreateObject(appserver::catalog::kProgId);
  }
  void TearDown() override {
    // Teardown undoes SetUp backwards: the object is released while the connection is open, the
    // connection is closed, and only then does the server stop.
    client_.Release(object_);
    client_.Disconnect();
    server_.reset();
  }

  ::quor::testing::TempProgramFolder folder_;
  std::shared_ptr<fake::FakeDatabase> db_ = std::make_shared<fake::FakeDatabase>();
  fake::DefaultDriverScope scope_{db_};
  // Optional so that SetUp can choose when the server starts and TearDown can stop it before the
  // members are destroyed.
  std::optional<LoopbackAppServer> server_;
  rpc::RpcClient client_;
  uint32_t object_ = 0;
};

// Follows one part line with three serial numbers. The line is stored first and returns 12, then
// each serial is stored against that 12. SN-1 is accepted, SN-2 returns -52, and the work ends
// there, so SN-3 is never sent.
TEST_F(IndustryOverSocketsTest, APartLineWhoseSerialIsRefusedAnswersWithTheRefusal) {
  WriteServerConfig(config::kServerNameForConnection, "127.0.0.1");
  db_->OnSql("master.dbo.xp_msver ProductVersion", appserver::testing::ServerVersionReply("10.50.1600.1"));
  db_->AddDatabase("Acc1");
  const char* const params[] = {
      "@OperatorID", "@CompanyID", "@lMode",       "@BillID",        "@BillDetailID", "@SerialID",
      "@STBillID",   "@STBillDetailID", "@PartID", "@RepairDetailID", "@AccountTypeID", "@FactoryCode",
      "@FactoryName", "@Quantity",  "@Price",      "@SumTo",         "@Discount",     "@DiscountPrice",
      "@DiscountSumTo", "@StockID", "@PositionID", "@CostingMode",   "@BlockNumber",  "@WareNumber",
      "@ProduceDate", "@CostPrice", "@UnitNo",     "@UnitID",        "@UnitRate",     "@Memo"};
  // All 30 parameters are declared alike, as Variant inputs, since the test looks only at the
  // serial calls and not at the values of the line.
  std::vector<fake::ParamSpec> line;
  for (const char* p : params) line.push_back({p, db::ParamDirection::Input, VarType::Variant});
  // The return value 12 is what must turn up later as @IndexID of the serial calls.
  db_->Declare("AAAABPU;1", line, fake::Returns(12));
  db_->Declare("AAAABUZ;1",
               {{"@OperatorID", db::ParamDirection::Input, VarType::OleStr},
                {"@CompanyID", db::ParamDirection::Input, VarType::OleStr},
                {"@IndexID", db::ParamDirection::Input, VarType::Integer},
                {"@SerialNo", db::ParamDirection::Input, VarType::OleStr},
                {"@Memo", db::ParamDirection::Input, VarType::OleStr}},
               [](fake::ProcCall& c) {
                 // The second serial number is already taken.
                 c.SetReturn(Variant(int32_t{c.In("@SerialNo").ToString() == "SN-2" ? -52 : 0}));
               });

  // The by-reference argument is filled with 99 beforehand; the test checks only that the call
  // itself succeeds.
  std::vector<Arg> connect{Variant("QX"), Arg::Ref(Variant(int32_t{99}))};
  ASSERT_TRUE(client_.Invoke(object_, "ConnectDb", connect).ok());
  std::vector<Arg> change{Variant("Acc1"), Arg::Ref(), Variant("9.29")};
  ASSERT_TRUE(client_.Invoke(object_, "ChangeDataBase", change).ok());

  std::vector<Arg> args;
  // Fills positions 0 to 28 with v0 to v28. The serial text then takes 29, the memo 30 and the
  // result 31, giving 32 arguments; without the serial text and the result, 30 are left, as many
  // as the line procedure declares.
  for (int i = 0; i < 29; ++i) args.emplace_back(Variant("v" + std::to_string(i)));
  // One text carries three pairs, split by line breaks: a serial number, then its memo.
  args.emplace_back(Variant("SN-1\r\n第一\r\nSN-2\r\n第二\r\nSN-3\r\n第三"));
  args.emplace_back(Variant("备注"));
  // Starts at -7, which neither procedure returns, so a result that was never written back can't
  // pass for an answer.
  args.push_back(Arg::Ref(Variant(int32_t{-7})));
  const com::InvokeResult r = client_.Invoke(object_, "QX_InsertBillDetailPart", args);
  // A refused serial is still a successful invocation; the refusal travels in the by-reference
  // result, not as a call error.
  ASSERT_TRUE(r.ok()) << r.errorText;
  EXPECT_EQ(args[31].value, Variant(int32_t{-52}));
  const auto serials = db_->CallsTo("AAAABUZ;1");
  // Two calls, not three, show that the loop stops at the refusal. This must be an ASSERT because
  // the lines below index both entries.
  ASSERT_EQ(serials.size(), 2u);
  EXPECT_EQ(serials[1].Value("@IndexID"), Variant(int32_t{12}));
  EXPECT_EQ(serials[1].Value("@Memo"), Variant("第二"));
  EXPECT_EQ(serials[0].database, "Acc1");
}

}  // namespace
}  // namespace quor::sockets
