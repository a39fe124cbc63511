// The download file of a phone: a SQLite file whose tables are empty copies of the template
// database's, filled from the mobile account set with the persons, records, stock and the bill
// lines of a date range that the phone takes over as its local data.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Database.h"
#include "platform/sqlite/Sqlite.h"
#include "platform/variant/Variant.h"

namespace quor::mobile {

// The tables of the exchange file, in the order they are created.
inline constexpr std::array<std::string_view, 9> kExchangeTables = {
    "AZ_ClientInfo",    "AZ_PersonInfo", "AZ_StockInfo", "AZ_StockWare",    "AZ_UserLimit",
    "AZ_WareMultiUnit", "AZ_WareInfo",   "AZ_OtherInfo", "AZ_BillDetailAll"};

// The phone's windows, in their sort order, for the rights rows.
struct MobileWindow {
  int32_t id;
  std::string_view caption;
};
std::span<const MobileWindow> MobileWindowTable();
// Whether a person with this rights text may use the window.
bool WindowGranted(int32_t window, std::string_view limit);

enum class BuildResult {
  Built,       // every table filled
  Locked,      // the file is in use elsewhere: nothing was done
  Incomplete,  // a table could not be filled; the rest of the file was built
};

// Builds the file for a person (IndexID as the phone sent it) and a date range (texts
// "YYYY-MM-DD", both days included). Errors of the template, of SQLite and of the person,
// rights and company queries reach the caller; a failing copy of one table only ends that table.
BuildResult BuildDownloadFile(db::Connection& conn, const std::filesystem::path& templateFile,
                       const std::string& personIndexId, const std::filesystem::path& file,
                       const std::string& firstDate, const std::string& lastDate);

// Runs a query on the account set and inserts every row into the table of the file, each value
// bound by the field's type: texts with '"' turned into '”' (NULL as ""), integers, numbers at
// 15 significant digits (NULL as 0), anything else as its text. False when an error ended it;
// rows inserted before stay.
bool CopyQueryToSQLite(db::Connection& conn, sqlite::Database& file, std::string_view table,
                       const std::string& sql, const std::vector<Variant>& params);

}  // namespace quor::mobile
