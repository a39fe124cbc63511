// File-level work of the account-set database administration: backing a database up into the
// backup folder (or deleting a backup file), restoring a backup as a new listed account set, and
// running an update script, plain or packed in a zip package, on one database.
//
// Backup and restore run on the caller's query component and never raise: every failure is a code.
// Everything a client names goes into SQL as a quoted identifier or a bound value, and every name
// that becomes part of a file path must be a plain name, so no input reaches outside the backup
// folder, the program folder or the data folder. The one exception is the backup read by a restore,
// which may be given as a full path.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dbadmin/ScriptText.h"
#include "platform/db/Database.h"
#include "host/config/ServerConfig.h"

namespace quor {

inline constexpr int kDbAdminDone = 0;
inline constexpr int kDbAdminFailed = -1;
inline constexpr int kDbAdminAlreadyListed = -2;

inline constexpr int kUpdateScriptDone = 0;
inline constexpr int kUpdateScriptRunnerError = 152;
inline constexpr int kUpdateScriptUnpackedMissing = 155;
inline constexpr int kUpdateScriptFileMissing = 156;

// The database name that turns a backup into the deletion of the backup file.
inline constexpr std::string_view kDeleteBackupCommand = "[#Delete#]";
// Restored databases named like this are made but not listed.
inline constexpr std::string_view kOfflineSuffix = "Offline";

namespace config {
// Password of the entries of update packages. Never logged.
inline constexpr ConfigKey kUpdatePackagePassword{"UpdatePackagePassword", "青松白云"};
// What one update package may unpack at most: bytes (the entries' sizes added up) and entries.
inline constexpr ConfigKey kUpdatePackageMaxBytes{"UpdatePackageMaxBytes", "4294967296"};
inline constexpr ConfigKey kUpdatePackageMaxEntries{"UpdatePackageMaxEntries", "100000"};
}  // namespace config

// True for a name that can stand as one file or folder name: not empty, no "/", "\", ":" or NUL,
// and not "." or "..".
bool IsPlainFileName(std::string_view name);

// Backs the database up to backup folder + fileName (0), or with dbName "[#Delete#]" deletes that
// file (0 when it existed). -1: a blank name, a name that is not plain, an existing target file,
// an SQL error, or no file afterwards. The backup folder is GetBackupPath(folderName), created
// (last level only) when missing.
int BackupAccountDatabase(db::Query& query, std::string_view dbName, std::string_view fileName,
                          std::string_view folderName);

// Restores backupFile as database dbName with its files dbName.mdf and dbName.ldf in the program's
// "Data" folder, moving the logical files <prefix>_Data and <prefix>_Log there, and lists it in
// master.dbo.[listTable] with the caption (unless the name ends in "Offline").
// backupFile is a plain name in the backup folder, or an absolute path of a file anywhere on the
// server ("\\" read as "/"), handed to the database server as a bound value.
// 0 done; -2 the name is already listed (nothing restored); -1 anything else.
int RestoreAccountDatabase(db::Query& query, std::string_view dbName, std::string_view backupFile,
                           std::string_view caption, std::string_view logicalPrefix,
                           std::string_view folderName, std::string_view listTable);
// The same with the process-wide AccountSetTableName as the list table.
int RestoreAccountDatabase(db::Query& query, std::string_view dbName, std::string_view backupFile,
                           std::string_view caption, std::string_view logicalPrefix,
                           std::string_view folderName);

// Runs program folder + folder + "/" + fileName + "." + extension on database dbName, logged in
// with the configured SQL Server login. Extension "ZIP" (any case) is a package: it is unpacked
// with the update-package password into a fresh temporary folder, and its root entry
// fileName + ".Sql" is the script; the unpack folder is removed afterwards.
// 0 done (failing batches are skipped); 152 the login, the database or the script file failed,
// with the message in errorMessage; 155 the package held no such script or would unpack to more
// than the configured limits; 156 no script file.
// driver nullptr: db::DefaultDriver().
int RunUpdateScript(std::string_view folder, std::string_view fileName, std::string_view extension,
                    std::string& errorMessage, std::string_view dbName,
                    std::shared_ptr<db::Driver> driver = nullptr);

// Runs each of ScriptBatches(lines) as SQL text on the connection. A failing batch is skipped and
// the next one runs. Always true.
bool RunScriptBatches(const std::vector<std::string>& lines, db::Connection& connection);

// ScriptTextLines of a script file's bytes. Throws std::runtime_error when the file cannot be read.
std::vector<std::string> LoadScriptLines(const std::string& path);

}  // namespace quor
