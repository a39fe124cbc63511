/*
 * Fills a fresh SQLite file for one person from the account set. BuildDownloadFile creates the
 * file, clones the exchange tables' columns from the template, then runs ExportBasicData and after
 * it either ExportUserLimits or ExportBillDetails, each in a transaction of its own. The large
 * queries go through CopyQueryToSQLite, which names the insert columns after the result's columns,
 * so the aliases in the SQL texts must be column names of the phone's tables. A failed copy only
 * clears a shared "complete" flag and the build goes on, while other errors throw and the
 * half-built file is removed. The connection is used without locking here, so the caller must hold
 * MobileDbLock.
 */
#include "sync/mobile/MobileDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "host/serverfiles/ServerFiles.h"
#include "platform/text/Text.h"
#include "sync/mobile/FileRemover.h"

namespace quor::mobile {
namespace fs = std::filesystem;
namespace {

// The position in this table is written as nSortNo and also drives the running _id, so moving or
// inserting an entry renumbers the rows that follow. WindowGranted turns the ids into positions in
// the rights text.
constexpr MobileWindow kWindows[] = {
    {308, "商品资料"},     {338, "商品单位"},     {304, "往来单位"},     {306, "仓库资料"},
    {305, "职员资料"},     {800112, "快速采购"},  {112, "采购单"},       {113, "采购退货"},
    {172, "付款单"},       {800115, "快速销售"},  {115, "销售单"},       {116, "销售退货"},
    {171, "收款单"},       {131, "获赠单"},       {132, "赠送单"},       {133, "报损单"},
    {134, "报溢单"},       {141, "领料单"},       {142, "退料单"},       {424, "库存盘点"},
    {136, "商品调拨"},     {135, "商品组装"},     {800135, "商品拆卸"},  {529, "库存状况查询"},
    {421, "库存数量查询"}, {470, "应收查询"},     {471, "应付查询"},     {405, "交易明细"},
    {432, "采购支出统计"}, {800432, "商品采购统计"}, {810432, "供应商采购统计"}, {820432, "职员采购统计"},
    {830432, "采购流水报表"}, {433, "商品收入统计"}, {431, "客户销售统计"}, {800431, "销售排行榜"},
    {810431, "商品销售统计"}, {800433, "职员销售统计"}, {830431, "销售流水报表"}, {70112, "查询采购单"},
    {70113, "查询采购退货"}, {70172, "查询付款单"}, {70115, "查询销售单"}, {70116, "查询销售退货"},
    {70171, "查询收款单"}, {70131, "查询获赠单"}, {70132, "查询赠送单"}, {70141, "查询领料单"},
    {70142, "查询退料单"}, {70133, "查询报损单"}, {70134, "查询报溢单"}, {70424, "查询库存盘点"},
    {70136, "查询同价调拨"}, {70135, "查询商品组装"}, {78135, "查询商品拆卸"}, {574, "权限管理"},
    {573, "导入导出"},     {576, "业务设置"},     {527, "离线备份"},     {70001, "商品类型"},
    {70002, "收入支出"},   {70003, "数据同步"},   {70004, "导入通讯录"}, {70005, "报表条件"},
    {80001, "注销"},       {80003, "修改密码"},   {80002, "蓝牙打印"},   {80004, "关于我们"},
};
static_assert(std::size(kWindows) == 68);

// Milliseconds from 1970-01-01 to a line's date, in 64 bits on the server.
#define QUOR_LINE_MS                                                                                   \
  "CAST(DATEDIFF(day, '19700101', L.[DATE]) AS BIGINT) * 86400000 + DATEDIFF(millisecond, "          \
  "DATEADD(day, DATEDIFF(day, '19700101', L.[DATE]), '19700101'), L.[DATE])"
// The sum covers the whole bill, not the line, so every line of a bill gets the same amount;
// ExportBillDetails corrects that for fReceived. The argument must be a string literal, since it
// is joined at compile time, and the enclosing query must call its line table L.
#define QUOR_MONEY_OF(orientation)                                                                     \
  "ISNULL((SELECT SUM(ABS(N.SumTo)) FROM AAAAAAN N WHERE N.BillID = L.BillID AND N.Orientation = " \
  orientation "), 0)"
// The phone's date texts are read as dates ("2024-3-5" too), both days included.
#define QUOR_HEADER_AND_DATES                                                                          \
  " WHERE H.OldAbolish = 'F' AND H.IsMobileBill = 0 AND L.[DATE] >= CAST(? AS date) AND L.[DATE] < "  \
  "DATEADD(day, 1, CAST(? AS date))"

// The parameter list must follow the flag: the full list reads a table and takes none, the
// restricted one passes the person's SelfID to a table function. The left join keeps people who
// have no password row, with an empty password.
std::string PersonsSql(bool everyone) {
  return std::string(
             "SELECT A.IndexID AS _ID, A.SelfID AS SelfID, A.CodeName AS sPersonCode, A.LongName AS sPersonName, "
             "A.MovePhone AS sPersonPhone, 1 AS nCompanyID, 170002 AS nDeletionFlag, A.EMail AS sMail, "
             "A.Address AS sAddress, A.Bopomofo AS sBopomofo, A.Memo AS sMemo, ISNULL(B.password, '') AS "
             "sPersonPass FROM ") +
         (everyone ? "AAAAADG" : "AAAAAND(?)") +
         " A LEFT JOIN JXRMYXK B ON B.PersonID = A.SelfID WHERE (A.SelfID = '00000' OR A.NodeSum = 0)" +
         (everyone ? "" : " ORDER BY A.IndexID");
}

// Parameters are the person's SelfID, then the company. isClient 0 marks both roles, 1 a customer
// only and 2 a vendor only. A client without a balance row has NULL totals here, which BindCell
// writes as 0 when the column is numeric.
constexpr const char* kClientsSql =
    "SELECT A.IndexID AS _ID, A.SelfID AS SelfID, A.CodeName AS sClientCode, A.LongName AS sClientName, "
    "A.Address AS sAddress, 'Y' AS bIsActive, A.Linkman AS sLinkman, A.MovePhone AS sMovePhone, A.Faxes AS "
    "sFaxNumber, A.Telephone AS sTelephone, A.QQNumber AS sQQNumber, A.EMail AS sEMail, A.Memo AS sMemo, "
    "1 AS nPersonID, 1 AS nCompanyID, CASE WHEN A.isClient IN (0, 2) THEN 'Y' ELSE 'N' END AS bIsVendor, "
    "CASE WHEN A.isClient IN (0, 1) THEN 'Y' ELSE 'N' END AS bIsCustomer, A.Bopomofo AS sBopomofo, "
    "B.InitReceiveSumTo AS InitReceiveTotal, B.InitPayableSumTo AS InitPayableTotal, B.ReceiveSumTo AS "
    "ReceiveTotal, B.PayableSumTo AS PayableTotal FROM AAAAAMR(?) A LEFT JOIN AAAAABW B ON B.ClientID = "
    "A.SelfID AND B.CompanyID = ? WHERE A.NodeSum = 0 AND A.SelfID <> '00000' ORDER BY A.IndexID";

// NodeSum = 0 picks the leaves of the tree, so grouping nodes stay out, as does the root '00000'.
constexpr const char* kStocksSql =
    "SELECT IndexID AS _ID, SelfID, CodeName AS sStockCode, LongName AS sStockName, Memo AS sDescription, "
    "1 AS nPersonID, 1 AS nCompanyID, 'Y' AS sIsActive, Bopomofo AS sBopomofo FROM AAAAANN(?) WHERE NodeSum = 0 "
    "AND SelfID <> '00000' ORDER BY IndexID";

// Categories are the tree's inner nodes. They share AZ_OtherInfo with the units and company rows,
// and the offset separates their ids: IndexID 7 becomes 120007 here and 400007 as a unit.
// kWaresSql adds the same offsets to its references, so both places must change together.
constexpr const char* kCategoriesSql =
    "SELECT IndexID + 120000 AS _ID, 102 AS nFieldType, 1 AS nCompanyID, SelfID, LongName AS sFieldName, "
    "N'商品分类' AS sMemo, 'Y' AS sIsActive FROM AAAAANV(?) WHERE NodeSum > 0 AND SelfID <> '00000' "
    "ORDER BY IndexID";

constexpr const char* kUnitsSql =
    "SELECT IndexID + 400000 AS _ID, 101 AS nFieldType, 1 AS nCompanyID, SelfID, LongName AS sFieldName, "
    "N'商品单位' AS sMemo FROM AAAAAFN WHERE NodeSum = 0";

// The first half gives the base unit at rate 1, the second the additional units. The join repeats
// a base row for each additional unit and UNION removes the repeats: ware 5 with two such units
// gives one row 100005 and two rows from 200000 up. UNION ALL would bring the duplicates back.
// Goods without a row in AAAAAFX do not appear.
constexpr const char* kMultiUnitSql =
    "SELECT W.IndexID + 100000 AS _ID, W.IndexID AS nWareID, W.SelfID AS sWareID, W.UnitID AS sUnitID, "
    "1 AS fUnitRate, 0 AS nUnitRowNumber, W.prepPrice1 AS fSalePrice, W.MinPrice AS fMinPrice, W.PriceRetail AS "
    "fRetailPrice, W.IntoPrice AS fBuyPrice FROM AAAAANV(?) W INNER JOIN AAAAAFX X ON X.WareID = W.SelfID "
    "UNION SELECT X.IndexID + 200000, W.IndexID, X.WareID, X.UnitID, X.UnitRate, X.UnitRowNumber, X.prepPrice1, "
    "W.MinPrice, W.PriceRetail, X.IntoPrice FROM AAAAANV(?) W INNER JOIN AAAAAFX X ON X.WareID = W.SelfID";

// The company is the first parameter, because the stock subquery in the select list comes before
// the table function in the text. Goods with no matching category fall back to 120001, those with
// no matching unit to 0.
constexpr const char* kWaresSql =
    "SELECT W.IndexID AS _ID, W.SelfID AS SelfID, W.LongName AS sWareName, W.CodeName AS sWareCode, W.BarCode AS "
    "sBarCode, W.Memo AS sWareMemo, ISNULL((SELECT TOP 1 P.IndexID + 120000 FROM AAAAAFT P WHERE P.SelfID = "
    "W.ParentID AND P.NodeSum > 0), 120001) AS nWareClass, ISNULL((SELECT TOP 1 U.IndexID + 400000 FROM AAAAAFN U "
    "WHERE U.SelfID = W.UnitID), 0) AS nWareUnit, 600001 AS nWareStatus, W.IntoPrice AS fBuyPrice, W.prepPrice1 AS "
    "fSalePrice, W.MinPrice AS fMinPrice, W.PriceRetail AS fRetailPrice, 1 AS nPersonID, 1 AS nCompanyID, "
    "W.Bopomofo AS sBopomofo, ISNULL((SELECT SUM(Y.Quantity) FROM AAAAAEY Y WHERE Y.WareID = W.SelfID AND "
    "Y.CompanyID = ?), 0) AS nStockQty, W.StrictSerial AS nStrictSerial FROM AAAAANV(?) W WHERE W.NodeSum = 0 AND "
    "W.SelfID <> '00000' AND W.isStop = 0 ORDER BY W.IndexID";

// The inner joins drop stock rows whose warehouse or ware the two person-filtered functions do not
// return. Parameter order is person, person, company.
constexpr const char* kStockWareSql =
    "SELECT 'Y' AS IsDownData, Y.IndexID AS _ID, S.IndexID AS nStockID, W.IndexID AS nWareID, W.LongName AS "
    "sWareName, W.Bopomofo AS sBopomofo, Y.Quantity AS nQuantity, Y.Price AS fCostPrice, Y.SumTo AS fCostTotal, "
    "'Y' AS sIsActive, 1 AS nPersonID, 1 AS nCompanyID FROM AAAAAEY Y INNER JOIN AAAAANN(?) S ON S.SelfID = "
    "Y.StockID INNER JOIN AAAAANV(?) W ON W.SelfID = Y.WareID WHERE Y.CompanyID = ?";

// Goods lines (headers in AAAAABG) and lines of bill type 300 (headers in AAAAABJ).
std::string GoodsLinesSql(bool type300) {
  // The cast comes before the multiplication because a 32-bit product would overflow from bill 22
  // on (22 * 100000000 is above 2147483647). Bill 12, detail 34 becomes 1200000034 here, and
  // 3600000034 for type 300.
  std::string sql = type300 ? "SELECT CAST(L.BillID AS BIGINT) * 300000000 + L.BillDetailID AS _ID"
                            : "SELECT CAST(L.BillID AS BIGINT) * 100000000 + L.BillDetailID AS _ID";
  sql += ", L.BillID AS BillID, 'Y' AS IsDownData, 1 AS nCompanyID, ";
  // Transfers and assemblies have lines on two sides, told apart by Orientation: a line of type
  // 136 with 1001 goes out as type 1361 with direction -1, its counterpart as 136 with direction
  // 1. Lines of type 300 do not move stock and get direction 0.
  sql += type300 ? "L.BillType AS nBillType, 0 AS nStockDirection, "
                 : "CASE WHEN L.BillType = 135 AND L.Orientation = 1001 THEN 1351 WHEN L.BillType = 136 AND "
                   "L.Orientation = 1001 THEN 1361 ELSE L.BillType END AS nBillType, CASE WHEN L.BillType IN (113, "
                   "115, 132, 145, 133, 141, 135, 136, 138) AND L.Orientation = 1001 THEN -1 ELSE 1 END AS "
                   "nStockDirection, ";
  // The time is split into whole days and the milliseconds within the day because DATEDIFF returns
  // a 32-bit int, which overflows after about 24 days of milliseconds. Quantities and sums lose
  // their sign, as the direction is carried separately. A zero unit rate becomes 1, and a discount
  // of 0.95 becomes 95.
  sql += "S.IndexID AS nStockID, " QUOR_LINE_MS
         " AS nDateTime, ISNULL(C.IndexID, 0) AS nClientID, W.IndexID AS nWareID, W.LongName AS sWareName, "
         "ISNULL(U.IndexID + 400000, 400001) AS nWareUnit, CASE WHEN L.UnitRate = 0 THEN 1 ELSE L.UnitRate END AS "
         "fUnitRate, ABS(L.Quantity) AS nWareQty, L.Price AS fPrice, ABS(L.SumTo) AS fTotal, ABS(L.CostSumTo) AS "
         "fCostTotal, -1 AS nTrueStockID, ISNULL(P.IndexID, 0) AS nPersonID, H.Number AS sBillNumber, L.Discount * "
         "100 AS fDiscount, ";
  // Type 300 has no fPriorTotal column in its result, so the insert leaves that column NULL.
  sql += type300 ? "0 AS fReceived, " : QUOR_MONEY_OF("1010") " AS fReceived, " QUOR_MONEY_OF("1011") " AS fPriorTotal, ";
  sql += "H.Memo AS sMemo FROM ";
  sql += type300 ? "AAAAAAX L" : "AAAACAX L";
  sql += " INNER JOIN AAAAAEO S ON S.SelfID = L.StockID INNER JOIN AAAAAFT W ON W.SelfID = L.WareID INNER JOIN ";
  sql += type300 ? "AAAAABJ H" : "AAAAABG H";
  // A line without its stock, ware or header is dropped, while one without client, person or unit
  // stays with the fallback ids 0, 0 and 400001. The order keeps the lines of a bill together,
  // which the fReceived step in ExportBillDetails relies on. The two date parameters are the first
  // and last day.
  sql += " ON H.BillID = L.BillID LEFT JOIN AAAAABY C ON C.SelfID = L.ClientID LEFT JOIN AAAAADG P ON P.SelfID = "
         "L.PersonID LEFT JOIN AAAAAFN U ON U.SelfID = L.UnitID" QUOR_HEADER_AND_DATES
         " ORDER BY L.BillID, L.BillDetailID";
  return sql;
}

// One row for each 1001 line of a type 171 or 172 bill, with fReceived taken from that line itself
// rather than from a bill total. The bill number goes into sRefNo, so sBillNumber stays NULL in
// these rows.
constexpr const char* kMoneyLinesSql =
    "SELECT CAST(L.BillID AS BIGINT) * 200000000 + L.BillDetailID AS _ID, L.BillID AS BillID, 'Y' AS IsDownData, "
    "1 AS nCompanyID, L.BillType AS nBillType, '' AS nStockDirection, 0 AS nStockID, " QUOR_LINE_MS
    " AS nDateTime, C.IndexID AS nClientID, 0 AS nWareID, '' AS sWareName, 400001 AS nWareUnit, 0 AS nWareQty, "
    "0 AS fPrice, ABS(L.SumTo) AS fReceived, " QUOR_MONEY_OF("1011")
    " AS fPriorTotal, 0 AS fCostTotal, -1 AS nTrueStockID, ISNULL(P.IndexID, 0) AS nPersonID, H.Number AS sRefNo, "
    "0 AS fDiscount, H.Memo AS sHeaderText FROM AAAAAAN L INNER JOIN AAAAABY C ON C.SelfID = L.ClientID INNER JOIN "
    "AAAAADG P ON P.SelfID = L.PersonID INNER JOIN AAAAABG H ON H.BillID = L.BillID" QUOR_HEADER_AND_DATES
    " AND L.BillType IN (171, 172) AND L.Orientation = 1001 ORDER BY L.BillID, L.BillDetailID";

// People without a rights row are left out by the inner join.
constexpr const char* kUserLimitsSql =
    "SELECT A.IndexID AS nPersonID, B.Limit FROM AAAAADG A INNER JOIN JXRMYXK B ON A.SelfID = B.PersonID WHERE "
    "SelfID <> '00000' ";

// Boolean is deliberately absent, since BindCell has its own branch for it.
bool IsIntegerType(VarType t) {
  switch (t) {
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::Int64:
    case VarType::UInt64:
      return true;
    default:
      return false;
  }
}

// Currency counts as real, so it reaches SQLite as a double.
bool IsRealType(VarType t) { return t == VarType::Single || t == VarType::Double || t == VarType::Currency; }

// The number as its shortest general text of 15 significant digits would read back.
double Significant15(double v) {
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return v;  // exact already
  char buf[40];
  // Rounds away binary noise: 0.1 + 0.2 is held as 0.30000000000000004, is written as "0.3" and
  // reads back as 0.3. to_chars and from_chars ignore the locale, so a decimal comma cannot get
  // in.
  const auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  double back = v;
  std::from_chars(buf, written.ptr, back);
  return back;
}

// Replaces each ASCII double quote with U+201D. Going byte by byte cannot hit the middle of a
// UTF-8 character, because the bytes of multi-byte characters are all above 0x7F.
std::string PhoneText(std::string text) {
  static constexpr std::string_view kFullWidthQuote = "\u201D";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"')
      out += kFullWidthQuote;
    else
      out += c;
  }
  return out;
}

// The column's type decides the form, not the type of the single value, so a column stays uniform
// even where values are missing: an absent text becomes "", an absent number or boolean 0. The
// index is one-based, as in SQLite.
void BindCell(sqlite::Statement& s, int index, VarType columnType, const Variant& v) {
  const bool missing = v.IsNull() || v.IsEmpty();
  if (columnType == VarType::OleStr) {
    s.Bind(index, missing ? std::string() : PhoneText(v.ToString()));
  } else if (IsIntegerType(columnType)) {
    s.Bind(index, missing ? int64_t{0} : v.ToInt64());
  } else if (IsRealType(columnType)) {
    s.Bind(index, missing ? 0.0 : Significant15(v.ToDouble()));
  } else if (columnType == VarType::Boolean) {
    // The literal True or False, unquoted, is the integer 1 or 0 to SQLite.
    s.Bind(index, int64_t{!missing && v.ToBool() ? 1 : 0});
  } else if (missing) {
    // Types outside the text, number and boolean groups are the only ones that keep a missing
    // value as NULL.
    s.BindNull(index);
  } else {
    s.Bind(index, v.ToString());
  }
}

// An embedded quote is doubled, so a"b becomes "a""b" and stays one identifier.
std::string QuoteSqliteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct Person {
  bool found = false;
  std::string selfId, companyId;
};

// Looks up the person's tree id and company, which the export queries need as parameters. An
// unknown IndexID returns found = false; text that is not a whole number throws before the
// database is asked.
Person PersonByIndexID(db::Connection& conn, const std::string& indexId) {
  Person p;
  // Surrounding blanks are allowed, but the digits must fill the rest: " 12 " is 12, while "12a",
  // "+5" and a value beyond 64 bits are refused.
  const std::string_view trimmed = TrimBlanks(indexId);
  int64_t id = 0;
  auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), id);
  // The IndexID is an integer parameter: any other text is an error, which ends the command.
  if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size()) {
    throw std::invalid_argument("the person IndexID is not a number");
  }
  db::Query q(conn);
  q.SetSql("SELECT SelfID, CompanyID FROM AAAAADG WHERE IndexID = ?");
  q.Params() = {Variant(id)};
  q.Open();
  const db::Rowset& rows = q.Rows();
  if (rows.rows.empty()) return p;
  auto text = [&](const char* column) {
    const int i = rows.ColumnIndex(column);
    if (i < 0) return std::string();
    return NullableText(rows.rows.front()[static_cast<size_t>(i)]);
  };
  p.found = true;
  p.selfId = text("SelfID");
  p.companyId = text("CompanyID");
  // A person without a company is treated as belonging to "00001", so the stock and balance
  // queries still have a company to filter by.
  if (p.companyId.empty()) p.companyId = "00001";
  return p;
}

// Returns false for an unknown person, with nothing written and "complete" unchanged. Otherwise it
// returns true even if a copy failed; that shows only in "complete".
bool ExportBasicData(db::Connection& conn, sqlite::Database& file, const std::string& personIndexId, bool& complete) {
  const Person person = PersonByIndexID(conn, personIndexId);
  if (!person.found) return false;
  // One transaction spans all the inserts; without it SQLite would commit each row separately,
  // which is far slower.
  sqlite::Transaction tx(file);
  const Variant self(person.selfId);
  const Variant company(person.companyId);
  // The root person gets the full list of people and nothing else: no clients, goods, stock or
  // company rows.
  if (person.selfId == "00000") {
    // The operator &= does not short-circuit, so in this function a copy still runs after an
    // earlier one has failed. Rewriting it with && in front of the call would skip the remaining
    // tables.
    complete &= CopyQueryToSQLite(conn, file, "AZ_PersonInfo", PersonsSql(true), {});
    tx.Commit();
    return true;
  }
  complete &= CopyQueryToSQLite(conn, file, "AZ_PersonInfo", PersonsSql(false), {self});
  complete &= CopyQueryToSQLite(conn, file, "AZ_ClientInfo", kClientsSql, {self, company});
  complete &= CopyQueryToSQLite(conn, file, "AZ_StockInfo", kStocksSql, {self});
  complete &= CopyQueryToSQLite(conn, file, "AZ_OtherInfo", kCategoriesSql, {self});
  complete &= CopyQueryToSQLite(conn, file, "AZ_OtherInfo", kUnitsSql, {});
  complete &= CopyQueryToSQLite(conn, file, "AZ_WareMultiUnit", kMultiUnitSql, {self, self});
  // The company goes first here, unlike in the client query, to match the order of the
  // placeholders.
  complete &= CopyQueryToSQLite(conn, file, "AZ_WareInfo", kWaresSql, {company, self});
  complete &= CopyQueryToSQLite(conn, file, "AZ_StockWare", kStockWareSql, {self, self, company});

  // This query is not wrapped by CopyQueryToSQLite, so an error here ends the whole build instead
  // of marking it incomplete.
  db::Query q(conn);
  q.SetSql("SELECT SubName, SubValue FROM AAAAAFH");
  q.Open();
  const db::Rowset& rows = q.Rows();
  const int nameColumn = rows.ColumnIndex("SubName");
  const int valueColumn = rows.ColumnIndex("SubValue");
  struct CompanyRow {
    std::string_view subName;
    int64_t id, fieldType;
    std::string_view caption;
    std::string value;
  };
  // The ids 2 to 4 are fixed and lie below the offsets used for categories and units in the same
  // table.
  CompanyRow company3[] = {{"co_longname", 2, 1001, "公司名称", {}},
                           {"co_telephone", 3, 1002, "公司电话", {}},
                           {"co_address", 4, 1003, "公司地址", {}}};
  for (const auto& row : rows.rows) {
    if (nameColumn < 0 || valueColumn < 0) break;
    const Variant& n = row[static_cast<size_t>(nameColumn)];
    const Variant& v = row[static_cast<size_t>(valueColumn)];
    if (n.IsNull() || n.IsEmpty()) continue;
    const std::string name = n.ToString();
    for (CompanyRow& c : company3) {
      // Names match without regard to case, and if a name occurs twice the later row wins.
      if (EqualsIgnoreCase(name, c.subName)) c.value = NullableText(v);
    }
  }
  sqlite::Statement ins = file.Prepare(
      "INSERT INTO AZ_OtherInfo (_ID,nCompanyID,nFieldType,sFieldName,sFieldValue,sMemo,sIsActive) VALUES "
      "(?,1,?,?,?,?,'Y')");
  // A company value the account set lacks still gets its row, empty, so the phone finds all three.
  for (const CompanyRow& c : company3) {
    ins.Bind(1, c.id).Bind(2, c.fieldType).Bind(3, c.caption).Bind(4, c.value).Bind(5, c.caption);
    ins.Run();
    ins.Reset();
  }
  tx.Commit();
  return true;
}

// Writes one row per person and window, denied windows included, so the phone receives an explicit
// Y or N. There is no "complete" flag here: any failure throws and the file is dropped.
void ExportUserLimits(db::Connection& conn, sqlite::Database& file) {
  sqlite::Transaction tx(file);
  db::Query q(conn);
  q.SetSql(kUserLimitsSql);
  q.Open();
  const db::Rowset& rows = q.Rows();
  const int personColumn = rows.ColumnIndex("nPersonID");
  const int limitColumn = rows.ColumnIndex("Limit");
  // ColumnIndex gives a negative number for a missing column, which the casts below would turn
  // into a huge index. With no rows those casts are not reached, so the check can be skipped.
  if (!rows.rows.empty() && (personColumn < 0 || limitColumn < 0)) throw std::runtime_error("rights query without nPersonID or Limit");
  sqlite::Statement ins = file.Prepare(
      "INSERT INTO AZ_UserLimit (_id,nCompanyID,nPersonID,nWindowID,sWinCaption,sIsActive,nSortNo) VALUES "
      "(?,1,?,?,?,?,?)");
  // Ids run on across people: with 68 windows the first person takes 10000000 to 10000067 and the
  // second starts at 10000068.
  int64_t counter = 10000000;
  for (const auto& row : rows.rows) {
    const Variant& lv = row[static_cast<size_t>(limitColumn)];
    const std::string limit = NullableText(lv);
    // A blank rights text yields no rows at all, rather than 68 rows of N.
    if (TrimBlanks(limit).empty()) continue;
    const Variant& pv = row[static_cast<size_t>(personColumn)];
    const int64_t personId = pv.IsNull() || pv.IsEmpty() ? 0 : pv.ToInt64();
    for (size_t r = 0; r < std::size(kWindows); ++r) {
      ins.Bind(1, counter)
          .Bind(2, personId)
          .Bind(3, int64_t{kWindows[r].id})
          .Bind(4, kWindows[r].caption)
          .Bind(5, std::string_view(WindowGranted(kWindows[r].id, limit) ? "Y" : "N"))
          .Bind(6, static_cast<int64_t>(r));
      ins.Run();
      ins.Reset();
      ++counter;
    }
  }
  tx.Commit();
}

// Collects goods lines, money lines and type 300 lines for the period in one table, then removes
// the repeated bill totals from fReceived so that summing the column counts each bill's money
// once.
void ExportBillDetails(db::Connection& conn, sqlite::Database& file, const std::string& d1, const std::string& d2,
                       bool& complete) {
  sqlite::Transaction tx(file);
  // The dates travel as text and are cast by the server. Text it cannot read as a date makes each
  // of the three copies fail, so the build ends as incomplete rather than with an exception.
  const std::vector<Variant> dates = {Variant(d1), Variant(d2)};
  complete &= CopyQueryToSQLite(conn, file, "AZ_BillDetailAll", GoodsLinesSql(false), dates);
  complete &= CopyQueryToSQLite(conn, file, "AZ_BillDetailAll", kMoneyLinesSql, dates);
  complete &= CopyQueryToSQLite(conn, file, "AZ_BillDetailAll", GoodsLinesSql(true), dates);
  // Only the first line of each bill keeps the bill's received money.
  std::vector<int64_t> later;
  {
    // By row, not by _ID: the table has no index, and a search per line would scan it each time.
    sqlite::Statement s = file.Prepare("SELECT rowid, sBillNumber FROM AZ_BillDetailAll");
    // A plain scan returns rows in insertion order, so the lines of a bill are neighbours and
    // comparing with the previous number is enough. Numbers A, A, B, B, B mark the second, fourth
    // and fifth rows.
    std::string previous;
    while (s.Step()) {
      std::string number = s.Text(1);
      if (number == previous) later.push_back(s.Int64(0));
      previous = std::move(number);
    }
  }
  // The type filter protects the money lines: they have no sBillNumber to compare, and their
  // fReceived belongs to the single line. The row ids were gathered first, so the table is not
  // changed while it is being scanned.
  sqlite::Statement up = file.Prepare("UPDATE AZ_BillDetailAll SET fReceived=0 WHERE nBillType Not In (171,172) AND rowid = ?");
  for (int64_t id : later) {
    up.Bind(1, id);
    up.Run();
    up.Reset();
  }
  tx.Commit();
}

}  // namespace

std::span<const MobileWindow> MobileWindowTable() { return kWindows; }

// The rights text is a row of flags in which a window's flag sits at zero-based position 7 times
// its number: window 308 is granted when position 2156 holds '1'. The branches below map derived
// window ids onto the number that carries the right.
bool WindowGranted(int32_t n, std::string_view limit) {
  // A position past the end of the text counts as not granted, so a short rights text denies
  // instead of reading out of bounds.
  auto set = [limit](int64_t p) { return p >= 0 && static_cast<size_t>(p) < limit.size() && limit[static_cast<size_t>(p)] == '1'; };
  // The last three digits name the window whose right applies: 800112 uses position 784, as 112
  // does, and 810432 uses 3024, as 432 does.
  if (n >= 800001 && n <= 899999) return set(7 * (n % 1000));
  // These windows need two rights, the one at 2835 (7 * 405) and that of the window they query:
  // 70112 needs 2835 and 784. This test must precede the wider range below, which would otherwise
  // grant them to everyone.
  if (n >= 70010 && n <= 79999) {
    // The general rule would look at 7 * 8135, so this id is mapped by hand to window 135,
    // position 945.
    if (n == 78135) return set(2835) && set(945);
    return set(2835) && set(7 * int64_t{n - 70000});
  }
  // What remains of this range, such as 70001 to 70005 and 80001 to 80004, needs no right.
  if (n >= 50001 && n <= 89999) return true;
  return set(7 * int64_t{n});
}

// Runs one query and inserts its rows into a table, reporting failure by return value. It opens no
// transaction of its own, so the caller provides one. The table name goes into the SQL unquoted
// and must be a fixed name, not outside input.
bool CopyQueryToSQLite(db::Connection& conn, sqlite::Database& file, std::string_view table, const std::string& sql,
                       const std::vector<Variant>& params) {
  try {
    db::Query q(conn);
    q.SetSql(sql);
    q.Params() = params;
    q.Open();
    const db::Rowset& rows = q.Rows();
    // A statement that returns no result set counts as success; an insert with an empty column
    // list would be a syntax error.
    if (rows.columns.empty()) return true;
    std::string insert = "INSERT INTO  " + std::string(table) + " (";
    std::string marks;
    for (size_t i = 0; i < rows.columns.size(); ++i) {
      insert += (i ? "," : "") + QuoteSqliteName(rows.columns[i].name);
      marks += i ? ",?" : "?";
    }
    insert += ") VALUES (" + marks + ");";
    sqlite::Statement s = file.Prepare(insert);
    for (const auto& row : rows.rows) {
      for (size_t i = 0; i < rows.columns.size(); ++i) {
        // A row shorter than the column list is padded with nulls, so no value from the previous
        // row stays bound.
        BindCell(s, static_cast<int>(i + 1), rows.columns[i].type, i < row.size() ? row[i] : Variant::Null());
      }
      s.Run();
      s.Reset();
    }
    return true;
  } catch (const std::exception&) {
    // Errors from either database end up here. Rows inserted before the error are not taken back
    // and are committed with the caller's transaction, which is why the result must reach
    // "complete".
    return false;
  }
}

BuildResult BuildDownloadFile(db::Connection& conn, const fs::path& templateFile, const std::string& personIndexId,
                              const fs::path& file, const std::string& firstDate, const std::string& lastDate) {
  // Tested before anything is removed, so a file still in use stays as it is and the caller gets
  // Locked.
  if (IsFileLocked(file.string())) return BuildResult::Locked;
  std::error_code ec;
  // The old file must go because O_EXCL below refuses an existing one. A failed removal is ignored
  // here, since the open then fails and reports it.
  fs::remove(file, ec);
  if (!fs::is_regular_file(templateFile, ec)) {
    throw std::runtime_error("the template database " + templateFile.string() + " is missing");
  }
  // The file carries the phone users' passwords: readable by the server's own user only.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
  ::close(fd);
  // A build that fails leaves no part of the file behind; declared before the database, so the
  // file is closed first.
  FileRemover partial(file);
  sqlite::Database db = sqlite::Database::OpenReadWrite(file);
  // A throw-away copy of account-set data: no need to wait for the disk.
  db.Exec("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;");
  {
    // The path is bound as a parameter, so a quote in a folder name needs no escaping.
    sqlite::Statement attach = db.Prepare("ATTACH DATABASE ? AS DB1");
    attach.Bind(1, templateFile.string());
    attach.Run();
  }
  // WHERE 1=0 copies the columns without rows. CREATE TABLE AS takes over no keys, constraints,
  // defaults or indexes, so the inserts are not checked for duplicate _ID values.
  for (std::string_view t : kExchangeTables) {
    if (!db.HasTable(t, "DB1")) throw sqlite::SqliteError("the template has no table " + std::string(t), SQLITE_ERROR);
    db.Exec("CREATE TABLE " + std::string(t) + " AS SELECT * FROM DB1." + std::string(t) + " WHERE 1=0");
  }
  // SQLite refuses to detach inside a transaction, so this has to come before the exports begin
  // theirs.
  db.Exec("DETACH DATABASE DB1");
  bool complete = true;
  ExportBasicData(conn, db, personIndexId, complete);
  // Person 1 receives everyone's window rights and no bill lines, so the two dates are unused in
  // that case.
  if (TrimBlanks(personIndexId) == "1")
    ExportUserLimits(conn, db);
  else
    ExportBillDetails(conn, db, firstDate, lastDate, complete);
  // Reached only when nothing has thrown. An incomplete file is kept as well, and the return value
  // tells the caller the difference.
  partial.Keep();
  return complete ? BuildResult::Built : BuildResult::Incomplete;
}

}  // namespace quor::mobile
