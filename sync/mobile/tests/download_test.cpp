// The download file: tables copied from the template, rows from the account set with their key
// offsets and literal rules, the rights rows, the received-money rule, and what stops a build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "sync/mobile/MobileDownload.h"
#include "sync/mobile/tests/MobileFixture.h"

namespace quor::mobile {
namespace {

using namespace testing;
using db::fake::MakeRowset;
using db::fake::SqlRows;
using V = Variant;

// The scripted server and the phone's file for these tests. A test scripts result sets on db,
// builds with Build, reads the file back with Rows and looks into the log of sent queries with
// Queried or Query. Persons 7 and 1 can be looked up from the start, so a test scripts only the
// tables it is about.
class DownloadTest : public ::testing::Test {
 protected:
  // conn is built over db, which works because db is declared above conn and is already created
  // when this initialiser runs; with the two fields swapped the driver would get a pointer that
  // does not exist yet.
  DownloadTest() : conn(std::make_shared<db::fake::FakeDriver>(db)) {
    conn.Open();
    // The server answers every query with a result set, empty when nothing is scripted.
    db->SetUnmatchedSql([](SqlCall& c) { c.SetRows(db::Rowset{}); });
    // Answers the lookup that turns the phone's number into a person. 7 becomes P7 with an empty
    // company, 1 becomes the root person 00000 of company 00001, and another number leaves rows
    // empty, which is how a test gets an unknown person.
    db->OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)", [](SqlCall& c) {
      const int64_t id = c.params().at(0).ToInt64();
      std::vector<std::vector<V>> rows;
      if (id == 7) rows.push_back({V("P7"), V("")});
      if (id == 1) rows.push_back({V("00000"), V("00001")});
      c.SetRows(MakeRowset({"SelfID", "CompanyID"}, rows));
    });
  }

  // Every row of a table of the built file, as texts joined by "|".
  std::vector<std::string> Rows(const std::string& select) {
    sqlite::Database f = sqlite::Database::OpenReadWrite(file);
    sqlite::Statement s = f.Prepare(select);
    std::vector<std::string> out;
    while (s.Step()) {
      std::string r;
      for (int i = 0; i < s.ColumnCount(); ++i) r += (i ? "|" : "") + s.Text(i);
      out.push_back(r);
    }
    return out;
  }
  bool Queried(const std::string& fragment) {
    for (auto& c : db->Calls(db::fake::CallKind::Sql)) {
      if (c.target.find(fragment) != std::string::npos) return true;
    }
    return false;
  }
  // Gives a copy of the first query that holds the fragment, so a fragment shared by several
  // queries picks the earliest. Without a match it throws, and the test fails with the fragment's
  // text instead of comparing an empty record.
  db::fake::RecordedCall Query(const std::string& fragment) {
    for (auto& c : db->Calls(db::fake::CallKind::Sql)) {
      if (c.target.find(fragment) != std::string::npos) return c;
    }
    throw std::out_of_range("no query " + fragment);
  }
  BuildResult Build(const std::string& person) {
    return BuildDownloadFile(conn, TemplateFile(), person, file, "2024-01-01", "2024-12-31");
  }
  fs::path TemplateFile() const { return folder.path() / "Data" / "jxcdatabase.db"; }

  MobileProgramFolder folder;
  std::shared_ptr<FakeDatabase> db = std::make_shared<FakeDatabase>();
  db::Connection conn;
  fs::path file = folder.path() / "7down_bills.db";
};

TEST_F(DownloadTest, APersonsFileHoldsTheRecordsWithTheirKeysAndLiteralRules) {
  // The straight quotes in the name are stored as ”, so 王"五" becomes 王”五”, and the NULL name of P8
  // becomes an empty text, which gives "8||" below.
  db->OnSqlMatching(R"(FROM AAAAAND\(\?\) A LEFT JOIN JXRMYXK)",
                    SqlRows(MakeRowset({"_ID", "SelfID", "sPersonName", "nDeletionFlag", "sPersonPass"},
                                       {{V(int32_t{7}), V("P7"), V("王\"五\""), V(int32_t{170002}), V("pw")},
                                        {V(int32_t{8}), V("P8"), V::Null(), V(int32_t{170002}), V("")}})));
  db->OnSqlMatching(R"(FROM AAAAAMR\(\?\))",
                    SqlRows(MakeRowset({"_ID", "sClientName", "bIsVendor", "ReceiveTotal", "InitPayableTotal"},
                                       {{V(int32_t{3}), V("O'Brien \"商行\""), V("Y"), V(1234.56789012345678), V(1.0)},
                                        {V(int32_t{4}), V("乙"), V("N"), V(0.1), V::Null()}})));
  db->OnSqlMatching("N'商品分类'", SqlRows(MakeRowset({"_ID", "nFieldType", "sFieldName"},
                                                       {{V(int64_t{120005}), V(int32_t{102}), V("饮料")}})));
  db->OnSqlMatching("N'商品单位'", SqlRows(MakeRowset({"_ID", "nFieldType", "sFieldName"},
                                                       {{V(int64_t{400002}), V(int32_t{101}), V("箱")}})));
  db->OnSqlMatching("AS nWareClass", SqlRows(MakeRowset({"_ID", "sWareName", "nWareClass", "nWareUnit", "nStockQty"},
                                                         {{V(int32_t{11}), V("可乐"), V(int32_t{120005}),
                                                           V(int32_t{400002}), V(12.0)}})));
  // CO_TELEPHONE is found although it is in capitals, Other is not taken over, and the address,
  // which has no row here, still gets its line with an empty value.
  db->OnSqlMatching("FROM AAAAAFH", SqlRows(MakeRowset({"SubName", "SubValue"},
                                                       {{V("co_LongName"), V("甲's \"公司\"")},
                                                        {V("CO_TELEPHONE"), V("010-1")},
                                                        {V("Other"), V("x")}})));
  ASSERT_EQ(Build(" 7"), BuildResult::Built);
  // Copied rows follow the literal rules; the company rows are texts of their own and keep '"'.

  EXPECT_EQ(Rows("SELECT _ID, sPersonName, sPersonPass FROM AZ_PersonInfo"),
            (std::vector<std::string>{"7|王”五”|pw", "8||"}));
  EXPECT_EQ(Rows("SELECT _ID, sClientName, bIsVendor, ReceiveTotal, InitPayableTotal FROM AZ_ClientInfo"),
            (std::vector<std::string>{"3|O'Brien ”商行”|Y|1234.56789012346|1.0", "4|乙|N|0.1|0.0"}));
  // Rows 2 to 4 are made by the build from the company settings, while the last two come from the
  // queries. The offsets let categories and units share one table: category 5 is 120005 and unit 2
  // is 400002.
  EXPECT_EQ(Rows("SELECT _ID, nFieldType, sFieldName, sFieldValue FROM AZ_OtherInfo ORDER BY _ID"),
            (std::vector<std::string>{"2|1001|公司名称|甲's \"公司\"", "3|1002|公司电话|010-1", "4|1003|公司地址|",
                                      "120005|102|饮料|", "400002|101|箱|"}));
  EXPECT_EQ(Rows("SELECT _ID, nWareClass, nWareUnit, nStockQty FROM AZ_WareInfo"),
            (std::vector<std::string>{"11|120005|400002|12.0"}));
  // Everything from the phone or a row reached the server as a parameter.
  EXPECT_EQ(Query("FROM AAAAADG WHERE IndexID = ?").sqlParams, (std::vector<V>{V(int64_t{7})}));
  EXPECT_EQ(Query("FROM AAAAAMR(?)").sqlParams, (std::vector<V>{V("P7"), V("00001")}))
      << "a person without company counts as company 00001";
  // The order differs from the client query above: here the company comes first and then the
  // person. Parameters are bound by position, so a swap would raise no error here and only show in
  // this comparison.
  EXPECT_EQ(Query("AS nWareClass").sqlParams, (std::vector<V>{V("00001"), V("P7")}));
  EXPECT_EQ(Query("FROM AAAACAX L").sqlParams, (std::vector<V>{V("2024-01-01"), V("2024-12-31")}));
  EXPECT_FALSE(Queried("B.Limit")) << "rights only go to person 1";
}

// Bill lines come from three queries and end in one table. The received money belongs to the bill
// but is repeated on its lines, so only the first line keeps it: XS-1 has 30 twice and is stored
// as 30.0 and 0.0, which holds a sum over the lines at 30.
TEST_F(DownloadTest, BillLinesKeepSixtyFourBitKeysAndOnlyEachBillsFirstLineKeepsItsMoney) {
  const std::vector<std::string> cols = {"_ID", "nBillType", "sBillNumber", "sRefNo", "fReceived", "nDateTime"};
  // These keys exceed 2147483647, the largest 32-bit integer, so narrowing one anywhere on the way
  // would change it. 5000000001 is bill 50 times the factor 100000000, plus 1.
  db->OnSqlMatching("FROM AAAACAX L", SqlRows(MakeRowset(cols, {
      {V(int64_t{5000000001}), V(int32_t{115}), V("XS-1"), V::Null(), V(30.0), V(int64_t{1710460800000})},
      {V(int64_t{5000000002}), V(int32_t{115}), V("XS-1"), V::Null(), V(30.0), V(int64_t{1710460800000})},
      {V(int64_t{5100000001}), V(int32_t{1351}), V("ZZ-1"), V::Null(), V(5.0), V(int64_t{0})}})));
  db->OnSqlMatching("FROM AAAAAAN L", SqlRows(MakeRowset(cols, {
      {V(int64_t{12000000001}), V(int32_t{171}), V::Null(), V("SK-1"), V(80.0), V(int64_t{0})},
      {V(int64_t{12200000001}), V(int32_t{172}), V::Null(), V("FK-1"), V(70.0), V(int64_t{0})}})));
  db->OnSqlMatching("FROM AAAAAAX L", SqlRows(MakeRowset(cols, {
      {V(int64_t{21000000001}), V(int32_t{300}), V("PD-1"), V::Null(), V(0.0), V(int64_t{0})}})));
  ASSERT_EQ(Build("7"), BuildResult::Built);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "the file holds the phone users' passwords";
  EXPECT_EQ(Rows("SELECT _ID, nBillType, fReceived, nDateTime FROM AZ_BillDetailAll"),
            (std::vector<std::string>{"5000000001|115|30.0|1710460800000", "5000000002|115|0.0|1710460800000",
                                      "5100000001|1351|5.0|0", "12000000001|171|80.0|0", "12200000001|172|70.0|0",
                                      "21000000001|300|0.0|0"}));
  // The cast must sit on BillID before the product. In SQL Server an int times an int stays an
  // int, and with the factor 100000000 that overflows from bill 22 on.
  EXPECT_NE(Query("FROM AAAACAX L").target.find("CAST(L.BillID AS BIGINT) * 100000000"), std::string::npos);
  EXPECT_NE(Query("FROM AAAAAAN L").target.find("CAST(L.BillID AS BIGINT) * 200000000"), std::string::npos);
  EXPECT_NE(Query("FROM AAAAAAX L").target.find("CAST(L.BillID AS BIGINT) * 300000000"), std::string::npos);
}

TEST_F(DownloadTest, PersonOneGetsEveryonesRightsAndNoBillLines) {
  std::string limit(3100, '0');
  // The right of a window is the character at seven times its number, counted from 0: 308 is read
  // at 2156. For the longer numbers set here the last three digits count, so 800112 is read at 7 *
  // 112 = 784.
  limit[7 * 308] = '1';
  limit[784] = '1';   // 800112
  limit[2835] = '1';  // the query windows...
  limit[7 * 172] = '1';  // ...70172 needs this one too
  db->OnSqlMatching(R"(B\.Limit)", SqlRows(MakeRowset({"nPersonID", "Limit"},
                                                        {{V(int32_t{7}), V(limit)},
                                                         {V(int32_t{8}), V(std::string(100, '1'))},
                                                         {V(int32_t{9}), V("   ")}})));
  ASSERT_EQ(Build(" 1 "), BuildResult::Built);
  EXPECT_FALSE(Queried("FROM AAAACAX"));
  EXPECT_TRUE(Queried("FROM AAAAADG A LEFT JOIN JXRMYXK")) << "person 1 here is the root person 00000";
  EXPECT_FALSE(Queried("FROM AAAAAMR"));
  // 136 is 68 windows for each of persons 7 and 8. Person 9, whose text is blank, gets no rows.
  // The keys run on from 10000000 across the persons.
  EXPECT_EQ(Rows("SELECT COUNT(*), MIN(_id), MAX(_id) FROM AZ_UserLimit"),
            (std::vector<std::string>{"136|10000000|10000135"}));
  auto right = [&](int person, int window) {
    return Rows("SELECT sIsActive || nSortNo || sWinCaption FROM AZ_UserLimit WHERE nPersonID = " +
                std::to_string(person) + " AND nWindowID = " + std::to_string(window))
        .at(0);
  };
  EXPECT_EQ(right(7, 308), "Y0商品资料");
  EXPECT_EQ(right(7, 338), "N1商品单位");
  EXPECT_EQ(right(7, 800112), "Y5快速采购");
  EXPECT_EQ(right(7, 810432), "N30供应商采购统计");
  EXPECT_EQ(right(7, 70172), "Y41查询付款单");
  EXPECT_EQ(right(7, 70112), "Y39查询采购单") << "2835 and 784";
  // Position 2835 is set for person 7, but 7 * 113 = 791 is not, and this window needs both.
  EXPECT_EQ(right(7, 70113), "N40查询采购退货");
  EXPECT_EQ(right(7, 70001), "Y59商品类型");
  EXPECT_EQ(right(7, 80004), "Y67关于我们");
  EXPECT_EQ(right(8, 308), "N0商品资料") << "position 2156 lies beyond a short text";
  EXPECT_EQ(right(8, 304 - 300 + 300), "N2往来单位");
  EXPECT_EQ(right(8, 70112), "N39查询采购单");
  EXPECT_EQ(right(8, 80002), "Y66蓝牙打印");
}

TEST_F(DownloadTest, WindowRightsFollowTheirPositions) {
  std::string limit(3100, '0');
  limit[945] = '1';
  // 945 is 7 * 135, the window's own position, and it is not enough until 2835 is set as well.
  // 70136 is still refused afterwards, since 7 * 136 = 952 holds a 0.
  EXPECT_FALSE(WindowGranted(78135, limit));
  limit[2835] = '1';
  EXPECT_TRUE(WindowGranted(78135, limit));
  EXPECT_TRUE(WindowGranted(70135, limit));
  EXPECT_FALSE(WindowGranted(70136, limit));
  // The empty text shows both defaults: a window that depends on no position is granted, and one
  // whose position lies past the end of the text is refused.
  EXPECT_TRUE(WindowGranted(50001, ""));
  EXPECT_FALSE(WindowGranted(308, ""));
  EXPECT_EQ(MobileWindowTable().size(), 68u);
}

TEST_F(DownloadTest, TheRootPersonGetsOnlyThePersons) {
  db->OnSqlMatching(R"(FROM AAAAADG A LEFT JOIN JXRMYXK)",
                    SqlRows(MakeRowset({"_ID", "SelfID"}, {{V(int32_t{1}), V("00000")}, {V(int32_t{5}), V("P5")}})));
  ASSERT_EQ(BuildDownloadFile(conn, TemplateFile(), "1", file, "", ""), BuildResult::Built);
  EXPECT_EQ(Rows("SELECT _ID FROM AZ_PersonInfo"), (std::vector<std::string>{"1", "5"}));
  EXPECT_FALSE(Queried("FROM AAAAAMR"));
  EXPECT_FALSE(Queried("FROM AAAAAFH"));
  EXPECT_TRUE(Rows("SELECT * FROM AZ_OtherInfo").empty());
}

TEST_F(DownloadTest, EveryTemplateTableIsCopiedEmptyAndAnUnknownPersonGetsOnlyBillLines) {
  db->OnSqlMatching("FROM AAAACAX L", SqlRows(MakeRowset({"_ID", "sBillNumber"}, {{V(int64_t{1}), V("A")}})));
  ASSERT_EQ(Build("99"), BuildResult::Built);
  // Selecting from a table that was not copied would throw, so the loop checks that each exchange
  // table exists as well as how many rows it has.
  for (std::string_view t : kExchangeTables) {
    const auto n = Rows("SELECT COUNT(*) FROM " + std::string(t)).at(0);
    EXPECT_EQ(n, t == "AZ_BillDetailAll" ? "1" : "0") << t;
  }
}

// A number that cannot be read stops the build, unlike a number that is merely unknown. The cases
// are letters, nothing at all, a digit followed by a letter, and twenty nines, which exceed the
// largest 64-bit integer of about 9.2 * 10^18.
TEST_F(DownloadTest, APersonIndexIDThatIsNoNumberIsAnErrorAndLeavesNoFile) {
  db->OnSqlMatching("FROM AAAACAX L", SqlRows(MakeRowset({"_ID", "sBillNumber"}, {{V(int64_t{1}), V("A")}})));
  for (const char* person : {"abc", "", "7x", "99999999999999999999"}) {
    EXPECT_THROW(Build(person), std::invalid_argument) << person;
    EXPECT_FALSE(fs::exists(file)) << person;
  }
  EXPECT_FALSE(Queried("FROM AAAACAX")) << "no one's bill lines";
}

TEST_F(DownloadTest, BooleanFieldsAreTheIntegersOneAndZero) {
  db->OnSqlMatching("AS nWareClass", SqlRows(MakeRowset({"_ID", "sWareName", "nStrictSerial"},
                                                         {{V(int32_t{11}), V("甲"), V(true)},
                                                          {V(int32_t{12}), V("乙"), V(false)},
                                                          {V(int32_t{13}), V("丙"), V::Null()}})));
  ASSERT_EQ(Build("7"), BuildResult::Built);
  // typeof is needed because the text '1' and the integer 1 look alike in the output of Rows. NULL
  // is stored as 0 too, so it cannot be told from false.
  EXPECT_EQ(Rows("SELECT _ID, nStrictSerial, typeof(nStrictSerial) FROM AZ_WareInfo"),
            (std::vector<std::string>{"11|1|integer", "12|0|integer", "13|0|integer"}));
}

TEST_F(DownloadTest, AFailingTableIsReportedAndTheOthersAreStillFilled) {
  db->OnSqlMatching(R"(FROM AAAAAMR\(\?\))", db::fake::SqlError("Invalid object name 'AAAAAMR'."));
  db->OnSqlMatching(R"(FROM AAAAANN\(\?\) WHERE)",
                    SqlRows(MakeRowset({"_ID", "sStockName"}, {{V(int32_t{2}), V("主仓")}})));
  EXPECT_EQ(Build("7"), BuildResult::Incomplete);
  EXPECT_EQ(Rows("SELECT _ID, sStockName FROM AZ_StockInfo"), (std::vector<std::string>{"2|主仓"}));
}

TEST_F(DownloadTest, AFileInUseElsewhereIsLeftAsItIs) {
  quor::testing::WriteFile(file, "old bytes");
  // A flock lock belongs to the open file and not to the process, so the lock taken through this
  // descriptor also holds off another open of the same path within this test.
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Build("7"), BuildResult::Locked);
  EXPECT_EQ(quor::testing::ReadFile(file), "old bytes");
  EXPECT_TRUE(db->Calls(db::fake::CallKind::Sql).empty());
  ::close(fd);
}

TEST_F(DownloadTest, AMissingTemplateOrTemplateTableIsAnError) {
  EXPECT_THROW(BuildDownloadFile(conn, folder.path() / "none.db", "7", file, "", ""), std::runtime_error);
  const fs::path partial = folder.path() / "partial.db";
  {
    sqlite::Database t = sqlite::Database::OpenReadWrite(partial);
    t.Exec("CREATE TABLE AZ_ClientInfo (_ID INTEGER); CREATE VIEW AZ_PersonInfo AS SELECT 1 AS _ID;");
  }
  EXPECT_THROW(BuildDownloadFile(conn, partial, "7", file, "", ""), sqlite::SqliteError);
  EXPECT_FALSE(fs::exists(file)) << "a failed build leaves nothing behind";
}


// The account set computes the phone's keys; each query must carry its offset.
TEST_F(DownloadTest, QueriesCarryThePhonesKeyOffsetsAndCodes) {
  ASSERT_EQ(Build("7"), BuildResult::Built);
  // query has to pick the intended query as its first match in the log, and several cases may
  // share one. computes is searched for letter by letter, so a mere change of spacing in the SQL
  // fails the case too.
  struct Case {
    const char* query;     // a fragment that picks the query
    const char* computes;  // what it must compute
  };
  // The date cases keep the period half-open: with 2024-12-31 as the last day it ends before
  // 2025-01-01, so a line stamped 23:59 on the last day is still included.
  const Case cases[] = {
      {"N'商品分类'", "IndexID + 120000 AS _ID, 102 AS nFieldType"},
      {"N'商品单位'", "IndexID + 400000 AS _ID, 101 AS nFieldType"},
      {"AS nWareClass", "P.IndexID + 120000 FROM AAAAAFT P WHERE P.SelfID = W.ParentID AND P.NodeSum > 0), 120001)"},
      {"AS nWareClass", "U.IndexID + 400000 FROM AAAAAFN U WHERE U.SelfID = W.UnitID), 0) AS nWareUnit"},
      {"AS nWareClass", "600001 AS nWareStatus"},
      {"INNER JOIN AAAAAFX", "W.IndexID + 100000 AS _ID"},
      {"INNER JOIN AAAAAFX", "UNION SELECT X.IndexID + 200000"},
      {"FROM AAAAAND(?)", "170002 AS nDeletionFlag"},
      {"FROM AAAACAX L", "ISNULL(U.IndexID + 400000, 400001) AS nWareUnit"},
      {"FROM AAAACAX L", "THEN 1351 WHEN L.BillType = 136 AND L.Orientation = 1001 THEN 1361"},
      {"FROM AAAACAX L", "H.OldAbolish = 'F' AND H.IsMobileBill = 0"},
      {"FROM AAAAAAN L", "L.BillType IN (171, 172) AND L.Orientation = 1001"},
      {"FROM AAAAAAX L", "INNER JOIN AAAAABJ H"},
      // The dates as dates, the last day whole.
      {"FROM AAAACAX L", "L.[DATE] >= CAST(? AS date) AND L.[DATE] < DATEADD(day, 1, CAST(? AS date))"},
      {"FROM AAAAAAN L", "L.[DATE] >= CAST(? AS date) AND L.[DATE] < DATEADD(day, 1, CAST(? AS date))"},
      {"FROM AAAAAAX L", "L.[DATE] >= CAST(? AS date) AND L.[DATE] < DATEADD(day, 1, CAST(? AS date))"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Query(c.query).target.find(c.computes), std::string::npos) << c.query << " / " << c.computes;
  }
}

}  // namespace
}  // namespace quor::mobile
