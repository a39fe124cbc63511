// A mobile account set on the recording fake database, a program folder with the template
// database, and upload files built from the template: what the mobile tests, the phone client's
// scenarios and the benchmark share.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "appserver/saves/RecordSaves.h"
#include "appserver/saves/tests/SaveProcs.h"
#include "platform/db/fake/FakeDatabase.h"
#include "platform/sqlite/Sqlite.h"
#include "tests/support/TempProgramFolder.h"

namespace quor::mobile::testing {

namespace fs = std::filesystem;
using db::fake::FakeDatabase;
using db::fake::ParamSpec;
using db::fake::ProcCall;
using db::fake::SqlCall;

using appserver::testing::BillLineParams;
using appserver::testing::Specs;

// One list declared for each procedure in kHeaderProcs, so a header save binds the same names
// whichever procedure it goes to. The header handler in MobileAccountSet reads "@number" from it
// to remember the bill's number.
inline const std::vector<std::string> kHeaderParams = {
    "@OperatorID", "@CompanyID",  "@Date",        "@number",        "@BillType",       "@summary",
    "@Memo",       "@ClientID",   "@PersonID",    "@StockID",       "@StockID2",       "@ifcheck",
    "@checke",     "@period",     "@accounte",    "@AuditingMan",   "@draft",          "@Abolish",
    "@nAdjunctCount", "@nBillMode", "@szGatheringDate", "@BalanceGridMode", "@szProjectid", "@DefDiscount",
    "@DefTaxRate", "@MemoOne",    "@MemoTwo",     "@NetPayNumber",  "@BackBillID",     "@VIPCardID",
    "@VIPDiscFlag", "@VIPSaveFlag", "@VIPDisCount", "@VIPCardOdd",  "@InvoiceType",    "@InvoiceNo",
    "@InvoiceDate", "@InvoiceSumTo", "@ServeRate", "@ServeTerm",     "@ServeCount",     "@ServeDone",
    "@ChangeSumTo", "@IsRetailBill", "@NormalChange", "@IsConveyBill", "@BillID",      "@nSumTo",
    "@FreightID",  "@IsMobileBill", "@IsPrepareBill", "@ShopID",     "@AuditingMan1",   "@MachineNum"};

// The procedures the bill headers and the bill lines are saved by.
inline const std::set<std::string> kHeaderProcs = {"AAAAART;1", "AAAAARV;1", "AAAABBD;1", "AAAAARU;1", "AAAABBF;1"};
inline const std::set<std::string> kLineProcs = {"AAAAARQ;1", "AAAAARS;1", "AAAAARR;1"};

// "A\%" back to "A%"; "%" matches everything.
inline bool LikeMatches(const std::string& pattern, const std::string& value) {
  // A lone "%" is what ExactLikePattern makes of an empty text, so an empty code or name puts no
  // condition on the record.
  if (pattern == "%") return true;
  std::string plain;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A backslash is dropped and the character after it is taken literally: for "A\%" the loop
    // keeps "A", steps over the backslash and keeps "%". A backslash at the very end has nothing
    // to escape and stays. An unescaped "%" or "_" inside a longer pattern is compared as an
    // ordinary character, not as a wildcard.
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    plain += pattern[i];
  }
  return plain == value;
}

// The save procedures and the lookups of the import, with a small account set behind them.
class MobileAccountSet {
 public:
  // The handlers declared here capture this and answer from the members below, so the object has
  // to outlive every use of db, including use through a copy of the shared pointer.
  MobileAccountSet() : db(std::make_shared<FakeDatabase>()) {
    using saves = std::vector<appserver::saves::RecordRoutine>;
    for (auto r : saves{appserver::saves::RecordRoutine::ClientInfo, appserver::saves::RecordRoutine::PersonInfo,
                        appserver::saves::RecordRoutine::StockInfo, appserver::saves::RecordRoutine::WareInfo,
                        appserver::saves::RecordRoutine::UnitInfo, appserver::saves::RecordRoutine::WarePrice}) {
      std::vector<std::string> in;
      // Arguments with an empty parameter name are not passed to the procedure, so they are left
      // out of its declaration.
      for (const auto& f : appserver::saves::RecordRoutineArguments(r)) {
        if (!f.parameter.empty()) in.emplace_back(f.parameter);
      }
      std::vector<std::string> out;
      if (!appserver::saves::RecordRoutineKeyParameter(r).empty()) {
        out.emplace_back(appserver::saves::RecordRoutineKeyParameter(r));
      }
      // A routine without a key parameter gives only a return value and uses up no key number,
      // which keeps NewKey(n) in step with the keyed saves alone.
      const bool keyed = !out.empty();
      db->Declare(std::string(appserver::saves::RecordRoutineProcedure(r)), Specs(in, out),
                  [this, keyed](ProcCall& c) {
                    // The counter starts at 0 and is raised first, so the first keyed save gets
                    // "N1", whichever routine it is. The saved record is not added to records_: a
                    // later lookup by code and name finds only what AddRecord put there.
                    if (keyed) c.SetOutput("@NewSelfID", Variant("N" + std::to_string(++nextSelfId_)));
                    // Read at the time of the call, so a test can change recordReturn between
                    // saves and the next one returns the new value.
                    c.SetReturn(Variant(recordReturn.load()));
                  });
    }
    for (const std::string& p : kHeaderProcs) {
      db->Declare(p, Specs(kHeaderParams), [this](ProcCall& c) {
        // One counter serves all header procedures, so bill IDs never repeat between them; the
        // first is 501.
        const int32_t id = ++nextBillId_;
        std::lock_guard g(lock_);
        // Makes the number count as taken for later bills. A second save with the same number
        // replaces the ID kept for it.
        numbers_[c.In("@number").ToString()] = id;
        c.SetReturn(Variant(id));
      });
    }
    for (const std::string& p : kLineProcs) {
      db->Declare(p, Specs(BillLineParams()), [this](ProcCall& c) { c.SetReturn(Variant(++nextLineId_)); });
    }
    for (const char* p : {"AAAABBH;1", "AAAABBG;1"}) {
      db->Declare(p, Specs({"@OperatorID", "@CompanyID", "@BillType", "@BillID", "@LineNumber", "@BillDate",
                            "@WareID", "@ClientID", "@StockID", "@PersonID", "@SerialNo", "@Memo"}),
                  db::fake::Returns(0));
    }
    db->Declare("AAAABBL;1",
                Specs({"@OperatorID", "@CompanyID", "@nBillID", "@iWriteIntoPrice"},
                      {"@szWareIDo", "@szClientIDo", "@szAccountIDo", "@szStockIDo", "@ErrorReturn"}),
                db::fake::Returns(1));
    db->OnSqlMatching(R"(^SELECT TOP 1 SelfID FROM \[(\w+)\] WHERE CodeName LIKE)", [this](SqlCall& c) {
      std::smatch m;
      // The first bracketed word is the table, since the pattern above admits only statements that
      // name it directly after FROM.
      std::regex_search(c.sql(), m, std::regex(R"(\[(\w+)\])"));
      const std::string table = m[1];
      const std::string code = c.params().at(0).ToString(), name = c.params().at(1).ToString();
      std::vector<std::vector<Variant>> rows;
      std::lock_guard g(lock_);
      for (const auto& r : records_) {
        if (r.table == table && LikeMatches(code, r.code) && LikeMatches(name, r.name)) {
          rows.push_back({Variant(r.selfId)});
          // Mirrors TOP 1: of several matching records, the one added first wins. No match leaves
          // the rowset empty.
          break;
        }
      }
      c.SetRows(db::fake::MakeRowset({"SelfID"}, rows));
    });
    db->OnSqlMatching(R"(^SELECT SelfID FROM \[AAAAAFN\] WHERE IndexID = \?)", [this](SqlCall& c) {
      std::vector<std::vector<Variant>> rows;
      std::lock_guard g(lock_);
      if (auto it = unitsByIndex_.find(c.params().at(0).ToInt64()); it != unitsByIndex_.end()) {
        rows.push_back({Variant(it->second)});
      }
      c.SetRows(db::fake::MakeRowset({"SelfID"}, rows));
    });
    db->OnSqlMatching(R"(^SELECT COUNT\(\*\) FROM AAAAABG WHERE Number = \?)", [this](SqlCall& c) {
      std::lock_guard g(lock_);
      auto it = numbers_.find(c.params().at(0).ToString());
      // A bill does not clash with its own number: if "A1" is held by bill 501, asking with 501
      // gives 0 and asking with 0 gives 1. An unknown number gives 0.
      const bool taken = it != numbers_.end() && it->second != c.params().at(1).ToInt32();
      c.SetRows(db::fake::MakeRowset({"N"}, {{Variant(int32_t{taken ? 1 : 0})}}));
    });
  }

  void AddRecord(std::string table, std::string code, std::string name, std::string selfId) {
    std::lock_guard g(lock_);
    records_.push_back({std::move(table), std::move(code), std::move(name), std::move(selfId)});
  }
  void AddUnit(int64_t indexId, std::string selfId) {
    std::lock_guard g(lock_);
    unitsByIndex_[indexId] = std::move(selfId);
  }
  // Sets up a number as already used by the given bill, in the same map that header saves write
  // to.
  void AddBillNumber(std::string number, int32_t billId) {
    std::lock_guard g(lock_);
    numbers_[std::move(number)] = billId;
  }

  // The key the n-th keyed record save (from 1) hands back.
  static Variant NewKey(int n) { return Variant("N" + std::to_string(n)); }

  // The calls to the save procedures, in order.
  std::vector<db::fake::RecordedCall> Saves() const {
    std::vector<db::fake::RecordedCall> out;
    for (auto& c : db->Calls(db::fake::CallKind::Execute)) out.push_back(c);
    return out;
  }
  // Targets are compared whole, including the ";1" ending, and the calls keep their recorded
  // order.
  std::vector<db::fake::RecordedCall> SavesTo(const std::set<std::string>& procs) const {
    std::vector<db::fake::RecordedCall> out;
    for (auto& c : db->Calls(db::fake::CallKind::Execute)) {
      if (procs.count(c.target)) out.push_back(c);
    }
    return out;
  }
  std::vector<db::fake::RecordedCall> Headers() const { return SavesTo(kHeaderProcs); }
  std::vector<db::fake::RecordedCall> Lines() const { return SavesTo(kLineProcs); }

  std::shared_ptr<FakeDatabase> db;
  std::atomic<int32_t> recordReturn{1};

 private:
  struct Record {
    std::string table, code, name, selfId;
  };
  // Guards the two maps and records_, which handlers and the Add methods may reach from different
  // threads. The counters are atomic and need no lock.
  std::mutex lock_;
  std::vector<Record> records_;
  std::map<int64_t, std::string> unitsByIndex_;
  std::map<std::string, int32_t> numbers_;
  std::atomic<int> nextSelfId_{0};
  std::atomic<int32_t> nextBillId_{500};
  std::atomic<int32_t> nextLineId_{9000};
};

// A program folder whose Data folder holds the built template database.
class MobileProgramFolder : public quor::testing::TempProgramFolder {
 public:
  // The Data folder must exist before the copy, as copy_file creates no directories.
  MobileProgramFolder() {
    fs::create_directories(path() / "Data");
    fs::copy_file(QUOR_MOBILE_TEMPLATE, path() / "Data" / "jxcdatabase.db");
  }
};

// An upload file: the template's tables, filled by the statements given.
inline fs::path MakeUploadFile(const fs::path& file, const std::string& statements) {
  // Each upload starts from a fresh copy, so a file name can be used again without keeping earlier
  // rows, and the statements never touch the template itself.
  fs::copy_file(QUOR_MOBILE_TEMPLATE, file, fs::copy_options::overwrite_existing);
  sqlite::Database db = sqlite::Database::OpenReadWrite(file);
  db.Exec(statements);
  return file;
}

}  // namespace quor::mobile::testing
