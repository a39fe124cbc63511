// A desktop client resolves the finance ledger, cash and bank, fixed-asset, wage and later finance
// operations by name over the wire; each name must reach the dispatch id of its operation table.
#include <gtest/gtest.h>

#include "tests/support/TempProgramFolder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "host/sockets/tests/LoopbackAppServer.h"
#include "platform/rpcclient/RpcClient.h"
#include "platform/rpcclient/tests/ExpectIds.h"

namespace quor::sockets {
namespace {

// Written from the operation tables, not taken from the catalog.
const std::vector<std::pair<std::string, int32_t>> kFinanceIds = {
    // ledgers, accounts, periods and reports
    {"AccQueryMultiItemDetail", 0x13b4}, {"AccQueryAccountCollect", 0x13a6}, {"AccQueryPrintAccountDetail", 0x13b8},
    {"AccUpdatePringAccountInfo", 0x13c1}, {"AccQueryPeriodHappenTotal", 0x13b7},
    {"AccCalculateMonthSurplus", 0x138d}, {"AccQueryGraphicsCompare", 0x13b1}, {"AccGetYearAllTotal", 0x13c7},
    {"AccGetCurrentTotal", 0x13c6}, {"AccQueryCurrentAccount", 0x13b0}, {"AccInsertCurrentAccount", 0x13a0},
    {"AccSelectAccountInfo", 0x13bd}, {"AccAccountSerialNumber", 0x138c}, {"AccUpdateAccountMonth", 0x13be},
    {"AccPeriodFinishReckoning", 0x13a5}, {"AccUpdateYearFinish", 0x13c2}, {"AccUpdateInitWork", 0x13c0},
    {"AccQueryAlmightyReport", 0x13ab}, {"AccUpdateAlmightyReport", 0x13bf}, {"AccQueryOpenTableData", 0x13b6},
    // cash, bank and fund flow
    {"CasUpdateMoneyBankDayCharge", 0x13d7}, {"CasMoneyBankDayChargeInit", 0x13cb},
    {"CasQueryMoneyBankDayCharge", 0x13d3}, {"CasQueryCurrentSerialNo", 0x13d2}, {"CasCashBankDayReport", 0x13c8},
    {"CasCashBankRunReport", 0x13c9}, {"CasQueryCheckCurrentMoney", 0x13d1}, {"CasQueryCashBackBalanceInit", 0x13cf},
    {"CasUpdateCashBackBalance", 0x13d5}, {"CasQueryBankCollateNoteInit", 0x13ce},
    {"CasQueryBankCollateNote", 0x13cd}, {"CasQueryBankCollateDetail", 0x13cc}, {"CasCheckBankCollate", 0x13ca},
    {"CasStartAccountCheck", 0x13d4}, {"CasUpdateChequeBookManage", 0x13d6}, {"CasQueryCasOtherBillManage", 0x13d0},
    {"AccInsertActiveCapitalType", 0x139c}, {"AccDeleteActiveCapitalType", 0x1390},
    {"AccQueryActiveCapitalBasic", 0x13a7}, {"AccInsertActiveCapitalTab", 0x139b},
    {"AccQueryActiveCapitalTab", 0x13a9}, {"AccQueryActiveCapitalVoucher", 0x13aa},
    {"AccQueryActiveCapitalNode", 0x13a8}, {"AccLockCashFlowVoucher", 0x13a4},
    // fixed assets and wages
    {"FixInsertAssetsBasicInfo", 0x13db}, {"FixUpdateAssetsBasicInfo", 0x13e4}, {"FixDeleteAssetsBasicInfo", 0x13d9},
    {"FixQueryAssetsBasicInfo", 0x13e0}, {"FixInsertAssetsIncrease", 0x13dc}, {"FixDeleteAssetsIncrease", 0x13da},
    {"FixQueryAssetsIncrease", 0x13e1}, {"FixQueryAssetsAccessory", 0x13df}, {"FixInsertAssetsWorkload", 0x13de},
    {"FixQueryAssetsWorkload", 0x13e2}, {"FixStartAssetsDepreciation", 0x13e3}, {"FixBackAssetsDepreciation", 0x13d8},
    {"FixInsertAssetsVoucher", 0x13dd}, {"FixDeleteBillDly", 0x13e5}, {"FixDeleteBillDlyNdx", 0x13e6},
    {"WagInsertSalaryItemInfo", 0x13f1}, {"WagDeleteSalaryItemInfo", 0x13ec}, {"WagQuerySalaryItemInfo", 0x13f6},
    {"WagInsertSalaryClassInfo", 0x13f0}, {"WagDeleteSalaryClassInfo", 0x13eb}, {"WagQuerySalaryClassInfo", 0x13f5},
    {"WagInsertSalaryOrderInfo", 0x13f2}, {"WagDeleteSalaryOrderInfo", 0x13ed}, {"WagQuerySalaryOrderInfo", 0x13f7},
    {"WagUpdatePersonBasicSalary", 0x13fc}, {"WagUpdateSalaryBizDetail", 0x13fd},
    {"WagDeleteSalaryBizDetail", 0x13ea}, {"WagQuerySalaryBizDetail", 0x13f4}, {"WagInsertSalaryQtyInfo", 0x13f3},
    {"WagDeleteSalaryQtyDetail", 0x13ee}, {"WagQuerySalaryQtyDetail", 0x13f8}, {"WagQuerySalaryQtySumTo", 0x13f9},
    {"WagGetCalcSalarySumTo", 0x13ef}, {"WagQueryTemplateMaster", 0x13fb}, {"WagQueryTemplateDetail", 0x13fa},
    {"WagUpdateTemplateMaster", 0x13ff}, {"WagUpdateTemplateDetail", 0x13fe},
    // later finance operations
    {"GetCheckInitEquities", 0xbf8}, {"SetUpdateInitEquities", 0xbf9}, {"CW_AccQueryBusinessContrast", 0xbfb},
    {"AccQueryPeriodAmountTotal", 0xc03}, {"RetryMonthFinishTotal", 0xc06},
};

// Gives the test a temporary program folder and a server that listens on loopback for the life of
// the fixture. There is no SetUp or TearDown: construction and destruction of the two members do
// the work, so a test body can connect straight away.
class FinanceNamesOverSocketsTest : public ::testing::Test {
 protected:
  ::quor::testing::TempProgramFolder folder_;
  // Must stay declared after folder_, because members are built in declaration order and this
  // initializer reads folder_.path(). Destruction runs in reverse, so the server is gone before
  // its folder object is.
  LoopbackAppServer server_{folder_.path()};
};

// Checks the lookup in two passes over one connection. The first sends the whole table and
// compares each id with the row's number. The second sends one wrong and one right name together:
// the "Print" spelling must yield kUnknownDispId in its own slot, while the all-lowercase "Pring"
// spelling after it must still yield 0x13c1. So an unknown name doesn't spoil the rest of the
// request, results keep the order of the names, and letter case is ignored.
TEST_F(FinanceNamesOverSocketsTest, EveryNameResolvesToTheIdOfItsTable) {
  // Guards the table itself: a row lost in an edit would otherwise just shrink what is checked,
  // and the test would still pass. Adding or removing an operation means changing this number too;
  // the rows now add up as 20 ledger, 24 cash and bank, 37 asset and wage, and 5 later ones.
  ASSERT_EQ(kFinanceIds.size(), 86u);
  rpc::RpcClient client;
  // The port is asked from the running server rather than fixed here, so the test doesn't depend
  // on a particular port number.
  client.Connect("127.0.0.1", server_.Port());
  // The number returned stands for the remote object in every later call on this client, both
  // lookups and the release.
  const uint32_t server = client.CreateObject(appserver::catalog::kProgId);
  // One request for all of them, as a client resolves its interface.
  ASSERT_NO_FATAL_FAILURE(rpc::testing::ExpectIdsOfNames(client, server, kFinanceIds));

  // The interface's own spelling holds: the print-settings operation is "Pring", not "Print".
  EXPECT_EQ(client.GetIdsOfNames(server, {"AccUpdatePrintAccountInfo", "accupdatepringaccountinfo"}),
            (std::vector<int32_t>{com::kUnknownDispId, 0x13c1}));
  // Hands the remote object back while the client is still connected; client is a local, so it is
  // destroyed before the fixture's server.
  client.Release(server);
}

}  // namespace
}  // namespace quor::sockets
