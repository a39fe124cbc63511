// The download into an account set: records through the save routines with their key write-backs,
// bills with their lines, write-backs and posting, and rows that fail without stopping the rest.
#include "sync/cloud/tests/SyncTestSupport.h"

namespace quor::sync::testing {
namespace {

using appserver::saves::RecordRoutine;

// A money or decimal value as the saves receive it.
Variant Money(double v) { return Variant(Currency::FromDouble(v)); }

class DownloadTest : public SyncTest {
 protected:
  void SetUp() override {
    module = LoggedIn();
    db->OnSql("SELECT SelfID FROM [AAAAAFN] WHERE LongName = ?", fake::SqlRows(fake::MakeRowset({"SelfID"}, {})));
  }
  void Rows(const std::string& table, const std::string& json) {
    cloud.OnTable("/business/KEY266", table, Reply{200, json});
  }
  std::vector<CloudRequest> WriteBacks(const std::string& path = "/business/KEY262") const {
    return cloud.RequestsTo(path);
  }
  static std::vector<std::string> Fields(const CloudRequest& r) {
    std::vector<std::string> out;
    for (const auto& [n, v] : r.fields) out.push_back(n + "=" + v);
    return out;
  }
  std::unique_ptr<DataSynchroServer> module;
};

TEST_F(DownloadTest, AUnitIsInsertedAndItsKeyWrittenBack) {
  DeclareRecord(*db, RecordRoutine::UnitInfo, SavesWith(0, "@NewSelfID", "00012"));
  Rows("tb_unit_info", R"([{"id":7,"name":"箱"}])");
  EXPECT_TRUE(module->DownloadBasicData());
  const auto call = db->LastCallTo("AAAAATN;1");
  EXPECT_EQ(call.Value("@MODE"), Variant("I"));
  EXPECT_EQ(call.Value("@SelfID"), Variant("00000"));
  EXPECT_EQ(call.Value("@LongName"), Variant("箱"));
  EXPECT_EQ(call.Value("@Bopomofo"), Variant("X"));
  EXPECT_EQ(call.Value("@CurrRow"), Variant(int32_t{1}));
  EXPECT_EQ(call.Value("@CompanyID"), Variant("00003"));
  EXPECT_EQ(call.Value("@OperatorID"), Variant(""));
  const auto wb = WriteBacks();
  ASSERT_EQ(wb.size(), 1u);
  EXPECT_EQ(Fields(wb[0]), (std::vector<std::string>{"tableName=tb_unit_info", "ColName=SelfID", "ColValue=00012",
                                                     "IfName=ID", "IfValue=7"}));
  // Every section was asked for, and the goods download announced.
  EXPECT_EQ(cloud.RequestsTo("/business/KEY266").size(), 10u);
  EXPECT_EQ(cloud.RequestsTo("/business/KEY465").size(), 1u);
  EXPECT_EQ(cloud.RequestsTo("/business/KEY463").size(), 1u);
}

TEST_F(DownloadTest, PoisonRowsAreSkippedAndTheRestIsTakenOver) {
  DeclareRecord(*db, RecordRoutine::ClientInfo, [](fake::ProcCall& c) {
    const std::string name = c.In("@LongName").ToString();
    c.SetOutput("@NewSelfID", name == "无键" ? Variant::Null() : Variant("K-" + name));
    c.SetReturn(Variant(int32_t{name == "拒绝" ? -1 : 0}));
  });
  Rows("tb_customer_info",
       R"([{"id":null,"client_name":"甲"},{"id":"x","client_name":"乙"},{},{"id":2,"client_name":"拒绝"},)"
       R"({"id":3,"client_name":"无键"},{"id":4,"client_name":"丙","fax":"F1","email":"e@x"}])");
  Rows("tb_supplier_info", R"([{"id":5,"supplier_name":"丁","Fax":"F2","Handler":"H"}])");
  EXPECT_TRUE(module->DownloadBasicData());
  const auto saves = db->CallsTo("AAAAASA;1");
  ASSERT_EQ(saves.size(), 4u) << "rows without a usable id are never saved";
  EXPECT_EQ(saves[2].Value("@FaxesNum"), Variant("F1"));
  EXPECT_EQ(saves[2].Value("@EMail"), Variant("e@x"));
  EXPECT_EQ(saves[2].Value("@IsClient"), Variant(int32_t{1}));
  EXPECT_EQ(saves[3].Value("@FaxesNum"), Variant("F2"));
  EXPECT_EQ(saves[3].Value("@Linkman"), Variant("H"));
  EXPECT_EQ(saves[3].Value("@IsClient"), Variant(int32_t{2}));
  const auto wb = WriteBacks();
  ASSERT_EQ(wb.size(), 2u) << "a refused save and a save without a key stay unmarked";
  EXPECT_EQ(wb[0].Field("IfValue"), "4");
  EXPECT_EQ(wb[0].Field("ColValue"), "K-丙");
  EXPECT_EQ(wb[1].Field("tableName"), "tb_supplier_info");
}

TEST_F(DownloadTest, ACustomerCodeIsCutToWholeCharacters) {
  DeclareRecord(*db, RecordRoutine::ClientInfo, SavesWith(0, "@NewSelfID", "00009"));
  std::string name = "A";
  for (int i = 0; i < 20; ++i) name += "测";
  Rows("tb_customer_info", R"([{"id":1,"client_name":")" + name + R"("}])");
  module->DownloadBasicData();
  const auto call = db->LastCallTo("AAAAASA;1");
  std::string expect = "A";
  for (int i = 0; i < 12; ++i) expect += "测";
  EXPECT_EQ(call.Value("@CodeName"), Variant(expect)) << "25 bytes: the 26th would start a character";
  EXPECT_EQ(call.Value("@LongName"), Variant(name));
}

TEST_F(DownloadTest, ColourGroupsReachTheirColours) {
  DeclareRecord(*db, RecordRoutine::ColorGroupInfo, SavesWith(0, "@OutGroupID", "G01"));
  DeclareRecord(*db, RecordRoutine::ColorInfo, SavesWith(0, "@NewSelfID", "C01"));
  Rows("tb_color_group", R"([{"id":4,"name":"基本色"}])");
  Rows("tb_color_info", R"([{"id":5,"name":"红","GroupID":"G01"}])");
  module->DownloadBasicData();
  const auto wb = WriteBacks();
  ASSERT_EQ(wb.size(), 3u);
  EXPECT_EQ(Fields(wb[1]), (std::vector<std::string>{"tableName=tb_color_info", "ColName=GroupID", "ColValue=G01",
                                                     "IfName=color_group_id", "IfValue=4"}));
  EXPECT_EQ(wb[2].Field("IfValue"), "5");
  bool linked = false;
  for (const auto& c : db->Calls(fake::CallKind::Sql)) {
    if (c.target == "INSERT INTO AAAAACA (GroupID, ColorID) VALUES (?, ?)") {
      linked = true;
      EXPECT_EQ(c.sqlParams, (std::vector<Variant>{Variant("G01"), Variant("C01")}));
    }
  }
  EXPECT_TRUE(linked);
}

TEST_F(DownloadTest, GoodsGetTheirPricesAndPictures) {
  DeclareRecord(*db, RecordRoutine::WareInfo, SavesWith(0, "@NewSelfID", "W9"));
  DeclareRecord(*db, RecordRoutine::WarePrice, fake::Returns(0));
  Rows("tb_goods_info",
       R"([{"id":11,"name":"苹果","goods_sn":"P1","unit":"个","factory_price":1.5,"trade_price":2,)"
       R"("retail_price_area":3.25,"imagine":"u.png","ColorGroupID":"","SizeGroupID":""},)"
       R"({"id":12,"name":"梨","factory_price":null}])");
  cloud.On("/business/KEY463", Reply{200, R"([{"id":21,"WareID":"","name":"p1","type":1,"url":"http://x/p1","imagine":"i","state":2}])"});
  module->DownloadBasicData();
  ASSERT_EQ(db->CallsTo("AAAAATP;1").size(), 1u) << "a null price fails its row before anything is saved";
  const auto ware = db->LastCallTo("AAAAATP;1");
  EXPECT_EQ(ware.Value("@UnitID"), Variant(""));
  EXPECT_EQ(ware.Value("@BuyDiscount"), Variant("0"));
  EXPECT_TRUE(ware.Value("@UserImage").IsNull());
  const auto price = db->LastCallTo("AAAABCT;1");
  EXPECT_EQ(price.Value("@WareID"), Variant("W9"));
  EXPECT_EQ(price.Value("@PriceRetail"), Money(3.25));
  EXPECT_EQ(price.Value("@prepPrice1"), Money(2.0));
  EXPECT_EQ(price.Value("@IntoPrice"), Money(1.5));
  EXPECT_EQ(price.Value("@AppImgUrl"), Variant("u.png"));
  EXPECT_EQ(price.Value("@MinPrice"), Variant(int32_t{0}));
  const auto wb = WriteBacks();
  ASSERT_EQ(wb.size(), 2u);
  EXPECT_EQ(wb[0].Field("tableName"), "tb_goods_info");
  // The picture of goods not taken over yet: its statements still run, and the empty key drops ColValue.
  EXPECT_EQ(wb[1].FieldNames(), (std::vector<std::string>{"tableName", "ColName", "IfName", "IfValue"}));
  const auto pics = cloud.RequestsTo("/business/KEY463").at(0);
  EXPECT_EQ(pics.Field("Column"), "A.*, B.SelfID AS WareID, B.imagine");
  EXPECT_EQ(pics.Field("tableName"), "tb_goods_img A LEFT JOIN tb_goods_info B ON A.goods_id=B.id");
  int statements = 0;
  for (const auto& c : db->Calls(fake::CallKind::Sql)) {
    if (c.target.find("AAAACGY") != std::string::npos || c.target.find("UPDATE AAAAAFT") != std::string::npos) {
      ++statements;
    }
  }
  EXPECT_EQ(statements, 3);
}

TEST_F(DownloadTest, AFailedFetchSkipsOnlyItsSection) {
  DeclareRecord(*db, RecordRoutine::UnitInfo, SavesWith(0, "@NewSelfID", "U1"));
  DeclareRecord(*db, RecordRoutine::StockInfo, SavesWith(0, "@NewSelfID", "S1"));
  cloud.OnTable("/business/KEY266", "tb_unit_info", Reply{500, "{}"});
  Rows("tb_storehouse_info", R"([{"id":3,"storehouse_name":"总仓","storehouse_no":"01","BranchID":"B1"}])");
  module->DownloadBasicData();
  EXPECT_TRUE(db->CallsTo("AAAAATN;1").empty());
  const auto stock = db->LastCallTo("AAAAATH;1");
  EXPECT_EQ(stock.Value("@StockType"), Variant(int32_t{1}));
  EXPECT_EQ(stock.Value("@BranchID"), Variant("B1"));
  EXPECT_EQ(stock.Value("@Bopomofo"), Variant("ZC"));
  EXPECT_EQ(WriteBacks().size(), 1u);
}

// ---- bills ----

class BillDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    DeclareBillProcs(
        *db, [this](fake::ProcCall& c) { c.SetReturn(Variant(headerResult ? headerResult : ++nextBill)); },
        [](fake::ProcCall& c) {
          c.SetReturn(Variant(int32_t{c.In("@WareID").ToString() == "BAD" ? -1 : 1}));
        });
  }
  void Bills(const std::string& table, const std::string& json) {
    cloud.OnTable("/business/KEY267", table, Reply{200, json});
  }
  void Lines(const std::string& table, const std::string& json) {
    cloud.OnTable("/business/KEY466", table, Reply{200, json});
  }
  size_t HeaderSaves() const {
    size_t n = 0;
    for (const char* p : {"AAAAART;1", "AAAAARV;1", "AAAABBD;1", "AAAAARU;1", "AAAABBF;1"}) n += db->CallsTo(p).size();
    return n;
  }
  std::vector<fake::RecordedCall> LineSaves() const {
    std::vector<fake::RecordedCall> out;
    for (const auto& c : db->Calls(fake::CallKind::Execute)) {
      if (c.target == "AAAAARQ;1" || c.target == "AAAAARS;1" || c.target == "AAAAARR;1") out.push_back(c);
    }
    return out;
  }
  int32_t nextBill = 500;
  int32_t headerResult = 0;
};

TEST_F(BillDownloadTest, ASaleOfAnotherKindBecomesARetailBill) {
  Bills("tb_sale_info", R"([{"orders_sn":"S-1","ClientID":"C1","StockID":"K1","PersonID":"P1",)"
                        R"("AuditingManID":"A1","total_amount":200,"discount":95,"remark":"r","item_type":3,)"
                        R"("AccountID":"0000100003","state":2,"wipe_zero":5,"other_cost":0.000001,)"
                        R"("business_time":86400000,"already_paid":100}])");
  Lines("tb_sale_detail", R"([{"WareID":"W1","quantity":2,"price":50,"amount":100,"discount":100,)"
                          R"("true_price":50,"true_amount":100,"UnitID":"U1","SizeID":"00002","retail_price_area":60}])");
  EXPECT_TRUE(module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", " And State=2 ",
                                    "order by A.id, A.WareID "));
  const auto header = db->LastCallTo("AAAAARV;1");
  EXPECT_EQ(header.Value("@BillType"), Variant(int32_t{117}));
  EXPECT_EQ(header.Value("@draft"), Variant(int32_t{3}));
  EXPECT_EQ(header.Value("@ClientID"), Variant(""));
  EXPECT_EQ(header.Value("@PersonID"), Variant("P1"));
  EXPECT_EQ(header.Value("@AuditingMan"), Variant("A1"));
  EXPECT_EQ(header.Value("@summary"), Variant("手机制单"));
  EXPECT_EQ(header.Value("@Date"), Variant("1970-01-02"));
  EXPECT_EQ(header.Value("@DefDiscount"), Variant(0.95));
  EXPECT_EQ(header.Value("@nSumTo"), Money(200.0));
  EXPECT_EQ(header.Value("@Abolish"), Variant("F"));
  const auto lines = LineSaves();
  ASSERT_EQ(lines.size(), 3u) << "paid, rounding and one goods line; no other-cost line";
  EXPECT_EQ(lines[0].target, "AAAAARS;1");
  EXPECT_EQ(lines[0].Value("@SumTo"), Money(95.0));
  EXPECT_EQ(lines[0].Value("@Orientation"), Variant(int32_t{1010}));
  EXPECT_EQ(lines[0].Value("@AccountID"), Variant("0000100003"));
  EXPECT_EQ(lines[1].Value("@AccountID"), Variant("000040000300006"));
  EXPECT_EQ(lines[1].Value("@Orientation"), Variant(int32_t{1011}));
  EXPECT_EQ(lines[1].Value("@discountSumTo"), Money(5.0));
  EXPECT_EQ(lines[2].Value("@AccountID"), Variant("0000100001"));
  EXPECT_EQ(lines[2].Value("@WareNumber"), Variant(int32_t{-9999}));
  EXPECT_EQ(lines[2].Value("@discount"), Variant(1.0));
  EXPECT_EQ(lines[2].Value("@DonateStatus"), Variant(int32_t{1}));
  EXPECT_EQ(lines[2].Value("@RetailPrice"), Money(60.0));
  EXPECT_EQ(lines[2].Value("@BillID"), Variant(int32_t{501}));
  const auto fetch = cloud.RequestsTo("/business/KEY466").at(0);
  EXPECT_EQ(fetch.Field("SQLAnd"), " And A.orders_sn = 'S-1'");
  EXPECT_EQ(fetch.Field("SQLOrder"), "order by A.id, A.WareID ");
  const auto wb = WriteBacks("/business/KEY263");
  ASSERT_EQ(wb.size(), 2u);
  EXPECT_EQ(Fields(wb[0]), (std::vector<std::string>{"tableName=tb_sale_info", "ColName=BillID", "ColValue=501",
                                                     "IfName=orders_sn", "IfValue=S-1"}));
  EXPECT_EQ(wb[1].Field("tableName"), "tb_sale_detail");
  EXPECT_EQ(db->LastCallTo("AAAABBL;1").Value("@nBillID"), Variant(int32_t{501}));
}

TEST_F(BillDownloadTest, PurchasesFollowTheirKindAndThePostingSetting) {
  Bills("tb_purchase_info", R"([{"purchase_sn":"P'1","item_type":2,"state":1,"StockID":"K1","AuditingManID":"A1"}])");
  Lines("tb_purchase_detail", R"([{"WareID":"W1","quantity":1}])");
  module->AutoBillTransfer = false;
  module->DownloadBills("tb_purchase_info", "tb_purchase_detail", "purchase_sn", " And State=2 ", "");
  const auto header = db->LastCallTo("AAAAART;1");
  EXPECT_EQ(header.Value("@BillType"), Variant(int32_t{113}));
  EXPECT_EQ(header.Value("@summary"), Variant("手机草稿"));
  EXPECT_EQ(header.Value("@PersonID"), Variant("A1"));
  EXPECT_EQ(header.Value("@IsMobileBill"), Variant(int32_t{1}));
  EXPECT_EQ(header.Value("@draft"), Variant(int32_t{1}));
  EXPECT_EQ(cloud.RequestsTo("/business/KEY466").at(0).Field("SQLAnd"), " And A.purchase_sn = 'P''1'");
  EXPECT_TRUE(db->CallsTo("AAAABBL;1").empty());
  EXPECT_EQ(WriteBacks("/business/KEY263").size(), 2u);
}

TEST_F(BillDownloadTest, ABillWhoseLinesDoNotAllSaveIsDeletedAndStaysUnmarked) {
  Bills("tb_transfer_order", R"([{"order_no":"T1","InStockID":"K1","OutStockID":"K2"},{"order_no":"T2"}])");
  cloud.On("/business/KEY466", [](const CloudRequest& r) {
    return r.Field("SQLAnd")->find("T1") != std::string::npos ? Reply{200, R"([{"WareID":"W1"},{"WareID":"BAD"}])"}
                                                              : Reply{200, R"([{"WareID":"W2","transfer_number":4}])"};
  });
  module->DownloadBills("tb_transfer_order", "tb_transfer_order_detail", "order_no", " And status=2 ", "");
  const auto deleted = db->CallsTo("AAAAAPG;1");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].Value("@BillID"), Variant(int32_t{501}));
  const auto wb = WriteBacks("/business/KEY263");
  ASSERT_EQ(wb.size(), 2u) << "only the second bill is marked";
  EXPECT_EQ(wb[0].Field("ColValue"), "502");
  EXPECT_EQ(wb[1].Field("IfName"), "store_order_no");
  ASSERT_EQ(db->CallsTo("AAAABBL;1").size(), 1u);
  EXPECT_EQ(db->CallsTo("AAAABBL;1")[0].Value("@nBillID"), Variant(int32_t{502}));
  const auto header = db->CallsTo("AAAAART;1").at(0);
  EXPECT_EQ(header.Value("@StockID"), Variant("K1"));
  EXPECT_EQ(header.Value("@StockID2"), Variant("K2"));
  EXPECT_EQ(LineSaves().back().Value("@Quantity"), Money(4.0));
}

TEST_F(BillDownloadTest, LinesThatCannotBeReadOrSummedDeleteTheBill) {
  struct Case {
    const char* label;
    std::string vocation;
    Reply lines;
    bool updateFails;
  } cases[] = {{"HTTP error", "BZ", Reply{500, "[]"}, false},
               {"no JSON", "BZ", Reply{200, "<html/>"}, false},
               {"no list of rows", "BZ", Reply{200, R"({"rows":[]})"}, false},
               {"colour sums fail", "FZ", Reply{200, R"([{"WareID":"W1","quantity":1}])"}, true}};
  for (const auto& c : cases) {
    db->ClearLog();
    cloud.ClearRequests();
    module->SyncVocation = c.vocation;
    if (c.updateFails) db->OnSqlMatching("^UPDATE AAAAAAR", fake::SqlError("deadlock"));
    Bills("tb_sale_info", R"([{"orders_sn":"S9","item_type":1}])");
    cloud.OnTable("/business/KEY466", "tb_sale_detail", c.lines);
    module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", "", "");
    EXPECT_EQ(db->CallsTo("AAAAAPG;1").size(), 1u) << c.label;
    EXPECT_TRUE(WriteBacks("/business/KEY263").empty()) << c.label;
    EXPECT_TRUE(db->CallsTo("AAAABBL;1").empty()) << c.label;
  }
}

TEST_F(BillDownloadTest, ABillTheCloudWasNotToldOfIsDeletedAndNotPosted) {
  Bills("tb_sale_info", R"([{"orders_sn":"S7","item_type":1}])");
  Lines("tb_sale_detail", R"([{"WareID":"W1","quantity":1}])");
  struct Case {
    const char* label;
    Reply writeBack;
  } cases[] = {{"HTTP error", Reply{500, "{}"}}, {"portal page", Reply{200, "<html/>"}}};
  for (const auto& c : cases) {
    db->ClearLog();
    cloud.ClearRequests();
    cloud.OnTable("/business/KEY263", "tb_sale_info", c.writeBack);
    module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", " And State=2 ", "");
    ASSERT_EQ(HeaderSaves(), 1u) << c.label;
    const auto deleted = db->CallsTo("AAAAAPG;1");
    ASSERT_EQ(deleted.size(), 1u) << c.label << ": the cloud hands it out again, so it must go";
    EXPECT_EQ(deleted[0].Value("@BillID"), Variant(nextBill)) << c.label;
    EXPECT_TRUE(db->CallsTo("AAAABBL;1").empty()) << c.label << ": never posted";
    EXPECT_EQ(WriteBacks("/business/KEY263").size(), 1u) << c.label << ": the lines are not marked either";
  }
  // Once the cloud takes the mark, the bill is kept and posted: over all runs it is saved once.
  db->ClearLog();
  cloud.OnTable("/business/KEY263", "tb_sale_info", Reply{200, "{}"});
  module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", " And State=2 ", "");
  EXPECT_EQ(HeaderSaves(), 1u);
  EXPECT_TRUE(db->CallsTo("AAAAAPG;1").empty());
  EXPECT_EQ(db->CallsTo("AAAABBL;1").size(), 1u);
}

TEST_F(BillDownloadTest, AmountsArriveExactly) {
  Bills("tb_purchase_info", R"([{"purchase_sn":"P9","item_type":1,"total_amount":123456789012.3456,)"
                            R"("already_paid":0.1,"discount":12.5}])");
  Lines("tb_purchase_detail", R"([{"WareID":"W1","quantity":3,"price":0.3,"amount":0.9,"true_amount":2.5e2}])");
  module->DownloadBills("tb_purchase_info", "tb_purchase_detail", "purchase_sn", "", "");
  const auto header = db->LastCallTo("AAAAART;1");
  EXPECT_EQ(header.Value("@nSumTo"), Variant(Currency{1234567890123456}));
  EXPECT_EQ(header.Value("@DefDiscount"), Variant(0.125));
  const auto lines = LineSaves();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Value("@SumTo"), Variant(Currency{1000}));
  EXPECT_EQ(lines[1].Value("@Quantity"), Variant(Currency{30000}));
  EXPECT_EQ(lines[1].Value("@price"), Variant(Currency{3000}));
  EXPECT_EQ(lines[1].Value("@SumTo"), Variant(Currency{9000}));
  EXPECT_EQ(lines[1].Value("@TaxSumTo"), Variant(Currency{2500000}));
}

TEST_F(BillDownloadTest, AFirstColourSizeLineWithoutAWareHasNoLineOfItsOwn) {
  module->SyncVocation = "MY";
  Bills("tb_sale_info", R"([{"orders_sn":"S3","item_type":1}])");
  Lines("tb_sale_detail", R"([{"WareID":"","quantity":1,"ColorID":"C1","SizeID":"S1"},)"
                          R"({"WareID":"W1","quantity":2,"ColorID":"C1","SizeID":"S1"}])");
  module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", "", "");
  const auto lines = LineSaves();
  ASSERT_EQ(lines.size(), 2u) << "the paid line and the line of W1";
  EXPECT_EQ(lines[1].Value("@WareID"), Variant("W1"));
  const auto cs = db->CallsTo("AAAAARP;1");
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].Value("@Quantity"), Money(2.0));
  EXPECT_TRUE(db->CallsTo("AAAAAPG;1").empty());
}

TEST_F(BillDownloadTest, AReceiptHasOneAccountLineAndNoGoods) {
  Bills("tb_pay_records", R"([{"business_sn":"R1","BillType":171,"AccountID":"0000100003","create_time":0,)"
                          R"("real_amount":80,"already_paid":999}])");
  module->DownloadBills("tb_pay_records", "", "business_sn", " And BillType In (171,172) ", "order by A.id");
  const auto lines = LineSaves();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Value("@Orientation"), Variant(int32_t{1001}));
  EXPECT_EQ(lines[0].Value("@SumTo"), Money(80.0));
  EXPECT_EQ(db->LastCallTo("AAAAART;1").Value("@Date"), Variant("1970-01-01"));
  EXPECT_TRUE(cloud.RequestsTo("/business/KEY466").empty());
  const auto wb = WriteBacks("/business/KEY263");
  ASSERT_EQ(wb.size(), 1u);
  EXPECT_EQ(wb[0].Field("tableName"), "tb_pay_records");
}

TEST_F(BillDownloadTest, ColourAndSizeLinesOfOneWareMakeOneLine) {
  module->SyncVocation = "FZ";
  Bills("tb_store_order", R"([{"order_no":"O1","StockID":"K1"}])");
  Lines("tb_store_order_detail",
        R"([{"WareID":"W1","number":1,"ColorID":"C1","SizeID":"S1"},{"WareID":"W1","number":2,"ColorID":"C2","SizeID":"S1"},)"
        R"({"WareID":"W1","number":3,"ColorID":"C3","SizeID":"S1"}])");
  module->DownloadBills("tb_store_order", "tb_store_order_detail", "order_no", " And status=2 ", "");
  EXPECT_EQ(db->LastCallTo("AAAAARU;1").Value("@draft"), Variant(int32_t{0}));
  const auto lines = LineSaves();
  ASSERT_EQ(lines.size(), 2u) << "the paid line and one goods line";
  EXPECT_EQ(lines[1].target, "AAAAARR;1") << "store-order lines are saved in state 7";
  const auto cs = db->CallsTo("AAAAARP;1");
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[2].Value("@Quantity"), Money(3.0));
  EXPECT_EQ(cs[2].Value("@BillMode"), Variant("O"));
  EXPECT_EQ(cs[2].Value("@DetailID"), Variant(int32_t{1}));
  const auto updates = SqlStartingWith("UPDATE AAAAAAR SET");
  EXPECT_EQ(updates.size(), 2u);
  for (const auto& c : updates) EXPECT_NE(c.target.find("501"), std::string::npos);
  EXPECT_EQ(cloud.RequestsTo("/business/KEY466").at(0).Field("SQLAnd"), " And A.store_order_no = 'O1'");
}

TEST_F(BillDownloadTest, BadHeadersStopOnlyTheirBill) {
  Bills("tb_purchase_info", R"([{"purchase_sn":"N","item_type":1,"total_amount":null},{"purchase_sn":"Z","item_type":1}])");
  Lines("tb_purchase_detail", R"([{"WareID":"W1","quantity":1}])");
  headerResult = -3;
  module->DownloadBills("tb_purchase_info", "tb_purchase_detail", "purchase_sn", "", "");
  ASSERT_EQ(db->CallsTo("AAAAARU;1").size() + db->CallsTo("AAAAART;1").size(), 1u)
      << "a null total is no number: that bill is never saved";
  EXPECT_TRUE(LineSaves().empty()) << "a header result that is no bill id stops the bill";
  EXPECT_TRUE(WriteBacks("/business/KEY263").empty());
  EXPECT_TRUE(db->CallsTo("AAAABBL;1").empty());
}

TEST_F(BillDownloadTest, ASilentCloudLeavesTheBillsUntouched) {
  module.reset();
  // Long enough for the calls that are answered, even on a busy machine.
  module = LoggedIn("BZ", 1500);
  Bills("tb_sale_info", R"([{"orders_sn":"S1","item_type":1},{"orders_sn":"S2","item_type":1}])");
  cloud.On("/business/KEY466", Reply{200, "[]", std::chrono::milliseconds(30000)});
  module->DownloadAccountSet();
  EXPECT_EQ(db->CallsTo("AAAAAPG;1").size(), 1u) << "the bill whose lines never came is deleted again";
  EXPECT_EQ(db->CallsTo("AAAAART;1").size(), 1u) << "no second bill once the cloud is silent";
  EXPECT_TRUE(WriteBacks("/business/KEY263").empty());
  EXPECT_TRUE(cloud.RequestsTo("/business/KEY267").size() <= 2u);
}

}  // namespace
}  // namespace quor::sync::testing
