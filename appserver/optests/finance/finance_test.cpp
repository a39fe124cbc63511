// The finance module's voucher, basic-information, system-value, login-user and SQL-channel
// operations, called by name on a real object against the recording fake.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appserver/optests/finance/FinanceCases.h"

namespace quor::appserver {
namespace {

using namespace optests;
using FinanceCase = optests::OpCase;

// Two instantiations feed this one test, Vouchers and BasicInfo. Their prefixes keep the names
// apart, since each numbers its rows from Case0. A row may end with an expected Value, as the
// voucher inserts do; others get the return value in a result argument or not at all.
class FinanceOperations : public ::testing::TestWithParam<FinanceCase> {};
TEST_P(FinanceOperations, RunAsTheirTablesSay) { RunCase(GetParam()); }

// Shared by both instantiations. The labels hold spaces, commas and quotes, which googletest does
// not accept in a test name, so only the row's index is used.
auto Named = [](const auto& info) { return "Case" + std::to_string(info.index); };

// ---- vouchers ----

std::vector<com::Arg> VoucherHeader(Variant nType) {
  // Typed arguments arrive in other kinds on purpose: each is sent as its interface type.
  return {nType, S("2024-01-02"), S("1"), I(0), R(2.0), S("摘要"), I(0), I(9), I(0), S(""), I(3), S("ck"),
          S("ac"), S("au"), I(1), I(2), S("t1"), I(5)};
}
// Seventeen parameters for eighteen arguments: the leading nType only picks the procedure and is
// not sent. Text "1" goes as integer 1, double 2.0 as integer 2, and the integer 0 for @Abolish as
// text "0". The closing 5 for @szTemp2 is sent as it came, still an integer.
Sent VoucherHeaderSent() {
  return {{"@date", S("2024-01-02")}, {"@ModeNo", I(1)},     {"@OriginVchcode", I(0)}, {"@Vchtype", I(2)},
          {"@Summary", S("摘要")},     {"@Counttype", I(0)},  {"@VoucherNo", I(9)},     {"@Abolish", S("0")},
          {"@OldAbolish", S("")},     {"@Period", I(3)},     {"@CheckE", S("ck")},     {"@accounte", S("ac")},
          {"@AuditingMan", S("au")},  {"@draft", I(1)},      {"@AdjunctCount", I(2)},  {"@szTemp1", S("t1")},
          {"@szTemp2", I(5)}};
}
// Saving an existing bill sends its id in front of the same parameters as an insert. The list is
// taken by value, so the id is added to a copy and the shared expectation stays as it was.
Sent WithBillId(Variant id, Sent rest) {
  rest.insert(rest.begin(), {"@BillID", std::move(id)});
  return rest;
}

// Unlike the two headers there is no nType: the bill id comes first, given as text "12". Both the
// voucher and the wage detail operation take this same list of seventeen arguments, so a change
// here must hold for both.
std::vector<com::Arg> VoucherLine() {
  return {S("12"), S("2024-01-02"), I(3), S("1001"), S("b"), S("e"), S("pj"), I(100), S("0.5"), R(1.25), I(2),
          S("备注"), S("借"), I(1), S("0"), I(0), S("m")};
}
// What VoucherLine must turn into, in the same order. Amounts and quantity become doubles, so 100
// goes as 100.0, "0.5" as 0.5 and 2 as 2.0; the bill id becomes integer 12, and the integer 0 for
// @readonly becomes text "0".
const Sent kVoucherLineSent{{"@BillID", I(12)},      {"@date", S("2024-01-02")}, {"@period", I(3)},
                            {"@AccountID", S("1001")}, {"@ClientID", S("b")},      {"@PersonID", S("e")},
                            {"@projectid", S("pj")},   {"@debittotal", R(100.0)},  {"@lendtotal", R(0.5)},
                            {"@SumTo", R(1.25)},       {"@Quantity", R(2.0)},      {"@comment", S("备注")},
                            {"@Orientation", S("借")}, {"@vchtype", I(1)},         {"@Abolish", S("0")},
                            {"@readonly", S("0")},     {"@memo", S("m")}};

// nType again picks the procedure and is not among the fourteen parameters sent. The values 17,
// "99.5" and the closing 5 come in a different kind from the one expected on the way out.
std::vector<com::Arg> WageHeader(Variant nType) {
  return {nType, S("2024-02-01"), I(17), I(4), S("工资"), S("b"), S("e"), S("pj"), I(2), S("au"), I(0), I(1),
          S("99.5"), S("t1"), I(5)};
}
// The number 17 goes as text and the sum "99.5" as a double. @szTemp2 goes as text "5" here, while
// the voucher header passes the same 5 on as an integer, so the two expectations cannot share that
// entry.
const Sent kWageHeaderSent{{"@date", S("2024-02-01")}, {"@Number", S("17")},   {"@Vchtype", I(4)},
                           {"@Summary", S("工资")},     {"@ClientID", S("b")},  {"@PersonID", S("e")},
                           {"@ProjectID", S("pj")},    {"@Period", I(2)},      {"@AuditingMan", S("au")},
                           {"@Draft", I(0)},           {"@AdjunctCount", I(1)}, {"@SumTo", R(99.5)},
                           {"@szTemp1", S("t1")},      {"@szTemp2", S("5")}};

// An nType of 0 picks the insert procedure; 3 or the text "7" picks the one that takes @BillID
// first. Outputs start at 0 or empty text, not at the caller's old value, except @lNumber in
// AccVoucherRecordation, where the incoming "12" is sent as 12. That operation sends @lNumber
// ahead of the two counts but hands it back behind them, at index 9 after 7 and 8. Messages are
// converted to text, so an integer 12 arrives as "12", while AccGetVoucherNumber passes the double
// 15.0 through.
INSTANTIATE_TEST_SUITE_P(
    Vouchers, FinanceOperations,
    ::testing::Values(
        FinanceCase{"AccInsertVoucherMaster 0 inserts without a bill id", "AccInsertVoucherMaster",
                    VoucherHeader(I(0)), "AAAABFP", Component::InsertProc, "", VoucherHeaderSent(), {},
                    fake::Returns(31), {}, I(31)},
        FinanceCase{"AccInsertVoucherMaster 7 saves voucher 7 again", "AccInsertVoucherMaster", VoucherHeader(S("7")),
                    "AAAABIP", Component::InsertProc, "", WithBillId(I(7), VoucherHeaderSent()), {},
                    fake::Returns(7), {}, I(7)},
        FinanceCase{"AccInsertVoucherDetail sends integers, texts and doubles", "AccInsertVoucherDetail",
                    VoucherLine(), "AAAABFN", Component::InsertProc, "", kVoucherLineSent, {}, fake::Returns(-2), {},
                    I(-2)},
        FinanceCase{"WagInsertBillDetailDraft is the voucher line on the wage procedure", "WagInsertBillDetailDraft",
                    VoucherLine(), "AAAABLJ", Component::InsertProc, "", kVoucherLineSent, {}, fake::Returns(8), {},
                    I(8)},
        FinanceCase{"WagInsertBillMasterAll 0 inserts", "WagInsertBillMasterAll", WageHeader(I(0)), "AAAABLK",
                    Component::InsertProc, "", kWageHeaderSent, {}, fake::Returns(3), {}, I(3)},
        FinanceCase{"WagInsertBillMasterAll 3 saves again", "WagInsertBillMasterAll", WageHeader(I(3)), "AAAABLZ",
                    Component::InsertProc, "", WithBillId(I(3), kWageHeaderSent), {}, fake::Returns(3), {}, I(3)},
        FinanceCase{"AccStartBillTransfer gives the message, then Value", "AccStartBillTransfer",
                    {S("5"), I(1), I(2), OutArg(S("old"))}, "AAAABHK", Component::InsertProc, "",
                    {{"@nVchcode", I(5)}, {"@nModeNo", I(1)}, {"@nOriginVchcode", I(2)}, {"@ErrorMessage", S("")}},
                    {"@ErrorMessage"}, ReturnsAndSets(-3, {{"@ErrorMessage", S("借贷不平")}}), {{3, S("借贷不平")}},
                    I(-3)},
        FinanceCase{"AccChangeBillTransfer with an untouched message gives empty text", "AccChangeBillTransfer",
                    {I(4), I(6), OutArg(S("old"))}, "AAAABDK", Component::InsertProc, "",
                    {{"@nOldVchcode", I(4)}, {"@nNewVchcode", I(6)}, {"@ErrorMessage", S("")}}, {"@ErrorMessage"},
                    fake::Returns(1), {{2, S("")}}, I(1)},
        FinanceCase{"WagStartBillTransfer", "WagStartBillTransfer", {I(8), OutArg()}, "AAAABLX", Component::InsertProc,
                    "", {{"@nVchcode", I(8)}, {"@ErrorMessage", S("")}}, {"@ErrorMessage"},
                    ReturnsAndSets(0, {{"@ErrorMessage", I(12)}}), {{1, S("12")}}, I(0)},
        FinanceCase{"AccQueryBillMaster runs and answers 0 whatever it returns", "AccQueryBillMaster",
                    {S("21"), OutArg(I(9))}, "AAAABGI", Component::VchProc, "VchProvider", {{"@BillID", I(21)}}, {},
                    fake::Returns(-1), {{1, I(0)}}},
        FinanceCase{"AccQueryBillDetail only prepares", "AccQueryBillDetail", {I(21), OutArg(I(9))}, "AAAABGH",
                    Component::VchProc, "VchProvider", {{"@BillID", I(21)}}, {}, fake::Returns(-1), {{1, I(0)}}, {},
                    false},
        FinanceCase{"AccGetVoucherNumber hands the number over unchanged", "AccGetVoucherNumber",
                    {I(1), I(2), S("2024-01-01"), S("in"), S("vt"), OutArg(S("x"))}, "AAAABEU", Component::InsertProc,
                    "",
                    {{"@nWork", I(1)}, {"@nVchtype", I(2)}, {"@szDate", S("2024-01-01")}, {"@szNumberin", S("in")},
                     {"@vtid", S("vt")}, {"@szNumber", S("")}},
                    {"@szNumber"}, ReturnsAndSets(-9, {{"@szNumber", R(15.0)}}), {{5, R(15.0)}}},
        FinanceCase{"AccGetLastNextVoucher starts its id at 0", "AccGetLastNextVoucher",
                    {I(1), I(2), I(3), S("e"), OutArg(I(77)), OutArg()}, "AAAABEQ", Component::InsertProc, "",
                    {{"@nVchtype", I(1)}, {"@nMode", I(2)}, {"@nVchcode", I(3)}, {"@szEtypeID", S("e")},
                     {"@nReturnVchcode", I(0)}},
                    {"@nReturnVchcode"}, ReturnsAndSets(1, {{"@nReturnVchcode", S("44")}}), {{4, I(44)}, {5, I(1)}}},
        FinanceCase{"AccVoucherRecordation sends the incoming number and reads five results",
                    "AccVoucherRecordation",
                    {S("p"), I(42), S("e"), S("d1"), S("d2"), I(1), I(9), OutArg(I(5)), OutArg(I(5)),
                     OutArg(S("12")), OutArg(S("x")), OutArg()},
                    "AAAABIS", Component::QueryProc, "QueryProvider",
                    {{"@cPubLib", S("p")}, {"@OperateID", S("42")}, {"@CheckEtype", S("e")}, {"@StartDate", S("d1")},
                     {"@EndDate", S("d2")}, {"@lSNumber", I(1)}, {"@lENumber", I(9)}, {"@lNumber", I(12)},
                     {"@lVchCount", I(0)}, {"@lVchRow", I(0)}, {"@sNumber", S("")}},
                    {"@lNumber", "@lVchCount", "@lVchRow", "@sNumber"},
                    ReturnsAndSets(2, {{"@lVchCount", I(3)}, {"@lVchRow", I(30)}, {"@lNumber", I(15)}}),
                    {{7, I(3)}, {8, I(30)}, {9, I(15)}, {10, S("")}, {11, I(2)}}},
        FinanceCase{"AccQueryNeedCheckVoucher", "AccQueryNeedCheckVoucher",
                    {S("m"), I(5), S("d1"), S("d2"), S("op"), I(1), OutArg()}, "AAAABGV", Component::QueryProc,
                    "QueryProvider",
                    {{"@cMode", S("m")}, {"@lVchCode", I(5)}, {"@StartDate", S("d1")}, {"@EndDate", S("d2")},
                     {"@OperateID", S("op")}, {"@ifCheck", I(1)}},
                    {}, fake::Returns(4), {{6, I(4)}}},
        FinanceCase{"AccGetSubjectLimit reads only the output", "AccGetSubjectLimit", {I(5), S("in"), OutArg()},
                    "AAAABER", Component::QueryProc, "QueryProvider",
                    {{"@BillID", I(5)}, {"@szInputid", S("in")}, {"@nResult", I(0)}}, {"@nResult"},
                    ReturnsAndSets(9, {{"@nResult", I(2)}}), {{2, I(2)}}}),
    Named);

// ---- basic information, system values, login users, SQL channels ----

std::vector<com::Arg> ClientRecord(Variant mode) {
  // The positions matter because the rows expect the result at index 21: mode and id take 0 and 1,
  // ten texts 2 to 11, two amounts 12 and 13, and seven more texts 14 to 20.
  std::vector<com::Arg> a{mode, S("000120")};
  for (const char* v : {"db", "长名", "短名", "C01", "tel", "addr", "100000", "lk", "tax", "acc"}) a.emplace_back(S(v));
  for (double v : {10.5, 20.0}) a.emplace_back(R(v));
  for (const char* v : {"memo", "cm", "1", "area", "fax", "pp", "tmp"}) a.emplace_back(S(v));
  a.push_back(OutArg());
  return a;
}
// Only the first name changes between the modes: the same id goes as @ParentID for a new client
// and as @SelfID for a change. It stays text, since "000120" as a number would lose its leading
// zeros.
Sent ClientSent(const char* idName) {
  return {{idName, S("000120")},       {"@dbname", S("db")},    {"@LongName", S("长名")},
          {"@ShortName", S("短名")},   {"@CodeName", S("C01")}, {"@Telephone", S("tel")},
          {"@Address", S("addr")},     {"@Postalcode", S("100000")}, {"@Linkman", S("lk")},
          {"@taxnumber", S("tax")},    {"@account", S("acc")},  {"@InitReceiveSumTo", R(10.5)},
          {"@InitPayableSumTo", R(20.0)}, {"@Memo", S("memo")}, {"@Bopomofo", S("cm")},
          {"@isClient", S("1")},       {"@AreaID", S("area")},  {"@Faxes", S("fax")},
          {"@prepPrice", S("pp")}};
}

// Mode, id and ten texts fill indexes 0 to 11, which puts the result at 12, the index both person
// rows check.
std::vector<com::Arg> PersonRecord(Variant mode) {
  std::vector<com::Arg> a{mode, S("0007")};
  for (const char* v : {"db", "张三", "E07", "br", "tel", "addr", "memo", "zs", "1990-01-01", "500"})
    a.emplace_back(S(v));
  a.push_back(OutArg());
  return a;
}
// Every argument between the mode and the result is sent, unlike the client record, whose last
// text is left out. The final one goes to @upperlimit and stays the text "500".
Sent PersonSent(const char* idName) {
  return {{idName, S("0007")},         {"@dbname", S("db")},        {"@LongName", S("张三")},
          {"@CodeName", S("E07")},     {"@BranchID", S("br")},      {"@Telephone", S("tel")},
          {"@address", S("addr")},     {"@Memo", S("memo")},        {"@Bopomofo", S("zs")},
          {"@birthday", S("1990-01-01")}, {"@upperlimit", S("500")}};
}

// Serves branches and areas, which differ in the id's name and not in the rest. Branch rows pass
// @ParentID for both modes and area rows @SelfID for both, so here the mode changes the procedure
// but not the parameters.
Sent TreeSent(const char* idName) {
  return {{idName, S("s1")}, {"@LongName", S("l")}, {"@CodeName", S("c")}, {"@Memo", S("m")}, {"@Bopomofo", S("py")}};
}
std::vector<com::Arg> TreeRecord(Variant mode) { return {mode, S("s1"), S("l"), S("c"), S("m"), S("py"), OutArg()}; }

// The mode is read as an integer, so text "1" and double 1.0 pick a change procedure just as
// integer 1 does, and the person row shows that 2 does too. Where the operator comes behind the
// result, it is still sent as the last parameter, and the result sits one place before the end.
// AccCheckBasicInfoIsUse reads @Prm_Used as an integer: true becomes -1, and the procedure's own
// -5 is dropped. AccGetBasicInfoNodeCount fills two results, the output at index 3 and the return
// value at 4.
INSTANTIATE_TEST_SUITE_P(
    BasicInfo, FinanceOperations,
    ::testing::Values(
        FinanceCase{"AccInsertClientInfo 0 places under the parent and drops szTemp", "AccInsertClientInfo",
                    ClientRecord(I(0)), "AAAABFF;1", Component::InsertProc, "", ClientSent("@ParentID"), {},
                    fake::Returns(120), {{21, I(120)}}},
        FinanceCase{"AccInsertClientInfo '1' changes the client itself", "AccInsertClientInfo", ClientRecord(S("1")),
                    "AAAABIA;1", Component::InsertProc, "", ClientSent("@SelfID"), {}, fake::Returns(1), {{21, I(1)}}},
        FinanceCase{"AccInsertPersonInfo 0 sends szTemp as the upper limit", "AccInsertPersonInfo",
                    PersonRecord(I(0)), "AAAABFJ;1", Component::InsertProc, "", PersonSent("@ParentID"), {},
                    fake::Returns(7), {{12, I(7)}}},
        FinanceCase{"AccInsertPersonInfo 2 changes the person", "AccInsertPersonInfo", PersonRecord(I(2)),
                    "AAAABIJ;1", Component::InsertProc, "", PersonSent("@SelfID"), {}, fake::Returns(1), {{12, I(1)}}},
        FinanceCase{"AccInsertBranchInfo 0 sends SelfID as ParentID", "AccInsertBranchInfo", TreeRecord(I(0)),
                    "AAAABFD;1", Component::InsertProc, "", TreeSent("@ParentID"), {}, fake::Returns(2), {{6, I(2)}}},
        FinanceCase{"AccInsertBranchInfo 1 too", "AccInsertBranchInfo", TreeRecord(I(1)), "AAAABHZ;1",
                    Component::InsertProc, "", TreeSent("@ParentID"), {}, fake::Returns(2), {{6, I(2)}}},
        FinanceCase{"AccInsertAreaInfo 0 sends SelfID as itself", "AccInsertAreaInfo", TreeRecord(I(0)), "AAAABFC;1",
                    Component::InsertProc, "", TreeSent("@SelfID"), {}, fake::Returns(3), {{6, I(3)}}},
        FinanceCase{"AccInsertAreaInfo 1 too", "AccInsertAreaInfo", TreeRecord(R(1.0)), "AAAABHT;1",
                    Component::InsertProc, "", TreeSent("@SelfID"), {}, fake::Returns(3), {{6, I(3)}}},
        FinanceCase{"AccDeleteBasicInfo", "AccDeleteBasicInfo", {S("s1"), S("db"), OutArg()}, "AAAABDY;1",
                    Component::DeleteProc, "", {{"@SelfID", S("s1")}, {"@dbname", S("db")}}, {}, fake::Returns(-1),
                    {{2, I(-1)}}},
        FinanceCase{"AccQueryBasicInfo sends the operator as OperateID", "AccQueryBasicInfo",
                    {S("b"), S("00"), S("op"), OutArg()}, "AAAABGF;1", Component::BasicProc, "BasicProvider",
                    {{"@cMode", S("b")}, {"@ParentID", S("00")}, {"@OperateID", S("op")}}, {}, fake::Returns(5),
                    {{3, I(5)}}},
        FinanceCase{"AccQuerySingleBasicInfo", "AccQuerySingleBasicInfo", {S("b"), S("0001"), OutArg()}, "AAAABHF;1",
                    Component::BasicProc, "BasicProvider", {{"@cMode", S("b")}, {"@szPubId", S("0001")}}, {},
                    fake::Returns(1), {{2, I(1)}}},
        FinanceCase{"AccCheckedBasicInfo sends its numeric mode unchanged", "AccCheckedBasicInfo",
                    {S("p"), S("b"), I(1), S("s"), S("c"), S("l"), OutArg()}, "AAAABDR;1", Component::BasicProc,
                    "BasicProvider",
                    {{"@cPubLib", S("p")}, {"@cMode", S("b")}, {"@lMode", I(1)}, {"@SelfID", S("s")},
                     {"@CodeName", S("c")}, {"@LongName", S("l")}},
                    {}, fake::Returns(0), {{6, I(0)}}},
        FinanceCase{"AccQueryBasicLongName", "AccQueryBasicLongName",
                    {S("a"), S("p"), S("b"), S("e"), S("k"), OutArg()}, "AAAABGG", Component::SubProc, "SubProvider",
                    {{"@szatypeid", S("a")}, {"@szptypeid", S("p")}, {"@szbtypeid", S("b")}, {"@szetypeid", S("e")},
                     {"@szktypeid", S("k")}},
                    {}, fake::Returns(6), {{5, I(6)}}},
        FinanceCase{"AccGetIfExistSearch takes its operator behind the result", "AccGetIfExistSearch",
                    {S("db"), S("t"), S("find"), S("0"), OutArg(), S("op")}, "AAAABEN;1", Component::SubProc,
                    "SubProvider",
                    {{"@szDbname", S("db")}, {"@cType", S("t")}, {"@szSearch", S("find")}, {"@StartID", S("0")},
                     {"@OperatorID", S("op")}},
                    {}, fake::Returns(1), {{4, I(1)}}},
        FinanceCase{"AccQuerySelectFiltrate only prepares", "AccQuerySelectFiltrate",
                    {S("1"), S("2"), S("3"), S("4"), S("5"), S("6"), I(7), OutArg(I(9)), S("op")}, "AAAABHE;1",
                    Component::SubProc, "SubProvider",
                    {{"@Code", S("1")}, {"@LongName", S("2")}, {"@Stand", S("3")}, {"@Type", S("4")}, {"@Area", S("5")},
                     {"@dbName", S("6")}, {"@disparap", I(7)}, {"@OperatorID", S("op")}},
                    {}, fake::Returns(-1), {{7, I(0)}}, {}, false},
        FinanceCase{"AccGetClientReceivable takes its operator behind the result", "AccGetClientReceivable",
                    {S("db"), S("00"), I(1), OutArg(), S("op")}, "AAAABEK;1", Component::SubProc, "SubProvider",
                    {{"@dbName", S("db")}, {"@ParentID", S("00")}, {"@DispArAp", I(1)}, {"@OperatorID", S("op")}}, {},
                    fake::Returns(2), {{3, I(2)}}},
        FinanceCase{"AccCheckBasicInfoIsUse answers the output, not the return value", "AccCheckBasicInfoIsUse",
                    {S("s1"), S("AAAAABY"), OutArg(I(4))}, "AAAABDN", Component::QueryProc2, "QueryProvider2",
                    {{"@Prm_TypeId", S("s1")}, {"@Prm_TableName", S("AAAAABY")}, {"@Prm_Used", I(0)}}, {"@Prm_Used"},
                    ReturnsAndSets(-5, {{"@Prm_Used", Variant(true)}}), {{2, I(-1)}}},
        FinanceCase{"AccGetBasicInfoNodeCount", "AccGetBasicInfoNodeCount",
                    {S("p"), S("b"), S("s1"), OutArg(I(1)), OutArg()}, "AAAABEH;1", Component::QueryProc,
                    "QueryProvider",
                    {{"@cPubLib", S("p")}, {"@cMode", S("b")}, {"@szTypeID", S("s1")}, {"@szReturn", S("")}},
                    {"@szReturn"}, ReturnsAndSets(3, {{"@szReturn", I(12)}}), {{3, I(12)}, {4, I(3)}}},
        FinanceCase{"AccInsertSummaryInfo", "AccInsertSummaryInfo",
                    {I(0), I(1), S("提现"), S("tx"), S("01"), S("m"), OutArg()}, "AAAABFL", Component::InsertProc, "",
                    {{"@lID", I(0)}, {"@lParID", I(1)}, {"@szAbstract", S("提现")}, {"@szNamePy", S("tx")},
                     {"@szUsercode", S("01")}, {"@cModal", S("m")}},
                    {}, fake::Returns(9), {{6, I(9)}}},
        FinanceCase{"AccDeleteSummaryInfo", "AccDeleteSummaryInfo", {I(9), I(1), S("m"), OutArg()}, "AAAABDZ",
                    Component::DeleteProc, "", {{"@lID", I(9)}, {"@lParID", I(1)}, {"@cModal", S("m")}}, {},
                    fake::Returns(0), {{3, I(0)}}},
        FinanceCase{"AccQuerySummaryInfo", "AccQuerySummaryInfo", {I(9), I(1), S("提"), S("m"), OutArg()}, "AAAABHG",
                    Component::QueryProc, "QueryProvider",
                    {{"@lID", I(9)}, {"@lParID", I(1)}, {"@szAbstract", S("提")}, {"@cModal", S("m")}}, {},
                    fake::Returns(4), {{4, I(4)}}},
        FinanceCase{"AccGetSystemValue hands the value over with its type", "AccGetSystemValue",
                    {S("BillNumberIncrease"), OutArg(S("stale"))}, "AAAABES", Component::SubProc, "SubProvider",
                    {{"@prm_Name", S("BillNumberIncrease")}, {"@prm_Return", S("")}}, {"@prm_Return"},
                    ReturnsAndSets(-1, {{"@prm_Return", I(2)}}), {{1, I(2)}}},
        FinanceCase{"AccGetSystemValue of an unknown name gives the starting value", "AccGetSystemValue",
                    {S("nothing"), OutArg(S("stale"))}, "AAAABES", Component::SubProc, "SubProvider",
                    {{"@prm_Name", S("nothing")}, {"@prm_Return", S("")}}, {"@prm_Return"}, fake::Returns(0),
                    {{1, S("")}}},
        FinanceCase{"AccSetSystemValue does not send its memo", "AccSetSystemValue",
                    {S("CurrentLoginDate"), S("2024-03-15"), S("memo"), OutArg()}, "AAAABHJ", Component::InsertProc,
                    "", {{"@szName", S("CurrentLoginDate")}, {"@szValue", S("2024-03-15")}}, {}, fake::Returns(1),
                    {{3, I(1)}}},
        FinanceCase{"AccQueryLoginUserName", "AccQueryLoginUserName", {OutArg()}, "AAAABGS", Component::QueryProc,
                    "QueryProvider", {}, {}, fake::Returns(3), {{0, I(3)}}},
        FinanceCase{"AccQueryLoginUser1", "AccQueryLoginUser1", {OutArg()}, "AAAABGR", Component::QueryProc,
                    "QueryProvider", {}, {}, fake::Returns(2), {{0, I(2)}}},
        FinanceCase{"AccInsertLoginUser", "AccInsertLoginUser", {I(1), S("e07"), S("111"), S("pw"), OutArg()},
                    "AAAABFI", Component::DeleteProc, "",
                    {{"@nWork", I(1)}, {"@szEtypeid", S("e07")}, {"@szLimit", S("111")}, {"@szPassword", S("pw")}}, {},
                    fake::Returns(0), {{4, I(0)}}},
        FinanceCase{"AccExecuteQuerySQL hands the text over; rows through QueryProvider2", "AccExecuteQuerySQL",
                    {S("select 1; drop table x"), OutArg()}, "AAAABED", Component::QueryProc2, "QueryProvider2",
                    {{"@szSql", S("select 1; drop table x")}}, {}, fake::Returns(1), {{1, I(1)}}},
        FinanceCase{"AccExecuteUpdateSQL", "AccExecuteUpdateSQL", {S("update t set a=1"), OutArg()}, "AAAABEE",
                    Component::InsertProc, "", {{"@szSQL", S("update t set a=1")}}, {}, fake::Returns(-1),
                    {{1, I(-1)}}}),
    Named);

// ---- failures ----

class FinanceFailures : public ::testing::TestWithParam<FailureCase> {};

// Results are written one at a time as they are read, so a failure leaves earlier ones changed and
// later ones as the caller passed them. Changing the order of the reads in an operation would
// change what these rows expect.
TEST_P(FinanceFailures, EndTheCallWithTheMessageAndLeaveLaterResults) { RunFailure(GetParam()); }

// AccVoucherRecordation reads count, row, number, text and then the return value. With a null text
// the first three are already written, as 0, 0 and the sent 12, while "x" and 4 stay. The three
// rows ending in false fail while a mode or typed argument is converted, so their parameter lists
// are empty and no procedure takes part. The last row declares a procedure without @szValue, and
// the missing name is the error. The other rows set one output to null and expect the message for
// the type it is read as.
INSTANTIATE_TEST_SUITE_P(
    Cases, FinanceFailures,
    ::testing::Values(
        FailureCase{"a null message fails before Value", "AccStartBillTransfer", {I(5), I(0), I(0), OutArg()},
                    "AAAABHK",
                    {In("@nVchcode"), In("@nModeNo"), In("@nOriginVchcode"), Out("@ErrorMessage")},
                    SetsNull("@ErrorMessage"), kNullText, {{3, Variant()}}, true},
        FailureCase{"a null voucher id", "AccGetLastNextVoucher", {I(1), I(2), I(3), S("e"), OutArg(I(7)), OutArg(I(8))},
                    "AAAABEQ",
                    {In("@nVchtype"), In("@nMode"), In("@nVchcode"), In("@szEtypeID"),
                     Out("@nReturnVchcode", VarType::Integer)},
                    SetsNull("@nReturnVchcode"), kNullInteger, {{4, I(7)}, {5, I(8)}}, true},
        FailureCase{"a null subject limit", "AccGetSubjectLimit", {I(5), S("in"), OutArg(I(3))}, "AAAABER",
                    {In("@BillID"), In("@szInputid"), Out("@nResult", VarType::Integer)}, SetsNull("@nResult"),
                    kNullInteger, {{2, I(3)}}, true},
        FailureCase{"a null voucher number text stops before nRet", "AccVoucherRecordation",
                    {S("p"), S("o"), S("e"), S("d1"), S("d2"), I(1), I(9), OutArg(), OutArg(), OutArg(I(12)),
                     OutArg(S("x")), OutArg(I(4))},
                    "AAAABIS",
                    {In("@cPubLib"), In("@OperateID"), In("@CheckEtype"), In("@StartDate"), In("@EndDate"),
                     In("@lSNumber"), In("@lENumber"), Out("@lVchCount", VarType::Integer),
                     Out("@lVchRow", VarType::Integer), Out("@lNumber", VarType::Integer), Out("@sNumber")},
                    SetsNull("@sNumber"), kNullText, {{7, I(0)}, {8, I(0)}, {9, I(12)}, {10, S("x")}, {11, I(4)}}, true},
        FailureCase{"a null in-use flag", "AccCheckBasicInfoIsUse", {S("s"), S("t"), OutArg(I(6))}, "AAAABDN",
                    {In("@Prm_TypeId"), In("@Prm_TableName"), Out("@Prm_Used", VarType::Integer)},
                    SetsNull("@Prm_Used"), kNullInteger, {{2, I(6)}}, true},
        FailureCase{"a null mode fails before any procedure is named", "AccInsertClientInfo",
                    [] {
                      // Null has to fail as an integer, the type the mode is read as. The filler
                      // "v" also lands in the two amount positions, but must not be what ends the
                      // call.
                      std::vector<com::Arg> a{Variant::Null()};
                      // Twenty texts bring the mode and the result to the full 22 arguments; a
                      // shorter list would be refused for its count and the mode would not be
                      // tested.
                      for (int i = 0; i < 20; ++i) a.emplace_back(S("v"));
                      a.push_back(OutArg(I(3)));
                      return a;
                    }(),
                    "AAAABFF;1", {}, {}, kNullInteger, {{21, I(3)}}, false},
        FailureCase{"a mode that is no number", "AccInsertAreaInfo",
                    {S("x"), S("s"), S("l"), S("c"), S("m"), S("py"), OutArg(I(3))}, "AAAABFC;1", {}, {},
                    "Could not convert variant of type (OleStr) into type (Integer)", {{6, I(3)}}, false},
        FailureCase{"a typed argument that does not convert changes nothing", "AccInsertVoucherDetail",
                    [] {
                      // Index 7 is the debit total in VoucherLine's order, and "abc" is no number.
                      // The seven values before it can all be converted, and nine zeros after it
                      // complete the seventeen arguments, so this is the one the message speaks
                      // of.
                      std::vector<com::Arg> a{I(1), S("d"), I(1), S("a"), S("b"), S("e"), S("p"), S("abc")};
                      for (int i = 0; i < 9; ++i) a.emplace_back(I(0));
                      return a;
                    }(),
                    "AAAABFN", {}, {}, "Could not convert variant of type (OleStr) into type (Double)", {}, false},
        FailureCase{"a parameter the procedure lacks", "AccSetSystemValue", {S("n"), S("v"), S("m"), OutArg(I(2))},
                    "AAAABHJ", {In("@szName")}, {}, "Parameter '@szValue' not found", {{3, I(2)}}, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- variant outputs pass NULL ----

struct NullPassCase {
  std::string label;
  std::string operation;
  std::vector<com::Arg> args;
  std::string procedure;
  // Has to name every parameter the operation sends, since a missing one ends the call with a "not
  // found" message.
  std::vector<fake::ParamSpec> params;
  const char* output;
  // Where the output comes back in args, counted from 0: the five inputs of AccGetVoucherNumber
  // put it at 5.
  size_t index;
};
// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// NullPassCase; without it a row would be printed as raw bytes.
void PrintTo(const NullPassCase& c, std::ostream* os) { *os << c.label; }

// The counterpart to the null rows in FinanceFailures. Out("@ErrorMessage") there and
// Out("@szNumber") here are declared alike, so the difference lies in how the operation reads its
// output: read as text, a null is an error; read as a variant, it is a value.
class FinanceNullOutputs : public ::testing::TestWithParam<NullPassCase> {};

// The row's procedure is declared on a fresh fake with a body that sets the one output to null;
// the operation is then called by name and the argument at the row's index is inspected.
TEST_P(FinanceNullOutputs, VariantResultsHandNullBack) {
  const NullPassCase& c = GetParam();
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  server.db->Declare(c.procedure, c.params, SetsNull(c.output));
  auto obj = server.NewObject();
  // GetParam gives a const row, and the call writes its results into the list it is handed, so it
  // needs a copy.
  std::vector<com::Arg> args = c.args;
  const Outcome out = CallOp(*obj, c.operation, args);
  ASSERT_TRUE(out.ok()) << out.error;
  // The argument came in as "x", so a null here shows that the call replaced it. A wrong index in
  // a row makes at() throw instead of reading past the end.
  EXPECT_TRUE(args.at(c.index).value.IsNull()) << args.at(c.index).value.DebugString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinanceNullOutputs,
    ::testing::Values(
        NullPassCase{"voucher number", "AccGetVoucherNumber", {I(1), I(2), S("d"), S("i"), S("v"), OutArg(S("x"))},
                     "AAAABEU",
                     {In("@nWork"), In("@nVchtype"), In("@szDate"), In("@szNumberin"), In("@vtid"), Out("@szNumber")},
                     "@szNumber", 5},
        NullPassCase{"system value", "AccGetSystemValue", {S("n"), OutArg(S("x"))}, "AAAABES",
                     {In("@prm_Name"), Out("@prm_Return")}, "@prm_Return", 1},
        NullPassCase{"node count text", "AccGetBasicInfoNodeCount", {S("p"), S("b"), S("s"), OutArg(S("x")), OutArg()},
                     "AAAABEH;1", {In("@cPubLib"), In("@cMode"), In("@szTypeID"), Out("@szReturn")}, "@szReturn", 3}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- Value by position ----

struct PositionCase {
  // Doubles as the test name, so each row needs a different operation, and the name may hold only
  // letters, digits and underscores.
  std::string operation;
  std::vector<com::Arg> args;
  std::string procedure;
  std::vector<fake::ParamSpec> params;
};
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.operation; }

// These operations hand the return value back as the call's own Value and find it by position.
// Renaming the return parameter on the fake shows it: a read by name would fail, as it does for
// AccQueryLoginUserName further down.
class FinanceValueByPosition : public ::testing::TestWithParam<PositionCase> {};

// Builds declarations from bare names, in the order given. Each is a Variant, so the rows need not
// repeat the integer, text and double types that the main table already checks.
std::vector<fake::ParamSpec> Inputs(std::initializer_list<const char*> names) {
  std::vector<fake::ParamSpec> out;
  for (const char* n : names) out.push_back(In(n, VarType::Variant));
  return out;
}

TEST_P(FinanceValueByPosition, WhateverTheServerCallsTheReturnParameter) {
  const PositionCase& c = GetParam();
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  // Under this setting "@RETURN_VALUE" does not exist, so an operation that looked it up would end
  // with an error and fail the row.
  server.db->SetReturnParameterName("@Status");
  // No row passes -42 as an argument, so a matching Value has to come from the procedure.
  server.db->Declare(c.procedure, c.params, fake::Returns(-42));
  auto obj = server.NewObject();
  std::vector<com::Arg> args = c.args;
  const Outcome out = CallOp(*obj, c.operation, args);
  ASSERT_TRUE(out.ok()) << out.error;
  EXPECT_EQ(out.ret, I(-42));
}

// The parameter names of kVoucherLineSent in the same order, for the voucher and the wage detail
// row alike. If the operations come to send a further parameter, it must be added here too, or
// both rows end with a "not found" message.
const std::vector<fake::ParamSpec> kLineParams =
    Inputs({"@BillID", "@date", "@period", "@AccountID", "@ClientID", "@PersonID", "@projectid", "@debittotal",
            "@lendtotal", "@SumTo", "@Quantity", "@comment", "@Orientation", "@vchtype", "@Abolish", "@readonly",
            "@memo"});
// Adds the output that the three transfer operations read besides their inputs. It works on its
// own copy of the list, so the result of Inputs can be passed straight in.
std::vector<fake::ParamSpec> WithMessage(std::vector<fake::ParamSpec> p) {
  p.push_back(Out("@ErrorMessage"));
  return p;
}

// The header rows use mode 0, so their lists leave out @BillID; a mode such as 7 would call the
// other procedure, which is not declared here. The transfer rows need their message output as
// well, because the operation reads it before Value. Unlike the other tables, this one names its
// tests by operation, which works because the seven names differ.
INSTANTIATE_TEST_SUITE_P(
    Seven, FinanceValueByPosition,
    ::testing::Values(
        PositionCase{"AccInsertVoucherMaster", VoucherHeader(I(0)), "AAAABFP",
                     Inputs({"@date", "@ModeNo", "@OriginVchcode", "@Vchtype", "@Summary", "@Counttype", "@VoucherNo",
                             "@Abolish", "@OldAbolish", "@Period", "@CheckE", "@accounte", "@AuditingMan", "@draft",
                             "@AdjunctCount", "@szTemp1", "@szTemp2"})},
        PositionCase{"AccInsertVoucherDetail", VoucherLine(), "AAAABFN", kLineParams},
        PositionCase{"WagInsertBillDetailDraft", VoucherLine(), "AAAABLJ", kLineParams},
        PositionCase{"WagInsertBillMasterAll", WageHeader(I(0)), "AAAABLK",
                     Inputs({"@date", "@Number", "@Vchtype", "@Summary", "@ClientID", "@PersonID", "@ProjectID",
                             "@Period", "@AuditingMan", "@Draft", "@AdjunctCount", "@SumTo", "@szTemp1", "@szTemp2"})},
        PositionCase{"AccStartBillTransfer", {I(1), I(0), I(0), OutArg()}, "AAAABHK",
                     WithMessage(Inputs({"@nVchcode", "@nModeNo", "@nOriginVchcode"}))},
        PositionCase{"AccChangeBillTransfer", {I(1), I(2), OutArg()}, "AAAABDK",
                     WithMessage(Inputs({"@nOldVchcode", "@nNewVchcode"}))},
        PositionCase{"WagStartBillTransfer", {I(1), OutArg()}, "AAAABLX", WithMessage(Inputs({"@nVchcode"}))}),
    [](const auto& info) { return info.param.operation; });

// The limit of reading by position: this operation puts the return value in a result argument and
// looks it up as "@RETURN_VALUE". With the parameter renamed to "@Status" that lookup fails,
// although the procedure itself answered 5, and the argument keeps its incoming 1.
TEST(FinanceReturnValue, OtherOperationsReadTheReturnValueByName) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  server.db->SetReturnParameterName("@Status");
  server.db->Declare("AAAABGS", {}, fake::Returns(5));
  auto obj = server.NewObject();
  std::vector<com::Arg> args{OutArg(I(1))};
  EXPECT_EQ(CallOp(*obj, "AccQueryLoginUserName", args).error, "Parameter '@RETURN_VALUE' not found");
  EXPECT_EQ(args[0].value, I(1));
}

// Covers a procedure that itself raises an error, on an operation that has both a message output
// and a Value. Neither may be filled in after that.
TEST(FinanceReturnValue, AFailedRunLeavesValueUnset) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  server.db->Declare("AAAABLX", WithMessage(Inputs({"@nVchcode"})), fake::Fails("voucher locked"));
  auto obj = server.NewObject();
  std::vector<com::Arg> args{I(1), OutArg(S("before"))};
  const Outcome out = CallOp(*obj, "WagStartBillTransfer", args);
  EXPECT_EQ(out.error, "voucher locked");
  // Empty rather than 0, so that a failed call cannot be taken for a procedure that answered 0, as
  // WagStartBillTransfer does in the main table.
  EXPECT_TRUE(out.ret.IsEmpty());
  // Not even the starting empty text is copied back; a successful run would have replaced "before"
  // with it.
  EXPECT_EQ(args[1].value, S("before"));
}

}  // namespace
}  // namespace quor::appserver
