// The upload import: records matched or saved, bill lines re-keyed, the bill state machine, the
// finishing updates and the posting, and files that are not what they claim.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "sync/mobile/MobileUpload.h"
#include "sync/mobile/tests/MobileFixture.h"

namespace quor::mobile {
namespace {

using namespace testing;

// Runs uploads against a fake account set. File makes an exchange file from SQL statements, Import
// brings it into the account set, and a test then looks at what set recorded: record saves,
// headers, lines and updates. set is declared before conn because the connection is opened on its
// database.
class UploadTest : public ::testing::Test {
 protected:
  UploadTest() : conn(std::make_shared<db::fake::FakeDriver>(set.db)) { conn.Open(); }

  fs::path File(const std::string& statements) { return MakeUploadFile(folder.path() / "up.db", statements); }

  // The import sequence of one upload; the bills' result.
  bool Import(const fs::path& file, bool post = false) {
    // Each call makes a new import object, so two imports in one test share nothing but the
    // account set; that a bill has been saved before must be found out from there.
    UploadImport imp(conn, file, "@RETURN_VALUE");
    return imp.ImportAll(post, 1);
  }

  std::vector<std::string> Sql() const {
    std::vector<std::string> out;
    for (auto& c : set.db->Calls(db::fake::CallKind::Sql)) {
      if (c.target.starts_with("UPDATE")) out.push_back(c.target);
    }
    return out;
  }

  quor::testing::TempProgramFolder folder;
  MobileAccountSet set;
  db::Connection conn;
};

// A bill line with the columns a test cares about; the rest stay NULL.
std::string Row(const std::string& columns, const std::string& values) {
  return "INSERT INTO AZ_BillDetailAll (" + columns + ") VALUES (" + values + ");";
}

TEST(UploadHelpers, DatesFromMillisecondsAndExactLikePatterns) {
  EXPECT_EQ(UnixMsDateText(0), "1970-01-01");
  // Midnight UTC of the day; the next case is 86399999 ms later, the last millisecond of the same
  // day. -1 has to round down to the day before 1970, where a division that cuts toward zero would
  // give 1970-01-01.
  EXPECT_EQ(UnixMsDateText(1710460800000), "2024-03-15");
  EXPECT_EQ(UnixMsDateText(1710547199999), "2024-03-15");
  EXPECT_EQ(UnixMsDateText(-1), "1969-12-31");
  EXPECT_EQ(UnixMsDateText(4102444800000), "2100-01-01");
  // An empty text gives a pattern that matches everything. In other texts the wildcards %, _ and [
  // and the backslash itself are escaped, while a closing bracket has no meaning without an open
  // one and stays as it is.
  EXPECT_EQ(ExactLikePattern(""), "%");
  EXPECT_EQ(ExactLikePattern("A%_[x]\\"), "A\\%\\_\\[x]\\\\");
}

// Each client row goes one of three ways. A row with SelfID is skipped, a row whose code and name
// both match takes the existing key, and the rest are saved and get a new key. The bill lines then
// turn the phone's nClientID into that key.
TEST_F(UploadTest, ClientsAreMatchedExactlyByCodeAndNameOrSavedWithTheirRole) {
  set.AddRecord("AAAAABY", "C01", "老客户", "EXIST1");
  set.AddRecord("AAAAABY", "C%", "通配", "WILD");  // would match any code if % were a pattern
  const fs::path file = File(
      "INSERT INTO AZ_ClientInfo (_ID, sClientCode, sClientName, bIsVendor, bIsCustomer) VALUES "
      "(1, 'C01', '老客户', 'Y', 'Y'), (2, 'C02', '只买', 'N', 'Y'), (3, 'C03', '只卖', 'Y', 'N'),"
      "(4, 'C04', '都不', 'N', 'N'), (5, 'C%', '通配x', 'Y', 'Y');"
      "INSERT INTO AZ_ClientInfo (_ID, SelfID, sClientCode, sClientName) VALUES (6, 'DOWN', 'D', 'downloaded');" +
      Row("nBillType, sBillNumber, nClientID, ClientID, nDateTime", "115, 'XS-1', 1, '', 0") +
      Row("nBillType, sBillNumber, nClientID, ClientID, nDateTime", "115, 'XS-1', 4, '', 0") +
      Row("nBillType, sBillNumber, nClientID, ClientID, nDateTime", "115, 'XS-1', 99, 'KEEP', 0"));
  ASSERT_TRUE(Import(file));
  const auto saved = set.SavesTo({"AAAAASA;1"});
  ASSERT_EQ(saved.size(), 4u) << "only the unmatched rows without SelfID are saved";
  // In the order of the saved rows: customer only is 1, vendor only is 2, and both "neither" and
  // "both" give 0. Row 5 is among them because it shares its code C% with an existing record but
  // not the name.
  const int32_t roles[] = {1, 2, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(saved[i].Value("@IsClient"), Variant(roles[i])) << i;
    EXPECT_EQ(saved[i].Value("@Mode"), Variant("I"));
    EXPECT_EQ(saved[i].Value("@OperatorID"), Variant("00000"));
    EXPECT_EQ(saved[i].Value("@CompanyID"), Variant("00001"));
    EXPECT_EQ(saved[i].Value("@ParentID"), Variant("00000"));
    EXPECT_EQ(saved[i].Value("@dbname"), Variant("AAAAABY"));
  }
  EXPECT_EQ(saved[3].Value("@CodeName"), Variant("C%"));
  EXPECT_EQ(saved[0].Value("@LongName"), Variant("只买"));
  EXPECT_EQ(saved[0].Value("@ShortName"), Variant("只买"));
  const auto lines = set.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Value("@ClientID"), Variant("EXIST1"));
  // Client 4 is the third one saved, after 2 and 3, hence the third new key. Client 99 is not in
  // the file, so the last line keeps the ClientID text it came with.
  EXPECT_EQ(lines[1].Value("@ClientID"), MobileAccountSet::NewKey(3));
  EXPECT_EQ(lines[2].Value("@ClientID"), Variant("KEEP"));
}

// The code does not count here: 张三 has the code NEW in the file and P-OTHER in the account set and
// is still found as P7. A line that names the root person 00000 is saved with an empty person.
TEST_F(UploadTest, PersonsMatchByNameAloneAndTheRootPersonBecomesEmpty) {
  set.AddRecord("AAAAADG", "P-OTHER", "张三", "P7");
  const fs::path file = File(
      "INSERT INTO AZ_PersonInfo (_ID, sPersonCode, sPersonName) VALUES (1, 'NEW', '张三'), (2, 'X', '李四');" +
      Row("nBillType, sBillNumber, nPersonID, nDateTime", "115, 'XS-1', 1, 0") +
      Row("nBillType, sBillNumber, nPersonID, nDateTime", "115, 'XS-1', 2, 0") +
      Row("nBillType, sBillNumber, PersonID, nDateTime", "115, 'XS-1', '00000', 0"));
  ASSERT_TRUE(Import(file));
  const auto saved = set.SavesTo({"AAAAAST;1"});
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Value("@LongName"), Variant("李四"));
  EXPECT_TRUE(saved[0].Value("@UserImage").IsNull());
  EXPECT_EQ(saved[0].Value("@ParentID"), Variant("00000"));
  EXPECT_EQ(saved[0].Value("@Dbname"), Variant("AAAAADG"));
  const auto lines = set.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Value("@PersonID"), Variant("P7"));
  EXPECT_EQ(lines[1].Value("@PersonID"), MobileAccountSet::NewKey(1));
  EXPECT_EQ(lines[2].Value("@PersonID"), Variant(""));
  EXPECT_EQ(set.Headers()[0].Value("@AuditingMan"), Variant("P7"));
}

// Units have to be handled before goods, because a ware names its unit by phone key. 400900 is a
// unit of this file and gets a new key; 400005 is not in the file, so 400005 - 400000 = 5 leads to
// the unit U-OLD of the account set.
TEST_F(UploadTest, GoodsFindUnitsOfTheSamePhoneAndGetTheirPrices) {
  set.AddUnit(5, "U-OLD");
  set.AddRecord("AAAAAFT", "W-OLD", "旧商品", "W1");
  const fs::path file = File(
      "INSERT INTO AZ_OtherInfo (_ID, nFieldType, sFieldName) VALUES (400900, 101, '箱'), (120005, 102, '类');"
      "INSERT INTO AZ_WareInfo (_ID, sWareCode, sWareName, nWareUnit, fSalePrice, fBuyPrice, fShowPrice, "
      "fMinPrice, fRetailPrice) VALUES (10, 'W-NEW', '新商品', 400900, 12.5, 8, 13, 11, 14),"
      "(11, 'W-OLD', '旧商品', 400005, 1, 2, 3, 4, 5), (12, 'W-3', '老单位', 400005, 0, 0, 0, 0, 0);");
  ASSERT_TRUE(Import(file));
  const auto units = set.SavesTo({"AAAAATN;1"});
  ASSERT_EQ(units.size(), 1u) << "categories are not units";
  EXPECT_EQ(units[0].Value("@LongName"), Variant("箱"));
  EXPECT_EQ(units[0].Value("@SelfID"), Variant("00000"));
  const auto wares = set.SavesTo({"AAAAATP;1"});
  ASSERT_EQ(wares.size(), 2u);
  EXPECT_EQ(wares[0].Value("@UnitID"), MobileAccountSet::NewKey(1));
  EXPECT_EQ(wares[1].Value("@UnitID"), Variant("U-OLD"));
  EXPECT_EQ(wares[0].Value("@BuyDiscount"), Variant("0"));
  EXPECT_EQ(wares[0].Value("@ParentID"), Variant("00000"));
  EXPECT_EQ(wares[0].Value("@Dbname"), Variant("AAAAAFT"));
  const auto prices = set.SavesTo({"AAAABCT;1"});
  // Three price saves stand against two ware saves: W-OLD is found and not saved again, but its
  // prices are still sent, under the existing key W1.
  ASSERT_EQ(prices.size(), 3u) << "the found ware gets its prices too";
  EXPECT_EQ(prices[0].Value("@WareID"), MobileAccountSet::NewKey(2));
  EXPECT_EQ(prices[0].Value("@prepPrice1"), Variant(12.5));
  EXPECT_EQ(prices[0].Value("@IntoPrice"), Variant(8.0));
  EXPECT_EQ(prices[0].Value("@PrepPrice2"), Variant(13.0));
  EXPECT_EQ(prices[0].Value("@MinPrice"), Variant(11.0));
  EXPECT_EQ(prices[0].Value("@PriceRetail"), Variant(14.0));
  EXPECT_EQ(prices[0].Value("@PrepPrice3"), Variant(int32_t{0}));
  EXPECT_EQ(prices[0].Value("@AppImgUrl"), Variant(""));
  EXPECT_EQ(prices[1].Value("@WareID"), Variant("W1"));
  for (const auto& price : prices) {
    EXPECT_EQ(price.Value("@OperatorID"), Variant("00000"));
    EXPECT_EQ(price.Value("@CompanyID"), Variant("00001"));
    EXPECT_EQ(price.Value("@UnitRowNumber"), Variant(int32_t{0}));
  }
}

TEST_F(UploadTest, AWareWhoseSaveFailsGetsNoPrices) {
  // The ware's save is sent and answers -1. Without a key there is nothing to attach prices to, so
  // the price save is left out, while the import as a whole still returns true.
  set.recordReturn = -1;
  ASSERT_TRUE(Import(File("INSERT INTO AZ_WareInfo (_ID, sWareCode, sWareName) VALUES (10, 'W', 'w');")));
  EXPECT_EQ(set.SavesTo({"AAAAATP;1"}).size(), 1u);
  EXPECT_TRUE(set.SavesTo({"AAAABCT;1"}).empty());
}

TEST_F(UploadTest, LineValuesUnitRateDiscountReceivedMoneyAndSerials) {
  const std::string cols = "nBillType, sBillNumber, WareID, nDateTime, fUnitRate, nWareQty, fPrice, fTotal, "
                           "fReceived, fDiscount, sSerialNo, UnitNo, UnitID";
  // Two rows become three lines, because received money adds a line of its own right after the
  // goods line. The second row has received 0 and adds none.
  const fs::path file = File(Row(cols, "115, 'XS-1', 'W1', 1710460800000, 12, -24, 2.5, -60, 50, 0, 'S1\nS2', 2, 'U2'") +
                             Row(cols, "115, 'XS-1', 'W2', 1710460800000, 1, 3, 10, 30, 0, 85, '', 0, ''"));
  ASSERT_TRUE(Import(file));
  const auto lines = set.Lines();
  ASSERT_EQ(lines.size(), 3u);
  const auto& goods = lines[0];
  // The unit rate works in opposite directions: with a rate of 12, quantity 24 becomes 2 and price
  // 2.5 becomes 30, so 2 * 30 still equals the total of 60. The minus signs of quantity and total
  // are dropped for this bill type.
  EXPECT_EQ(goods.Value("@Quantity"), Variant(2.0));
  EXPECT_EQ(goods.Value("@price"), Variant(30.0));
  EXPECT_EQ(goods.Value("@SumTo"), Variant(60.0));
  EXPECT_EQ(goods.Value("@discount"), Variant(1.0)) << "a discount of 0 is the full price";
  EXPECT_EQ(goods.Value("@AccountID"), Variant("0000100001"));
  EXPECT_EQ(goods.Value("@Orientation"), Variant(int32_t{1001}));
  EXPECT_EQ(goods.Value("@WareNumber"), Variant(int32_t{-9999}));
  EXPECT_EQ(goods.Value("@date"), Variant("2024-03-15"));
  EXPECT_EQ(goods.Value("@UnitRate"), Variant(12.0));
  EXPECT_EQ(goods.Value("@UnitNo"), Variant(int32_t{2}));
  EXPECT_EQ(goods.Value("@EligibleProve"), Variant(int32_t{1}));
  const auto& money = lines[1];
  EXPECT_EQ(money.Value("@AccountID"), Variant("0000100003"));
  EXPECT_EQ(money.Value("@Orientation"), Variant(int32_t{1010}));
  EXPECT_EQ(money.Value("@SumTo"), Variant(50.0));
  EXPECT_EQ(money.Value("@price"), Variant(int32_t{0}));
  EXPECT_EQ(money.Value("@UnitID"), Variant(""));
  EXPECT_EQ(lines[2].Value("@discount"), Variant(0.85));
  EXPECT_EQ(lines[2].Value("@discountprice"), Variant(8.5));
  // Two serial lines, each with an empty memo line.
  const auto serials = set.SavesTo({"AAAABBH;1", "AAAABBG;1"});
  ASSERT_EQ(serials.size(), 2u);
  EXPECT_EQ(serials[0].Value("@SerialNo"), Variant("S1"));
  EXPECT_EQ(serials[1].Value("@SerialNo"), Variant("S2"));
}

TEST_F(UploadTest, HeaderTotalsAreCountedPerBillAndBillsAreFinishedAndPostedInOrder) {
  const std::string cols = "nBillType, sBillNumber, nDateTime, fTotal, sMemo";
  const fs::path file = File(Row(cols, "115, 'A', 0, 10, 'm1'") + Row(cols, "115, 'A', 0, -20, ''") +
                             Row(cols, "112, 'B', 0, 5, 'm2'"));
  ASSERT_TRUE(Import(file, true));
  const auto headers = set.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].target, "AAAAART;1");
  // The header is saved before its lines but carries their sum, so the rows of a bill must be read
  // ahead. The amounts are added without their sign: 10 and -20 give 30, not -10.
  EXPECT_EQ(headers[0].Value("@nSumTo"), Variant(30.0));
  EXPECT_EQ(headers[1].Value("@nSumTo"), Variant(5.0));
  EXPECT_EQ(headers[0].Value("@summary"), Variant("手机制单"));
  EXPECT_EQ(headers[0].Value("@Memo"), Variant("m1"));
  EXPECT_EQ(headers[0].Value("@draft"), Variant(int32_t{1}));
  EXPECT_EQ(headers[0].Value("@Abolish"), Variant("F"));
  EXPECT_EQ(headers[1].Value("@BillType"), Variant(int32_t{112}));
  // Finishing bill 501 runs before bill 502 is started, and each is posted right after.
  std::vector<std::string> trace;
  // Reduces the log to the steps whose order matters. The bill's ID is cut from the end of the
  // update's text, behind the last blank. A header for bill 502 sent before 501 is posted would
  // show as a changed sequence.
  for (auto& c : set.db->Calls()) {
    if (c.kind == db::fake::CallKind::Sql && c.target.starts_with("UPDATE AAAAAAR SET ReferUnitRate"))
      trace.push_back("refer " + c.target.substr(c.target.rfind(' ') + 1));
    if (c.kind == db::fake::CallKind::Execute && c.target == "AAAABBL;1")
      trace.push_back("post " + c.Value("@nBillID").ToString());
    if (c.kind == db::fake::CallKind::Execute && c.target == "AAAAART;1")
      trace.push_back("header");
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"header", "refer 501", "post 501", "header", "refer 502", "post 502"}));
  const auto updates = Sql();
  // Two finishing updates for each of the two bills and two branch updates at the end make six.
  // The second finishing update multiplies by ReferUnitRate, which the first one sets, so their
  // order counts.
  ASSERT_EQ(updates.size(), 6u);
  EXPECT_EQ(updates[1], "UPDATE AAAAAAR SET ReferQuantity = ReferUnitRate*Quantity WHERE BillID = 501");
  EXPECT_NE(updates[4].find("UPDATE AAAAABG SET BranchID"), std::string::npos);
  EXPECT_NE(updates[5].find("UPDATE AAAAAAR SET BranchID"), std::string::npos);
}

TEST_F(UploadTest, UploadWithoutPostingLeavesDrafts) {
  ASSERT_TRUE(Import(File(Row("nBillType, sBillNumber, nDateTime", "115, 'A', 0")), false));
  EXPECT_EQ(set.Headers().size(), 1u);
  EXPECT_TRUE(set.SavesTo({"AAAABBL;1"}).empty());
}

// Seven rows give five headers and six lines, because the 1361 row only supplies a storehouse and
// gets no line of its own. As all the bills stand in one file, each also shows whether state of
// the bill before it is carried over.
TEST_F(UploadTest, BillTypesOfTheTypeTable) {
  const std::string cols = "nBillType, sBillNumber, sRefNo, StockID, nDateTime, nWareQty, fTotal, fReceived, sHeaderText, sMemo";
  const fs::path file = File(
      // a receipt: number, amount and memo of its own, no money line
      Row(cols, "171, '', 'SK-1', 'S0', 0, 0, 0, 80, 'head', 'line'") +
      // a transfer pair: one line of type 136, second storehouse from the first row
      Row(cols, "1361, 'DB-1', '', 'OUT', 0, 1, 1, 0, '', ''") + Row(cols, "136, 'DB-1', '', 'IN', 0, 1, 1, 0, '', ''") +
      // disassembly: bill mode 401, orientations by type
      Row(cols, "401, 'CX-1', '', 'S1', 0, 1, 1, 0, '', ''") + Row(cols, "4011, 'CX-1', '', 'S2', 0, 1, 1, 0, '', ''") +
      // a sale after it starts from the plain state again
      Row(cols, "115, 'XS-1', '', 'S3', 0, 1, 1, 0, '', ''") +
      // stock count: signed quantity, posted header, line state 7
      Row(cols, "300, 'PD-1', '', 'S4', 0, -4, 8, 0, '', ''"));
  ASSERT_TRUE(Import(file));
  const auto headers = set.Headers();
  ASSERT_EQ(headers.size(), 5u);
  const auto lines = set.Lines();
  ASSERT_EQ(lines.size(), 6u);
  // The receipt has an empty sBillNumber and takes sRefNo instead. Its amount is fReceived, 80,
  // since fTotal is 0. That amount already makes up its single line on the money account, so a
  // further money line would count it twice.
  EXPECT_EQ(headers[0].Value("@number"), Variant("SK-1"));
  EXPECT_EQ(headers[0].Value("@Memo"), Variant("head"));
  EXPECT_EQ(headers[0].Value("@nSumTo"), Variant(80.0));
  EXPECT_EQ(lines[0].Value("@AccountID"), Variant("0000100003"));
  EXPECT_EQ(lines[0].Value("@SumTo"), Variant(80.0));

  // The storehouse OUT is remembered from the 1361 row and IN comes from the 136 row that follows,
  // so one header joins two rows and the order of the rows in the file matters.
  EXPECT_EQ(headers[1].Value("@BillType"), Variant(int32_t{136}));
  EXPECT_EQ(headers[1].Value("@StockID2"), Variant("OUT"));
  EXPECT_EQ(headers[1].Value("@StockID"), Variant("IN"));
  EXPECT_EQ(lines[1].Value("@BillType"), Variant(int32_t{136}));

  // The types 401 and 4011 go into one bill of type 135, and the type of each row decides the
  // orientation of its line: 1001 for 401 and 1002 for 4011.
  EXPECT_EQ(headers[2].Value("@BillType"), Variant(int32_t{135}));
  EXPECT_EQ(headers[2].Value("@nBillMode"), Variant(int32_t{401}));
  EXPECT_EQ(headers[2].Value("@StockID2"), Variant("S1"));
  EXPECT_EQ(lines[2].Value("@Orientation"), Variant(int32_t{1001}));
  EXPECT_EQ(lines[3].Value("@Orientation"), Variant(int32_t{1002}));

  // Mode 401 and the second storehouse S1 of the bill before have to be cleared when a new bill
  // starts, or this sale would be saved with them.
  EXPECT_EQ(headers[3].Value("@nBillMode"), Variant(int32_t{0}));
  EXPECT_EQ(headers[3].Value("@StockID2"), Variant(""));
  EXPECT_EQ(lines[4].Value("@Orientation"), Variant(int32_t{1001}));

  EXPECT_EQ(headers[4].target, "AAAAARU;1");
  EXPECT_EQ(headers[4].Value("@draft"), Variant(int32_t{0}));
  EXPECT_EQ(lines[5].target, "AAAAARR;1");
  EXPECT_EQ(lines[5].Value("@Quantity"), Variant(-4.0));
}

TEST_F(UploadTest, ABillTypeOfZeroEndsTheImportAndTheOpenBillStaysUnfinished) {
  const std::string cols = "nBillType, sBillNumber, nDateTime";
  // The second row stops the import at once. Bill A has its header and one line but is neither
  // finished nor posted, although posting was asked for, and bill B is not reached.
  const fs::path file = File(Row(cols, "115, 'A', 0") + Row(cols, "0, 'A', 0") + Row(cols, "115, 'B', 0"));
  EXPECT_FALSE(Import(file, true));
  EXPECT_EQ(set.Headers().size(), 1u);
  EXPECT_EQ(set.Lines().size(), 1u);
  EXPECT_TRUE(Sql().empty()) << "neither finished nor the branch updates";
  EXPECT_TRUE(set.SavesTo({"AAAABBL;1"}).empty());
}

TEST_F(UploadTest, AFileSentTwiceMakesNoSecondBillAndDownloadedOrDeletedLinesAreIgnored) {
  const std::string cols = "nBillType, sBillNumber, nDateTime, IsDownData, nDeletionFlag";
  // The two rows of A show that NULL counts like 'N' in the one flag and like 0 in the other. The
  // second import meets the same rows, finds A in the account set and adds neither header nor
  // line, yet still returns true.
  const fs::path file = File(Row(cols, "115, 'A', 0, NULL, NULL") + Row(cols, "115, 'A', 0, 'N', 0") +
                             Row(cols, "115, 'DOWN', 0, 'Y', NULL") + Row(cols, "115, 'GONE', 0, NULL, 1"));
  ASSERT_TRUE(Import(file));
  ASSERT_TRUE(Import(file));
  ASSERT_EQ(set.Headers().size(), 1u);
  EXPECT_EQ(set.Headers()[0].Value("@number"), Variant("A"));
  EXPECT_EQ(set.Lines().size(), 2u);
}

TEST_F(UploadTest, FilesThatAreNoExchangeFileAreRefusedWithoutAnyWrite) {
  std::vector<fs::path> bad;
  bad.push_back(folder.path() / "missing.db");
  quor::testing::WriteFile(folder.path() / "garbage.db", std::string(8192, '\x42'));
  bad.push_back(folder.path() / "garbage.db");
  // A file of zero bytes opens as a valid, empty SQLite database, so opening it alone would not
  // reveal the problem; the missing tables do.
  quor::testing::WriteFile(folder.path() / "empty.db", "");
  bad.push_back(folder.path() / "empty.db");
  {
    // The bill table replaced by a view over a recursive query.
    const fs::path v = folder.path() / "view.db";
    fs::copy_file(QUOR_MOBILE_TEMPLATE, v);
    sqlite::Database db = sqlite::Database::OpenReadWrite(v);
    // The view has the expected name and two of the expected columns, but its recursion has no end
    // condition, so reading all its rows would never finish.
    db.Exec("DROP TABLE AZ_BillDetailAll; CREATE VIEW AZ_BillDetailAll AS WITH RECURSIVE r(x) AS (SELECT 1 UNION "
            "ALL SELECT x + 1 FROM r) SELECT 115 AS nBillType, 'A' AS sBillNumber FROM r;");
    bad.push_back(v);
  }
  // Tables whose reading runs code of the file: a virtual table, generated columns, and a table
  // without rowid (no stored order to read by).
  const std::pair<const char*, const char*> replaced[] = {
      {"fts.db", "CREATE VIRTUAL TABLE AZ_BillDetailAll USING fts5(nBillType, sBillNumber)"},
      {"generated.db", "CREATE TABLE AZ_BillDetailAll (nBillType INTEGER, n INTEGER, sBillNumber TEXT GENERATED ALWAYS "
                       "AS (printf('%.*c', n, 'x')))"},
      {"stored.db", "CREATE TABLE AZ_BillDetailAll (nBillType INTEGER, sBillNumber TEXT GENERATED ALWAYS AS "
                    "(nBillType || '') STORED)"},
      {"keyed.db", "CREATE TABLE AZ_BillDetailAll (nBillType INTEGER PRIMARY KEY, sBillNumber TEXT) WITHOUT ROWID"},
  };
  for (const auto& [name, table] : replaced) {
    const fs::path f = folder.path() / name;
    fs::copy_file(QUOR_MOBILE_TEMPLATE, f);
    sqlite::Database db = sqlite::Database::OpenReadWrite(f);
    db.Exec(std::string("DROP TABLE AZ_BillDetailAll; ") + table + "; INSERT INTO AZ_BillDetailAll (nBillType) VALUES (115);");
    bad.push_back(f);
  }
  for (const fs::path& f : bad) {
    UploadImport imp(conn, f, "@RETURN_VALUE");
    EXPECT_FALSE(imp.Readable()) << f;
    EXPECT_FALSE(imp.ImportClients());
    EXPECT_FALSE(imp.ImportBills(true, 1)) << f;
  }
  EXPECT_TRUE(set.Saves().empty());
}

TEST_F(UploadTest, BillRowsAreReadAsTheyAreSavedNotAllBeforeTheFirstSave) {
  // A later row that cannot be read (a value over the length limit) is only met after the first
  // bill has been saved.
  const std::string cols = "nBillType, sBillNumber, nDateTime, sMemo";
  const fs::path file = File(Row(cols, "115, 'A', 0, ''") + Row(cols, "115, 'A', 0, ''") +
                             Row(cols, "115, 'B', 0, ''") + Row(cols, "115, 'C', 0, zeroblob(2 << 20)"));
  EXPECT_THROW(Import(file), sqlite::SqliteError);
  const auto headers = set.Headers();
  ASSERT_EQ(headers.size(), 1u) << "bill B's total reads up to the bad row";
  EXPECT_EQ(headers[0].Value("@number"), Variant("A"));
  EXPECT_EQ(set.Lines().size(), 2u);
}

TEST_F(UploadTest, ALongRunOfOneBillIsTotalledAheadAndSavedLineByLine) {
  // SQLite makes 3000 rows with totals from -1 to -3000. The first 2999 form BIG, whose sum
  // without signs is 2999 * 3000 / 2 = 4498500, and the last row alone forms NEXT.
  std::string rows = "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 3000) "
                     "INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nDateTime, fTotal) SELECT 115, "
                     "CASE WHEN x <= 2999 THEN 'BIG' ELSE 'NEXT' END, 0, -x FROM r;";
  ASSERT_TRUE(Import(File(rows)));
  const auto headers = set.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].Value("@nSumTo"), Variant(2999.0 * 3000 / 2));
  EXPECT_EQ(headers[1].Value("@nSumTo"), Variant(3000.0));
  EXPECT_EQ(set.Lines().size(), 3000u);
}

// Bills A, B and C of four lines each.
std::string ThreeBills() {
  std::string rows;
  for (const char* number : {"A", "B", "C"}) {
    for (int i = 1; i <= 4; ++i) rows += Row("nBillType, sBillNumber, nDateTime, fTotal", std::string("115, '") + number + "', 0, 1");
  }
  return rows;
}

// Each number once among the headers, and four lines per header.
void ExpectWholeBills(const MobileAccountSet& set, const std::vector<std::string>& numbers) {
  std::vector<std::string> saved;
  for (const auto& h : set.Headers()) saved.push_back(h.Value("@number").ToString());
  EXPECT_EQ(saved, numbers);
  std::map<int32_t, int> linesPerBill;
  // Counts by the bill ID given by the account set and not by the phone's number, so a line saved
  // under the wrong bill makes a count other than four.
  for (const auto& l : set.Lines()) ++linesPerBill[l.Value("@BillID").ToInt32()];
  EXPECT_EQ(linesPerBill.size(), numbers.size());
  for (const auto& [bill, lines] : linesPerBill) EXPECT_EQ(lines, 4) << "bill " << bill;
}

TEST_F(UploadTest, ALimitReachedInsideABillStopsTheImportAfterThatBillAndASecondSendSavesTheRest) {
  const fs::path file = File(ThreeBills());
  const auto importTime = std::chrono::milliseconds(2000);  // far more than bill A takes
  // The line handlers read this by reference. It is set after the import has been constructed, so
  // that adding importTime gives a moment no earlier than the import's own limit, and before
  // ImportAll, which makes the handlers run.
  std::chrono::steady_clock::time_point constructed;
  std::atomic<int> lines{0};
  // The import's time runs out while bill B's second line is being saved.
  for (const std::string& p : kLineProcs) {
    set.db->Declare(p, Specs(BillLineParams()), [&](ProcCall& c) {
      // Bill A has four lines, so the sixth line is the second of B. The handler holds it until
      // the time has run out, which puts the limit inside a bill however fast the machine is.
      // Later lines count past six and do not wait.
      if (++lines == 6) {
        while (std::chrono::steady_clock::now() < constructed + importTime) std::this_thread::yield();
      }
      c.SetReturn(Variant(int32_t{lines}));
    });
  }
  {
    UploadImport imp(conn, file, "@RETURN_VALUE", kUploadReadTime, importTime);
    constructed = std::chrono::steady_clock::now();
    EXPECT_FALSE(imp.ImportAll(true, 1));
    EXPECT_TRUE(imp.Stopped());
  }
  ExpectWholeBills(set, {"A", "B"});
  EXPECT_EQ(set.SavesTo({"AAAABBL;1"}).size(), 2u) << "bill B is finished and posted as well";
  EXPECT_EQ(Sql().size(), 4u) << "the finishing updates of A and B, no branch updates after a stop";

  EXPECT_TRUE(Import(file, true)) << "sent again";
  ExpectWholeBills(set, {"A", "B", "C"});
  EXPECT_EQ(set.SavesTo({"AAAABBL;1"}).size(), 3u);

  // A reading budget spent before a bill is read saves nothing of it; the file sent again does.
  const fs::path other = File(Row("nBillType, sBillNumber, nDateTime", "115, 'D', 0"));
  UploadImport spent(conn, other, "@RETURN_VALUE", std::chrono::milliseconds(0));
  EXPECT_FALSE(spent.ImportAll(true, 1));
  EXPECT_TRUE(spent.Stopped());
  EXPECT_EQ(set.Headers().size(), 3u);
  EXPECT_TRUE(Import(other, true));
  EXPECT_EQ(set.Headers().size(), 4u);
}

// Every record and every bill takes its own turn on the connection: a bill's header, lines and
// finishing together, the records one by one, the branch updates last.
TEST_F(UploadTest, EachRecordAndEachBillIsOneTurnOnTheConnection) {
  const fs::path file = File("INSERT INTO AZ_ClientInfo (_ID, sClientCode, sClientName) VALUES (1, 'C1', 'a'), (2, 'C2', 'b');" +
                             ThreeBills());
  std::vector<std::pair<size_t, size_t>> turns;  // the log's size before and after each
  // The last argument receives each piece of work as a function and has to run it. The size of the
  // log before and after tells which calls were made within that turn.
  UploadImport imp(conn, file, "@RETURN_VALUE", kUploadReadTime, kUploadImportTime,
                   [&](const std::function<void()>& work) {
                     const size_t before = set.db->Calls().size();
                     work();
                     turns.emplace_back(before, set.db->Calls().size());
                   });
  ASSERT_TRUE(imp.ImportAll(true, 1));
  ASSERT_EQ(turns.size(), 6u);
  const auto calls = set.db->Calls();
  auto turnOf = [&](size_t index) {
    for (size_t t = 0; t < turns.size(); ++t) {
      if (index >= turns[t].first && index < turns[t].second) return static_cast<int>(t);
    }
    return -1;
  };
  std::map<int32_t, std::set<int>> turnsOfBill;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_GE(turnOf(i), 0) << "outside every turn: " << calls[i].DebugString();
    if (calls[i].kind != db::fake::CallKind::Execute) continue;
    if (kLineProcs.count(calls[i].target)) turnsOfBill[calls[i].Value("@BillID").ToInt32()].insert(turnOf(i));
    if (calls[i].target == "AAAABBL;1") turnsOfBill[calls[i].Value("@nBillID").ToInt32()].insert(turnOf(i));
  }
  ASSERT_EQ(turnsOfBill.size(), 3u);
  // Turns 0 and 1 are the two clients, so the bills take 2, 3 and 4 in the order of their IDs and
  // the branch updates take 5. A set with a single element proves that the lines and the posting
  // of a bill shared one turn.
  int expected = 2;
  for (const auto& [bill, in] : turnsOfBill) EXPECT_EQ(in, std::set<int>{expected++}) << "bill " << bill;
  EXPECT_EQ(turnOf(calls.size() - 1), 5) << "the branch updates";
}

// Values the account set cannot store refuse their bill whole; the other bills are saved and the
// upload fails. Text that is no UTF-8 is mended, not refused.
TEST_F(UploadTest, ABillWithAValueTheAccountSetCannotStoreIsRefusedWhole) {
  const std::string cols = "nBillType, sBillNumber, nDateTime, nWareQty, fPrice, fUnitRate, fTotal, fReceived";
  // The rows of each case form one bill X between two good bills. 1e999 is beyond a double and
  // reads as infinity; two totals of 1e308 are finite but their sum is not, and 1e308 turns
  // infinite when multiplied by the rate 12. Two of the dates lie a single millisecond outside the
  // days from 1753-01-01 to 9999-12-31.
  const struct {
    const char* what;
    std::string rows;
  } cases[] = {
      {"a quantity of 1e999", Row(cols, "115, 'X', 0, '1e999', 1, 1, 1, 0")},
      {"totals past the largest number", Row(cols, "115, 'X', 0, 1, 1, 1, 1e308, 0") + Row(cols, "115, 'X', 0, 1, 1, 1, 1e308, 0")},
      {"a price that the unit rate makes infinite", Row(cols, "115, 'X', 0, 1, 1e308, 12, 1, 0")},
      {"received money of 1e999", Row(cols, "115, 'X', 0, 1, 1, 1, 1, 1e999")},
      {"the largest date", Row(cols, "115, 'X', 9223372036854775807, 1, 1, 1, 1, 0")},
      {"a date after 9999", Row(cols, "115, 'X', 253402300800000, 1, 1, 1, 1, 0")},
      {"a date before 1753", Row(cols, "115, 'X', -6847804800001, 1, 1, 1, 1, 0")},
      {"a good line, then a bad one", Row(cols, "115, 'X', 0, 1, 1, 1, 1, 0") + Row(cols, "115, 'X', 0, -1e999, 1, 1, 1, 0")},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set.db->ClearLog();
    // The numbers run on from case to case, G1 and G2, then G3 and G4, because a bill number used
    // before could be taken for a file sent again and be skipped.
    const std::string first = "G" + std::to_string(++n), last = "G" + std::to_string(++n);
    const fs::path file = File(Row(cols, "115, '" + first + "', 0, 1, 1, 1, 1, 0") + c.rows +
                               Row(cols, "115, '" + last + "', 0, 1, 1, 1, 1, 0"));
    EXPECT_FALSE(Import(file));
    std::vector<std::string> numbers;
    for (const auto& h : set.Headers()) numbers.push_back(h.Value("@number").ToString());
    EXPECT_EQ(numbers, (std::vector<std::string>{first, last}));
    // One line for each of the two good bills. In the last case X begins with a good line that is
    // not saved either, so a bill's values have to be checked before its header is sent.
    EXPECT_EQ(set.Lines().size(), 2u);
  }
  // The first and the last storable day are stored.
  set.db->ClearLog();
  EXPECT_TRUE(Import(File(Row(cols, "115, 'E1', -6847804800000, 1, 1, 1, 1, 0") +
                          Row(cols, "115, 'E2', 253402300799999, 1, 1, 1, 1, 0"))));
  ASSERT_EQ(set.Headers().size(), 2u);
  EXPECT_EQ(set.Headers()[0].Value("@Date"), Variant("1753-01-01"));
  EXPECT_EQ(set.Headers()[1].Value("@Date"), Variant("9999-12-31"));

  set.db->ClearLog();
  // Each byte that does not fit becomes one U+FFFD. E4 BD starts a three-byte character that 6F
  // breaks off, which gives two of them before "ok"; FF after the A gives one, and so does 80
  // after the complete 中.
  EXPECT_TRUE(Import(File("INSERT INTO AZ_ClientInfo (_ID, sClientCode, sClientName) VALUES (1, 'C1', X'E4BD6F6B');" +
                          Row("nBillType, sBillNumber, nDateTime, sMemo", "115, X'41FF', 0, CAST(X'E4B8AD80' AS TEXT)"))));
  const auto clients = set.SavesTo({"AAAAASA;1"});
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].Value("@LongName"), Variant("\uFFFD\uFFFDok"));
  ASSERT_EQ(set.Headers().size(), 1u);
  EXPECT_EQ(set.Headers()[0].Value("@number"), Variant("A\uFFFD"));
  EXPECT_EQ(set.Headers()[0].Value("@Memo"), Variant("中\uFFFD"));
}

TEST_F(UploadTest, AMissingColumnEndsTheImportWithAnError) {
  const fs::path f = folder.path() / "narrow.db";
  {
    sqlite::Database db = sqlite::Database::OpenReadWrite(f);
    // The tables are present and ordinary, so the file counts as readable. That their columns are
    // missing only shows when a step selects them, and it is then reported by an exception and not
    // by returning false.
    for (const char* t : {"AZ_ClientInfo", "AZ_PersonInfo", "AZ_StockInfo", "AZ_WareInfo", "AZ_OtherInfo",
                          "AZ_BillDetailAll"})
      db.Exec(std::string("CREATE TABLE ") + t + " (_ID INTEGER, SelfID TEXT)");
  }
  UploadImport imp(conn, f, "@RETURN_VALUE");
  EXPECT_TRUE(imp.Readable());
  EXPECT_THROW(imp.ImportClients(), sqlite::SqliteError);
}

}  // namespace
}  // namespace quor::mobile
