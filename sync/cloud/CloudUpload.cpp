// The upload of queued records and bills. Each cloud table is one account-set query whose column
// aliases are the cloud table's field names, so the tables below define the cloud's record formats:
// cloud field, then the expression it is read from. "{Q}" in an expression stands for the quantity
// column of the vocation, "{K}" in a source for the quantity kind of the bill-line functions.
#include <functional>
#include <string>
#include <vector>

#include "platform/format/DateTimeFormat.h"
#include "platform/text/Text.h"
#include "sync/cloud/DataSynchroServer.h"

namespace quor::sync {

namespace {

// ComposeQuery writes each column as "expression AS [field]", pasting both in as raw SQL. A
// constant therefore needs its own SQL quotes when it is text: "1" gives a number, "'公共'" a
// string.
struct CloudColumn {
  std::string field;
  std::string expression;
};

// The account-set time as Unix milliseconds at the cloud's fixed UTC+8. Days and seconds are
// counted apart so that the second count is 64-bit on every server version (no overflow in 2038).
std::string Ms(const std::string& column) {
  // DATEDIFF counts midnights crossed, so this gives whole days since 1970-01-01 and is negative
  // before that. The column text ends up in the result three times, so pass a plain column rather
  // than a costly expression.
  const std::string days = "DATEDIFF(DAY, '1970-01-01', " + column + ")";
  // Whole days in seconds, plus the seconds since that day's midnight, less 8 hours. For
  // 1970-01-02 08:00:00 that is 1 * 86400 + 28800 - 28800 = 86400, so 86400000 ms. The cast must
  // stay on the day count: from day 24856 on, the product no longer fits 32 bits, and the factor
  // 1000 would overflow far sooner. Parts of a second are dropped, and a NULL column gives NULL.
  return "((CONVERT(bigint, " + days + ") * 86400 + DATEDIFF(SECOND, DATEADD(DAY, " + days + ", '1970-01-01'), " +
         column + ") - 28800) * 1000)";
}

// The parts of one SELECT, joined in the order source, selection, tail. The selection starts with
// AND and may have no space before it, so a source has to end inside its WHERE clause and with a
// blank.
struct UploadQuery {
  std::string cloudTable;
  std::vector<CloudColumn> columns;  // after "cid"
  std::string source;                // FROM ... WHERE ...
  // May add further conditions as well as the ORDER BY; being behind the selection, they also
  // apply when a single record is asked for.
  std::string tail;                  // after the record or bill selection
};

// SELECT ? AS [cid], expression AS [field], ... source selection tail
std::string ComposeQuery(const UploadQuery& q, const std::string& selection, const std::string& quantityColumn,
                         int quantityKind) {
  // The cloud id is the first parameter of every query, so this "?" must stay ahead of any "?" in
  // the selection: the callers list their values in that order.
  std::string sql = "SELECT ? AS [cid]";
  for (const CloudColumn& c : q.columns) sql += ", " + c.expression + " AS [" + c.field + "]";
  sql += " " + q.source + selection + q.tail;
  // Both replacements run over the finished text, so a placeholder works in columns, source,
  // selection and tail alike. With "CS_Quantity" and 2, "Abs(D.{Q}*D.price)" becomes
  // "Abs(D.CS_Quantity*D.price)" and "AAAAAMK({K})" becomes "AAAAAMK(2)". A query without
  // placeholders passes through unchanged.
  sql = ReplaceAllText(sql, "{Q}", quantityColumn);
  sql = ReplaceAllText(sql, "{K}", std::to_string(quantityKind));
  return sql;
}

// ---- records ----

const UploadQuery& UserQuery() {
  // Built once, on the first call, and shared from then on. The inner join leaves out a person
  // with no row in JXRMYXK, while the left join keeps one whose branch is not found and sends an
  // empty store_name. MovePhone serves as both the login name and the phone number.
  static const UploadQuery q{
      "tb_user_info",
      {{"SelfID", "A.SelfID"},
       {"user_name", "A.MovePhone"},
       {"real_name", "A.LongName"},
       {"cellphone", "A.MovePhone"},
       {"status", "1"},
       {"store_id", "0"},
       {"is_super", "B.SysID"},
       {"eMail", "A.EMail"},
       {"remark", "A.Memo"},
       {"BranchID", "A.BranchID"},
       {"store_name", "ISNULL(C.LongName, '')"},
       {"optimistic_lock_version", "0"},
       {"password", "DBO.MD5(ISNULL(B.password, ''))"},
       {"pc_Limit", "ISNULL(B.Limit, '')"}},
      "FROM AAAAAND('') A INNER JOIN JXRMYXK B ON A.SelfID = B.PersonID LEFT JOIN AAAAABS C ON "
      "A.BranchID=C.SelfID WHERE A.NodeSum = 0 ",
      "  Order By A.IndexID"};
  return q;
}

const UploadQuery& AccountQuery() {
  // The outer parentheses around the two LIKE tests matter: the selection adds "AND A.SelfID = ?",
  // which would otherwise bind to the second test alone and let every account of the first
  // through.
  static const UploadQuery q{"tb_account_info",
                             {{"SelfID", "A.SelfID"},
                              {"Name", "A.LongName"},
                              {"text", "A.LongName"},
                              {"Account", "A.CodeName"},
                              {"Store_ID", "1"},
                              {"Store_Name", "'公共'"},
                              {"Balance", "(B.SumTo00+B.SumTo)"},
                              {"Account_Type", "1"},
                              {"Remark", "A.Memo"},
                              {"optimistic_lock_version", "0"},
                              {"show_order", "OrderNo"}},
                             "FROM AAAACEW('') A LEFT OUTER JOIN AAAAAAA B ON A.SelfID = B.AccountID "
                             "WHERE ((A.SelfID Like '0000100003%') OR (A.ParentID Like '0000100004%')) ",
                             ""};
  return q;
}

// Customers and suppliers share the table and all but a few field names.
UploadQuery PartnerQuery(bool supplier) {
  // The field names differ by role, and the balance changes sign with it. With ReceiveSumTo 300
  // and PayableSumTo 100 the customer record shows 200 and the supplier record -200. A partner
  // with no row in AAAAABW counts as 0 on both sides.
  std::vector<CloudColumn> cols = {
      {"SelfID", "A.SelfID"},
      {"ParentID", "A.ParentID"},
      {supplier ? "supplier_name" : "Client_Name", "A.LongName"},
      {"Status", "1"},
      {"Discount", "100"},
      {"phone", "A.Telephone"},
      {"cellphone", "A.MovePhone"},
      {"EMail", "A.EMail"},
      {"Fax", "A.Faxes"},
      {"address", "A.Address"},
      {"show_order", "OrderNo"},
      {supplier ? "supplier_name_py" : "client_name_py", "A.Bopomofo"},
      {supplier ? "Handler" : "contacts", "A.Linkman"},
      {"remark", "A.Memo"},
      {"optimistic_lock_version", "0"},
      {"balance", supplier ? "isNull(B.PayableSumTo,0)-isNull(B.ReceiveSumTo,0)"
                           : "isNull(B.ReceiveSumTo,0)-isNull(B.PayableSumTo,0)"},
  };
  // isClient decides the table: 2 goes to suppliers only, 1, 3, 4 and 5 to customers only, and 0
  // is in both lists, so such a partner is sent to whichever table is being uploaded. The test is
  // in the tail and so also holds for a single partner.
  return UploadQuery{supplier ? "tb_supplier_info" : "tb_customer_info", std::move(cols),
                     supplier ? "FROM AAAAAMR('') A LEFT JOIN AAAAABW B On A.SelfID=B.ClientID WHERE A.SelfID <> '00000' "
                              : "FROM AAAAAMR('') A LEFT JOIN AAAAABW B On A.SelfID=B.ClientID  WHERE A.SelfID <> '00000' ",
                     supplier ? " And A.NodeSum = 0 And A.isClient IN (0, 2) Order By A.IndexID"
                              : " And A.NodeSum = 0 And A.isClient IN (0, 1, 3, 4, 5) Order By A.IndexID"};
}

const UploadQuery& StorehouseQuery() {
  // The columns can go unqualified because one table is read, but the alias A is still needed:
  // UploadBasic selects a single record by A.SelfID.
  static const UploadQuery q{"tb_storehouse_info",
                             {{"SelfID", "SelfID"},
                              {"storehouse_no", "CodeName"},
                              {"storehouse_name", "LongName"},
                              {"remark", "Memo"},
                              {"status", "1"},
                              {"show_order", "OrderNo"},
                              {"store_id", "0"},
                              {"BranchID", "BranchID"},
                              {"optimistic_lock_version", "0"},
                              {"store_name", "'公共'"},
                              {"Text", "LongName"}},
                             "FROM AAAAANN('') A WHERE SelfID <> '00000' ",
                             " And NodeSum = 0  Order By IndexID"};
  return q;
}

const UploadQuery& GoodsQuery() {
  // Stock is summed per ware before the join, so each ware stays one row. Stock rows of 10 pieces
  // for 100 and 5 pieces for 80 give number 15 and Cost_Price 180 / 15 = 12; a total quantity of 0
  // gives cost 0 instead of a division by zero. A ware with no stock rows has NULL in both. An
  // empty colour or size group is sent as '00001'.
  static const UploadQuery q{
      "tb_goods_info",
      {{"SelfID", "A.SelfID"},
       {"ParentID", "A.ParentID"},
       {"name", "A.LongName"},
       {"goods_sn", "A.CodeName"},
       {"factory_price", "A.IntoPrice"},
       {"trade_price", "A.prepPrice1"},
       {"retail_price_area", "A.PriceRetail"},
       {"unit", "unitName0"},
       {"bland_id", "1"},
       {"bar_code", "A.BarCode"},
       {"optimistic_lock_version", "0"},
       {"show_order", "A.OrderNo"},
       {"goods_name_py", "A.Bopomofo"},
       {"costing_mode", "A.CostingMode"},
       {"ColorGroupID", "(CASE WHEN A.ColorGroupID='' THEN '00001' Else A.ColorGroupID END)"},
       {"SizeGroupID", "(CASE WHEN A.SizeGroupID='' THEN '00001' Else A.SizeGroupID END)"},
       {"is_on_sale", "(CASE WHEN isStop=1 THEN 2 Else 1 END)"},
       {"operator", "3"},
       {"number", "G.Quantity"},
       {"Cost_Price", "G.CostPrice"},
       {"imagine", "A.AppImgUrl"}},
      "FROM AAAAANV('') A LEFT OUTER JOIN (SELECT WareID, SUM(Quantity) AS Quantity, (CASE WHEN SUM(Quantity)<>0 "
      "THEN Sum(SumTo)/SUM(Quantity) Else 0 END) As CostPrice FROM AAAAAEY GROUP BY WareID) G ON G.WareID = "
      "A.SelfID WHERE A.SelfID <> '00000' ",
      " And A.NodeSum = 0 ORDER BY A.IndexID"};
  return q;
}

// ---- bills ----

// The three sums of a bill's payment lines, left-joined to the header "m".
std::string PaymentSums() {
  // Builds one subquery with its ON clause but without the JOIN keyword in front. Grouping by bill
  // gives at most one row per bill, so joining it never multiplies the header rows. Account and
  // name are constants, and all columns are NULL for a bill with no line of that orientation.
  auto sum = [](const char* alias, int orientation, const char* account, const char* name) {
    return std::string("(SELECT N.BillID, '") + account + "' AS AccountID, '" + name +
           "' AS LongName, SUM(N.SumTo) AS SumTo FROM AAAAAAN N INNER JOIN AAAAAAC NC ON N.AccountID = NC.SelfID "
           "WHERE N.Orientation = " +
           std::to_string(orientation) + " GROUP BY N.BillID) " + alias + " ON " + alias + ".BillID = m.BillID ";
  };
  // The first sum has no JOIN keyword because TradeHeader's source already ends with "LEFT OUTER
  // JOIN ". TradeHeader's columns use the aliases A, AY and AD, so rename them in both places.
  return sum("A", 1010, kCashAccount, "现金") + "LEFT OUTER JOIN " + sum("AY", 1011, kDiscountAccount, "优惠") +
         "LEFT OUTER JOIN " + sum("AD", 1014, kFreightAccount, "代垫运费");
}

std::vector<CloudColumn> HeaderTimes() {
  // All three times come from the header's one DateTimes column, so the source must name the
  // header "m".
  return {{"create_time", Ms("m.DateTimes")}, {"business_time", Ms("m.DateTimes")}, {"update_time", Ms("m.DateTimes")}};
}

// The first list is taken by value, so the caller's list is untouched and "cols = Join(cols, ...)"
// is well defined. Order is kept: the fields of b follow those of a.
std::vector<CloudColumn> Join(std::vector<CloudColumn> a, const std::vector<CloudColumn>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The ware of a transfer or stock-count line with its colour and size.
std::vector<CloudColumn> WareColumns() {
  // Needs a source that names the line function D and the ware table W.
  return {{"WareID", "D.WareID"},         {"goods_sn", "W.CodeName"},     {"good_name", "W.LongName"},
          {"ColorID", "D.CS_ColorID"},    {"color_name", "D.CS_ColorName"}, {"SizeID", "D.CS_SizeID"},
          {"size_name", "D.CS_SizeName"}};
}

// Purchases and sales share their header; a sale adds its person, rounding and other costs.
UploadQuery TradeHeader(bool sale) {
  // The cloud names the bill number and the partner differently for sales and purchases; the
  // expressions behind them are the same.
  std::vector<CloudColumn> cols = Join({{"BillID", "m.BillID"},
                                        {sale ? "orders_sn" : "purchase_sn", "m.Number"},
                                        {"ClientID", "m.ClientID"},
                                        {sale ? "client_name" : "supplier_name", "C.LongName"},
                                        {"StockID", "m.StockID"},
                                        {"depot_name", "K.LongName"},
                                        {"state", "2"}},
                                       HeaderTimes());
  cols = Join(cols, {{"total_amount", "m.SumTo"},
                     {"true_total_amount", "m.SumTo"},
                     {"AuditingManID", "m.AuditingMan"},
                     {"handler_name", "P.LongName"}});
  // P2 is joined in the source under this same condition. Change the two together, or the purchase
  // query names an alias it does not have.
  if (sale) cols = Join(cols, {{"PersonID", "m.PersonID"}, {"saler_name", "P2.LongName"}});
  // A bill without a cash line keeps its header row: AccountID and account_name are then NULL and
  // already_paid is 0. ABS makes the paid sum positive whatever the sign of the stored lines.
  cols = Join(cols, {{"remark", "m.Memo"},
                     {"optimistic_lock_version", "0"},
                     {"business_type", "T.LongName"},
                     {"AccountID", "A.AccountID"},
                     {"account_name", "A.LongName"},
                     {"already_paid", "ISNULL(ABS(A.SumTo), 0)"}});
  if (sale) cols = Join(cols, {{"wipe_zero", "ISNULL(ABS(AY.SumTo), 0)"}, {"other_cost", "ISNULL(ABS(AD.SumTo), 0)"}});
  // For sales 115 gives 1, 116 gives 2, and 117 and 118 fall to 0. For purchases 112 gives 1 and
  // 113 gives 2.
  cols.push_back({"item_type", sale ? "(CASE WHEN m.BillType=115 THEN 1 WHEN m.BillType=116 THEN 2 ELSE 0 END)"
                                    : "(CASE WHEN m.BillType=112 THEN 1 WHEN m.BillType=113 THEN 2 ELSE 0 END)"});
  // The storehouse, partner, auditor and bill type are inner joins, and so is the person of a
  // sale: a bill whose reference finds no row is left out of the result. The payment sums are left
  // joins and drop nothing.
  return {sale ? "tb_sale_info" : "tb_purchase_info", std::move(cols),
          std::string("FROM AAAAABG m INNER JOIN AAAAAEO K ON K.SelfID = m.StockID INNER JOIN AAAAABY C ON "
                      "m.ClientID = C.SelfID INNER JOIN AAAAADG P ON m.AuditingMan = P.SelfID INNER JOIN ") +
              (sale ? "AAAAADG P2 ON m.PersonID = P2.SelfID INNER JOIN " : "") +
              "AAAAABQ T ON m.BillType = T.BillType LEFT OUTER JOIN " + PaymentSums() + "WHERE (m.BillType IN " +
              (sale ? "(115, 116, 117, 118)" : "(112, 113)") + ") AND m.Draft = 2 ",
          " Order by m.BillID "};
}

std::vector<CloudColumn> LineColumns(const char* numberField, bool withTradePrice) {
  // {Q} stays open here until ComposeQuery fills it. A line with quantity -3, price 20, discount
  // 0.9 and DiscountPrice 18 is sent as quantity 3, amount 60, discount 90 and true_amount 54. The
  // source has to provide the aliases D, M and W.
  std::vector<CloudColumn> cols = {{"BillID", "D.BillID"},
                                   {numberField, "M.Number"},
                                   {"Bar_Code", "W.BarCode"},
                                   {"quantity", "Abs(D.{Q})"},
                                   {"price", "D.price"},
                                   {"amount", "Abs(D.{Q}*D.price)"},
                                   {"discount", "D.discount*100"},
                                   {"true_price", "D.DiscountPrice"},
                                   {"true_amount", "Abs(D.{Q}*D.DiscountPrice)"},
                                   {"WareID", "D.WareID"},
                                   {"goods_sn", "W.CodeName"},
                                   {"good_name", "W.LongName"},
                                   {"ColorID", "D.CS_ColorID"},
                                   {"update_time", Ms("D.DateTimes")},
                                   {"color_name", "D.CS_ColorName"},
                                   {"SizeID", "D.CS_SizeID"},
                                   {"size_name", "D.CS_SizeName"},
                                   {"unit", "w.UnitName0"}};
  // SaleLines alone asks for this column, so CostPrice is needed from its line function and not
  // from the one PurchaseLines reads.
  if (withTradePrice) cols.push_back({"trade_price", "d.CostPrice"});
  cols.push_back({"optimistic_lock_version", "0"});
  return cols;
}

UploadQuery PurchaseLines() {
  // The Draft test is on the header M, as in TradeHeader, so lines are sent for bills in the same
  // state as the headers.
  return {"tb_purchase_detail", LineColumns("purchase_sn", false),
          "FROM AAAAAMK({K}) D INNER JOIN AAAAABG M ON D.BillID = M.BillID INNER JOIN AAAAAFT W ON D.WareID = "
          "W.SelfID WHERE (D.BillType IN (112, 113)) AND M.Draft = 2 ",
          ""};
}

UploadQuery PayRecords(bool sale) {
  // The type whose need_amount is negated: a 116 sale with SumTo 500 is sent as -500, a 115 sale
  // as 500.
  const char* type = sale ? "116" : "113";
  // This fragment continues an open "INNER JOIN " and ends with another, which the source
  // completes with AAAAAAC. The account prefixes choose which lines of a bill count. That last
  // inner join needs DA.AccountID, so a bill with no matching line yields no record, even where DA
  // itself is left-joined.
  const std::string lines =
      sale ? "AAAAADG P ON M.AuditingMan = P.SelfID INNER JOIN AAAAAAN DA ON M.BillID = DA.BillID AND (DA.AccountID "
             "LIKE '0000100005%' OR DA.AccountID LIKE '0000100003%' OR DA.AccountID LIKE '0000100004%') INNER JOIN "
           : "AAAAADG P ON M.AuditingMan = P.SelfID LEFT JOIN AAAAAAN DA ON M.BillID = DA.BillID AND (DA.AccountID "
             "LIKE '0000200001%' OR DA.AccountID LIKE '0000100003%' OR DA.AccountID LIKE '0000100004%') INNER JOIN ";
  const std::string realAmount =
      sale ? "(CASE WHEN m.BillType=116 THEN -IsNull(D.SumTo,0) ELSE IsNull(D.SumTo,0) END)"
           : "(CASE WHEN m.BillType=113 THEN IsNull(D.SumTo,0) ELSE -IsNull(D.SumTo,0) END)";
  // The settled amounts are summed per bill in the subquery d, and a bill with none counts as 0.
  // With SumTo 500 and 200 settled, opposite_side_balance is 300. A bill with several matching
  // account lines gives one record per line, each repeating the bill's own amounts.
  return {"tb_pay_records",
          {{"BillID", "M.BillID"},
           {"AccountID", "A.SelfID"},
           {"account_name", "A.LongName"},
           {"BillType", "M.BillType"},
           {"business_sn", "M.Number"},
           {"ClientID", "M.ClientID"},
           {"Client_Name", "C.LongName"},
           {"Supplier_Name", "C.LongName"},
           {"AuditingManID", "M.AuditingMan"},
           {"Handler_Name", "P.LongName"},
           {"need_amount", std::string("(CASE WHEN m.BillType=") + type + " THEN -m.SumTo ELSE m.SumTo END)"},
           {"real_amount", realAmount},
           {"opposite_side_balance", "M.SumTo - ABS(IsNull(D.SumTo,0))"},
           {"update_time", Ms("M.DateTimes")},
           {"create_time", Ms("M.DateTimes")},
           {"optimistic_lock_version", "0"}},
          "FROM AAAAABG M INNER JOIN AAAAABY C ON M.ClientID = C.SelfID INNER JOIN " + lines +
              "AAAAAAC A ON A.SelfID = DA.AccountID LEFT JOIN (SELECT GatheringBillID, Sum(SumTo) As SumTo FROM "
              "AAAAADD Group By GatheringBillID) d ON M.BillID = d.GatheringBillID WHERE (m.BillType IN " +
              (sale ? "(115, 116, 117, 118)" : "(112, 113)") + ") AND M.Draft = 2 ",
          ""};
}

UploadQuery SaleLines() {
  // Takes the same four bill types as TradeHeader(true); keep the two lists equal, so that no
  // header goes up without its lines.
  return {"tb_sale_detail", LineColumns("orders_sn", true),
          "FROM AAAAAMP({K}) D INNER JOIN AAAAABG M ON D.BillID = M.BillID INNER JOIN AAAAAFT W ON D.WareID = "
          "W.SelfID WHERE (D.BillType IN (115, 116, 117, 118)) AND M.Draft = 2 ",
          ""};
}

UploadQuery TransferHeader() {
  // The storehouse table is joined twice: K1 names the receiving side from StockID, K2 the sending
  // side from StockID2. Swapping them would reverse the transfer in the cloud.
  return {"tb_transfer_order",
          Join(Join({{"BillID", "m.BillID"},
                     {"order_no", "m.Number"},
                     {"InStockID", "m.StockID"},
                     {"in_storehouse_name", "K1.LongName"},
                     {"OutStockID", "m.StockID2"},
                     {"out_storehouse_name", "K2.LongName"},
                     {"status", "2"}},
                    HeaderTimes()),
               {{"AuditingManID", "m.AuditingMan"},
                {"submit_user_name", "P.LongName"},
                {"remark", "m.Memo"},
                {"optimistic_lock_version", "0"}}),
          "FROM AAAAABG m INNER JOIN AAAAAEO K1 ON K1.SelfID = m.StockID INNER JOIN AAAAAEO K2 ON K2.SelfID = "
          "m.StockID2 INNER JOIN AAAAADG P ON m.AuditingMan = P.SelfID WHERE (m.BillType IN (136,137)) AND m.Draft "
          "= 2 ",
          ""};
}

UploadQuery TransferLines() {
  // Only lines with Orientation 1001 pass; a line of the same bill with another orientation is not
  // sent. Abs drops the sign of the quantity.
  return {"tb_transfer_order_detail",
          Join(Join({{"BillID", "D.BillID"},
                     {"store_order_no", "M.Number"},
                     {"Bar_Code", "W.BarCode"},
                     {"transfer_number", "Abs(D.{Q})"},
                     {"optimistic_lock_version", "0"},
                     {"update_time", Ms("D.DateTimes")}},
                    WareColumns()),
               {{"unit", "w.UnitName0"}}),
          "FROM AAAAAMM({K}) D INNER JOIN AAAAABG M ON D.BillID = M.BillID INNER JOIN AAAAAFT W ON D.WareID = "
          "W.SelfID WHERE (D.BillType IN (136,137)) AND M.Draft = 2  AND D.Orientation = 1001 ",
          ""};
}

UploadQuery StoreOrderHeader() {
  // Store orders live in AAAAABJ rather than AAAAABG and are taken with Draft = 0, not 2. The
  // alias m is still required, because the shared bill conditions test columns of m.
  return {"tb_store_order",
          Join(Join({{"BillID", "m.BillID"},
                     {"order_no", "m.Number"},
                     {"StockID", "m.StockID"},
                     {"storehouse_name", "K.LongName"},
                     {"status", "2"}},
                    HeaderTimes()),
               {{"AuditingManID", "m.AuditingMan"},
                {"submit_user_name", "P.LongName"},
                {"remark", "m.Memo"},
                {"optimistic_lock_version", "0"},
                {"all_store", "0"},
                {"order_type", "(CASE WHEN m.BillType=300 THEN 2 ELSE 0 END)"}}),
          "FROM AAAAABJ m INNER JOIN AAAAAEO K ON K.SelfID = m.StockID INNER JOIN AAAAADG P ON m.AuditingMan = "
          "P.SelfID WHERE (m.BillType IN (300)) AND m.Draft = 0 ",
          ""};
}

UploadQuery StoreOrderLines() {
  // Stock is summed per ware and storehouse to match the line's own StockID. With 20 in stock and
  // 5 ordered, before_number is 20 and sku_store_num 15; without a stock row they are 0 and -5.
  // The number keeps its sign here.
  return {"tb_store_order_detail",
          Join(Join({{"BillID", "D.BillID"},
                     {"store_order_no", "M.Number"},
                     {"StockID", "D.StockID"},
                     {"number", "D.{Q}"},
                     {"optimistic_lock_version", "0"},
                     {"update_time", Ms("D.DateTimes")}},
                    WareColumns()),
               {{"before_number", "IsNull(G.Quantity,0)"}, {"sku_store_num", "IsNull(G.Quantity,0) - D.{Q}"}}),
          "FROM AAAAAMN({K}) D INNER JOIN AAAAABJ M ON D.BillID = M.BillID INNER JOIN AAAAAFT W ON D.WareID = "
          "W.SelfID LEFT JOIN (SELECT WareID, StockID, Sum(Quantity) As Quantity FROM AAAAAEY Group By WareID, "
          "StockID) G ON D.WareID = G.WareID And D.StockID=G.StockID WHERE (D.BillType IN (300)) AND M.Draft = 0 ",
          ""};
}

// The bills of one upload: their id, or with none the bills of a date range.
std::string BillSelection(int32_t billId, double dateFrom, double dateTo) {
  // A positive id decides alone, and the dates are ignored.
  if (billId > 0) return " AND M.BillID=" + std::to_string(billId);
  // Both bounds are inclusive and carry no time of day, so the upper one stands for the start of
  // its day.
  return " AND (m.[Date] >= '" + FormatDateTimePattern("yyyy-mm-dd", dateFrom) + "') AND (m.[Date] <= '" + FormatDateTimePattern("yyyy-mm-dd", dateTo) + "') ";
}

// Added to the header, line and payment queries alike, so the tables of one upload agree on which
// bills count. With BillSelection for bill 7 the text goes on with " AND M.BillID=7".
constexpr const char* kBillConditions = "AND (m.IsMobileBill = 0) AND (m.OldAbolish = 'F') ";

struct BillUpload {
  // Posted in this order: the header table first, then its lines, then any payment records.
  std::vector<UploadQuery> tables;
  const char* notifyCode;  // nullptr: no notification
};

// By bill type; nullopt for a type the cloud does not take.
std::optional<BillUpload> BillUploadFor(int32_t billType) {
  // 117 and 118 appear in the sale queries' type lists, but no upload starts for them here: they
  // end in the default branch.
  switch (billType) {
    case 112:
    case 113:
      return BillUpload{{TradeHeader(false), PurchaseLines(), PayRecords(false)}, "B"};
    case 115:
    case 116:
      return BillUpload{{TradeHeader(true), SaleLines(), PayRecords(true)}, "S"};
    case 136:
    case 137:
      return BillUpload{{TransferHeader(), TransferLines()}, "E"};
    case 300:
      return BillUpload{{StoreOrderHeader(), StoreOrderLines()}, nullptr};
    default:
      return std::nullopt;
  }
}

}  // namespace

// Returns an empty string on success, otherwise the text of the last error met.
std::string DataSynchroServer::UploadBasic(const std::string& basicDb, const std::string& selfId) {
  std::optional<UploadQuery> query;
  // The fixed queries are copied out of their statics. AAAAABY and BZ_SupplierInfo lead to the
  // same source table, read as customers and as suppliers.
  if (basicDb == "AAAAAAC") query = AccountQuery();
  else if (basicDb == "AAAAAFT") query = GoodsQuery();
  else if (basicDb == "AAAAABY") query = PartnerQuery(false);
  else if (basicDb == "BZ_SupplierInfo") query = PartnerQuery(true);
  else if (basicDb == "AAAAADG") query = UserQuery();
  else if (basicDb == "AAAAAEO") query = StorehouseQuery();

  std::string result;
  if (query) {
    // Values in the order of their "?": the cloud id first, then the record id if there is one.
    std::vector<Variant> params{Variant(CloudCID)};
    std::string selection;
    // An empty selfId uploads the whole table.
    if (!selfId.empty()) {
      selection = " AND A.SelfID = ? ";
      params.emplace_back(selfId);
    }
    // None of the record queries holds {Q} or {K}, so the last two arguments have no effect here.
    const CloudReply posted = PostTableRows(query->cloudTable, ComposeQuery(*query, selection, "Quantity", 0), params);
    if (!posted.error.empty()) result = posted.error;
  } else {
    result = kUnknownBasicText;
  }
  // Sent even when the post failed or the name was unknown; an error here replaces the earlier
  // text.
  const CloudReply notified = NotifyBasicUploaded();
  if (!notified.error.empty()) result = notified.error;
  return result;
}

std::string DataSynchroServer::UploadBill(int32_t billId, int32_t billType, const std::string& vocation) {
  const std::optional<BillUpload> upload = BillUploadFor(billType);
  // A type the cloud does not take returns the same empty text as a success, before anything is
  // posted or notified.
  if (!upload) return {};
  const bool colourSize = ColourSizeVocation(vocation);
  // Column and kind belong together: PurchaseLines reads D.CS_Quantity from AAAAAMK(2) for a
  // colour and size vocation, and D.Quantity from AAAAAMK(0) otherwise.
  const std::string quantityColumn = colourSize ? "CS_Quantity" : "Quantity";
  const int quantityKind = colourSize ? 2 : 0;
  const std::string selection = std::string(kBillConditions) + BillSelection(billId, 0, 0);
  std::string result;
  // A failed table does not stop the ones after it, so part of a bill may reach the cloud while an
  // error is returned. With several failures the last text is kept.
  for (const UploadQuery& q : upload->tables) {
    const CloudReply posted =
        PostTableRows(q.cloudTable, ComposeQuery(q, selection, quantityColumn, quantityKind), {Variant(CloudCID)});
    if (!posted.error.empty()) result = posted.error;
  }
  // Type 300 has no code and skips this. The others notify even after a failed post, and a
  // notification error replaces the posting error.
  if (upload->notifyCode) {
    const CloudReply notified = NotifyBillUploaded(upload->notifyCode, billId);
    if (!notified.error.empty()) result = notified.error;
  }
  return result;
}

}  // namespace quor::sync
