// Car records and insurance: every row by its table, the basic record's new id, and arguments that
// reach the procedure as the client sent them.
#include <gtest/gtest.h>

#include "appserver/optests/industry/NamedCase.h"

namespace quor::appserver::optests {
namespace {

// Checks the operations that store a car's records, its change of owner and its insurance. Plain
// rows go through ToOpCase and the shared PlainRows suite, while the basic record stays outside
// the table because it has a second output, the new id, which WithIdOutput adds. A local suite
// runs that record with and without an id from the procedure, and also an owner change with a Null
// and an Empty argument, built by altering a row of the table.
const NamedCase kPlainRows[] = {
    {"QX_InsertCarInfoLinkMan", "AAAABQC;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "Linkman→@LinkMan", "LinkManSex", "LinkManMovePhone", "LinkManTelePhone",
      "LinkManHomeTelePhone", "LinkManAddress", "LinkManAddPostNo", "LinkManLive", "LinkManLivePostNo",
      "LinkManCountry", "LinkManProvince", "LinkManCity", "LinkManStreet", "LinkManHomePage", "LinkManCertNo",
      "LinkManBirthday", "LinkManMarriage", "LinkManHomeRec", "LinkManJob", "LinkManJobTel", "LinkManFax",
      "LinkManEMail", "LinkManWork", "LinkManTrade", "LinkManDuty", "LinkManNative", "LinkManKnow", "LinkManLike"}},
    {"QX_InsertCarInfoMember", "AAAABQD;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "MemberID", "MemberUseDate", "MemberCreateDate", "MemberInDate",
      "MemberYear", "MemberMemo", "IsSendWashCard", "IsSendMasterMes", "MemberIntroName", "MemberDiscount",
      "MemberCent"}},
    {"QX_InsertCarInfoSell", "AAAABQE;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "SaleCompany", "SaleDate", "SaleInvoice", "IsSelfSale", "HandDate",
      "WarrantyNo", "MileageOnSale", "CertDate", "CertNoDate", "BringReason", "ReasonClass", "SaleAdviser",
      "OldCarType", "OldCarBuyYear", "SaleFeedState", "SaleFeedComm", "SaleFeedDate", "DecisionName", "DecisionSex",
      "DecisionTelephone", "DecisionMovephone", "DecisionPos", "DecisionAddress", "GetManName", "GetManCertNo"}},
    {"QX_InsertCarInfoService", "AAAABQF;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "MileagePerMonth", "IsWarnClient", "WarnMessage", "RepairDiscount",
      "PartDiscount", "RunEnviron", "UseFor", "InsureID", "InsureNo", "InsureType", "InsureBDate", "InsureBMileage",
      "InsureEDate", "InsureEMileage", "InsureAwokeDate", "InsureAwokeMode", "IsAppoint", "ClientBack",
      "EconomyManID", "ReceiveManID", "FirstInDate", "LastInDate", "LastOutDate", "LastBillNumber", "LastInMileage",
      "HisRepairSumTo", "HisRepairQty", "LastRepairOilSumTo", "RepairEndMileage", "RepairBeginDay", "RepairEndDay",
      "RepairAwokeDate", "RepairAwokeMode", "BirthdayGreetDate", "BirthdayGreetMode", "BirthdayGreetMessage",
      "BeforChangeMileage", "ChangeDate", "ShouldReceiveSumTo", "SaleVisitDate", "RepairVisitDate",
      "ShouldMaintDate", "ShouldMaintMileage", "RequestSolveDate", "RequestVisitDate", "ReferRestoreDate",
      "YearCheckDate", "DrawCertDate", "ClientComeFrom", "ClientComeReason", "FInsureDate", "FInsureReason",
      "FInsureLoseReason", "IsLose", "LoseDate", "LoseReason", "LoseDir"}},
    {"QX_BasicCarOwnerChange", "AAAABPA;1", Component::QueryProc,
     {"OperatorID", "CompanyID", "CarID", "ClientID", "SaleMasterTelephone", "SaleMasterAddress", "SaleMasterCert",
      "SaleDate"}},
    {"QX_InsertInsureInfo", "AAAABQG;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "ParentID", "RecordNo", "PreferentialDiscount", "ClientReturnPer",
      "GatheringSumTo", "ConstInsureNumber", "BusinessInsureNumber", "SignDate", "CCheckOutDate", "PCheckOutDate",
      "WasteBookNo", "WastePerson", "CarID", "TypeName", "InsurePersonID", "DefaultCount", "DefaultSum",
      "BreakInsureSumTo", "ThirdInsureSumTo", "ConstInsureSumTo", "LoseInsureSumTo", "OtherInsureSumTo",
      "StealInsureSumTo", "DriverInsureSumTo", "PasserInsureSumTo", "GlassInsureSumTo", "MarkInsureSumTo",
      "NatureInsureSumTo", "AvertInsureSumTo", "EngineInsureSumTo", "PlusInsureSumTo", "InsureSumTo",
      "InsureDiscountSumTo", "SendContent", "InsureID", "ConstInsureNo", "BusinessInsureNo", "ActiveDate", "ToDate",
      "FirstDate", "GivePSumTo", "PorcedurePer", "PorcedureSumTo", "ServicerID", "ServicerSumTo", "Memo"}},
};

// The prefix must differ from those other files use, since they all instantiate the same PlainRows
// suite. The owner change is the fifth row and so is tested here with return code 0; its altered
// form below uses 1.
INSTANTIATE_TEST_SUITE_P(CarRecords, PlainRows, ::testing::ValuesIn(NamedCases(kPlainRows)));

// The 54 inputs fill positions 0 to 53, so WithIdOutput puts the new id at 54 and moves the result
// to 55. Names are matched as written, including the small k of keyCodeB, which becomes @keyCodeB.
const NamedCase kCarBasic{
    "QX_InsertCarInfoBasic", "AAAABQA;1", Component::InsertProc,
    {"OperatorID", "CompanyID", "IndexID", "ParentID", "CodeName", "LongName", "VINNumber", "CarTypeCode",
     "CarTypeName", "FactoryCode", "FactoryName", "BrandCode", "BrandName", "OwnNumber", "EngineNo", "EngineName",
     "EngineClass", "EngineType", "EngineOrderNo", "BoxNo", "BoxType", "GradeType", "CarClassCode", "CarClassName",
     "CarKindCode", "CarKindName", "CarYearCode", "CarYearName", "CarColorCode", "CarColorName", "ExhaustQty",
     "RadioCode", "Levels", "KeyCodeA", "keyCodeB", "OilPaintNo", "AuditingManID", "AuditingDate", "Setup",
     "ProduceYear", "ProduceDate", "Fuel", "PreBridgeCode", "PreBridgeName", "LastBridgeCode", "LastBridgeName",
     "EngineInsureNo", "VINInsureNo", "BodyColor", "InnerApparel", "CarcaseCode", "ClientID", "CarImage", "Memo"}};

// Null and Empty arguments are handed on, not converted.
OpCase OwnerChangeWithNullAndEmpty() {
  // ToOpCase gives a fresh copy, so the changes below don't touch the table's row. The lookup goes
  // by operation name and throws if the row is renamed or removed.
  OpCase c = ToOpCase(RowOf(kPlainRows, "QX_BasicCarOwnerChange"), 1);
  c.label = "QX_BasicCarOwnerChange hands Null and Empty arguments on unchanged";
  // Null and Empty are two different variant states, so each gets its own position: ClientID at 3
  // is Null and SaleMasterTelephone at 4 is Empty. A conversion of one into the other would then
  // show.
  c.args[3] = Variant::Null();
  c.args[4] = Variant();
  // The expected values must be changed along with the arguments, as ToOpCase has already filled
  // both lists. The indexes agree because this row has no argument marked as dropped.
  c.sent[3].second = Variant::Null();
  c.sent[4].second = Variant();
  return c;
}

// A suite apart from PlainRows, so that cases which are not straight table rows get their own test
// name and body in this file.
class CarRecordForms : public ::testing::TestWithParam<OpCase> {};
TEST_P(CarRecordForms, RunAsTheirTableSays) { RunCase(GetParam()); }

// In the first case the procedure sets the id as the text "1024" and the client must receive the
// integer 1024. In the second it sets nothing, and the client must see the 0 that was sent in, not
// the 99 it held before the call. Both expect 3 as the return value, which keeps the id and the
// result apart.
INSTANTIATE_TEST_SUITE_P(Forms, CarRecordForms,
                         ::testing::Values(WithIdOutput(kCarBasic, "@NewIndexID", 1024),
                                           WithIdOutput(kCarBasic, "@NewIndexID", std::nullopt),
                                           OwnerChangeWithNullAndEmpty()));

}  // namespace
}  // namespace quor::appserver::optests
