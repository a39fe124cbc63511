// The car repair edition's program, started as an administrator would, answers every industry
// operation's name over the wire with the dispatch id of its table.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "program/tests/ProgramTest.h"
#include "platform/rpcclient/RpcClient.h"
#include "platform/rpcclient/tests/ExpectIds.h"

namespace {

using quor::testing::kHangGuard;
using ServerProgramTest = quor::testing::ServerProgramTest;
using namespace std::chrono_literals;

// Every operation of the car repair, pharmacy, food and manufacturing tables but the car repair
// queries and statistics, with the id of its table.
const std::pair<const char*, int32_t> kIndustryIds[] = {
    // bills
    {"QX_InsertBillMasterDraft", 0x271a}, {"QP_InsertBillMaster", 0x3a9a}, {"QP_InsertBillDetail", 0x27c0},
    {"QP_QueryBillMaster", 0x3a99}, {"QP_QueryBillDetail", 0x27c1}, {"QX_DeleteBillMaster", 0x2728},
    {"QX_GetLastNextBill", 0x2729}, {"QX_BatchAllotBill", 0x2731}, {"QX_ExtractBillToClaim", 0x2739},
    {"QX_InsertBillDetailRepair", 0x271c}, {"QX_InsertBillDetailFree", 0x27c8}, {"QX_InsertBillDetailPart", 0x272d},
    {"QX_InsertBillDetailRequest", 0x271d}, {"QX_InsertBillDetailPlus", 0x271e},
    {"QX_InsertBillDetailCheckIn", 0x271b}, {"QX_InsertBillDetailCheckOver", 0x2720},
    {"QX_InsertBillDetailAdjunct", 0x271f}, {"QX_InsertBillDetailAccount", 0x272b},
    {"QX_InsertBillDetailOther", 0x2721},
    // records
    {"QX_InsertCarInfoBasic", 0x27b9}, {"QX_InsertCarInfoLinkMan", 0x27ba}, {"QX_InsertCarInfoMember", 0x27be},
    {"QX_InsertCarInfoSell", 0x27bc}, {"QX_InsertCarInfoService", 0x27bb}, {"QX_BasicCarOwnerChange", 0x27c4},
    {"QX_InsertInsureInfo", 0x27bf},
    // catalogue
    {"QX_InsertRepairInfo", 0x2746}, {"QX_InsertRepairTimeInfo", 0x2745}, {"QX_InsertRepairPartInfo", 0x2747},
    {"QX_InsertRepairAllot", 0x27cd}, {"QX_InsertPackageInfo", 0x274b}, {"QX_InsertPackagePartInfo", 0x274d},
    {"QX_InsertPackageRepairInfo", 0x274c}, {"QX_InsertPlusInfo", 0x274a}, {"QX_InsertAccountTypeInfo", 0x274e},
    {"QX_InsertPreferentialInfo", 0x27c6}, {"QX_DeletePreferentialInfo", 0x27c7}, {"QX_DeleteBasicInfo", 0x2711},
    // maintenance
    {"QX_InsertMaintainDefault", 0x2735}, {"QX_InsertMaintainPlan", 0x2732}, {"QX_BatchInsertMaintainPlan", 0x2737},
    {"QX_InsertSaledInfo", 0x2712}, {"QX_InsertBackVisitRule", 0x27c9}, {"QX_InsertBackVisit", 0x27cf},
    // workflow
    {"QX_UpdateBillData", 0x2722}, {"QX_UpdateBillToCheckOver", 0x2723}, {"QX_UpdateBillState", 0x2724},
    {"QX_UpdateBillToSettle", 0x2725}, {"QX_UpdateBillToPay", 0x2726}, {"QX_UpdateBillToOut", 0x2727},
    {"QX_UpdateBillBook", 0x272C}, {"QX_SetSystemValue", 0x2730}, {"QX_UpdateBillMainPlan", 0x2733},
    {"QX_UpdateBillDetailAllot", 0x2734}, {"QX_UpdateMonthPerMileage", 0x2736},
    {"QX_UpdateRepayChargeData", 0x2738}, {"QX_UpdateClaimBillToConfig", 0x273A},
    {"QX_UpdateCarDeviceInfo", 0x273C}, {"QX_UpdateReplaceInfo", 0x273E}, {"QX_InsertTroubleInfo", 0x2749},
    {"QX_UpdateFreeBillToOut", 0x27CA}, {"QX_UpdateWareInfoAppendOther", 0x27D4},
    {"QX_InsertCarInfoClient", 0x27DE}, {"QX_UpdateBillMasterDraftAppend", 0x27DF},
    {"QX_UpdateBillSerialPartDraft", 0x27E0},
    // pharmacy
    {"YY_InsertGSPBillCustomReport", 0x61A9}, {"YY_InsertGSPWorkFlowControl", 0x61AA},
    {"YY_InsertGSPUserCustomReport", 0x61AB}, {"YY_QueryGSPOperationBill", 0x61AC},
    {"YY_InsertDrugClassInfo", 0x61AD}, {"YY_InsertDrugTypeInfo", 0x61AE}, {"YY_InsertMedicineAttribInfo", 0x61AF},
    {"YY_QuerySelectFiltrate", 0x61B0}, {"YY_QuerySelectBasicInfo", 0x61B1}, {"YY_InsertGspAttribInfo", 0x7541},
    {"YY_GetGSPCheckSignatureID", 0x754D}, {"YY_GetGSPCheckSignatureName", 0x754E},
    {"YY_InsertClientLicenceDate", 0xBED}, {"YY_AutoCreateMaintainPlan", 0xBF1}, {"YY_InsertPersonDoctor", 0xBF4},
    {"YY_QueryGspApproveDateWarn", 0xBFD},
    // food
    {"CY_FoodFinishToSaleBill", 0x7531}, {"QueryFoodBusinessLicense", 0x7532},
    {"QueryFoodApprobateLicense", 0x7533}, {"SP_QueryFoodWasteBook", 0x7534},
    {"SP_UpdateBillDetailSpotCheck", 0x7535}, {"SP_UpdateBillDetailBackEnrol", 0x7536},
    {"QueryLicenseMature", 0x7545}, {"QueryFoodAuthorizeLicense", 0xBF0}, {"SP_InsertWareExpansionInfo", 0xC02},
    {"QueryFoodContractNoteBook", 0xC04}, {"InsertWorkShopInfo", 0x7546}, {"SC_QueryMaterielInfo", 0x7547},
    {"SC_QueryMrpBillMaster", 0x7548}, {"SC_QueryMrpNeedReport", 0x7549}, {"SC_QueryMrpBuyAdvise", 0x754A},
    {"SC_QueryMrpYieldAdvise", 0x754B}, {"SC_UpdateBillMasterOrder", 0x754C},
};

// The program runs as a separate process and the lookups go through a real connection, so a pass
// also covers its start-up, its listener and its stop. The steps depend on each other: the port
// must answer before an object can be created, and that object must exist before any name can be
// looked up.
TEST_F(ServerProgramTest, TheCarRepairEditionResolvesEveryIndustryOperationToTheIdOfItsTable) {
  // The name given to the installed copy selects the edition, so the suffix QX matters here. The
  // last argument labels this run's output, and Output("qx") below must use the same label.
  const pid_t server = Start(Install("QuorServerQX"), {}, "qx");
  quor::rpc::RpcClient client;
  // The steady clock keeps the deadline right even if the system time is changed while the test
  // waits.
  const auto until = std::chrono::steady_clock::now() + kHangGuard;
  // Start can return before the program has opened its port, so a failed connect is expected at
  // first and is retried. The loop ends with a connection, with the death of the program or at the
  // deadline.
  for (;;) {
    try {
      client.Connect("127.0.0.1", static_cast<uint16_t>(port_));
      break;
    } catch (const std::exception&) {
      // Checked before the deadline, so a program that died during start-up fails the test at once
      // with its own output instead of after the whole guard time.
      ASSERT_TRUE(StillRunning(server)) << Output("qx");
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the program never listened";
      // A short pause keeps the retries from taking the processor time that the starting program
      // needs.
      std::this_thread::sleep_for(10ms);
    }
  }
  // This one object serves both the table check and the lookups by differently cased names, so it
  // stays alive until both are done.
  const uint32_t object = client.CreateObject(quor::appserver::catalog::kProgId);

  // The helper can check only the rows it is given, so a row dropped by accident would otherwise
  // pass unnoticed. Whoever adds or removes an operation changes this count as well.
  ASSERT_EQ(std::size(kIndustryIds), 98u);
  // A fatal assertion inside a helper leaves only the helper. The macro makes it end this test
  // too, so the lookups below don't run after a failed table.
  ASSERT_NO_FATAL_FAILURE(quor::rpc::testing::ExpectIdsOfNames(client, object, kIndustryIds));
  // Names are matched without regard to case, as the type library's are.
  EXPECT_EQ(client.GetIdsOfNames(object, {"qx_insertbilldetailpart", "YY_INSERTDRUGCLASSINFO"}),
            (std::vector<int32_t>{0x272d, 0x61AD}));

  // The object is released while its connection is still open, and the client is gone before the
  // server is told to stop, so the stop is tested without a connected client.
  client.Release(object);
  client.Disconnect();
  // The default action of SIGTERM would kill the process. The exit status 0 expected below needs
  // the program to catch the signal and end by its own path.
  ASSERT_EQ(kill(server, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(server), 0) << Output("qx");
}

}  // namespace
