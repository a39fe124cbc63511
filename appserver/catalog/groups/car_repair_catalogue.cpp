// The car repair service catalogue: repair items with their work times, parts and allotment,
// packages, plus items, account types and preferential terms. Three records get their new id back.
#include "appserver/catalog/Catalog.h"

namespace {
using quor::appserver::OperationRow;

// name, id, component, procedure, parameters, result
const OperationRow kRows[] = {
    {"QX_InsertRepairInfo", 0x2746, "InsertProc", "AAAABQQ;1",
     "OperatorID, CompanyID, IndexID, ParentID, CodeName, LongName, AccountID, ELongName, StructCode, WorkTypeCode, "
     "WorkTypeName, AllFit, Bopomofo, TroubleID, ParentClassCode, ParentClassName, SonClassCode, SonClassName, Memo, "
     "out ReturnIndexID (I4), out nRet (I4); @ReturnIndexID = 0",
     "@ReturnIndexID → ReturnIndexID; return value → nRet"},
    {"QX_InsertRepairTimeInfo", 0x2745, "InsertProc", "AAAABQS;1",
     "OperatorID, CompanyID, IndexID, RepairID, CarClassCode, CarClassName, CQuantity, IQuantity, WQuantity, "
     "PQuantity, TQuantity, Price, SumTo, PriceFlag, Discount, IsDiscount, ApplyCarType, DisBDate, DisEDate, "
     "TimeRate, Memo, out ReturnIndexID (I4), out nRet (I4); @ReturnIndexID = 0",
     "@ReturnIndexID → ReturnIndexID; return value → nRet"},
    {"QX_InsertRepairPartInfo", 0x2747, "InsertProc", "AAAABQR;1",
     "OperatorID, CompanyID, IndexID, RepairID, RepairTimeID, PartID, Quantity, Price, Memo, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertRepairAllot", 0x27cd, "InsertProc", "AAAABQP;1",
     "OperatorID, CompanyID, IndexID, GroupName, RepairID, Work1ID, CheckOut1Per, Examine1Per, Work2ID, "
     "CheckOut2Per, Examine2Per, Work3ID, CheckOut3Per, Examine3Per, Work4ID, CheckOut4Per, Examine4Per, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertPackageInfo", 0x274b, "InsertProc", "AAAABQJ;1",
     "OperatorID, CompanyID, IndexID, ParentID, CodeName, LongName, CarClassCode, CarClassName, Price, PartDiscount, "
     "RepairDiscount, PlusDiscount, CIWCode, PartSumTo, RepairSumTo, PlusSumTo, IsUseSetPrice, AllFit, Memo, "
     "out ReturnIndexID (I4), out nRet (I4); @ReturnIndexID = 0",
     "@ReturnIndexID → ReturnIndexID; return value → nRet"},
    {"QX_InsertPackagePartInfo", 0x274d, "InsertProc", "AAAABQK;1",
     "OperatorID, CompanyID, IndexID, PackageID, PartID, Quantity, Price, SumTo, Memo, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertPackageRepairInfo", 0x274c, "InsertProc", "AAAABQL;1",
     "OperatorID, CompanyID, IndexID, PackageID, RepairID, WorkTypeCode, WorkTypeName, Quantity, Price, SumTo, Memo, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertPlusInfo", 0x274a, "InsertProc", "AAAABQN;1",
     "OperatorID, CompanyID, IndexID, ParentID, CodeName, LongName, AccountID, PlusCode, WareType, Unit_→@Unit, "
     "CostPrice, AddRate, Price, PrintItemEnable, PrintTimeEnable, PrintPriceEnable, Memo, out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertAccountTypeInfo", 0x274e, "InsertProc", "AAAABPL;1",
     "OperatorID, CompanyID, IndexID, ParentID, CodeName, LongName, AccountCode, Formula, IsAvailToBP, Memo, "
     "out nRet (I4)",
     "return value → nRet"},
    {"QX_InsertPreferentialInfo", 0x27c6, "InsertProc", "AAAABQO;1",
     "OperatorID, CompanyID, cMode→@cmode, cPub, IndexID, WorkTypeCode, WorkTypeName, RepairID, LongName, Discount, "
     "MemberTypeID, FreeType, MemberPreferentialName, WorkTypePreferentialName, RepairPreferentialName, out nRet (I4)",
     "return value → nRet"},
    {"QX_DeletePreferentialInfo", 0x27c7, "DeleteProc", "AAAABPF;1",
     "OperatorID, CompanyID, cMode, lPreferentialID, out nRet (I4)",
     "return value → nRet"},
    {"QX_DeleteBasicInfo", 0x2711, "DeleteProc", "AAAABPD;1",
     "OperatorID, CompanyID, cMode, IndexID, out nRet (I4)",
     "return value → nRet"},
};
}  // namespace

// Rows that return a new id need three matching pieces: the out ReturnIndexID parameter, its
// starting value @ReturnIndexID = 0, and the @ReturnIndexID → ReturnIndexID part of the result.
// QX_InsertRepairInfo, QX_InsertRepairTimeInfo and QX_InsertPackageInfo have all three, while the
// other inserts report only nRet. An arrow inside a parameter list marks a procedure parameter
// whose name differs from the operation's, as in Unit_→@Unit. QX_InsertPreferentialInfo sends
// cMode as @cmode and cPub under its own name, but QX_DeletePreferentialInfo lists cMode with no
// renaming. The two delete rows run on DeleteProc and the rest on InsertProc.
QUOR_OPERATION_GROUP(car_repair_catalogue, kRows)
