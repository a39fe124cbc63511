// How long phones wait for the mobile account set, run by hand, on the server over the recording
// fake behind a driver whose every round trip costs 1 ms (a database on another machine):
//   - a phone's "<DownBills>" asked again and again while another phone's large upload is imported:
//     how much longer than on an idle server each one takes;
//   - three phones at once against a database that answers the login and then nothing, with the
//     mobile account set's own statement limit (30 s) and cancel wait.
// Every figure is wall-clock time seen by the phones on 127.0.0.1.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/config/ServerConfig.h"
#include "sync/mobile/DataLocalServer.h"
#include "sync/mobile/tests/MobileFixture.h"
#include "tests/phone/PhoneClient.h"

using namespace quor;
using namespace quor::mobile;
using namespace quor::mobile::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Stands for a database that stops answering after the login: every request waits until released.
struct Silence {
  std::mutex m;
  std::condition_variable cv;
  bool on = false;
  void Wait() {
    // Returns at once while `on` is false. The condition is tested again after each wake-up, so a
    // spurious one does not let a request through.
    std::unique_lock l(m);
    cv.wait(l, [this] { return !on; });
  }
  // The flag changes under the mutex, so a thread that has just tested it cannot miss the
  // notification. Notifying after the unlock spares the woken threads from running into a held
  // mutex.
  void Set(bool silent) {
    {
      std::lock_guard g(m);
      on = silent;
    }
    cv.notify_all();
  }
};

// The fake's sessions with a fixed cost per round trip, and a cancel that nobody acknowledges.
class DistantDriver : public db::Driver {
 public:
  DistantDriver(std::shared_ptr<db::Driver> inner, std::chrono::microseconds cost, std::shared_ptr<Silence> silence)
      : inner_(std::move(inner)), cost_(cost), silence_(std::move(silence)) {}
  // A connect pays the round-trip cost but does not pass through the silence, so a login succeeds
  // even while the database is silent.
  std::unique_ptr<db::Session> Connect(const db::ConnectionProperties& props) override {
    std::this_thread::sleep_for(cost_);
    return std::make_unique<Distant>(inner_->Connect(props), cost_, silence_);
  }

 private:
  struct Distant : db::Session {
    Distant(std::unique_ptr<db::Session> s, std::chrono::microseconds c, std::shared_ptr<Silence> q)
        : inner(std::move(s)), cost(c), silence(std::move(q)) {}
    // Called before each of the three requests that stand for a round trip; the current-database
    // and BindsByName calls pass straight through at no cost. The time limit `t` plays no part
    // here: it reaches the inner session only after the trip, so a silent request stays blocked
    // until Set(false).
    void Trip() {
      silence->Wait();
      std::this_thread::sleep_for(cost);
    }
    std::string CurrentDatabase() override { return inner->CurrentDatabase(); }
    void SetCurrentDatabase(const std::string& name) override { inner->SetCurrentDatabase(name); }
    std::vector<db::Parameter> DescribeProcedure(const std::string& p, int t) override {
      Trip();
      return inner->DescribeProcedure(p, t);
    }
    db::ExecResult CallProcedure(const std::string& p, std::vector<db::Parameter>& params, bool rows, int t) override {
      Trip();
      return inner->CallProcedure(p, params, rows, t);
    }
    db::ExecResult RunSql(const std::string& sql, const std::vector<Variant>& params, bool rows, int t) override {
      Trip();
      return inner->RunSql(sql, params, rows, t);
    }
    bool BindsByName(const std::vector<db::Parameter>& params) const override { return inner->BindsByName(params); }
    std::unique_ptr<db::Session> inner;
    std::chrono::microseconds cost;
    std::shared_ptr<Silence> silence;
  };
  std::shared_ptr<db::Driver> inner_;
  std::chrono::microseconds cost_;
  std::shared_ptr<Silence> silence_;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The time includes creating the client. An answer other than success is printed, but its time is
// still returned and enters the statistics.
double DownloadSeconds(uint16_t port, const fs::path& into) {
  const auto t0 = Clock::now();
  phone::PhoneClient phone(port, 300s);
  const auto answer = phone.Download("7", "2024-01-01", "2024-12-31", into);
  if (answer != "<Success>") std::printf("  download answered %s\n", answer ? answer->c_str() : "nothing");
  return Seconds(Clock::now() - t0);
}

struct Server {
  Server(MobileProgramFolder& folder, MobileAccountSet& set, std::shared_ptr<Silence> silence) {
    // The configuration is written before the cache is reset, and both come before the server is
    // created. One process starts several servers with a folder each, so cached settings of an
    // earlier one must not be used.
    folder.PutConfig("StartMobileAPP=True\nMobileDataBase=MOB1\n");
    ResetConfigCacheForTesting();
    set.db->SetUnmatchedSql([](SqlCall& c) {
      if (c.sql().starts_with("SELECT")) c.SetRows(db::Rowset{});
    });
    set.db->OnSqlMatching(R"(FROM AAAAADG WHERE IndexID = \?)",
                          db::fake::SqlRows(db::fake::MakeRowset({"SelfID", "CompanyID"}, {{Variant("P7"), Variant("00001")}})));
    MobileServerOptions o;
    // Port 0 lets the system pick a free port; clients must therefore ask Port() for the real one.
    o.bindPort = [](int) { return 0; };
    o.driver = std::make_shared<DistantDriver>(std::make_shared<db::fake::FakeDriver>(set.db), 1000us, silence);
    o.maxUploadBytes = kMaxUploadBytes;
    server = std::make_unique<TDataLocalServer>(o);
  }
  uint16_t Port() const { return static_cast<uint16_t>(server->Port()); }
  std::unique_ptr<TDataLocalServer> server;
};

void DownloadsDuringAnUpload(const char* what, const std::string& rows) {
  MobileProgramFolder folder;
  MobileAccountSet set;
  Server s(folder, set, std::make_shared<Silence>());
  const fs::path upload = MakeUploadFile(folder.path() / "upload.db", rows);
  const fs::path got = folder.path() / "got.db";
  std::vector<double> alone;
  // The baseline is taken before the upload starts, while nothing else uses the server.
  for (int i = 0; i < 5; ++i) alone.push_back(DownloadSeconds(s.Port(), got));
  std::sort(alone.begin(), alone.end());
  const auto t0 = Clock::now();
  // The upload runs on a thread of its own, so that this thread can go on asking for downloads.
  auto uploaded = std::async(std::launch::async, [&] {
    phone::PhoneClient phone(s.Port(), 3600s);
    return phone.Upload(upload, false);
  });
  // Each turn gives the upload up to 100 ms to finish and then makes one download. The downloads
  // follow one another, so they can share the target file, and their number depends on how long
  // the upload takes.
  std::vector<double> during;
  while (uploaded.wait_for(100ms) != std::future_status::ready) during.push_back(DownloadSeconds(s.Port(), got));
  const auto answer = uploaded.get();
  const double importSeconds = Seconds(Clock::now() - t0);
  std::sort(during.begin(), during.end());
  std::printf("%s: upload answered %s after %.1f s (%zu bills saved)\n", what, answer ? answer->c_str() : "nothing",
              importSeconds, set.Headers().size());
  // An upload finished within the first 100 ms leaves no samples, and the figures below need at
  // least one.
  if (during.empty()) return;
  // The longest wait is the slowest download during the upload less the idle median: 0.400 s
  // against 0.050 s gives 0.350 s.
  std::printf("  <DownBills> alone: median %.3f s; during the upload (%zu asked): median %.3f s, longest %.3f s, "
              "longest wait %.3f s\n",
              alone[alone.size() / 2], during.size(), during[during.size() / 2], during.back(),
              during.back() - alone[alone.size() / 2]);
}

void ThreePhonesAgainstASilentDatabase() {
  MobileProgramFolder folder;
  MobileAccountSet set;
  auto silence = std::make_shared<Silence>();
  Server s(folder, set, silence);
  silence->Set(true);  // the login is done; from now on nothing answers
  // One start time for all three phones, so a phone that has to queue behind another shows that
  // delay in its figure.
  const auto t0 = Clock::now();
  std::vector<std::future<double>> phones;
  for (int i = 0; i < 3; ++i) {
    phones.push_back(std::async(std::launch::async, [&s, t0] {
      phone::PhoneClient phone(s.Port(), 300s);
      phone.SendLine("<DownBills>\n7\n2024-01-01\n2024-12-31");
      // The expected outcome is a closed connection without an answer; the time is taken when that
      // happens.
      const bool ended = phone.ClosedWithoutAnswer();
      if (!ended) std::printf("  a phone got an answer\n");
      return Seconds(Clock::now() - t0);
    }));
  }
  std::printf("three phones against a database silent after the login (statement limit 30 s):");
  // Results are fetched in the order the phones were started, not the order they ended. Each get()
  // also waits for its thread, which still uses `s`.
  for (auto& p : phones) std::printf(" %.1f s", p.get());
  std::printf("\n");
  // Requests still blocked in Wait are released before the server is destroyed; otherwise a thread
  // stuck there would have nothing to wake it.
  silence->Set(false);
  s.server.reset();
}

// The recursive query counts x from 0 to bills * linesEach - 1, and the integer division assigns
// the bill. With 5 bills of 2,000 lines it makes 10,000 rows, and x = 4500 falls to bill "B2".
// Building the rows in SQL keeps the script short whatever their number.
std::string Bills(int bills, int linesEach) {
  return "WITH RECURSIVE r(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM r WHERE x + 1 < " +
         std::to_string(bills * linesEach) +
         ") INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, nDateTime, fTotal) SELECT 115, 'B' || (x / " +
         std::to_string(linesEach) + "), 0, 1 FROM r;";
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument both scenarios run; --upload or --silent picks one, and any other word
  // runs neither and still returns 0.
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "--upload") {
    DownloadsDuringAnUpload("20,000 one-line bills", Bills(20000, 1));
    DownloadsDuringAnUpload("5 bills of 2,000 lines", Bills(5, 2000));
  }
  if (only.empty() || only == "--silent") ThreePhonesAgainstASilentDatabase();
  return 0;
}
