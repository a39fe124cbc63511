// The download into an account set: records through the save routines with their key write-backs,
// bills with their lines, write-backs and posting, and rows that fail without stopping the rest.
#include <atomic>
#include <map>
#include <regex>
#include <tuple>

#include "sync/cloud/tests/SyncTestSupport.h"

namespace quor::sync::testing {
namespace {

using appserver::saves::RecordRoutine;

// A money or decimal value as the saves receive it.
Variant Money(double v) { return Variant(Currency::FromDouble(v)); }

// Drives the module between two doubles: cloud answers over HTTP with JSON rows, and db plays the
// account set's procedures and queries. A test loads rows, declares the procedures it expects,
// runs a download and then reads both logs. Lookups for existing records find nothing here, so a
// usable row reaches its save procedure as a new record.
class DownloadTest : public SyncTest {
 protected:
  void SetUp() override {
    module = LoggedIn();
    // The account set holds none of the cloud's records until a test says otherwise.
    db->OnSqlMatching(R"(^SELECT SelfID FROM \[\w+\] WHERE )", fake::SqlRows(fake::MakeRowset({"SelfID"}, {})));
    db->OnSql("SELECT SelfID FROM [AAAAAFN] WHERE LongName = ?", fake::SqlRows(fake::MakeRowset({"SelfID"}, {})));
  }
  // Gives one cloud table its rows in the basic-data fetch. The json must be an array of objects,
  // one per record.
  void Rows(const std::string& table, const std::string& json) {
    cloud.OnTable("/business/KEY266", table, Reply{200, json});
  }
  // Returns the key write-backs in the order they were sent, which lets tests index them by
  // section. Records are marked through KEY262, the default; bill tests pass KEY263.
  std::vector<CloudRequest> WriteBacks(const std::string& path = "/business/KEY262") const {
    return cloud.RequestsTo(path);
  }
  // Flattens a request to name=value strings in the order sent, so one vector comparison checks
  // names, values, order and the absence of extra fields.
  static std::vector<std::string> Fields(const CloudRequest& r) {
    std::vector<std::string> out;
    for (const auto& [n, v] : r.fields) out.push_back(n + "=" + v);
    return out;
  }
  // Held by pointer so that a test can destroy it and log in again with other settings, as the
  // silent-cloud test does.
  std::unique_ptr<DataSynchroServer> module;
};

TEST_F(DownloadTest, AUnitIsInsertedAndItsKeyWrittenBack) {
  // The procedure returns 0 and hands out key 00012, which must come back as ColValue in the
  // write-back below.
  DeclareRecord(*db, RecordRoutine::UnitInfo, SavesWith(0, "@NewSelfID", "00012"));
  Rows("tb_unit_info", R"([{"id":7,"name":"箱"}])");
  EXPECT_TRUE(module->DownloadBasicData());
  const auto call = db->LastCallTo("AAAAATN;1");
  EXPECT_EQ(call.Value("@MODE"), Variant("I"));
  EXPECT_EQ(call.Value("@SelfID"), Variant("00000"));
  EXPECT_EQ(call.Value("@LongName"), Variant("箱"));
  // The search code holds the first letter of each character's pinyin: 箱 (xiang) gives X, and 总仓
  // further down gives ZC.
  EXPECT_EQ(call.Value("@Bopomofo"), Variant("X"));
  EXPECT_EQ(call.Value("@CurrRow"), Variant(int32_t{1}));
  EXPECT_EQ(call.Value("@CompanyID"), Variant("00003"));
  EXPECT_EQ(call.Value("@OperatorID"), Variant(""));
  const auto wb = WriteBacks();
  ASSERT_EQ(wb.size(), 1u);
  // The fields read like an update: in tb_unit_info, set SelfID to 00012 where ID is 7. The
  // condition uses the cloud's own id, so the right row is marked even when names repeat.
  EXPECT_EQ(Fields(wb[0]), (std::vector<std::string>{"tableName=tb_unit_info", "ColName=SelfID", "ColValue=00012",
                                                     "IfName=ID", "IfValue=7"}));
  // Every section was asked for, and the goods download announced.
  EXPECT_EQ(cloud.RequestsTo("/business/KEY266").size(), 10u);
  EXPECT_EQ(cloud.RequestsTo("/business/KEY465").size(), 1u);
  EXPECT_EQ(cloud.RequestsTo("/business/KEY463").size(), 1u);
}

TEST_F(DownloadTest, PoisonRowsAreSkippedAndTheRestIsTakenOver) {
  // One procedure plays three outcomes by name: 拒绝 returns -1, 无键 returns 0 but leaves the key
  // null, and other names succeed with K- and the name as key.
  DeclareRecord(*db, RecordRoutine::ClientInfo, [](fake::ProcCall& c) {
    const std::string name = c.In("@LongName").ToString();
    c.SetOutput("@NewSelfID", name == "无键" ? Variant::Null() : Variant("K-" + name));
    c.SetReturn(Variant(int32_t{name == "拒绝" ? -1 : 0}));
  });
  // Of the six customers, the null id, the id x and the empty row never reach the procedure. Ids
  // 2, 3 and 4 do, and the supplier below makes the fourth save.
  Rows("tb_customer_info",
       R"([{"id":null,"client_name":"甲"},{"id":"x","client_name":"乙"},{},{"id":2,"client_name":"拒绝"},)"
       R"({"id":3,"client_name":"无键"},{"id":4,"client_name":"丙","fax":"F1","email":"e@x"}])");
  // Suppliers spell the fax field Fax where customers use fax, and both must end up in @FaxesNum.
  Rows("tb_supplier_info", R"([{"id":5,"supplier_name":"丁","Fax":"F2","Handler":"H"}])");
  EXPECT_TRUE(module->DownloadBasicData());
  const auto saves = db->CallsTo("AAAAASA;1");
  ASSERT_EQ(saves.size(), 4u) << "rows without a usable id are never saved";
  EXPECT_EQ(saves[2].Value("@FaxesNum"), Variant("F1"));
  EXPECT_EQ(saves[2].Value("@EMail"), Variant("e@x"));
  // Customers and suppliers go through the same procedure and differ in @IsClient: 1 for a
  // customer, 2 for a supplier.
  EXPECT_EQ(saves[2].Value("@IsClient"), Variant(int32_t{1}));
  EXPECT_EQ(saves[3].Value("@FaxesNum"), Variant("F2"));
  EXPECT_EQ(saves[3].Value("@Linkman"), Variant("H"));
  EXPECT_EQ(saves[3].Value("@IsClient"), Variant(int32_t{2}));
  const auto wb = WriteBacks();
  // Four saves give two write-backs: id 2 was refused and id 3 came back without a key. This
  // leaves 丙 with id 4 and the supplier.
  ASSERT_EQ(wb.size(), 2u) << "a refused save and a save without a key stay unmarked";
  EXPECT_EQ(wb[0].Field("IfValue"), "4");
  EXPECT_EQ(wb[0].Field("ColValue"), "K-丙");
  EXPECT_EQ(wb[1].Field("tableName"), "tb_supplier_info");
}

TEST_F(DownloadTest, ACustomerCodeIsCutToWholeCharacters) {
  DeclareRecord(*db, RecordRoutine::ClientInfo, SavesWith(0, "@NewSelfID", "00009"));
  // The leading A makes the byte count odd. At two bytes per Chinese character, A and twelve
  // characters take 25 bytes and a thirteenth would need 27, so a cut at byte 26 would split a
  // character.
  std::string name = "A";
  for (int i = 0; i < 20; ++i) name += "测";
  Rows("tb_customer_info", R"([{"id":1,"client_name":")" + name + R"("}])");
  module->DownloadBasicData();
  const auto call = db->LastCallTo("AAAAASA;1");
  std::string expect = "A";
  for (int i = 0; i < 12; ++i) expect += "测";
  EXPECT_EQ(call.Value("@CodeName"), Variant(expect)) << "25 bytes: the 26th would start a character";
  // The cut applies to the code alone; the full name of 21 characters is still saved.
  EXPECT_EQ(call.Value("@LongName"), Variant(name));
}

TEST_F(DownloadTest, ColourGroupsReachTheirColours) {
  DeclareRecord(*db, RecordRoutine::ColorGroupInfo, SavesWith(0, "@OutGroupID", "G01"));
  DeclareRecord(*db, RecordRoutine::ColorInfo, SavesWith(0, "@NewSelfID", "C01"));
  Rows("tb_color_group", R"([{"id":4,"name":"基本色"}])");
  // The colour row already carries G01, as it would once the group's key had been written to the
  // cloud. The double does not apply write-backs to its canned rows.
  Rows("tb_color_info", R"([{"id":5,"name":"红","GroupID":"G01"}])");
  module->DownloadBasicData();
  const auto wb = WriteBacks();
  // In order: the group's own key, the group's key passed on to its colours, and the colour's own
  // key. The group has to be saved first, because the second write-back needs the key its save
  // returned.
  ASSERT_EQ(wb.size(), 3u);
  // This write-back targets the colour table by color_group_id, the cloud's id of the group, and
  // so reaches all colours of group 4 in one request.
  EXPECT_EQ(Fields(wb[1]), (std::vector<std::string>{"tableName=tb_color_info", "ColName=GroupID", "ColValue=G01",
                                                     "IfName=color_group_id", "IfValue=4"}));
  EXPECT_EQ(wb[2].Field("IfValue"), "5");
  // The link between group and colour is a plain insert and not a save procedure, so it is looked
  // for in the SQL log. It pairs the GroupID from the colour row with the key just returned for
  // the colour.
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
  // The first row has prices and is taken over. The second has a factory_price that is present but
  // null, which is not read as zero: the row fails before its goods save, so no goods are left
  // without prices.
  Rows("tb_goods_info",
       R"([{"id":11,"name":"苹果","goods_sn":"P1","unit":"个","factory_price":1.5,"trade_price":2,)"
       R"("retail_price_area":3.25,"imagine":"u.png","ColorGroupID":"","SizeGroupID":""},)"
       R"({"id":12,"name":"梨","factory_price":null}])");
  // WareID is empty because the joined goods row has no SelfID yet, which is the case examined in
  // the picture write-back below.
  cloud.On("/business/KEY463", Reply{200, R"([{"id":21,"WareID":"","name":"p1","type":1,"url":"http://x/p1","imagine":"i","state":2}])"});
  module->DownloadBasicData();
  ASSERT_EQ(db->CallsTo("AAAAATP;1").size(), 1u) << "a null price fails its row before anything is saved";
  const auto ware = db->LastCallTo("AAAAATP;1");
  // The row names its unit, 个, but no unit key is found for it here, so the key goes out empty.
  EXPECT_EQ(ware.Value("@UnitID"), Variant(""));
  EXPECT_EQ(ware.Value("@BuyDiscount"), Variant("0"));
  EXPECT_TRUE(ware.Value("@UserImage").IsNull());
  const auto price = db->LastCallTo("AAAABCT;1");
  // W9 is the key the goods save returned. Prices are saved by a second procedure that depends on
  // it, so the order of the two calls matters.
  EXPECT_EQ(price.Value("@WareID"), Variant("W9"));
  // The cloud's names map as follows: retail_price_area 3.25 to the retail price, trade_price 2 to
  // @prepPrice1 and factory_price 1.5 to @IntoPrice.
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
  // The join fetches the goods' SelfID along with each picture, so a picture can be tied to a ware
  // without a second request.
  EXPECT_EQ(pics.Field("tableName"), "tb_goods_img A LEFT JOIN tb_goods_info B ON A.goods_id=B.id");
  // Counts the statements that touch the picture table AAAACGY or update the ware table AAAAAFT;
  // the single picture must cause three of them.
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
  // Units answer with HTTP 500 while the storehouse has a row, so the one save and the one
  // write-back below can come from the storehouse alone.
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

// The records the account set holds, by table, code and name, as the save procedures leave them:
// each section's procedure files its row, and the lookups read them back.
class HeldRecordsTest : public DownloadTest {
 protected:
  // The base set-up runs first because this handler takes over the same pattern from its empty
  // answer. From here on a lookup finds what earlier saves filed, which is what makes repeated
  // runs meaningful.
  void SetUp() override {
    DownloadTest::SetUp();
    db->OnSqlMatching(R"(^SELECT SelfID FROM \[\w+\] WHERE )", [this](fake::SqlCall& c) {
      std::smatch m;
      std::regex_search(c.sql(), m, std::regex(R"(FROM \[(\w+)\])"));
      // Lookups come in two shapes: by code and name, with the code as the first parameter, or by
      // name alone. The index of the name parameter shifts accordingly.
      const bool byCode = c.sql().find("CodeName = ?") != std::string::npos;
      const std::string code = byCode ? c.params().at(0).ToString() : std::string();
      const std::string name = c.params().at(byCode ? 1 : 0).ToString();
      std::vector<std::vector<Variant>> rows;
      for (const auto& [k, key] : held) {
        const auto& [table, heldCode, heldName] = k;
        // Without a code in the query, a record matches on table and name whatever code it was
        // filed under.
        if (table == m[1].str() && heldName == name && (!byCode || heldCode == code)) rows.push_back({Variant(key)});
      }
      c.SetRows(fake::MakeRowset({"SelfID"}, rows));
    });
  }
  // A record procedure that files its row under table and hands out a new key.
  void Saves(RecordRoutine routine, const std::string& table) {
    // The output parameter that carries the key differs by routine, for example @NewSelfID for
    // units and @OutGroupID for colour groups, so its name is asked for here.
    const std::string keyParam(appserver::saves::RecordRoutineKeyParameter(routine));
    DeclareRecord(*db, routine, [this, table, keyParam](fake::ProcCall& c) {
      const std::string key = "K" + std::to_string(++keys);
      const std::string code = c.Has("@CodeName") ? c.In("@CodeName").ToString() : std::string();
      // Units are looked up by name alone and are filed with an empty code; other tables keep the
      // code they were saved with. A second save under the same code and name would overwrite the
      // entry, so duplicates show in the keys counter and not in the map's size.
      held[{table, table == "AAAAAFN" ? std::string() : code, c.In("@LongName").ToString()}] = key;
      c.SetOutput(keyParam, Variant(key));
      c.SetReturn(Variant(int32_t{0}));
    });
  }
  // Maps table, code and name to the key handed out.
  std::map<std::tuple<std::string, std::string, std::string>, std::string> held;
  // Counts the keys handed out and also numbers them, so it equals the number of record saves made
  // through Saves().
  int keys = 0;
};

TEST_F(HeldRecordsTest, ARecordWhoseWriteBackFailsIsSavedOnceOverManyRuns) {
  Saves(RecordRoutine::UnitInfo, "AAAAAFN");
  Saves(RecordRoutine::PersonInfo, "AAAAADG");
  Saves(RecordRoutine::ClientInfo, "AAAAABY");
  Saves(RecordRoutine::StockInfo, "AAAAAEO");
  Saves(RecordRoutine::WareInfo, "AAAAAFT");
  DeclareRecord(*db, RecordRoutine::WarePrice, fake::Returns(0));
  Rows("tb_unit_info", R"([{"id":1,"name":"箱"}])");
  Rows("tb_user_info", R"([{"id":2,"real_name":"张三","user_name":"zs"}])");
  Rows("tb_customer_info", R"([{"id":3,"client_name":"甲"}])");
  Rows("tb_supplier_info", R"([{"id":4,"supplier_name":"乙"}])");
  Rows("tb_storehouse_info", R"([{"id":5,"storehouse_name":"总仓","storehouse_no":"01"}])");
  Rows("tb_goods_info", R"([{"id":6,"name":"苹果","goods_sn":"P1","retail_price_area":3.5}])");
  // With each write-back refused, the cloud rows stay unmarked and are offered again in all three
  // runs. Only the lookup in the account set can keep the second and third run from saving
  // duplicates.
  cloud.On("/business/KEY262", Reply{500, "{}"});
  for (int run = 0; run < 3; ++run) module->DownloadBasicData();
  const struct {
    const char* cloudTable;
    RecordRoutine routine;
    size_t saves;  // customers and suppliers share their procedure
  } sections[] = {{"tb_unit_info", RecordRoutine::UnitInfo, 1},
                  {"tb_user_info", RecordRoutine::PersonInfo, 1},
                  {"tb_customer_info", RecordRoutine::ClientInfo, 2},
                  {"tb_supplier_info", RecordRoutine::ClientInfo, 2},
                  {"tb_storehouse_info", RecordRoutine::StockInfo, 1},
                  {"tb_goods_info", RecordRoutine::WareInfo, 1}};
  for (const auto& s : sections) {
    EXPECT_EQ(db->CallsTo(std::string(appserver::saves::RecordRoutineProcedure(s.routine))).size(), s.saves)
        << s.cloudTable << ": saved once, whatever the run";
    std::vector<std::optional<std::string>> keysSent;
    // Write-backs of all sections share one path, so they are sorted out by table name. Customers
    // and suppliers share a procedure but are told apart here.
    for (const auto& wb : WriteBacks()) {
      if (wb.Field("tableName") == s.cloudTable) keysSent.push_back(wb.Field("ColValue"));
    }
    ASSERT_EQ(keysSent.size(), 3u) << s.cloudTable << ": its write-back is repeated at every run";
    // The first run gets its key from the save and the later runs get it from the lookup; the two
    // must agree.
    EXPECT_EQ(keysSent[0], keysSent[2]) << s.cloudTable << ": with the key it was saved under";
  }
  // Six rows, six keys. An extra save in any section would raise this, even if it were filed over
  // an existing entry.
  EXPECT_EQ(keys, 6);
  // The goods' prices are written again with their write-back, for the same goods.
  const auto prices = db->CallsTo("AAAABCT;1");
  ASSERT_EQ(prices.size(), 3u);
  EXPECT_EQ(prices[2].Value("@WareID"), prices[0].Value("@WareID"));
}

// ---- bills ----

// The bills the account set holds, as the header, posting and delete procedures leave them, and
// its lookup of a cloud bill by number, type and mobile-bill mark.
class BillDownloadTest : public DownloadTest {
 protected:
  // A header as the header procedure received it. The value 2 in draft means posted and is set by
  // the posting procedure; a bill found with another value may still need posting.
  struct HeldBill {
    std::string number;
    int32_t type = 0;
    int32_t draft = 0;
  };
  void SetUp() override {
    DownloadTest::SetUp();
    DeclareBillProcs(
        *db,
        [this](fake::ProcCall& c) {
          // Ids count up from 501 unless headerResult forces a value. A forced result that is not
          // positive is returned without filing a bill, as when a header save fails.
          const int32_t id = headerResult ? headerResult : ++nextBill;
          if (id > 0) held[id] = {c.In("@number").ToString(), c.In("@BillType").ToInt32(), c.In("@draft").ToInt32()};
          c.SetReturn(Variant(id));
        },
        [](fake::ProcCall& c) {
          // The ware BAD makes a line save fail. Other lines return 1, which the module uses as
          // the line's id in the colour and size rows.
          c.SetReturn(Variant(int32_t{c.In("@WareID").ToString() == "BAD" ? -1 : 1}));
        },
        fake::Returns(0),
        [this](fake::ProcCall& c) {
          if (auto b = held.find(c.In("@nBillID").ToInt32()); b != held.end()) b->second.draft = 2;
          c.SetReturn(Variant(int32_t{1}));
        },
        [this](fake::ProcCall& c) {
          // A deleted bill also leaves the held bills, so a later lookup by its number finds
          // nothing and the bill is saved afresh.
          held.erase(c.In("@BillID").ToInt32());
          c.SetReturn(Variant(int32_t{0}));
        });
    // The pattern covers both header tables, AAAAABG and AAAAABJ, and insists on the mobile-bill
    // mark. The answer does not depend on which table was asked, so the choice of table is checked
    // on the statement text in a test of its own.
    db->OnSqlMatching(R"(^SELECT BillID, Draft FROM AAAAAB[GJ] )"
                      R"(WHERE Number = \? AND BillType = \? AND IsMobileBill = 1)",
                      [this](fake::SqlCall& c) {
                        std::vector<std::vector<Variant>> rows;
                        for (const auto& [id, b] : held) {
                          if (b.number == c.params().at(0).ToString() && b.type == c.params().at(1).ToInt32()) {
                            rows.push_back({Variant(id), Variant(b.draft)});
                          }
                        }
                        // The column types are given explicitly so that the rowset is well formed
                        // even when no bill matches and there are no values to take types from.
                        c.SetRows(fake::MakeTypedRowset(
                            {{"BillID", VarType::Integer, 4}, {"Draft", VarType::Integer, 4}}, rows));
                      });
  }
  void Bills(const std::string& table, const std::string& json) {
    cloud.OnTable("/business/KEY267", table, Reply{200, json});
  }
  void Lines(const std::string& table, const std::string& json) {
    cloud.OnTable("/business/KEY466", table, Reply{200, json});
  }
  // Sums over the five header procedures, since the procedure depends on the kind of bill. A bill
  // saved twice is noticed even if the second save took another route.
  size_t HeaderSaves() const {
    size_t n = 0;
    for (const char* p : {"AAAAART;1", "AAAAARV;1", "AAAABBD;1", "AAAAARU;1", "AAAABBF;1"}) n += db->CallsTo(p).size();
    return n;
  }
  // Collects the calls to the three line procedures in call order, with account lines and goods
  // lines mixed as they were saved.
  std::vector<fake::RecordedCall> LineSaves() const {
    std::vector<fake::RecordedCall> out;
    for (const auto& c : db->Calls(fake::CallKind::Execute)) {
      if (c.target == "AAAAARQ;1" || c.target == "AAAAARS;1" || c.target == "AAAAARR;1") out.push_back(c);
    }
    return out;
  }
  int32_t nextBill = 500;
  // Zero means normal ids; any other value is returned for each header save.
  int32_t headerResult = 0;
  std::map<int32_t, HeldBill> held;
};

TEST_F(BillDownloadTest, ASaleOfAnotherKindBecomesARetailBill) {
  // The amounts are chosen so that each derived value is distinct: total 200, paid 100, rounding
  // 5. The other cost of 0.000001 is smaller than the four decimals a currency value keeps, so it
  // yields no line.
  Bills("tb_sale_info", R"([{"orders_sn":"S-1","ClientID":"C1","StockID":"K1","PersonID":"P1",)"
                        R"("AuditingManID":"A1","total_amount":200,"discount":95,"remark":"r","item_type":3,)"
                        R"("AccountID":"0000100003","state":2,"wipe_zero":5,"other_cost":0.000001,)"
                        R"("business_time":86400000,"already_paid":100}])");
  Lines("tb_sale_detail", R"([{"WareID":"W1","quantity":2,"price":50,"amount":100,"discount":100,)"
                          R"("true_price":50,"true_amount":100,"UnitID":"U1","SizeID":"00002","retail_price_area":60}])");
  EXPECT_TRUE(module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", " And State=2 ",
                                    "order by A.id, A.WareID "));
  const auto header = db->LastCallTo("AAAAARV;1");
  // An item_type of 3 gives bill type 117, where item_type 1 gives 115. The retail bill drops the
  // customer: the row says C1, but @ClientID is empty.
  EXPECT_EQ(header.Value("@BillType"), Variant(int32_t{117}));
  EXPECT_EQ(header.Value("@draft"), Variant(int32_t{3}));
  EXPECT_EQ(header.Value("@ClientID"), Variant(""));
  EXPECT_EQ(header.Value("@PersonID"), Variant("P1"));
  EXPECT_EQ(header.Value("@AuditingMan"), Variant("A1"));
  // The summary is a fixed text and not the row's remark. Together with @draft it follows the
  // state: state 2 gives this text and 3, while state 1 gives 手机草稿 and 1 in the purchase test.
  EXPECT_EQ(header.Value("@summary"), Variant("手机制单"));
  // business_time counts milliseconds since 1970, and 86400000 of them are exactly one day.
  EXPECT_EQ(header.Value("@Date"), Variant("1970-01-02"));
  EXPECT_EQ(header.Value("@DefDiscount"), Variant(0.95));
  EXPECT_EQ(header.Value("@nSumTo"), Money(200.0));
  EXPECT_EQ(header.Value("@Abolish"), Variant("F"));
  const auto lines = LineSaves();
  ASSERT_EQ(lines.size(), 3u) << "paid, rounding and one goods line; no other-cost line";
  EXPECT_EQ(lines[0].target, "AAAAARS;1");
  // The paid line carries already_paid less wipe_zero, 100 - 5 = 95. The 5 goes to a separate
  // rounding line, so the two together account for the full 100.
  EXPECT_EQ(lines[0].Value("@SumTo"), Money(95.0));
  EXPECT_EQ(lines[0].Value("@Orientation"), Variant(int32_t{1010}));
  EXPECT_EQ(lines[0].Value("@AccountID"), Variant("0000100003"));
  EXPECT_EQ(lines[1].Value("@AccountID"), Variant("000040000300006"));
  EXPECT_EQ(lines[1].Value("@Orientation"), Variant(int32_t{1011}));
  EXPECT_EQ(lines[1].Value("@discountSumTo"), Money(5.0));
  EXPECT_EQ(lines[2].Value("@AccountID"), Variant("0000100001"));
  EXPECT_EQ(lines[2].Value("@WareNumber"), Variant(int32_t{-9999}));
  // The cloud sends discounts as percentages: 100 becomes 1.0 on the line, as 95 became 0.95 in
  // the header.
  EXPECT_EQ(lines[2].Value("@discount"), Variant(1.0));
  EXPECT_EQ(lines[2].Value("@DonateStatus"), Variant(int32_t{1}));
  EXPECT_EQ(lines[2].Value("@RetailPrice"), Money(60.0));
  EXPECT_EQ(lines[2].Value("@BillID"), Variant(int32_t{501}));
  const auto fetch = cloud.RequestsTo("/business/KEY466").at(0);
  EXPECT_EQ(fetch.Field("SQLAnd"), " And A.orders_sn = 'S-1'");
  EXPECT_EQ(fetch.Field("SQLOrder"), "order by A.id, A.WareID ");
  const auto wb = WriteBacks("/business/KEY263");
  // A bill is marked in two steps, header table first and then detail table, both with the id
  // returned by the header save.
  ASSERT_EQ(wb.size(), 2u);
  EXPECT_EQ(Fields(wb[0]), (std::vector<std::string>{"tableName=tb_sale_info", "ColName=BillID", "ColValue=501",
                                                     "IfName=orders_sn", "IfValue=S-1"}));
  EXPECT_EQ(wb[1].Field("tableName"), "tb_sale_detail");
  EXPECT_EQ(db->LastCallTo("AAAABBL;1").Value("@nBillID"), Variant(int32_t{501}));
}

TEST_F(BillDownloadTest, PurchasesFollowTheirKindAndThePostingSetting) {
  // The apostrophe in the number checks quoting: the filter is sent as SQL text, so P'1 must
  // arrive as P''1.
  Bills("tb_purchase_info", R"([{"purchase_sn":"P'1","item_type":2,"state":1,"StockID":"K1","AuditingManID":"A1"}])");
  Lines("tb_purchase_detail", R"([{"WareID":"W1","quantity":1}])");
  module->AutoBillTransfer = false;
  module->DownloadBills("tb_purchase_info", "tb_purchase_detail", "purchase_sn", " And State=2 ", "");
  const auto header = db->LastCallTo("AAAAART;1");
  EXPECT_EQ(header.Value("@BillType"), Variant(int32_t{113}));
  EXPECT_EQ(header.Value("@summary"), Variant("手机草稿"));
  // The row has no PersonID, so the auditing man stands in as the person. The sale above, which
  // has both, keeps them apart.
  EXPECT_EQ(header.Value("@PersonID"), Variant("A1"));
  EXPECT_EQ(header.Value("@IsMobileBill"), Variant(int32_t{1}));
  EXPECT_EQ(header.Value("@draft"), Variant(int32_t{1}));
  EXPECT_EQ(cloud.RequestsTo("/business/KEY466").at(0).Field("SQLAnd"), " And A.purchase_sn = 'P''1'");
  EXPECT_TRUE(db->CallsTo("AAAABBL;1").empty());
  // Turning off automatic posting does not hold back the write-back: the saved bill is still
  // marked in header and detail.
  EXPECT_EQ(WriteBacks("/business/KEY263").size(), 2u);
}

TEST_F(BillDownloadTest, ABillWhoseLinesDoNotAllSaveIsDeletedAndStaysUnmarked) {
  Bills("tb_transfer_order", R"([{"order_no":"T1","InStockID":"K1","OutStockID":"K2"},{"order_no":"T2"}])");
  // The lines are chosen by the bill number in the filter, so T1 gets a line that fails after a
  // good one and T2 gets a single good line.
  cloud.On("/business/KEY466", [](const CloudRequest& r) {
    return r.Field("SQLAnd")->find("T1") != std::string::npos ? Reply{200, R"([{"WareID":"W1"},{"WareID":"BAD"}])"}
                                                              : Reply{200, R"([{"WareID":"W2","transfer_number":4}])"};
  });
  module->DownloadBills("tb_transfer_order", "tb_transfer_order_detail", "order_no", " And status=2 ", "");
  const auto deleted = db->CallsTo("AAAAAPG;1");
  ASSERT_EQ(deleted.size(), 1u);
  // The header and the first line of T1 were already saved when BAD failed. The whole bill is
  // deleted, so no partial bill remains and T1 can be fetched again.
  EXPECT_EQ(deleted[0].Value("@BillID"), Variant(int32_t{501}));
  const auto wb = WriteBacks("/business/KEY263");
  ASSERT_EQ(wb.size(), 2u) << "only the second bill is marked";
  EXPECT_EQ(wb[0].Field("ColValue"), "502");
  // The detail table of transfers names its number column store_order_no, while the header uses
  // order_no. The write-back and the line filter need the right name for each table.
  EXPECT_EQ(wb[1].Field("IfName"), "store_order_no");
  ASSERT_EQ(db->CallsTo("AAAABBL;1").size(), 1u);
  EXPECT_EQ(db->CallsTo("AAAABBL;1")[0].Value("@nBillID"), Variant(int32_t{502}));
  const auto header = db->CallsTo("AAAAART;1").at(0);
  // The receiving stock goes to @StockID and the issuing stock to @StockID2.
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
    // Both logs are cleared per case, but the held bills are not. That works because each case
    // ends with its bill deleted, so S9 is unknown again when the next case starts.
    db->ClearLog();
    cloud.ClearRequests();
    module->SyncVocation = c.vocation;
    // This failure stays registered once set, so the case that uses it has to remain the last.
    if (c.updateFails) db->OnSqlMatching("^UPDATE AAAAAAR", fake::SqlError("deadlock"));
    Bills("tb_sale_info", R"([{"orders_sn":"S9","item_type":1}])");
    cloud.OnTable("/business/KEY466", "tb_sale_detail", c.lines);
    module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", "", "");
    EXPECT_EQ(db->CallsTo("AAAAAPG;1").size(), 1u) << c.label;
    EXPECT_TRUE(WriteBacks("/business/KEY263").empty()) << c.label;
    EXPECT_TRUE(db->CallsTo("AAAABBL;1").empty()) << c.label;
  }
}

// A cloud that hands out one sale until its header is marked, as the service does, and whose first
// header write-back goes the way a test says.
class CloudBillRunsTest : public BillDownloadTest {
 protected:
  // Sets up what a full run needs: one account set returned by the module's own query, automatic
  // posting, and a single sale S7 with one line. The sale is offered until marked is set, and
  // other bill tables answer with an empty list.
  void SetUp() override {
    BillDownloadTest::SetUp();
    module->AutoBillTransfer = true;
    db->OnSql(module->AccountSetQueryText(),
              fake::SqlRows(AccountSets({{Variant("BZ"), Variant("AS1"), Variant("甲"), Variant("K1")}})));
    Lines("tb_sale_detail", R"([{"WareID":"W1","quantity":1}])");
    cloud.On("/business/KEY267", [this](const CloudRequest& r) {
      if (r.Field("tableName") != "tb_sale_info" || marked.load()) return Reply{200, "[]"};
      return Reply{200, R"([{"orders_sn":"S7","item_type":1,"state":2}])"};
    });
  }
  // How the first header write-back goes; every later one is applied and answered.
  void FirstWriteBack(Reply reply, bool applied) {
    writeBacks = 0;
    marked = false;
    markedId = 0;
    cloud.On("/business/KEY263", [this, reply, applied](const CloudRequest& r) {
      // Write-backs to the detail table are answered but neither counted nor allowed to mark the
      // bill.
      if (r.Field("tableName") != "tb_sale_info") return Reply{200, "{}"};
      // fetch_add returns the count before the increment, so this is true for the first header
      // write-back alone.
      const bool first = writeBacks.fetch_add(1) == 0;
      if (first && !applied) return reply;
      marked = true;
      markedId = std::stoi(r.Field("ColValue").value_or("0"));
      return first ? reply : Reply{200, "{}"};
    });
  }
  // One run of the module as the timer starts it: every flagged account set, then the upload.
  void RunOnce() { ASSERT_EQ(module->RunTestNow(), std::optional<bool>(true)); }

  std::atomic<int> writeBacks{0};
  // Shared between the cloud's handlers and the test body, which may run on different threads,
  // hence atomic.
  std::atomic<bool> marked{false};
  std::atomic<int32_t> markedId{0};
};

TEST_F(CloudBillRunsTest, ABillIsSavedAndPostedOnceWhateverBecomesOfItsWriteBack) {
  // The reply limit is well above what the double needs for an answer, and far below its delay.
  module->Http().SetEndpoint(cloud.Endpoint(3000));
  // The four cases cover the ways a write-back can look failed or doubtful to the module. In the
  // second, the delay of 60000 ms is far beyond the 3000 ms reply limit, so the module gives up
  // although the cloud has marked the bill.
  const struct {
    const char* label;
    Reply reply;
    bool applied;
  } cases[] = {{"refused before it reached the cloud", Reply{503, "{}"}, false},
               {"applied and answered late", Reply{200, "{}", std::chrono::milliseconds(60000)}, true},
               {"applied, then the connection dropped", Reply{200, "{}", {}, true}, true},
               {"applied and answered 200 with an empty body", Reply{200, ""}, true}};
  for (const auto& c : cases) {
    // Each case starts from an empty account set with the id counter back at 500, so the one bill
    // always has id 501.
    db->ClearLog();
    held.clear();
    nextBill = 500;
    FirstWriteBack(c.reply, c.applied);
    // In the refused case, the first run saves and posts 501, the second is offered S7 again,
    // finds it held and posted and only repeats the write-back, and the third is offered nothing.
    // Where the mark was applied, the second run is offered nothing already.
    for (int run = 0; run < 3; ++run) RunOnce();
    EXPECT_EQ(HeaderSaves(), 1u) << c.label;
    EXPECT_TRUE(db->CallsTo("AAAAAPG;1").empty()) << c.label << ": a saved bill is never deleted for its write-back";
    EXPECT_EQ(held.size(), 1u) << c.label;
    EXPECT_EQ(held.count(501), 1u) << c.label;
    const auto posted = db->CallsTo("AAAABBL;1");
    EXPECT_EQ(posted.size(), 1u) << c.label << ": posted once";
    for (const auto& p : posted) EXPECT_EQ(p.Value("@nBillID"), Variant(int32_t{501})) << c.label;
    EXPECT_TRUE(marked) << c.label;
    EXPECT_EQ(markedId, 501) << c.label << ": marked with the id the bill has";
    EXPECT_EQ(writeBacks, c.applied ? 1 : 2) << c.label << ": repeated only while the cloud hands the bill out";
  }
}

TEST_F(CloudBillRunsTest, ABillSavedButNotPostedIsPostedOnceItComesAgain) {
  FirstWriteBack(Reply{503, "{}"}, false);
  // The first run leaves the bill saved, unposted and unmarked. The second finds it by number,
  // posts it without a new header save and marks it; the third must then change nothing.
  module->AutoBillTransfer = false;
  RunOnce();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(db->CallsTo("AAAABBL;1").empty());
  module->AutoBillTransfer = true;
  RunOnce();
  RunOnce();
  EXPECT_EQ(HeaderSaves(), 1u);
  const auto posted = db->CallsTo("AAAABBL;1");
  ASSERT_EQ(posted.size(), 1u) << "the bill found unposted is posted, once";
  EXPECT_EQ(posted[0].Value("@nBillID"), Variant(int32_t{501}));
  EXPECT_EQ(held.at(501).draft, 2);
  EXPECT_EQ(markedId, 501);
}

TEST_F(BillDownloadTest, HeldBillsAreFoundByNumberTypeAndTable) {
  // Two near misses: the same number under another type, and the same type under another number.
  // Neither may be taken for the new sale S7 of type 115, which therefore has to be saved.
  held[400] = {"S7", 116, 2};
  held[401] = {"S8", 115, 2};
  Bills("tb_sale_info", R"([{"orders_sn":"S7","item_type":1}])");
  Lines("tb_sale_detail", R"([{"WareID":"W1","quantity":1}])");
  module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", " And State=2 ", "");
  EXPECT_EQ(HeaderSaves(), 1u);
  const auto lookups = SqlStartingWith("SELECT BillID, Draft FROM AAAAABG");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].sqlParams, (std::vector<Variant>{Variant("S7"), Variant(int32_t{115})}));
  // A store order is looked for among the orders.
  Bills("tb_store_order", R"([{"order_no":"O1"}])");
  Lines("tb_store_order_detail", R"([{"WareID":"W1","number":1}])");
  module->DownloadBills("tb_store_order", "tb_store_order_detail", "order_no", " And status=2 ", "");
  EXPECT_EQ(SqlStartingWith("SELECT BillID, Draft FROM AAAAABJ").size(), 1u);
  // A bill without a number could never be marked: it is left in the cloud.
  db->ClearLog();
  // One number is empty and the other is absent; both must stop before the header save. The log
  // was cleared above, so earlier saves do not count.
  Bills("tb_sale_info", R"([{"orders_sn":"","item_type":1},{"item_type":1}])");
  module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", " And State=2 ", "");
  EXPECT_EQ(HeaderSaves(), 0u);
}

TEST_F(BillDownloadTest, AmountsArriveExactly) {
  // 18 and 17 digits: more than a double holds, so a value that passed through one would differ.
  Bills("tb_purchase_info", R"([{"purchase_sn":"P9","item_type":1,"total_amount":92233720368547.5807,)"
                            R"("already_paid":0.1,"discount":12.5}])");
  // Currency holds whole ten-thousandths, so the price 0.3 becomes 3000 and the quantity 3 becomes
  // 30000. The amount 2.5e2 checks that exponents are read too: 250 becomes 2500000.
  Lines("tb_purchase_detail", R"([{"WareID":"W1","quantity":3,"price":0.3,"amount":1234567890123.4567,)"
                              R"("true_amount":2.5e2}])");
  module->DownloadBills("tb_purchase_info", "tb_purchase_detail", "purchase_sn", "", "");
  const auto header = db->LastCallTo("AAAAART;1");
  // 92233720368547.5807 times 10000, with each digit kept.
  EXPECT_EQ(header.Value("@nSumTo"), Variant(Currency{922337203685475807}));
  EXPECT_EQ(header.Value("@DefDiscount"), Variant(0.125));
  const auto lines = LineSaves();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Value("@SumTo"), Variant(Currency{1000}));
  EXPECT_EQ(lines[1].Value("@Quantity"), Variant(Currency{30000}));
  EXPECT_EQ(lines[1].Value("@price"), Variant(Currency{3000}));
  EXPECT_EQ(lines[1].Value("@SumTo"), Variant(Currency{12345678901234567}));
  EXPECT_EQ(lines[1].Value("@TaxSumTo"), Variant(Currency{2500000}));
}

TEST_F(BillDownloadTest, AFirstColourSizeLineWithoutAWareHasNoLineOfItsOwn) {
  // With this setting, lines carry colour and size rows. The first line has no ware, so there is
  // no goods line to which its colour and size row could belong.
  module->SyncVocation = "MY";
  Bills("tb_sale_info", R"([{"orders_sn":"S3","item_type":1}])");
  Lines("tb_sale_detail", R"([{"WareID":"","quantity":1,"ColorID":"C1","SizeID":"S1"},)"
                          R"({"WareID":"W1","quantity":2,"ColorID":"C1","SizeID":"S1"}])");
  module->DownloadBills("tb_sale_info", "tb_sale_detail", "orders_sn", "", "");
  const auto lines = LineSaves();
  // The paid line is saved although the header gives no already_paid.
  ASSERT_EQ(lines.size(), 2u) << "the paid line and the line of W1";
  EXPECT_EQ(lines[1].Value("@WareID"), Variant("W1"));
  const auto cs = db->CallsTo("AAAAARP;1");
  // The colour and size row of the nameless ware is left out as well, and the one kept has the
  // quantity 2 of W1. Skipping such a line does not count as a failed save, so the bill is not
  // deleted.
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].Value("@Quantity"), Money(2.0));
  EXPECT_TRUE(db->CallsTo("AAAAAPG;1").empty());
}

TEST_F(BillDownloadTest, AReceiptHasOneAccountLineAndNoGoods) {
  // Both real_amount and already_paid are given, with different values, to show that the account
  // line of a receipt takes its 80 from real_amount.
  Bills("tb_pay_records", R"([{"business_sn":"R1","BillType":171,"AccountID":"0000100003","create_time":0,)"
                          R"("real_amount":80,"already_paid":999}])");
  // An empty detail table means there are no lines to fetch and no detail rows to mark, hence no
  // KEY466 request and a single write-back.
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
  // Three rows of W1 that differ in colour collapse into one goods line, while each keeps its own
  // colour and size row with its own quantity.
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
  // The id is the value returned by the line save, 1 in this double, so the goods line has to be
  // saved before its colour and size rows.
  EXPECT_EQ(cs[2].Value("@DetailID"), Variant(int32_t{1}));
  // The sums over the colour and size rows are then written by two updates. They carry the bill id
  // in their text, so 501 is searched for there and not among the parameters.
  const auto updates = SqlStartingWith("UPDATE AAAAAAR SET");
  EXPECT_EQ(updates.size(), 2u);
  for (const auto& c : updates) EXPECT_NE(c.target.find("501"), std::string::npos);
  EXPECT_EQ(cloud.RequestsTo("/business/KEY466").at(0).Field("SQLAnd"), " And A.store_order_no = 'O1'");
}

TEST_F(BillDownloadTest, BadHeadersStopOnlyTheirBill) {
  // A null total stops the first bill before its header save, whereas a total that is simply
  // absent, as in the second, is accepted. The second then fails on the header result -3, so both
  // kinds of stop are seen in one run.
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
  // The first module is destroyed before the second logs in, so the two never work on the same
  // doubles at once.
  module.reset();
  // Long enough for the calls that are answered, even on a busy machine.
  module = LoggedIn("BZ", 1500);
  Bills("tb_sale_info", R"([{"orders_sn":"S1","item_type":1},{"orders_sn":"S2","item_type":1}])");
  // Headers are answered at once but lines take 30000 ms against a reply limit of 1500 ms, so the
  // silence starts after the header of S1 is saved.
  cloud.On("/business/KEY466", Reply{200, "[]", std::chrono::milliseconds(30000)});
  module->DownloadAccountSet();
  // Deleting needs the database alone and therefore still works when the cloud has gone quiet. S1
  // can be fetched again later, and S2 was never begun.
  EXPECT_EQ(db->CallsTo("AAAAAPG;1").size(), 1u) << "the bill whose lines never came is deleted again";
  EXPECT_EQ(db->CallsTo("AAAAART;1").size(), 1u) << "no second bill once the cloud is silent";
  EXPECT_TRUE(WriteBacks("/business/KEY263").empty());
  // Once the cloud is found silent, the run stops asking for further bill tables and does not wait
  // out the limit for each.
  EXPECT_TRUE(cloud.RequestsTo("/business/KEY267").size() <= 2u);
}

}  // namespace
}  // namespace quor::sync::testing
