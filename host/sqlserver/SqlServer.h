// Small routines that talk to SQL Server outside the operation frame: a login test and a password
// change on connections of their own, running one piece of SQL text on a caller's query, and
// questions about the installation (installed, edition, version, folder).
//
// The login test and the password change never raise; every failure is `false`. The routines on a
// caller's query raise the database's errors except the "no result set" case, which each answers
// with its own code or value.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/db/Database.h"
#include "platform/service/ServiceManager.h"
#include "platform/variant/Variant.h"

namespace quor {

// How a connection logs in. loginMode 1: Windows (integrated) login; user and password are ignored.
// Any other value: SQL Server login as the user, with the password only when there is one.
void SetSqlLogin(db::ConnectionProperties& p, int loginMode, const std::string& userName,
                 const std::string& password);

// A connection to `database` on the configured server ("ServerName") as the configured SQL Server
// user ("USERNAME", "PASSWORD" unscrambled, left out when empty), whatever the login mode says.
db::ConnectionProperties SqlServerLogin(const std::string& database);

// loginMode 1: Windows (integrated) login; user and password are ignored. Any other value: SQL
// Server login. True when a connection to the server's "master" database opens within 5 seconds.
// driver nullptr: db::DefaultDriver().
bool TestSqlLogin(int loginMode, const std::string& serverName, const std::string& userName,
                  const std::string& password, std::shared_ptr<db::Driver> driver = nullptr);

// Connects to "master" as the user with the old password and has "sp_password" change that
// login's password. An empty old password goes as Null; an empty new one goes as Null when the
// old one is not empty and as an empty text when both are.
bool ChangeSqlPassword(const std::string& serverName, const std::string& userName,
                       const std::string& oldPassword, const std::string& newPassword,
                       std::shared_ptr<db::Driver> driver = nullptr);

inline constexpr int kSqlTextEmpty = -100;
inline constexpr int kSqlTextDone = 0;
inline constexpr int kSqlTextNoResultSet = 100;

// Puts the text (Null and Empty read as "") on the query with CR LF line breaks and opens it
// (open = true; the rows stay on the query) or executes it. -100: empty text, nothing sent;
// 0: done; 100: opened but the statement gave no result set (it has run). Other errors raise.
int RunSqlText(db::Query& query, const Variant& sqlText, bool open);

// Every CR LF, lone CR and lone LF becomes CR LF.
std::string NormalizeLineBreaks(std::string_view text);

// Known to the service manager (running or not) under "MSSQLSERVER", "MSSQL" or the Linux
// package's unit "mssql-server". The first form asks the process-wide manager.
bool IsSqlServerInstalled();
bool IsSqlServerInstalled(ServiceManager& manager);

// The configuration key holding the SQL Server folder (the registry's "SQLPath" on Windows).
inline constexpr std::string_view kSqlDataPathKey = "SQLDataPath";
// The key holding the private instance's folder, answered while that instance is in use; empty:
// the instance keeps its files in the folder of "SQLDataPath".
inline constexpr std::string_view kPrivateInstanceDataPathKey = "PrivateInstanceDataPath";

// The private instance's folder while it is in use and one is configured, else the configured
// SQL Server folder, else "".
std::string GetSqlDataPath();

// One-row server property queries on the caller's query, which is left closed. A statement that
// gives no result set answers ""; a Null property reads as "".
std::string GetSqlEdition(db::Query& query);
// The first five characters of the product version: "10.50.1600.1" -> "10.50".
std::string GetSqlProductVersion(db::Query& query);

// True at once while the private instance is in use (no query runs); otherwise true exactly when
// the edition, trimmed, is "Desktop Engine" (letter case counts).
bool IsDesktopEngine(db::Query& query);

}  // namespace quor
