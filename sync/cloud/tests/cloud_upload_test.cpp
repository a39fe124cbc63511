// The upload walk over the queue: which cloud tables a queue row posts, its notification, the
// queue row's deletion, the batching, and rows that fail without stopping the walk.
#include "sync/cloud/tests/SyncTestSupport.h"

namespace quor::sync::testing {
namespace {

// Runs the upload walk against a fake database and a fake cloud, then judges it by the SQL it
// issued and the requests it posted. A test scripts the queue rows and the account-set answers,
// calls UploadToCloud once per scenario, and reads the recorded traffic back through the fixture's
// helpers. Two parameterised suites cover the ordinary paths: one follows a row from post to
// notification to deletion, the other checks the column aliases of the queries behind the posts.
// The remaining tests cover replies, parameters, batching and failures. Answers have to be
// scripted before the walk starts, because the fakes reply while it runs.
struct QueueRow {
  std::string database = "AS1", vocation = "BZ", cdb = "公司", key = "K1", dataMode = "BASIC";
  int32_t billId = 0, billType = 0;
  std::string basicDb, selfId;
};

// Every test starts with a login that yields company id 7 and account-set queries that return no
// rows, so a test scripts just the part it is about.
class UploadTest : public SyncTest {
 protected:
  void SetUp() override {
    ListTables({"TavroDataBaseBZ", "TavroDataBaseFZ"});
    module = Module();
    cloud.AcceptLogin("7");
    // The empty marker is found in any text, so this is the catch-all answer for account-set
    // queries. Tests that script a narrower marker later rely on that later answer taking
    // precedence over this one.
    AccountRows("", {});
  }

  void Queue(const std::vector<QueueRow>& rows) {
    std::vector<std::vector<Variant>> cells;
    for (const auto& r : rows) {
      // The cells must stay in the order of the column names given below, since a rowset pairs
      // them by position. The company id is fixed at 7, the same id the scripted login returns,
      // and has no field in QueueRow.
      cells.push_back({Variant(r.database), Variant(r.vocation), Variant(r.cdb), Variant(r.key), Variant("7"),
                       Variant(r.dataMode), Variant(r.billId), Variant(r.billType), Variant(r.basicDb),
                       Variant(r.selfId)});
    }
    // The pattern is a regular expression, hence the escaped star and parenthesis. It is anchored
    // on the start of the queue query, so the DELETE statements on the same table do not match it.
    db->OnSqlMatching("^SELECT \\* FROM UploadAppServer A INNER JOIN \\(",
                      fake::SqlRows(fake::MakeRowset({"DataBase", "Vocation", "CompanyCDB", "CompanyKey", "CompanyCID",
                                                      "DataMode", "BillID", "BillType", "BasicDB", "SelfID"},
                                                     cells)));
  }

  // What the account-set queries whose text holds marker answer ("" for all of them).
  void AccountRows(const std::string& marker, fake::SqlBody body) {
    // A null body stands for a query that succeeds with no rows. The walk still posts in that
    // case, with "[]" as its data.
    if (!body) body = fake::SqlRows(fake::MakeRowset({"cid"}, {}));
    db->OnSqlIf([marker](const std::string& sql) {
      // Account-set queries are recognised by their first column, the company id passed as a
      // parameter. If that opening text changes in the module, neither these answers nor
      // AccountQueries will match any more.
      return sql.rfind("SELECT ? AS [cid]", 0) == 0 && sql.find(marker) != std::string::npos;
    }, body);
  }

  // Tests index into this result and the next one, so the position of a statement stands for its
  // place in the walk.
  std::vector<fake::RecordedCall> Deletes() const { return SqlStartingWith("DELETE FROM UploadAppServer"); }
  std::vector<fake::RecordedCall> AccountQueries() const { return SqlStartingWith("SELECT ? AS [cid]"); }
  std::vector<std::string> PostedTables() const {
    std::vector<std::string> out;
    // A post without a tableName is listed as "?", so it shows up as a mismatch instead of
    // vanishing from the list.
    for (auto& r : cloud.RequestsTo("/business/KEY260")) out.push_back(r.Field("tableName").value_or("?"));
    return out;
  }

  std::unique_ptr<DataSynchroServer> module;
};

// An empty notifyPath means that no notification is expected, and an empty notifyTable means that
// its fields are not checked. With deleted false the queue row has to survive the walk.
struct DispatchCase {
  std::string label;
  QueueRow row;
  std::vector<std::string> tables;
  std::string notifyPath, notifyTable;
  bool deleted;
};
// GoogleTest finds this overload through the parameter's namespace and prints the label for a
// failing case, so it has to stay in the same namespace as the struct.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.label; }

class QueueDispatch : public UploadTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(QueueDispatch, RowsGoToTheirCloudTables) {
  const DispatchCase& c = GetParam();
  Queue({c.row});
  module->UploadToCloud();
  EXPECT_EQ(PostedTables(), c.tables);
  for (const auto& post : cloud.RequestsTo("/business/KEY260")) {
    EXPECT_EQ(post.FieldNames(), (std::vector<std::string>{"tableName", "CID", "tableData"}));
    EXPECT_EQ(post.Field("CID"), "7");
    // The catch-all answer has no rows, so each expected table is still posted, with an empty
    // array. An empty result does not suppress the post.
    EXPECT_EQ(post.Field("tableData"), "[]");
  }
  // Without an expected path there is nothing to look up, so an empty list stands in and the size
  // check below expects 0.
  const auto notify = c.notifyPath.empty() ? std::vector<CloudRequest>{} : cloud.RequestsTo(c.notifyPath);
  // This has to be an ASSERT, because notify[0] is read further down and a missing notification
  // would otherwise be an out-of-range access.
  ASSERT_EQ(notify.size(), c.notifyPath.empty() ? 0u : 1u);
  if (!c.notifyTable.empty()) {
    EXPECT_EQ(notify[0].Field("Table"), c.notifyTable);
    // The bill id travels as text, so the 35 set by Bill is compared with "35".
    EXPECT_EQ(notify[0].Field("BillID"), std::to_string(c.row.billId));
  }
  // Basic rows and bills notify on different paths. A case expecting KEY264 must leave KEY270
  // untouched, and the other cases must leave KEY264 untouched.
  EXPECT_TRUE(cloud.RequestsTo(c.notifyPath == "/business/KEY264" ? "/business/KEY270" : "/business/KEY264").empty());
  const auto deletes = Deletes();
  ASSERT_EQ(deletes.size(), c.deleted ? 1u : 0u);
  // The two modes identify their queue row differently: basic rows by table name and SelfID, bills
  // by id and type. Database and vocation lead the parameters in both, and the mode itself is a
  // literal in the statement text.
  if (c.deleted && c.row.dataMode == "BASIC") {
    EXPECT_EQ(deletes[0].sqlParams, (std::vector<Variant>{Variant("AS1"), Variant(c.row.vocation),
                                                          Variant(c.row.basicDb), Variant(c.row.selfId)}));
    EXPECT_NE(deletes[0].target.find("DataMode = 'BASIC'"), std::string::npos);
  } else if (c.deleted) {
    EXPECT_EQ(deletes[0].sqlParams, (std::vector<Variant>{Variant("AS1"), Variant(c.row.vocation),
                                                          Variant(c.row.billId), Variant(c.row.billType)}));
    EXPECT_NE(deletes[0].target.find("DataMode = 'BILL'"), std::string::npos);
  }
}

QueueRow Basic(const char* table, const char* selfId = "00005") {
  QueueRow r;
  r.basicDb = table;
  r.selfId = selfId;
  return r;
}
// basicDb and selfId stay empty here. The fixed id 35 is what the notification, the deletion and
// the bill queries are later checked against.
QueueRow Bill(int32_t type, const char* vocation = "BZ") {
  QueueRow r;
  r.dataMode = "BILL";
  r.billId = 35;
  r.billType = type;
  r.vocation = vocation;
  return r;
}
// The table name is one that uploads under "BASIC", so the lower-case mode alone makes the walk
// pass the row over. This pins the mode comparison as case-sensitive.
QueueRow OtherMode() {
  QueueRow r;
  r.dataMode = "basic";
  r.basicDb = "AAAAAEO";
  return r;
}

// The cases without a full post, notify and delete sequence mark the boundaries. An unknown basic
// table is notified but stays queued, an unhandled bill type such as 114 is deleted without any
// traffic, a store order posts without a notification, and an unknown mode is left alone entirely.
INSTANTIATE_TEST_SUITE_P(
    Upload, QueueDispatch,
    ::testing::Values(
        DispatchCase{"storehouse", Basic("AAAAAEO"), {"tb_storehouse_info"}, "/business/KEY264", "", true},
        DispatchCase{"account", Basic("AAAAAAC"), {"tb_account_info"}, "/business/KEY264", "", true},
        DispatchCase{"goods", Basic("AAAAAFT"), {"tb_goods_info"}, "/business/KEY264", "", true},
        DispatchCase{"customer", Basic("AAAAABY"), {"tb_customer_info"}, "/business/KEY264", "", true},
        DispatchCase{"supplier", Basic("BZ_SupplierInfo"), {"tb_supplier_info"}, "/business/KEY264", "", true},
        DispatchCase{"user", Basic("AAAAADG", ""), {"tb_user_info"}, "/business/KEY264", "", true},
        DispatchCase{"unknown table stays", Basic("AAAAAXX"), {}, "/business/KEY264", "", false},
        DispatchCase{"purchase return",
                     Bill(113, "FZ"),
                     {"tb_purchase_info", "tb_purchase_detail", "tb_pay_records"},
                     "/business/KEY270",
                     "B",
                     true},
        DispatchCase{"sale", Bill(115), {"tb_sale_info", "tb_sale_detail", "tb_pay_records"}, "/business/KEY270", "S",
                     true},
        DispatchCase{"transfer", Bill(137), {"tb_transfer_order", "tb_transfer_order_detail"}, "/business/KEY270",
                     "E", true},
        DispatchCase{"store order", Bill(300), {"tb_store_order", "tb_store_order_detail"}, "", "", true},
        DispatchCase{"other bill type", Bill(114), {}, "", "", true},
        DispatchCase{"other data mode", OtherMode(), {}, "", "", false}));

// The cloud field names of a query: its column aliases in order.
std::vector<std::string> CloudFields(const std::string& sql) {
  std::vector<std::string> out;
  // Cutting at the first " FROM " keeps aliases of the table part out of the list. It also means
  // that a subquery in the select list would end the scan early, and the aliases after it would be
  // missed.
  const std::string from = sql.substr(0, sql.find(" FROM "));
  for (size_t at = from.find(" AS ["); at != std::string::npos; at = from.find(" AS [", at + 1)) {
    // The marker " AS [" is 5 characters long, so the name starts 5 past the match. In "SELECT ?
    // AS [cid]" the match is at 8, the name starts at 13 and the bracket closes at 16, which gives
    // the 3 characters "cid".
    const size_t start = at + 5;
    out.push_back(from.substr(start, from.find(']', start) - start));
  }
  return out;
}

using Fields = std::vector<std::string>;

// The account-set queries of one queue row are compared with these lists by position, so a case
// needs as many lists as the row has cloud tables.
struct FieldOrderCase {
  std::string label;
  QueueRow row;
  std::vector<Fields> tables;  // one field list per cloud table, in the order posted
};
void PrintTo(const FieldOrderCase& c, std::ostream* os) { *os << c.label; }

class QueryFields : public UploadTest, public ::testing::WithParamInterface<FieldOrderCase> {};

TEST_P(QueryFields, EachCloudTableGetsItsFieldsInOrder) {
  const FieldOrderCase& c = GetParam();
  Queue({c.row});
  module->UploadToCloud();
  const auto q = AccountQueries();
  // The counts must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(q.size(), c.tables.size());
  // The vectors are compared whole, so a renamed, missing, extra or reordered field fails, and so
  // does a change of letter case.
  for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(CloudFields(q[i].target), c.tables[i]) << "table " << i;
}

const Fields kPurchaseLines = {"cid",         "BillID",   "purchase_sn", "Bar_Code",   "quantity",
                               "price",       "amount",   "discount",    "true_price", "true_amount",
                               "WareID",      "goods_sn", "good_name",   "ColorID",    "update_time",
                               "color_name",  "SizeID",   "size_name",   "unit",       "optimistic_lock_version"};
// These differ from the purchase lines in two places: the third field is orders_sn instead of
// purchase_sn, and trade_price comes before the lock version.
const Fields kSaleLines = {"cid",         "BillID",   "orders_sn",  "Bar_Code",    "quantity",
                           "price",       "amount",   "discount",   "true_price",  "true_amount",
                           "WareID",      "goods_sn", "good_name",  "ColorID",     "update_time",
                           "color_name",  "SizeID",   "size_name",  "unit",        "trade_price",
                           "optimistic_lock_version"};
// Purchases and sales share this list, so a change to it affects the expectations of both.
const Fields kPayRecords = {"cid",           "BillID",       "AccountID",    "account_name",
                            "BillType",      "business_sn",  "ClientID",     "Client_Name",
                            "Supplier_Name", "AuditingManID", "Handler_Name", "need_amount",
                            "real_amount",   "opposite_side_balance", "update_time", "create_time",
                            "optimistic_lock_version"};

// The bill types 112, 116 and 136 complement the 113, 115 and 137 of the dispatch cases, so both
// types of each pair are exercised across the two suites.
INSTANTIATE_TEST_SUITE_P(
    Upload, QueryFields,
    ::testing::Values(
        FieldOrderCase{"user",
                       Basic("AAAAADG"),
                       {{"cid", "SelfID", "user_name", "real_name", "cellphone", "status", "store_id", "is_super",
                         "eMail", "remark", "BranchID", "store_name", "optimistic_lock_version", "password",
                         "pc_Limit"}}},
        FieldOrderCase{"account",
                       Basic("AAAAAAC"),
                       {{"cid", "SelfID", "Name", "text", "Account", "Store_ID", "Store_Name", "Balance",
                         "Account_Type", "Remark", "optimistic_lock_version", "show_order"}}},
        FieldOrderCase{"customer",
                       Basic("AAAAABY"),
                       {{"cid", "SelfID", "ParentID", "Client_Name", "Status", "Discount", "phone", "cellphone",
                         "EMail", "Fax", "address", "show_order", "client_name_py", "contacts", "remark",
                         "optimistic_lock_version", "balance"}}},
        FieldOrderCase{"supplier",
                       Basic("BZ_SupplierInfo"),
                       {{"cid", "SelfID", "ParentID", "supplier_name", "Status", "Discount", "phone", "cellphone",
                         "EMail", "Fax", "address", "show_order", "supplier_name_py", "Handler", "remark",
                         "optimistic_lock_version", "balance"}}},
        FieldOrderCase{"storehouse",
                       Basic("AAAAAEO"),
                       {{"cid", "SelfID", "storehouse_no", "storehouse_name", "remark", "status", "show_order",
                         "store_id", "BranchID", "optimistic_lock_version", "store_name", "Text"}}},
        FieldOrderCase{"goods",
                       Basic("AAAAAFT"),
                       {{"cid", "SelfID", "ParentID", "name", "goods_sn", "factory_price", "trade_price",
                         "retail_price_area", "unit", "bland_id", "bar_code", "optimistic_lock_version",
                         "show_order", "goods_name_py", "costing_mode", "ColorGroupID", "SizeGroupID", "is_on_sale",
                         "operator", "number", "Cost_Price", "imagine"}}},
        FieldOrderCase{"purchase",
                       Bill(112),
                       {{"cid", "BillID", "purchase_sn", "ClientID", "supplier_name", "StockID", "depot_name",
                         "state", "create_time", "business_time", "update_time", "total_amount", "true_total_amount",
                         "AuditingManID", "handler_name", "remark", "optimistic_lock_version", "business_type",
                         "AccountID", "account_name", "already_paid", "item_type"},
                        kPurchaseLines,
                        kPayRecords}},
        FieldOrderCase{"sale",
                       Bill(116),
                       {{"cid", "BillID", "orders_sn", "ClientID", "client_name", "StockID", "depot_name", "state",
                         "create_time", "business_time", "update_time", "total_amount", "true_total_amount",
                         "AuditingManID", "handler_name", "PersonID", "saler_name", "remark",
                         "optimistic_lock_version", "business_type", "AccountID", "account_name", "already_paid",
                         "wipe_zero", "other_cost", "item_type"},
                        kSaleLines,
                        kPayRecords}},
        FieldOrderCase{"transfer",
                       Bill(136),
                       {{"cid", "BillID", "order_no", "InStockID", "in_storehouse_name", "OutStockID",
                         "out_storehouse_name", "status", "create_time", "business_time", "update_time",
                         "AuditingManID", "submit_user_name", "remark", "optimistic_lock_version"},
                        {"cid", "BillID", "store_order_no", "Bar_Code", "transfer_number", "optimistic_lock_version",
                         "update_time", "WareID", "goods_sn", "good_name", "ColorID", "color_name", "SizeID",
                         "size_name", "unit"}}},
        FieldOrderCase{"store order",
                       Bill(300),
                       {{"cid", "BillID", "order_no", "StockID", "storehouse_name", "status", "create_time",
                         "business_time", "update_time", "AuditingManID", "submit_user_name", "remark",
                         "optimistic_lock_version", "all_store", "order_type"},
                        {"cid", "BillID", "store_order_no", "StockID", "number", "optimistic_lock_version",
                         "update_time", "WareID", "goods_sn", "good_name", "ColorID", "color_name", "SizeID",
                         "size_name", "before_number", "sku_store_num"}}}));

TEST_F(UploadTest, RepliesThatAreNoJsonKeepTheirRows) {
  // All the replies have status 200, so the body alone decides. A body that does not parse keeps
  // the row, whether it answers the post or the notice, while "[1]" is enough to let the row go,
  // as its content is not examined.
  struct Case {
    const char* label;
    const char* path;
    Reply reply;
    bool deleted;
  } cases[] = {{"portal page for the post", "/business/KEY260", Reply{200, "<html><body>Sign in</body></html>"}, false},
               {"portal page for the notice", "/business/KEY264", Reply{200, "<html/>"}, false},
               {"empty body", "/business/KEY260", Reply{200, ""}, false},
               {"nested past the limit", "/business/KEY264", Reply{200, std::string(100000, '[')}, false},
               {"any JSON", "/business/KEY260", Reply{200, "[1]"}, true}};
  for (const auto& c : cases) {
    // One module and one pair of fakes serve all the cases, so the logs are emptied to make the
    // deletion count belong to the current case.
    db->ClearLog();
    cloud.ClearRequests();
    cloud.On("/business/KEY260", Reply{200, "{}"});
    cloud.On("/business/KEY264", Reply{200, "{}"});
    // This must follow the two defaults above. They undo the reply of the previous case, and
    // setting them afterwards would overwrite the one under test.
    cloud.On(c.path, c.reply);
    Queue({Basic("AAAAAEO")});
    module->UploadToCloud();
    EXPECT_EQ(Deletes().size(), c.deleted ? 1u : 0u) << c.label;
  }
}

TEST_F(UploadTest, QueriesCarryTheCompanyAndTheRecordAsParameters) {
  Queue({Basic("AAAAAEO", "00005"), Basic("AAAAADG", "")});
  module->UploadToCloud();
  const auto q = AccountQueries();
  ASSERT_EQ(q.size(), 2u);
  // The first parameter fills the cid column of the select list, the second the SelfID condition.
  // Their order follows the question marks in the text.
  EXPECT_EQ(q[0].sqlParams, (std::vector<Variant>{Variant("7"), Variant("00005")}));
  EXPECT_NE(q[0].target.find("'公共' AS [store_name]"), std::string::npos) << q[0].target;
  EXPECT_NE(q[0].target.find("1 AS [status]"), std::string::npos);
  // The text is matched literally, including the two spaces before AND, so reformatting the query
  // in the module breaks this check.
  EXPECT_NE(q[0].target.find("FROM AAAAANN('') A WHERE SelfID <> '00000'  AND A.SelfID = ? "), std::string::npos)
      << q[0].target;
  EXPECT_EQ(q[1].sqlParams, (std::vector<Variant>{Variant("7")})) << "an empty SelfID posts the whole table";
  // The condition and its parameter must disappear together, otherwise the number of question
  // marks and values would no longer agree.
  EXPECT_EQ(q[1].target.find("A.SelfID = ?"), std::string::npos);
}

TEST_F(UploadTest, BillQueriesFollowTheVocation) {
  Queue({Bill(113, "FZ"), Bill(112, "BZ")});
  module->UploadToCloud();
  const auto q = AccountQueries();
  // Each bill runs three queries: header, lines and payments. Indexes 0 to 2 therefore belong to
  // the FZ bill and 3 to 5 to the BZ bill, which makes 1 and 4 the two line queries.
  ASSERT_EQ(q.size(), 6u);
  // The vocation changes both the argument of the line source and the quantity column: FZ reads
  // AAAAAMK(2) with CS_Quantity, BZ reads AAAAAMK(0) with Quantity.
  EXPECT_NE(q[1].target.find("FROM AAAAAMK(2) D"), std::string::npos);
  EXPECT_NE(q[1].target.find("Abs(D.CS_Quantity) AS [quantity]"), std::string::npos);
  EXPECT_NE(q[4].target.find("FROM AAAAAMK(0) D"), std::string::npos);
  EXPECT_NE(q[4].target.find("Abs(D.Quantity) AS [quantity]"), std::string::npos);
  for (const auto& c : q) {
    // The bill id is written into the statement text here, unlike the SelfID of basic rows, which
    // is passed as a parameter. Header, lines and payments must all carry the same filter.
    EXPECT_NE(c.target.find("AND (m.IsMobileBill = 0) AND (m.OldAbolish = 'F')  AND M.BillID=35"), std::string::npos)
        << c.target;
  }
  EXPECT_NE(q[0].target.find("THEN 2 ELSE 0 END) AS [item_type]"), std::string::npos);
  // Times are counted in 64 bits: days first, then the seconds of the day.
  EXPECT_NE(q[0].target.find("((CONVERT(bigint, DATEDIFF(DAY, '1970-01-01', m.DateTimes)) * 86400 + "
                             "DATEDIFF(SECOND, DATEADD(DAY, DATEDIFF(DAY, '1970-01-01', m.DateTimes), '1970-01-01'), "
                             "m.DateTimes) - 28800) * 1000) AS [create_time]"),
            std::string::npos)
      << q[0].target;
}

TEST_F(UploadTest, LargeTablesGoInBatchesOf1002) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 0; i < 2500; ++i) rows.push_back({Variant("7"), Variant(std::to_string(i))});
  AccountRows("tb_", {});
  // Registered after the broader answers so that it wins for the account query, whose text holds
  // this marker. The SelfID values count up from 0, which lets a row's position be checked after
  // batching.
  AccountRows("AAAACEW", fake::SqlRows(fake::MakeRowset({"cid", "SelfID"}, rows)));
  Queue({Basic("AAAAAAC", "")});
  module->UploadToCloud();
  const auto posts = cloud.RequestsTo("/business/KEY260");
  // 2500 rows split into 1002 + 1002 + 496, so the last batch is a partial one.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(PostedRows(posts[0]).size(), 1002u);
  EXPECT_EQ(PostedRows(posts[1]).size(), 1002u);
  EXPECT_EQ(PostedRows(posts[2]).size(), 496u);
  // Two full batches cover rows 0 to 2003, so index 495 of the third is row 2004 + 495 = 2499.
  // This shows that no row is lost or repeated at the batch borders.
  EXPECT_EQ(PostedRows(posts[2]).at(495)["SelfID"], "2499");
  // The queue row is deleted once for the whole table, not once per batch.
  EXPECT_EQ(Deletes().size(), 1u);
}

TEST_F(UploadTest, APoisonRowStaysQueuedAndTheWalkGoesOn) {
  // The storehouse query reads from this object, so the first row fails before anything is posted
  // for it. The goods row behind it does not touch the object and must still go through.
  AccountRows("AAAAANN", fake::SqlError("Invalid object name 'AAAAANN'."));
  Queue({Basic("AAAAAEO", "00001"), Basic("AAAAAFT", "00002")});
  module->UploadToCloud();
  EXPECT_EQ(PostedTables(), std::vector<std::string>{"tb_goods_info"});
  const auto deletes = Deletes();
  ASSERT_EQ(deletes.size(), 1u);
  // Parameter 2 of a basic deletion is the table name, which tells the surviving row from the
  // deleted one.
  EXPECT_EQ(deletes[0].sqlParams.at(2), Variant("AAAAAFT"));
}

TEST_F(UploadTest, FailedPostsAndLoginsKeepTheirRows) {
  // The login answer depends on the company key. The key "bad" gets an empty id, which counts as a
  // failed login, and the other account set gets id 7.
  cloud.On("/business/KEY268", [](const CloudRequest& r) {
    return r.Field("AppCompanyKey") == "bad" ? Reply{200, R"({"id":""})"} : Reply{200, R"({"id":7})"};
  });
  // The body is valid JSON, so it is the status 500 that makes this post fail.
  cloud.OnTable("/business/KEY260", "tb_goods_info", Reply{500, "{}"});
  // The three rows cover success, a failed post and a failed login. a1 and a2 belong to AS1, while
  // b moves to AS2 and repeats a1's table, so the database name is needed to tell those two apart.
  QueueRow a1 = Basic("AAAAAEO"), a2 = Basic("AAAAAFT"), b = Basic("AAAAAEO");
  b.database = "AS2";
  b.key = "bad";
  Queue({a1, a2, b});
  // Connections opened before the walk are skipped by remembering the count, since the list keeps
  // growing over the fixture's lifetime.
  const size_t connectsBefore = db->Connects().size();
  module->UploadToCloud();
  std::vector<std::string> catalogs;
  const auto connects = db->Connects();
  for (size_t i = connectsBefore; i < connects.size(); ++i) catalogs.push_back(connects[i].initialCatalog);
  // Master comes first, ahead of the account sets. AS2 is opened although its login fails, and AS1
  // is opened once for its two rows.
  EXPECT_EQ(catalogs, (std::vector<std::string>{"Master", "AS1", "AS2"})) << "one connection per account set";
  EXPECT_EQ(cloud.RequestsTo("/business/KEY268").size(), 2u) << "one login per account set";
  // The goods table is listed because the request did reach the cloud, even though it was refused.
  // Nothing is posted for AS2, as its login gave no id.
  EXPECT_EQ(PostedTables(), (std::vector<std::string>{"tb_storehouse_info", "tb_goods_info"}));
  const auto deletes = Deletes();
  ASSERT_EQ(deletes.size(), 1u) << "only the row that went through";
  EXPECT_EQ(deletes[0].sqlParams.at(2), Variant("AAAAAEO"));
  EXPECT_EQ(deletes[0].sqlParams.at(0), Variant("AS1"));
}

TEST_F(UploadTest, ACloudThatStopsAnsweringEndsTheWalkWithTheQueueIntact) {
  // The old module is destroyed first. A plain assignment would build the new one while the old
  // one was still alive.
  module.reset();
  // Long enough for the calls that are answered, even on a busy machine.
  module = Module("", 1500);
  // The reply is held back for 30000 ms, far beyond the 1500 given to the module, so the post goes
  // unanswered although its content would have been accepted.
  cloud.On("/business/KEY260", Reply{200, "{}", std::chrono::milliseconds(30000)});
  Queue({Basic("AAAAAEO"), Basic("AAAAAFT"), Bill(115)});
  module->UploadToCloud();
  // A silent cloud is treated differently from a refusal. After a status 500 the walk moves on to
  // the next row, but here the two rows behind the first are not even tried, and all three stay
  // queued for a later walk.
  EXPECT_EQ(cloud.RequestsTo("/business/KEY260").size(), 1u) << "nothing more is sent once the cloud is silent";
  EXPECT_TRUE(cloud.RequestsTo("/business/KEY264").empty());
  EXPECT_TRUE(Deletes().empty());
}

}  // namespace
}  // namespace quor::sync::testing
