// Writing what a phone made into the mobile account set: the records of an upload file, matched
// by code and name or saved new, and its bills, saved through the shared save routines.
//
// The upload file is outside input: it is opened read-only with SQLite's defensive settings and
// never written, its tables must be plain ones, and the reading of each record and each bill has a
// time limit, as has the whole import. The import goes by units, a record or a bill: a bill's lines
// are read and checked before anything of it is saved, and a limit stops the import only between
// units, so a bill is saved whole or not at all. Rows are read as they are used, and the bill lines'
// re-keying to the account set's SelfIDs is kept in a temporary database, so an upload costs the
// same memory whatever it holds.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Database.h"
#include "platform/sqlite/Sqlite.h"

namespace quor::mobile {

// "YYYY-MM-DD" of 1970-01-01 00:00 plus this many milliseconds, with no time-zone shift.
std::string UnixMsDateText(int64_t milliseconds);

// LIKE pattern that matches the text exactly ("%" for an empty text).
std::string ExactLikePattern(std::string_view text);

// Lookups on the mobile account set; every value is a bound parameter.
std::string SelfIDByCodeAndName(db::Connection& conn, std::string_view table, std::string_view code,
                                std::string_view name);
std::string SelfIDByIndexID(db::Connection& conn, std::string_view table, int64_t indexId);
bool BillNumberTaken(db::Connection& conn, std::string_view number, int32_t billId);
int64_t ExecMobileSQL(db::Connection& conn, const std::string& sql);

// How long SQLite may take to read one unit of an upload (a record, or every line of one bill): a
// legitimate bill is read in well under a second per hundred thousand lines; a crafted file is
// stopped here, before anything of the unit is saved.
inline constexpr std::chrono::milliseconds kUploadReadTime{5000};
// How long the reading of all units of one upload may take together: the largest legitimate file
// the transfer cap lets in is read in well under a quarter of it on a busy machine.
inline constexpr std::chrono::milliseconds kUploadReadTotalTime{60000};
// How long the whole import of one upload may take, reading and saving; past it the import stops
// before its next unit. A file sent again saves the bills that are still missing.
inline constexpr std::chrono::milliseconds kUploadImportTime{300000};

// Bill dates the account set can store (SQL Server datetime): 1753-01-01 to 9999-12-31, as
// milliseconds since 1970-01-01.
inline constexpr int64_t kFirstStorableDateMs = -6847804800000;
inline constexpr int64_t kEndOfStorableDatesMs = 253402300800000;

// Runs one unit of an import's database work (one record, one bill) on the connection. A caller
// that shares the connection with others takes its lock here, unit by unit; the default runs the
// work at once.
using DatabaseTurn = std::function<void(const std::function<void()>& work)>;

// The kinds of record an upload brings, in the order of kRecordKinds.
enum class RecordKind { Client, Person, Stock, Ware, Unit };
inline constexpr std::array<RecordKind, 5> kRecordKinds = {RecordKind::Client, RecordKind::Person, RecordKind::Stock,
                                                           RecordKind::Ware, RecordKind::Unit};

// The account-set SelfIDs that the records of one upload got, by kind and phone key. Kept in a
// private temporary SQLite database (on disk, gone when closed, with SQLite's small page cache)
// that is made only when the first key is kept.
class PhoneKeys {
 public:
  PhoneKeys();
  ~PhoneKeys();
  void Put(RecordKind kind, const std::string& key, const std::string& selfId);
  std::optional<std::string> Find(RecordKind kind, const std::string& key);

 private:
  size_t& Kept(RecordKind kind);

  std::optional<sqlite::Database> db_;
  std::optional<sqlite::Statement> put_, find_;
  std::array<size_t, kRecordKinds.size()> kept_{};  // keys kept per kind, by the kind's place
};

// One upload file and the keys its records got, for the whole import sequence of one upload.
class UploadImport {
 public:
  // The file is opened at the first import; a file that is no SQLite database or lacks one of
  // the tables as a plain table (see sqlite::Database::HasPlainTable) counts as unreadable. The
  // import's time starts here.
  UploadImport(db::Connection& conn, std::filesystem::path file, std::string returnValueName,
               std::chrono::milliseconds readTime = kUploadReadTime,
               std::chrono::milliseconds importTime = kUploadImportTime, DatabaseTurn turn = {});
  ~UploadImport();

  // False when the file is missing or unreadable, or the import has stopped; the results are not
  // used by the protocol. Units go before goods, so that goods find a unit made on the same phone.
  bool ImportClients();
  bool ImportPersons();
  bool ImportStocks();
  bool ImportWares();
  bool ImportUnits();
  // True when every row was processed and every bill saved; with post, every finished bill is
  // posted. A bill with a number that is not finite or a date the account set cannot store is
  // refused whole, and the import goes on with the next one.
  bool ImportBills(bool post, int32_t draft);
  // The whole sequence of one upload, the records in their order, then the bills; true when
  // everything was saved.
  bool ImportAll(bool post, int32_t draft);

  // True when the file could be opened and holds every table of the exchange file.
  bool Readable();
  // True when a time limit stopped the import (between units).
  bool Stopped() const { return stopped_; }

 private:
  struct Records;  // the five record imports
  struct Bills;    // the bill import
  sqlite::Database* File();
  // False, and the import stopped, once its time is spent; else the reading budget of a unit is set.
  bool BeginUnit();
  // Counts the time of one unit's reading against the upload's total.
  class ReadTime;
  void Turn(const std::function<void()>& work);

  db::Connection& conn_;
  std::filesystem::path path_;
  std::string returnValueName_;
  std::chrono::milliseconds readTime_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::duration readSpent_{};  // by the units read so far
  DatabaseTurn turn_;
  std::optional<sqlite::Database> file_;
  bool opened_ = false;
  bool stopped_ = false;
  bool refused_ = false;  // a record or bill was not saved for its values
  // Phone key (_ID as text) to account-set SelfID, per kind of record.
  PhoneKeys keys_;
};

}  // namespace quor::mobile
