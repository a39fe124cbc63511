// The upload import at its limits, run by hand: the peak memory of importing the largest upload
// the transfer cap lets in (a file just under it, as many bill lines as fit), and how long files
// made to be slow keep the import, and with it MobileDbLock, busy. Each figure is printed with the
// file it was taken on. Memory is the rise of the process's peak resident size (VmHWM, reset
// before each run) over its size before the import; times are wall-clock of the import sequence,
// which is what runs under the lock. The recording fake answers in memory; with every bill
// number taken the lines are read but not saved, so the fake's log stays small.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/support/ProcessMemory.h"
#include "sync/mobile/DataLocalServer.h"
#include "sync/mobile/MobileUpload.h"
#include "sync/mobile/tests/MobileFixture.h"

using namespace quor;
using namespace quor::mobile;
using namespace quor::mobile::testing;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ResetPeak;
using bench::StatusField;

// Bill lines of 1,000 bills (consecutive lines share a number) in a copy of the template.
void FillBills(const fs::path& file, int64_t rows, const std::string& extraColumns = "", const std::string& extra = "") {
  fs::copy_file(QUOR_MOBILE_TEMPLATE, file, fs::copy_options::overwrite_existing);
  sqlite::Database db = sqlite::Database::OpenReadWrite(file);
  db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  db.Exec("WITH RECURSIVE r(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM r WHERE x + 1 < " + std::to_string(rows) +
          ") INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nDateTime" + extraColumns +
          ") SELECT 115, 'B' || (x * 1000 / " + std::to_string(rows) + "), 0" + extra + " FROM r");
}

struct Run {
  double seconds = 0;
  long peakRiseKiB = 0;
  std::string outcome;
};

Run Import(const fs::path& file, std::chrono::milliseconds readTime, bool numbersTaken) {
  MobileAccountSet set;
  if (numbersTaken) {
    for (int i = 0; i < 1000; ++i) set.AddBillNumber("B" + std::to_string(i), 1);
  }
  db::Connection conn(std::make_shared<db::fake::FakeDriver>(set.db));
  conn.Open();
  Run r;
  const long before = StatusField("VmRSS");
  ResetPeak();
  const auto t0 = Clock::now();
  try {
    UploadImport imp(conn, file, "@RETURN_VALUE", readTime);
    if (!imp.Readable()) {
      r.outcome = "refused";
    } else {
      r.outcome = imp.ImportAll(false, 1) ? "imported" : "failed";
    }
  } catch (const std::exception& e) {
    r.outcome = std::string("error: ") + e.what();
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.peakRiseKiB = StatusField("VmHWM") - before;
  return r;
}

void Print(const char* what, const fs::path& file, const Run& r) {
  std::printf("%-58s %8.1f MiB  %8.3f s  peak +%7.1f MiB  %s\n", what,
              static_cast<double>(fs::file_size(file)) / (1 << 20), r.seconds, r.peakRiseKiB / 1024.0,
              r.outcome.c_str());
}

}  // namespace

int main() {
  quor::testing::TempProgramFolder folder;
  const fs::path file = folder.path() / "A12345upload_bills.db";

  // How many lines fit under the cap: measured on a sample, then filled to just under it.
  FillBills(file, 1000000);
  const double perRow = static_cast<double>(fs::file_size(file)) / 1000000;
  const auto rows = static_cast<int64_t>(static_cast<double>(kMaxUploadBytes) * 0.95 / perRow);
  FillBills(file, rows);
  std::printf("largest upload: %lld bill lines in %.1f MiB (cap %.0f MiB)\n", static_cast<long long>(rows),
              static_cast<double>(fs::file_size(file)) / (1 << 20), static_cast<double>(kMaxUploadBytes) / (1 << 20));
  Print("read whole (no time limit)", file, Import(file, std::chrono::hours(1), true));
  Print("with the upload's time limit", file, Import(file, kUploadReadTime, true));

  // Heavy generated column: every read of a row computes a 50-million-character text.
  {
    const fs::path heavy = folder.path() / "heavy.db";
    fs::copy_file(QUOR_MOBILE_TEMPLATE, heavy, fs::copy_options::overwrite_existing);
    sqlite::Database::OpenReadWrite(heavy).Exec("DROP TABLE AZ_BillDetailAll; CREATE TABLE AZ_BillDetailAll (nBillType INTEGER, nDateTime INTEGER, "
            "sBillNumber TEXT GENERATED ALWAYS AS (length(printf('%.*c', 50000000, 'x'))));"
            "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 10) "
            "INSERT INTO AZ_BillDetailAll (nBillType, nDateTime) SELECT 115, 0 FROM r;");
    Print("10 lines of a heavy generated column", heavy, Import(heavy, kUploadReadTime, false));
    // What one such row costs when it is read at all.
    sqlite::Database raw = sqlite::Database::OpenReadWrite(heavy);
    const auto t0 = Clock::now();
    sqlite::Statement s = raw.Prepare("SELECT sBillNumber FROM AZ_BillDetailAll LIMIT 1");
    s.Step();
    std::printf("%-58s %8s      %8.3f s  (one row read without the checks)\n", "  one such row", "",
                std::chrono::duration<double>(Clock::now() - t0).count());
  }
  // Plain tables that pass every check but hold the cap's worth of lines none of which is taken.
  {
    FillBills(file, rows, ", IsDownData", ", 'Y'");
    Print("largest upload, every line filtered out", file, Import(file, kUploadReadTime, false));
  }
  return 0;
}
