// Writing what a phone made into the mobile account set: the records of an upload file, matched
// by code and name or saved new, and its bills, saved through the shared save routines.
//
// The upload file is outside input: it is opened read-only with SQLite's defensive settings and
// never written, its tables must be plain ones, and all its reading together has a time limit.
// Rows are read as they are used, and the bill lines' re-keying to the account set's SelfIDs is
// kept in a temporary database, so an upload costs the same memory whatever it holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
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

// How long the reading of one upload file may take in all: a legitimate file is read in well
// under a second per hundred thousand rows; a crafted one is stopped here.
inline constexpr std::chrono::milliseconds kUploadReadTime{5000};

// The account-set SelfIDs that the records of one upload got, by kind and phone key. Kept in a
// private temporary SQLite database (on disk, gone when closed, with SQLite's small page cache)
// that is made only when the first key is kept.
class PhoneKeys {
 public:
  PhoneKeys();
  ~PhoneKeys();
  void Put(int kind, const std::string& key, const std::string& selfId);
  std::optional<std::string> Find(int kind, const std::string& key);

 private:
  std::optional<sqlite::Database> db_;
  std::optional<sqlite::Statement> put_, find_;
  size_t count_[8] = {};
};

// One upload file and the keys its records got, for the whole import sequence of one upload.
class UploadImport {
 public:
  // The file is opened at the first import; a file that is no SQLite database or lacks one of
  // the tables as a plain table (see sqlite::Database::HasPlainTable) counts as unreadable.
  UploadImport(db::Connection& conn, std::filesystem::path file, std::string returnValueName,
               std::chrono::milliseconds readTime = kUploadReadTime);
  ~UploadImport();

  // False when the file is missing or unreadable; the results are not used by the protocol.
  // Units go before goods, so that goods find a unit made on the same phone.
  bool ImportClients();
  bool ImportPersons();
  bool ImportStocks();
  bool ImportWares();
  bool ImportUnits();
  // True when every row was processed; with post, every finished bill is posted.
  bool ImportBills(bool post, int32_t draft);
  // The whole sequence of one upload, the records in their order, then the bills; the bills' result.
  bool ImportAll(bool post, int32_t draft);

  // True when the file could be opened and holds every table of the exchange file.
  bool Readable();

 private:
  struct Records;  // the five record imports
  sqlite::Database* File();

  db::Connection& conn_;
  std::filesystem::path path_;
  std::string returnValueName_;
  std::chrono::milliseconds readTime_;
  std::optional<sqlite::Database> file_;
  bool opened_ = false;
  // Phone key (_ID as text) to account-set SelfID, per kind of record.
  PhoneKeys keys_;
};

}  // namespace quor::mobile
