// Maintenance plans, after-sale terms and back visits: every row by its table. The back-visit rows
// send all fifteen contents and feedbacks, and the batch plan exactly its four own parameters.
#include <gtest/gtest.h>

#include "appserver/optests/industry/NamedCase.h"

namespace quor::appserver::optests {
namespace {

// Checks that calls for maintenance plans, after-sale terms and back visits reach their stored
// procedures under the right parameter names. ToOpCase turns each row into a call whose inputs are
// distinct texts, so a value that lands under a wrong name is noticed, and the row's return code
// is expected back in the last argument. The closing test takes one row of the same table and
// blanks most of its values before running it.
const NamedCase kPlainRows[] = {
    {"QX_InsertMaintainDefault", "AAAABQH;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "CarClassName", "RepairID", "BreakMileage", "BreakTime", "SaledMonth",
      "SaledMileage", "FirstMileage", "FirstDate", "AllFit", "SumTo", "Quantity", "WorkTypeName", "IsPackage",
      "ExeStandard", "Memo"}},
    {"QX_InsertMaintainPlan", "AAAABQI;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "CarID", "RepairID", "PlanDate", "PlanMileage", "StandMileage",
      "IsAppoint", "AppointerID", "ApplyDate", "ApplyMileage", "ApplyBillID", "SumTo", "Quantity", "Memo",
      "PlanType"}},
    {"QX_BatchInsertMaintainPlan", "AAAABPC;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "CarID", "PlanTime", "MainDefaultID", "PlanType"}},
    {"QX_InsertSaledInfo", "AAAABQT;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "SaledMonth", "SaledMileage", "RepairID", "CarClassCode", "CarClassName",
      "AllFit", "Memo"}},
    {"QX_InsertBackVisitRule", "AAAABPN;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "RepairOverDays", "Content1", "Content2", "Content3", "Content4",
      "Content5", "Content6", "Content7", "Content8", "Content9", "Content10", "Content11", "Content12", "Content13",
      "Content14", "Content15", "ServiceType", "FeedBack1", "FeedBack2", "FeedBack3", "FeedBack4", "FeedBack5",
      "FeedBack6", "FeedBack7", "FeedBack8", "FeedBack9", "FeedBack10", "FeedBack11", "FeedBack12", "FeedBack13",
      "FeedBack14", "FeedBack15", "Type_→@Type"}},
    {"QX_InsertBackVisit", "AAAABPM;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "Mode", "BillID", "DetailContent", "DealMeasure", "PersonID", "Mileage", "Date",
      "Memo", "VisitContent01", "VisitContent02", "VisitContent03", "VisitContent04", "VisitContent05",
      "VisitContent06", "VisitContent07", "VisitContent08", "VisitContent09", "VisitContent10", "VisitContent11",
      "VisitContent12", "VisitContent13", "VisitContent14", "VisitContent15", "VisitFeedBack01", "VisitFeedBack02",
      "VisitFeedBack03", "VisitFeedBack04", "VisitFeedBack05", "VisitFeedBack06", "VisitFeedBack07",
      "VisitFeedBack08", "VisitFeedBack09", "VisitFeedBack10", "VisitFeedBack11", "VisitFeedBack12",
      "VisitFeedBack13", "VisitFeedBack14", "VisitFeedBack15"}},
};

// Six rows wrap round the four return codes: the first four get 0, -3, 2147483647 and 12, the last
// two 0 and -3 again. Moving a row changes the code it is tested with.
INSTANTIATE_TEST_SUITE_P(CarMaintenance, PlainRows, ::testing::ValuesIn(NamedCases(kPlainRows)));

// Contents the client left out still go to the procedure, as Null or empty as they came.
TEST(BackVisits, UnfilledContentsAreSentAsTheClientPassedThem) {
  OpCase c = ToOpCase(RowOf(kPlainRows, "QX_InsertBackVisit"), 0);
  // The loop below uses one index for both args and sent, which holds only while the row drops no
  // argument. Ten leading values, fifteen contents and fifteen feedbacks make 40.
  ASSERT_EQ(c.sent.size(), 40u);
  // Starting at 12 leaves the first two contents filled, and the bound keeps the loop off the
  // integer out at index 40.
  for (size_t i = 12; i < c.sent.size(); ++i) {
    // Even positions become an empty text and odd ones Null: VisitContent03 at 12 goes empty,
    // VisitContent04 at 13 goes as Null.
    const Variant unfilled = i % 2 ? Variant::Null() : Variant(std::string());
    c.args[i] = unfilled;
    c.sent[i].second = unfilled;
  }
  RunCase(c);
}

}  // namespace
}  // namespace quor::appserver::optests
