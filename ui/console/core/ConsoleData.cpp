/*
 * Supplies the console's dialogs with their data: online users, account sets, user databases,
 * database repair and the server's error log. The database functions take the caller's connection,
 * open it when needed and leave it open. Loading and saving account sets swallow database errors,
 * RepairDatabase reports them in its outcome, and UserDatabases lets them reach the caller.
 */
#include "ui/console/core/ConsoleData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/config/ServerConfig.h"
#include "host/sqlserver/SqlServer.h"
#include "host/startup/ProcessValues.h"
#include "platform/text/Text.h"

namespace quor::console {
namespace {

// A table name cannot be a query parameter, so it is quoted as an identifier instead.
std::string ListTable() { return "Master.dbo." + db::QuoteIdentifier(ProcessValues::Get().AccountSetTableName()); }

// A column the table lacks gives an empty text, so the remaining columns of the row can still be
// read.
std::string Cell(const db::Rowset& rs, const std::vector<Variant>& row, const char* column) {
  int i = rs.ColumnIndex(column);
  return i < 0 ? std::string() : NullableText(row[static_cast<size_t>(i)]);
}

constexpr const char* kUserDatabasesSql =
    " SELECT [name], [dbid], [sid] FROM [master].[dbo].[sysdatabases]  WHERE [name] not in "
    "('Master','Model','msdb','pubs','tempdb','Northwind')";
constexpr const char* kProcessesOfDatabaseSql =
    "SELECT p.spid FROM master.dbo.sysprocesses p INNER JOIN master.dbo.sysdatabases d ON p.dbid = d.dbid "
    "WHERE d.name = ?";

// For statements without rows. The parameters fill the question marks in order.
void Run(db::Connection& c, const std::string& sql, std::vector<Variant> params = {}) {
  db::Query q(c);
  q.SetSql(sql);
  q.Params() = std::move(params);
  q.ExecSql();
}

// Decodes from byte offset start. A surrogate pair becomes one character: D83D DE00 gives 0x10000
// + 0xF400 + 0x200 = 0x1F600. An odd last byte is dropped.
void AppendUtf16(std::string& out, const std::string& bytes, size_t start, bool bigEndian) {
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    auto unit = [&](size_t k) {
      unsigned char a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
      return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Skips the low half; the loop's own step skips the high one.
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;  // a lone half
    AppendUtf8(out, u);
  }
}

}  // namespace

std::vector<OnlineUserRow> CollectOnlineUsers(const OnlineSessionTable& table) {
  std::vector<OnlineUserRow> rows;
  table.VisitSessions([&](size_t, const TOnlineSession& s) {
    rows.push_back({s.ComputerName, s.ComputerAddr, s.LoginUserName, s.DataBase, TimeOfDayText(s.LastActive)});
  });
  return rows;
}

// The fraction of the day number is the time of day: 45000.75 gives 64800 seconds, shown as
// 18:00:00. Using floor keeps the fraction positive for negative day numbers too.
std::string TimeOfDayText(double dayNumber) {
  double frac = dayNumber - std::floor(dayNumber);
  int secs = static_cast<int>(std::lround(frac * 86400.0));
  // Rounding in the last half second of a day yields 86400, which would print as 24:00:00; it
  // wraps to midnight.
  if (secs >= 86400 || secs < 0) secs = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
  return buf;
}

// At least 10 rows, otherwise one more than the users: 3 users give 10, 12 give 13.
int OnlineGridRowCount(int users) { return std::max(10, users + 1); }

namespace {

// "master" on the server, logging in as SetSqlLogin does for the mode.
db::ConnectionProperties MasterLogin(const std::string& server, int loginMode, const std::string& user,
                                     const std::string& password) {
  db::ConnectionProperties p;
  p.provider = "sqloledb.1";
  p.dataSource = server;
  p.initialCatalog = "master";
  SetSqlLogin(p, loginMode, user, password);
  return p;
}

}  // namespace

db::ConnectionProperties SqlLoginProperties(const std::string& server, const std::string& user,
                                            const std::string& password) {
  return MasterLogin(server, 0, user, password);
}

// The Windows login is used only when the caller allows it and the stored mode is 1. Otherwise the
// stored user and password are used, even if the stored mode is 1.
db::ConnectionProperties MasterConnectionProperties(bool allowWindowsLogin) {
  const std::string server = ReadServerConfig(config::kServerName);
  if (allowWindowsLogin && ConfigTextToInt(ReadServerConfig(config::kSqlUserMode)) == 1)
    return MasterLogin(server, 1, {}, {});
  return SqlLoginProperties(server, ReadServerConfig(config::kUserName),
                            UnscramblePassword(ReadServerConfig(config::kPassword)));
}

// A failure to connect or query gives an empty list, which looks the same to the caller as a table
// without rows.
std::vector<AccountSetRow> LoadAccountSets(db::Connection& connection) {
  std::vector<AccountSetRow> rows;
  try {
    if (!connection.Connected()) connection.Open();
    db::Query q(connection);
    q.SetSql("Select * From " + ListTable());
    q.Open();
    const db::Rowset& rs = q.Rows();
    for (const auto& r : rs.rows) {
      AccountSetRow a;
      a.dbName = Cell(rs, r, "DBName");
      a.caption = Cell(rs, r, "DbCaption");
      a.virtualDir = Cell(rs, r, "VirtualDir");
      a.shortcutKey = Cell(rs, r, "ShortcutKey");
      a.setHide = HiddenFlagOf(Cell(rs, r, "SetHide"));
      rows.push_back(std::move(a));
    }
  } catch (const std::exception&) {
    // The dialogs show what could be read.
  }
  return rows;
}

namespace {

// Runs one UPDATE per row. The values must come in the order of the question marks in setClause,
// because the database name is appended last for the WHERE. The first exception ends the loop, and
// no transaction is begun here, so false can mean that some rows were already updated.
bool SaveEach(db::Connection& connection, const std::vector<AccountSetRow>& rows,
              const std::string& setClause, const std::function<std::vector<Variant>(const AccountSetRow&)>& values) {
  try {
    if (!connection.Connected()) connection.Open();
    const std::string sql = "UPDATE " + ListTable() + " SET " + setClause + " WHERE DBName = ?";
    for (const auto& r : rows) {
      // A row without a name has no key to update by.
      if (r.dbName.empty()) continue;
      std::vector<Variant> v = values(r);
      v.push_back(Variant(r.dbName));
      Run(connection, sql, std::move(v));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool SaveHiddenFlags(db::Connection& connection, const std::vector<AccountSetRow>& rows) {
  return SaveEach(connection, rows, "SetHide = ?, ShortcutKey = ?", [](const AccountSetRow& r) {
    return std::vector<Variant>{Variant(int32_t{r.setHide}), Variant(r.shortcutKey)};
  });
}

bool SaveVirtualDirs(db::Connection& connection, const std::vector<AccountSetRow>& rows) {
  return SaveEach(connection, rows, "VirtualDir = ?",
                  [](const AccountSetRow& r) { return std::vector<Variant>{Variant(r.virtualDir)}; });
}

// "K" with the prefix "Ctrl" becomes "Ctrl+K", while "Alt+K" stays as it is. The search is
// case-sensitive and ignores Shift, so "Shift+K" becomes "Ctrl+Shift+K". An empty text stays
// empty, meaning no shortcut gets a lone prefix.
std::string WithShortcutPrefix(const std::string& text, const std::string& prefix) {
  if (text.empty() || prefix.empty()) return text;
  if (text.find("Ctrl") != std::string::npos || text.find("Alt") != std::string::npos) return text;
  return prefix + "+" + text;
}

int HiddenFlagOf(const std::string& text) {
  std::string_view t = TrimBlanks(text);
  if (t.empty()) return 0;
  try {
    size_t used = 0;
    long v = std::stol(std::string(t), &used, 10);
    // The whole text must be a number: "12x" uses 2 of 3 characters and counts as 0. The range
    // check matters where long is wider than int.
    if (used != t.size() || v < INT32_MIN || v > INT32_MAX) return 0;
    return static_cast<int>(v);
  } catch (const std::exception&) {
    return 0;
  }
}

std::vector<std::string> UserDatabases(db::Connection& connection) {
  if (!connection.Connected()) connection.Open();
  db::Query q(connection);
  q.SetSql(kUserDatabasesSql);
  q.Open();
  std::vector<std::string> names;
  const db::Rowset& rs = q.Rows();
  for (const auto& r : rs.rows) names.push_back(Cell(rs, r, "Name"));
  return names;
}

// Disconnects the users, takes the database into single-user mode, runs both checks and opens it
// to everyone again. The outcome is ok only if the checks and the reopening succeed.
RepairOutcome RepairDatabase(db::Connection& connection, const std::string& database,
                             const std::function<void(const std::string&)>& killFailed) {
  RepairOutcome out;
  std::string quoted;
  try {
    if (!connection.Connected()) connection.Open();
    // Quoted once for the ALTER and DBCC statements, which take the name as part of their text;
    // the process query takes the plain name as a parameter.
    quoted = db::QuoteIdentifier(database);
    db::Query q(connection);
    q.SetSql(kProcessesOfDatabaseSql);
    q.Params() = {Variant(database)};
    std::vector<long long> spids;
    try {
      q.Open();
      for (const auto& r : q.Rows().rows)
        if (!r.empty() && !r[0].IsNull()) spids.push_back(std::llround(r[0].ToDouble()));
    } catch (const db::NoResultSetError&) {
      // nobody connected
    }
    q.Close();
    for (long long spid : spids) {
      try {
        Run(connection, "Kill " + std::to_string(spid));
      } catch (const std::exception& e) {
        // One process that cannot be ended, for instance because it has just gone, is reported and
        // the rest are still tried.
        if (killFailed) killFailed(e.what());
      }
    }
    // The connection moves off the database, so that it does not itself hold it open while the
    // access mode changes.
    Run(connection, "USE master");
    // Rolls back and disconnects whoever is left after the kills or has connected since. The
    // repair options of DBCC CHECKDB need single-user mode.
    Run(connection, "ALTER DATABASE " + quoted + " SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
  } catch (const std::exception& e) {
    out.error = e.what();
    // Nothing has been checked at this point, so the function leaves without the checks or the
    // switch back.
    return out;
  }
  try {
    // If this check throws, the second is skipped, but the switch back to multi-user below still
    // runs.
    Run(connection, "DBCC CHECKDB (" + quoted + ", REPAIR_ALLOW_DATA_LOSS)");
    Run(connection, "DBCC CHECKDB (" + quoted + ", REPAIR_REBUILD)");
    out.ok = true;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  // The clients must get their database back whatever the checks did.
  try {
    Run(connection, "ALTER DATABASE " + quoted + " SET MULTI_USER");
  } catch (const std::exception& e) {
    // Keeps an earlier check error and adds this one on a new line; after successful checks this
    // is the only error.
    if (out.ok) out.error = e.what();
    else out.error += "\r\n" + std::string(e.what());
    out.ok = false;
  }
  return out;
}

// "D:\Data" becomes "D:/Data/LOG/ERRORLOG". An empty folder gives an empty path rather than
// "/LOG/ERRORLOG".
std::string ErrorLogPath(const std::string& sqlDataFolder) {
  if (sqlDataFolder.empty()) return {};
  std::string folder = sqlDataFolder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.back() != '/') folder += '/';
  return folder + "LOG/ERRORLOG";
}

// A byte order mark decides the encoding and is left out of the result. Without one, valid UTF-8
// is kept and other bytes are read as GBK. UTF-8 is tried first because its strict form rarely
// fits GBK text by chance.
std::string DecodeLogText(const std::string& bytes) {
  auto starts = [&](std::initializer_list<unsigned char> bom) {
    if (bytes.size() < bom.size()) return false;
    size_t i = 0;
    for (unsigned char b : bom)
      if (static_cast<unsigned char>(bytes[i++]) != b) return false;
    return true;
  };
  std::string out;
  if (starts({0xFF, 0xFE})) {
    AppendUtf16(out, bytes, 2, false);
  } else if (starts({0xFE, 0xFF})) {
    AppendUtf16(out, bytes, 2, true);
  } else if (starts({0xEF, 0xBB, 0xBF})) {
    out = bytes.substr(3);
  } else {
    out = IsValidUtf8(bytes) ? bytes : GbkToUtf8(bytes);
  }
  return out;
}

std::string ReadErrorLog(const std::string& path) {
  // Binary mode keeps line-end translation away from the bytes, which could otherwise break UTF-16
  // units before decoding.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path + "\".");
  std::stringstream s;
  s << in.rdbuf();
  return DecodeLogText(s.str());
}

}  // namespace quor::console
