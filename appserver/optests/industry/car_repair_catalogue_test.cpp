// The car repair service catalogue: every row by its table and the three records that get their new
// id back.
#include <gtest/gtest.h>

#include "appserver/optests/industry/NamedCase.h"

namespace quor::appserver::optests {
namespace {

// Ties each service catalogue operation to the stored procedure, the component and the parameter
// names its call is expected to use. Rows that need nothing beyond this table go through
// NamedCases into the shared PlainRows suite. The three rows below that also return a new id stay
// out of the table: WithIdOutput turns them into full OpCase values, which CatalogueIds passes to
// RunCase. An entry with an arrow gives the argument name first and then the differing parameter
// name, so Unit_ is bound as @Unit.
const NamedCase kPlainRows[] = {
    {"QX_InsertRepairPartInfo", "AAAABQR;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "RepairID", "RepairTimeID", "PartID", "Quantity", "Price", "Memo"}},
    {"QX_InsertRepairAllot", "AAAABQP;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "GroupName", "RepairID", "Work1ID", "CheckOut1Per", "Examine1Per",
      "Work2ID", "CheckOut2Per", "Examine2Per", "Work3ID", "CheckOut3Per", "Examine3Per", "Work4ID", "CheckOut4Per",
      "Examine4Per"}},
    {"QX_InsertPackagePartInfo", "AAAABQK;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "PackageID", "PartID", "Quantity", "Price", "SumTo", "Memo"}},
    {"QX_InsertPackageRepairInfo", "AAAABQL;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "PackageID", "RepairID", "WorkTypeCode", "WorkTypeName", "Quantity",
      "Price", "SumTo", "Memo"}},
    {"QX_InsertPlusInfo", "AAAABQN;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "ParentID", "CodeName", "LongName", "AccountID", "PlusCode", "WareType",
      "Unit_→@Unit", "CostPrice", "AddRate", "Price", "PrintItemEnable", "PrintTimeEnable", "PrintPriceEnable",
      "Memo"}},
    {"QX_InsertAccountTypeInfo", "AAAABPL;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "IndexID", "ParentID", "CodeName", "LongName", "AccountCode", "Formula",
      "IsAvailToBP", "Memo"}},
    {"QX_InsertPreferentialInfo", "AAAABQO;1", Component::InsertProc,
     {"OperatorID", "CompanyID", "cMode→@cmode", "cPub", "IndexID", "WorkTypeCode", "WorkTypeName", "RepairID",
      "LongName", "Discount", "MemberTypeID", "FreeType", "MemberPreferentialName", "WorkTypePreferentialName",
      "RepairPreferentialName"}},
    {"QX_DeletePreferentialInfo", "AAAABPF;1", Component::DeleteProc,
     {"OperatorID", "CompanyID", "cMode", "lPreferentialID"}},
    {"QX_DeleteBasicInfo", "AAAABPD;1", Component::DeleteProc,
     {"OperatorID", "CompanyID", "cMode", "IndexID"}},
};

// PlainRows is instantiated from several tables, so the prefix has to differ from the other
// prefixes used for that suite; it also shows in the test names and tells which table a failing
// row came from.
INSTANTIATE_TEST_SUITE_P(CarRepairCatalogue, PlainRows, ::testing::ValuesIn(NamedCases(kPlainRows)));

// Stands alone because its list does not mention @ReturnIndexID; the output is added by
// WithIdOutput when the cases are built. Moved into kPlainRows, the row would no longer have its
// returned id checked.
const NamedCase kRepairInfo{
    "QX_InsertRepairInfo", "AAAABQQ;1", Component::InsertProc,
    {"OperatorID", "CompanyID", "IndexID", "ParentID", "CodeName", "LongName", "AccountID", "ELongName", "StructCode",
     "WorkTypeCode", "WorkTypeName", "AllFit", "Bopomofo", "TroubleID", "ParentClassCode", "ParentClassName",
     "SonClassCode", "SonClassName", "Memo"}};
const NamedCase kRepairTimeInfo{
    "QX_InsertRepairTimeInfo", "AAAABQS;1", Component::InsertProc,
    {"OperatorID", "CompanyID", "IndexID", "RepairID", "CarClassCode", "CarClassName", "CQuantity", "IQuantity",
     "WQuantity", "PQuantity", "TQuantity", "Price", "SumTo", "PriceFlag", "Discount", "IsDiscount", "ApplyCarType",
     "DisBDate", "DisEDate", "TimeRate", "Memo"}};
const NamedCase kPackageInfo{
    "QX_InsertPackageInfo", "AAAABQJ;1", Component::InsertProc,
    {"OperatorID", "CompanyID", "IndexID", "ParentID", "CodeName", "LongName", "CarClassCode", "CarClassName", "Price",
     "PartDiscount", "RepairDiscount", "PlusDiscount", "CIWCode", "PartSumTo", "RepairSumTo", "PlusSumTo",
     "IsUseSetPrice", "AllFit", "Memo"}};

// A suite of its own is needed because its parameter is a finished OpCase that already carries the
// id output.
class CatalogueIds : public ::testing::TestWithParam<OpCase> {};
TEST_P(CatalogueIds, SendZeroAndHandTheNewIdBack) { RunCase(GetParam()); }

// Each of the three rows runs twice, once with an id and once with std::nullopt in its place, so
// both forms stay covered. The ids 31, 32 and 33 differ per row, which lets a wrong value in a
// failure message be traced to its row.
INSTANTIATE_TEST_SUITE_P(Forms, CatalogueIds,
                         ::testing::Values(WithIdOutput(kRepairInfo, "@ReturnIndexID", 31),
                                           WithIdOutput(kRepairInfo, "@ReturnIndexID", std::nullopt),
                                           WithIdOutput(kRepairTimeInfo, "@ReturnIndexID", 32),
                                           WithIdOutput(kRepairTimeInfo, "@ReturnIndexID", std::nullopt),
                                           WithIdOutput(kPackageInfo, "@ReturnIndexID", 33),
                                           WithIdOutput(kPackageInfo, "@ReturnIndexID", std::nullopt)));

}  // namespace
}  // namespace quor::appserver::optests
