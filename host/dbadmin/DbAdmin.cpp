// Backup, restore and update scripts. Names from clients are checked before anything is touched;
// the database layer's errors are turned into the routines' codes here and nowhere else.
#include "host/dbadmin/DbAdmin.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "host/startup/ProcessValues.h"
#include "host/dbadmin/ScriptText.h"
#include "host/hostsvc/Zip.h"
#include "host/sqlserver/SqlServer.h"
#include "platform/text/Text.h"

namespace quor {

namespace fs = std::filesystem;

namespace {


std::string ToSlashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// An empty folder name stands for the program folder itself (or the configured backup folder).
bool IsPlainFolderName(std::string_view name) { return name.empty() || IsPlainFileName(name); }

// True when path, with every link resolved, is root or lies below it.
bool IsInside(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // the empty last element of a root ending in "/"
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

bool IsRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool ExistsNoFollow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A file directly in dir whose name equals name; the exact spelling first, else the first one
// (in name order) that differs only in ASCII letter case, since clients name files as Windows
// would find them.
std::optional<fs::path> FindFileIgnoringCase(const fs::path& dir, const std::string& name) {
  const fs::path exact = dir / name;
  if (IsRegularFile(exact)) return exact;
  std::error_code ec;
  std::vector<fs::path> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (EqualsIgnoreCase(entry, name) && IsRegularFile(it->path())) matches.push_back(it->path());
  }
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

fs::path BackupFolder(std::string_view folderName) {
  return fs::path(GetBackupPath(folderName));  // throws std::invalid_argument for ".." names
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A limit setting; one that is not a whole number keeps the default.
std::uint64_t LimitSetting(const ConfigKey& key) {
  const std::string text(TrimBlanks(ReadServerConfig(key)));
  std::uint64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty()) return value;
  std::from_chars(key.defaultValue.data(), key.defaultValue.data() + key.defaultValue.size(), value);
  return value;
}

// Removes the unpack folder of a package, whatever happened inside.
class UnpackFolder {
 public:
  explicit UnpackFolder(fs::path dir) : dir_(std::move(dir)) {}
  ~UnpackFolder() {
    if (!dir_.empty()) DeleteDirTree(dir_);
  }
  UnpackFolder(const UnpackFolder&) = delete;
  UnpackFolder& operator=(const UnpackFolder&) = delete;
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

int BackupAccountDatabase(db::Query& query, std::string_view dbName, std::string_view fileName,
                          std::string_view folderName) {
  try {
    if (TrimBlanks(dbName).empty() || TrimBlanks(fileName).empty()) return kDbAdminFailed;
    if (!IsPlainFileName(fileName) || !IsPlainFolderName(folderName)) return kDbAdminFailed;

    const fs::path folder = BackupFolder(folderName);
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directory(folder, ec);  // the last level only
    const fs::path file = folder / std::string(fileName);

    if (dbName == kDeleteBackupCommand) {
      const auto st = fs::symlink_status(file, ec);
      if (ec || !fs::exists(st) || fs::is_directory(st)) return kDbAdminFailed;
      return fs::remove(file, ec) && !ec ? kDbAdminDone : kDbAdminFailed;
    }
    if (ExistsNoFollow(file)) return kDbAdminFailed;  // never overwrite a backup

    query.Close();
    query.SetSql("BACKUP DATABASE " + db::QuoteIdentifier(dbName) + " TO DISK = ?");
    query.Params() = {Variant(file.string())};
    query.ExecSql();
    query.Close();
    return IsRegularFile(file) ? kDbAdminDone : kDbAdminFailed;
  } catch (...) {
    query.Close();
    return kDbAdminFailed;
  }
}

int RestoreAccountDatabase(db::Query& query, std::string_view dbName, std::string_view backupFile,
                           std::string_view caption, std::string_view logicalPrefix,
                           std::string_view folderName, std::string_view listTable) {
  try {
    if (TrimBlanks(dbName).empty() || TrimBlanks(backupFile).empty()) return kDbAdminFailed;
    // The database name becomes the names of its data and log files.
    if (!IsPlainFileName(dbName) || !IsPlainFolderName(folderName)) return kDbAdminFailed;
    const std::string table = "master.dbo." + db::QuoteIdentifier(listTable);
    const std::string quotedDb = db::QuoteIdentifier(dbName);

    const fs::path exeDir(GetExeDir());
    fs::path backupPath;
    const std::string given = ToSlashes(backupFile);
    if (given.front() == '/') {
      // A full path names a file anywhere on the server; it only ever reaches the database server
      // as a bound value, which reads the file with its own rights.
      backupPath = fs::path(given).lexically_normal();
    } else {
      if (!IsPlainFileName(backupFile)) return kDbAdminFailed;
      backupPath = BackupFolder(folderName) / std::string(backupFile);
    }
    if (!IsRegularFile(backupPath)) return kDbAdminFailed;

    query.Close();
    query.SetSql("SELECT DBName FROM " + table + " WHERE DBName = ?");
    query.Params() = {Variant(std::string(dbName))};
    query.Open();
    const bool listed = !query.Rows().rows.empty();
    query.Close();
    if (listed) return kDbAdminAlreadyListed;

    const fs::path dataDir = exeDir / "Data";
    const fs::path dataFile = dataDir / (std::string(dbName) + ".mdf");
    const fs::path logFile = dataDir / (std::string(dbName) + ".ldf");
    const std::string prefix(logicalPrefix);
    query.SetSql("RESTORE DATABASE " + quotedDb + " FROM DISK = ? WITH MOVE ? TO ?, MOVE ? TO ?");
    query.Params() = {Variant(backupPath.string()), Variant(prefix + "_Data"), Variant(dataFile.string()),
                      Variant(prefix + "_Log"), Variant(logFile.string())};
    query.ExecSql();
    query.Close();
    if (!IsRegularFile(dataFile)) return kDbAdminFailed;

    if (EndsWith(dbName, kOfflineSuffix)) return kDbAdminDone;

    query.SetSql("INSERT INTO " + table + " (DBName, DBCaption) VALUES (?, ?)");
    query.Params() = {Variant(std::string(dbName)), Variant(std::string(caption))};
    query.ExecSql();
    query.Close();
    return kDbAdminDone;
  } catch (...) {
    query.Close();
    return kDbAdminFailed;
  }
}

int RestoreAccountDatabase(db::Query& query, std::string_view dbName, std::string_view backupFile,
                           std::string_view caption, std::string_view logicalPrefix,
                           std::string_view folderName) {
  return RestoreAccountDatabase(query, dbName, backupFile, caption, logicalPrefix, folderName,
                                ProcessValues::Get().AccountSetTableName());
}

std::vector<std::string> LoadScriptLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path + "\"");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + path + "\"");
  return ScriptTextLines(buffer.str());
}

bool RunScriptBatches(const std::vector<std::string>& lines, db::Connection& connection) {
  db::Query query(connection);
  for (const std::string& batch : ScriptBatches(lines)) {
    try {
      query.SetSql(batch);
      query.Params().clear();
      query.ExecSql();
    } catch (...) {
      // A failing batch is skipped; the script's later batches still run.
    }
  }
  return true;
}

int RunUpdateScript(std::string_view folder, std::string_view fileName, std::string_view extension,
                    std::string& errorMessage, std::string_view dbName,
                    std::shared_ptr<db::Driver> driver) {
  errorMessage.clear();

  int loginMode = 0;
  std::string serverName, userName, password, packagePassword;
  UnzipLimits limits;
  fs::path exeDir;
  try {
    loginMode = ConfigTextToInt(ReadServerConfig(config::kSqlUserMode));
    serverName = ReadServerConfig(config::kServerName);
    userName = ReadServerConfig(config::kUserName);
    password = UnscramblePassword(ReadServerConfig(config::kPassword));
    packagePassword = ReadServerConfig(config::kUpdatePackagePassword);
    limits.maxTotalBytes = LimitSetting(config::kUpdatePackageMaxBytes);
    limits.maxEntries = LimitSetting(config::kUpdatePackageMaxEntries);
    exeDir = fs::path(GetExeDir());
  } catch (const std::exception& e) {
    errorMessage = e.what();
    return kUpdateScriptRunnerError;
  }

  // The script must be a file below the program folder, named by plain parts.
  std::string relative = ToSlashes(folder);
  relative.erase(0, relative.find_first_not_of('/'));
  if (relative.find(':') != std::string::npos || relative.find('\0') != std::string::npos)
    return kUpdateScriptFileMissing;
  for (const auto& part : fs::path(relative))
    if (part == "..") return kUpdateScriptFileMissing;
  if (!IsPlainFileName(fileName) || extension.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
    return kUpdateScriptFileMissing;
  const std::string scriptName = std::string(fileName) + "." + std::string(extension);
  const fs::path scriptDir = exeDir / relative;
  const std::optional<fs::path> scriptFile = FindFileIgnoringCase(scriptDir, scriptName);
  if (!scriptFile || !IsInside(*scriptFile, exeDir)) return kUpdateScriptFileMissing;

  std::optional<UnpackFolder> unpacked;
  fs::path script = *scriptFile;
  if (EqualsIgnoreCase(extension, "ZIP")) {
    unpacked.emplace(fs::path(GetTempDir()) / NewUpdateTempDir());
    try {
      UnzipAll(scriptFile->string(), unpacked->path().string(), packagePassword, limits);
    } catch (const ZipLimitError&) {
      return kUpdateScriptUnpackedMissing;  // nothing was unpacked
    } catch (...) {
      // A package that does not open leaves no script, answered below.
    }
    const std::optional<fs::path> inner = FindFileIgnoringCase(unpacked->path(), std::string(fileName) + ".Sql");
    if (!inner) return kUpdateScriptUnpackedMissing;
    script = *inner;
  } else if (!IsRegularFile(script)) {
    return kUpdateScriptUnpackedMissing;
  }

  try {
    if (TrimBlanks(dbName).empty()) throw db::DbError("No database is selected for the update script");
    db::Connection connection(std::move(driver));
    connection.commandTimeout = ProcessValues::Get().CommandTimeoutSeconds.load();
    db::ConnectionProperties& p = connection.Properties();
    p.provider = "sqloledb.1";
    p.dataSource = serverName;
    p.initialCatalog = std::string(dbName);
    SetSqlLogin(p, loginMode, userName, password);
    connection.Open();
    RunScriptBatches(LoadScriptLines(script.string()), connection);
    connection.Close();
    return kUpdateScriptDone;
  } catch (const std::exception& e) {
    errorMessage = e.what();
    return kUpdateScriptRunnerError;
  }
}

}  // namespace quor
