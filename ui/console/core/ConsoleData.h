// The data side of the console's lists and dialogs, without windows: the online users from the
// session table, the account-set list table, the database list, the repair and the error log.
// Everything a user or a database names enters SQL as a bound value or a quoted identifier.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/sessions/OnlineSessions.h"
#include "platform/db/Database.h"

namespace quor::console {

// ---- online users ----

struct OnlineUserRow {
  std::string computerName, computerAddr, userName, database, loginTime;
};
// The used slots in slot order, read under the table's lock.
std::vector<OnlineUserRow> CollectOnlineUsers(const OnlineSessionTable& table);
// "hh:nn:ss" of a day number's time of day.
std::string TimeOfDayText(double dayNumber);
// Rows of the grid, the header row included: every user shows, and at least ten rows do.
int OnlineGridRowCount(int users);

// ---- connections ----

// To "master" from the stored settings: "ServerName" ("(LOCAL)"), "USERNAME" ("sa") and the
// unscrambled "PASSWORD" (set only when not empty). With allowWindowsLogin and "SQLUSERMODE" 1
// the login is integrated instead.
db::ConnectionProperties MasterConnectionProperties(bool allowWindowsLogin);
// The same for a given server and SQL login.
db::ConnectionProperties SqlLoginProperties(const std::string& server, const std::string& user,
                                            const std::string& password);

// ---- the account-set list table ----

struct AccountSetRow {
  std::string dbName, caption, virtualDir, shortcutKey;
  int setHide = 0;
};
// Every row of the table named AccountSetTableName; an error ends the reading and keeps the rows
// read so far.
std::vector<AccountSetRow> LoadAccountSets(db::Connection& connection);
// Per row with a database name: "SetHide" and "ShortcutKey". Stops at the first failure: false.
bool SaveHiddenFlags(db::Connection& connection, const std::vector<AccountSetRow>& rows);
// Per row with a database name: "VirtualDir". Stops at the first failure: false.
bool SaveVirtualDirs(db::Connection& connection, const std::vector<AccountSetRow>& rows);
// "F9" with the prefix "Ctrl" or "Alt": prefix + "+" + text, unless the text is empty or already
// holds "Ctrl" or "Alt" (letter case counts); an empty prefix leaves it as it is.
std::string WithShortcutPrefix(const std::string& text, const std::string& prefix);
// A whole number, 0 when the text is not one.
int HiddenFlagOf(const std::string& text);

// ---- databases of the instance ----

// The user databases (system databases left out), in the server's order. Errors propagate.
std::vector<std::string> UserDatabases(db::Connection& connection);

// ---- repair ----

struct RepairOutcome {
  bool ok = false;
  std::string error;  // the server's text when a step failed
};
// Ends every connection to the database (a failing kill is reported through killFailed and the
// walk goes on), sets it to single-user mode, runs the consistency check with data-loss repair
// and then with rebuild repair, and sets it back to multi-user mode, also when a check failed.
// Nothing of it runs when the database cannot be put in single-user mode.
RepairOutcome RepairDatabase(db::Connection& connection, const std::string& database,
                             const std::function<void(const std::string&)>& killFailed);

// ---- the SQL Server error log ----

// Folder + "LOG/ERRORLOG" ("\" read as "/"); "" when the folder is "".
std::string ErrorLogPath(const std::string& sqlDataFolder);
// The file as UTF-8: UTF-16 (either byte order) and UTF-8 told by their byte-order mark; without
// one UTF-8, or GBK when the bytes are not UTF-8. Throws std::runtime_error when unreadable.
std::string ReadErrorLog(const std::string& path);
// The decoding alone.
std::string DecodeLogText(const std::string& bytes);

}  // namespace quor::console
