// Builds a download file of 20,000 goods, 5,000 customers and 2,000 bills of 5 lines each from the
// recording fake, and imports an upload of 500 bills of 4 lines (with 50 new customers and 50 new
// goods). Each is run five times; the median and the slowest run are printed, in milliseconds.
// The fake answers in memory and logs every call, so the figures are the server's own work plus
// that log, without any network or SQL Server time.
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "sync/mobile/MobileDownload.h"
#include "sync/mobile/MobileUpload.h"
#include "sync/mobile/tests/MobileFixture.h"

using namespace quor;
using namespace quor::mobile;
using namespace quor::mobile::testing;
using V = Variant;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a rowset whose column types are stated, not derived from the values. `row` is called for
// 0 to n - 1 and must return one value per column, in the order of `cols`.
db::Rowset Typed(const std::vector<std::pair<std::string, VarType>>& cols, size_t n,
                 const std::function<std::vector<V>(size_t)>& row) {
  std::vector<db::Column> columns;
  for (auto& [name, type] : cols) columns.push_back(db::Column{name, type, 0, true});
  std::vector<std::vector<V>> rows;
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) rows.push_back(row(i));
  return db::fake::MakeTypedRowset(std::move(columns), std::move(rows));
}

// The answer shared, so that the fake copies the rows once per query and not with every rule copy.
db::fake::SqlBody Answer(db::Rowset rows) {
  auto shared = std::make_shared<const db::Rowset>(std::move(rows));
  // The lambda holds a share of the rowset, which therefore lives as long as the rule, well after
  // ScriptAccountSet has returned.
  return [shared](SqlCall& c) { c.SetRows(*shared); };
}

constexpr VarType I = VarType::Integer, L = VarType::Int64, D = VarType::Double, S = VarType::OleStr;

// Answers are chosen by matching patterns against the statement text, so a change in the wording
// of the download's queries can leave a rule unused. Such a SELECT then gets an empty rowset from
// the fallback, and the file is built with fewer rows instead of failing.
void ScriptAccountSet(FakeDatabase& db) {
  db.SetUnmatchedSql([](SqlCall& c) {
    if (c.sql().starts_with("SELECT")) c.SetRows(db::Rowset{});
  });
  // One row whatever the parameter is; the question mark is escaped because the text is a pattern.
  db.OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)",
                   db::fake::SqlRows(db::fake::MakeRowset({"SelfID", "CompanyID"}, {{V("P7"), V("00001")}})));
  // The values below are matched to these 18 columns by position only, so a column added here
  // needs its value at the same place in the row.
  auto wares = Typed({{"_ID", I}, {"SelfID", S}, {"sWareName", S}, {"sWareCode", S}, {"sBarCode", S},
                      {"sWareMemo", S}, {"nWareClass", I}, {"nWareUnit", I}, {"nWareStatus", I}, {"fBuyPrice", D},
                      {"fSalePrice", D}, {"fMinPrice", D}, {"fRetailPrice", D}, {"nPersonID", I}, {"nCompanyID", I},
                      {"sBopomofo", S}, {"nStockQty", D}, {"nStrictSerial", I}},
                     20000, [](size_t i) {
                       // Item 0 gets _ID 1 but the codes "W0" and "SP0". The name contains double
                       // quotes, so the build also has to carry quoted text, and the prices grow
                       // with i: item 100 costs 125 and sells for 250.
                       const std::string n = std::to_string(i);
                       return std::vector<V>{V(int32_t(i + 1)), V("W" + n), V("商品\"" + n + "\"号"), V("SP" + n),
                                             V("69" + n), V("备注"), V(int32_t{120001}), V(int32_t{400002}),
                                             V(int32_t{600001}), V(1.25 * i), V(2.5 * i), V(2.0), V(3.0),
                                             V(int32_t{1}), V(int32_t{1}), V("SP"), V(10.0), V(int32_t{0})};
                     });
  db.OnSqlMatching("AS nWareClass", Answer(std::move(wares)));
  auto clients = Typed({{"_ID", I}, {"SelfID", S}, {"sClientCode", S}, {"sClientName", S}, {"sAddress", S},
                        {"bIsActive", S}, {"sLinkman", S}, {"sMovePhone", S}, {"sFaxNumber", S}, {"sTelephone", S},
                        {"sQQNumber", S}, {"sEMail", S}, {"sMemo", S}, {"nPersonID", I}, {"nCompanyID", I},
                        {"bIsVendor", S}, {"bIsCustomer", S}, {"sBopomofo", S}, {"InitReceiveTotal", D},
                        {"InitPayableTotal", D}, {"ReceiveTotal", D}, {"PayableTotal", D}},
                       5000, [](size_t i) {
                         // The last column, PayableTotal, is NULL in each row while the other
                         // totals are numbers, so the NULL path is exercised 5,000 times.
                         const std::string n = std::to_string(i);
                         return std::vector<V>{V(int32_t(i + 1)), V("C" + n), V("KH" + n), V("客户" + n),
                                               V("北京市"), V("Y"), V("联系人"), V("13800000000"), V(""), V("010"),
                                               V("123"), V("a@b.c"), V(""), V(int32_t{1}), V(int32_t{1}), V("N"),
                                               V("Y"), V("KH"), V(0.0), V(0.0), V(100.5), V::Null()};
                       });
  db.OnSqlMatching(R"(FROM AAAAAMR\(\?\))", Answer(std::move(clients)));
  auto lines = Typed({{"_ID", L}, {"BillID", I}, {"IsDownData", S}, {"nCompanyID", I}, {"nBillType", I},
                      {"nStockDirection", I}, {"nStockID", I}, {"nDateTime", L}, {"nClientID", I}, {"nWareID", I},
                      {"sWareName", S}, {"nWareUnit", I}, {"fUnitRate", D}, {"nWareQty", D}, {"fPrice", D},
                      {"fTotal", D}, {"fCostTotal", D}, {"nTrueStockID", I}, {"nPersonID", I}, {"sBillNumber", S},
                      {"fDiscount", D}, {"fReceived", D}, {"fPriorTotal", D}, {"sMemo", S}},
                     10000, [](size_t i) {
                       const int32_t bill = static_cast<int32_t>(i / 5 + 1);
                       return std::vector<V>{V(int64_t{bill} * 100000000 + int64_t(i % 5 + 1)), V(bill), V("Y"),
                                             V(int32_t{1}), V(int32_t{115}), V(int32_t{-1}), V(int32_t{1}),
                                             V(int64_t{1710460800000}), V(int32_t(i % 5000 + 1)),
                                             V(int32_t(i % 20000 + 1)), V("商品"), V(int32_t{400002}), V(1.0),
                                             V(3.0), V(2.5), V(7.5), V(5.0), V(int32_t{-1}), V(int32_t{7}),
                                             V("XS-" + std::to_string(bill)), V(100.0), V(7.5), V(0.0), V("")};
                     });
  db.OnSqlMatching("FROM AAAACAX L", Answer(std::move(lines)));
}

// The whole content is one script in one transaction, so the 2,100 inserts are not committed one
// by one.
std::string UploadStatements() {
  std::string sql = "BEGIN;";
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    // New customers get the ids 900000 to 900049 and new goods 800000 to 800049. The bill lines
    // below refer to these ids, so both places have to change together.
    sql += "INSERT INTO AZ_ClientInfo (_ID, sClientCode, sClientName, bIsVendor, bIsCustomer) VALUES (" +
           std::to_string(900000 + i) + ", 'NEW" + n + "', '新客户" + n + "', 'N', 'Y');";
    sql += "INSERT INTO AZ_WareInfo (_ID, sWareCode, sWareName, nWareUnit, fSalePrice) VALUES (" +
           std::to_string(800000 + i) + ", 'NW" + n + "', '新商品" + n + "', 400002, 9.9);";
  }
  for (int b = 0; b < 500; ++b) {
    for (int l = 0; l < 4; ++l) {
      // The four lines of a bill share its number. Bill 73 belongs to customer 900000 + 73 % 50 =
      // 900023, and its lines use goods 800000 to 800003, as in each other bill. The total 7 is 2
      // * 3.5, and the received amount of 10 stands on the first line only, so it appears once per
      // bill.
      sql += "INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nClientID, nWareID, StockID, nDateTime, fUnitRate, "
             "nWareQty, fPrice, fTotal, fReceived, fDiscount) VALUES (115, 'SJ-" +
             std::to_string(b) + "', " + std::to_string(900000 + b % 50) + ", " + std::to_string(800000 + l) +
             ", 'S1', 1710460800000, 1, 2, 3.5, 7, " + (l == 0 ? "10" : "0") + ", 100);";
    }
  }
  return sql + "COMMIT;";
}

struct Stats {
  double median, slowest;
};
// `once` runs one round and answers the milliseconds of the part it times.
Stats Measure(int runs, const std::function<double()>& once) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) ms.push_back(once());
  std::sort(ms.begin(), ms.end());
  // After sorting, five runs give index 5 / 2 = 2, the third value, as the median; an even number
  // would give the upper of the two middle ones. At least one run is needed, since an empty vector
  // has no such element and no last one.
  return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main() {
  MobileProgramFolder folder;
  const fs::path templ = folder.path() / "Data" / "jxcdatabase.db";

  // Shared between the driver and this function, which needs it to clear the log between runs.
  auto download = std::make_shared<FakeDatabase>();
  ScriptAccountSet(*download);
  db::Connection downConn(std::make_shared<db::fake::FakeDriver>(download));
  downConn.Open();
  const fs::path file = folder.path() / "bench_down.db";
  const Stats d = Measure(5, [&] {
    // The log would otherwise grow from run to run and weigh on the later ones. It is cleared
    // before the clock starts, so the clearing is not measured.
    download->ClearLog();
    const auto t0 = Clock::now();
    const BuildResult r = BuildDownloadFile(downConn, templ, "7", file, "2024-01-01", "2024-12-31");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // An incomplete build only prints a warning; its time still enters the median, so figures
    // printed after this message do not describe a full file.
    if (r != BuildResult::Built) std::fprintf(stderr, "download build incomplete\n");
    return ms;
  });
  std::printf("download file (20000 goods, 5000 customers, 2000 bills / 10000 lines, %ju bytes): median %.1f ms, "
              "slowest %.1f ms\n",
              static_cast<uintmax_t>(fs::file_size(file)), d.median, d.slowest);

  // Made once, outside the timing; all five imports read this same file.
  const fs::path up = MakeUploadFile(folder.path() / "bench_up.db", UploadStatements());
  int runs = 0;
  const Stats u = Measure(5, [&] {
    // A fresh account set each run, so no bill number is taken yet.
    MobileAccountSet set;
    db::Connection conn(std::make_shared<db::fake::FakeDriver>(set.db));
    conn.Open();
    const auto t0 = Clock::now();
    // The clock starts after the connection is open, so constructing the importer and the import
    // itself are measured, but not the login.
    UploadImport imp(conn, up, "@RETURN_VALUE");
    const bool ok = imp.ImportAll(true, 1);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // Each of the 500 bill numbers should have produced one header, so another count shows that
    // bills were left out even if ImportAll reports success.
    if (!ok || set.Headers().size() != 500) std::fprintf(stderr, "import incomplete\n");
    // The counter lives outside the lambda, so the call counts are printed for the first run only,
    // after its time has been taken.
    if (runs++ == 0)
      std::printf("upload import calls per run: %zu procedure calls, %zu statements\n",
                  set.db->Calls(db::fake::CallKind::Execute).size(), set.db->Calls(db::fake::CallKind::Sql).size());
    return ms;
  });
  std::printf("upload import (500 bills / 2000 lines, 50 customers, 50 goods, posted): median %.1f ms, slowest %.1f ms\n",
              u.median, u.slowest);
  return 0;
}
