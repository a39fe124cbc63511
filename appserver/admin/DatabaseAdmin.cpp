#include "appserver/admin/DatabaseAdmin.h"

#include <charconv>
#include <mutex>

#include "appserver/core/DataModuleServer.h"
#include "appserver/core/Runner.h"
#include "appserver/master/MasterDatabase.h"
#include "host/config/ServerConfig.h"
#include "platform/text/Text.h"
#include "host/dbadmin/DbAdmin.h"
#include "host/serverfiles/ServerFiles.h"
#include "host/sqlserver/SqlServer.h"

namespace quor::appserver::admin {

namespace {

constexpr int kWindowsLogin = 1;

// A credential as text; false for a value that has no text form (Null, arrays, ...).
bool CredentialText(const Variant& v, std::string& out) {
  try {
    out = v.ToString();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// One procedure in master serves every vocation and is re-created for the caller's list table
// before each run, so a re-create and the run that follows must not interleave with another's.
std::mutex& DeleteProcedureLock() {
  static std::mutex lock;
  return lock;
}

// The restore shared by RestoreDatabase and CreateDataBase, with this object's own template name
// (the logical file prefix) and list table.
int32_t RestoreIntoAccountSet(TDataModuleServer& self, const std::string& dbName, const std::string& backupFile,
                              const std::string& caption, const std::string& folder) {
  const db::ProceduresMayChange mayChange(self.ADOConnection1);  // the account set's procedures are new
  const auto& mine = self.Connected();
  // Without its own ConnectDb the object knows neither the template nor the list table.
  if (mine.templateDatabaseName.empty() || mine.accountSetTableName.empty()) return kDbAdminFailed;
  return RestoreAccountDatabase(self.CreateGetZt, dbName, backupFile, caption, mine.templateDatabaseName, folder,
                                mine.accountSetTableName);
}

}  // namespace

bool IsAdministrator(const Variant& userName, const Variant& password) {
  std::string user, pass;
  const bool texts = CredentialText(userName, user) && CredentialText(password, pass);
  if (ConfigTextToInt(ReadServerConfig(config::kSqlUserMode)) == kWindowsLogin) {
    return TestSqlLogin(kWindowsLogin, ReadServerConfig(config::kServerName), user, pass);
  }
  if (!texts) return false;
  return user == ReadServerConfig(config::kUserName) && pass == UnscramblePassword(ReadServerConfig(config::kPassword));
}

bool UsesTemplate2008(std::string_view version) {
  // Major and minor number; the five characters of "10.0.1600" or "11.0.2100" end in a point, which
  // still reads as the number before it, so later versions keep the newer template.
  if (!version.empty() && version.back() == '.') version.remove_suffix(1);
  const char* p = version.data();
  const char* end = p + version.size();
  if (p == end || *p < '0' || *p > '9') return false;
  int major = 0;
  const auto r = std::from_chars(p, end, major);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  int firstMinorDigit = 0;
  if (p != end) {
    if (*p != '.' || p + 1 == end) return false;
    firstMinorDigit = p[1] - '0';
    for (++p; p != end; ++p) {
      if (*p < '0' || *p > '9') return false;
    }
  }
  // 10.5 and above: a decimal fraction is at least .5 exactly when its first digit is.
  return major > 10 || (major == 10 && firstMinorDigit >= 5);
}

void CreateDataBase(OperationContext& ctx) {
  ctx.SetOut("iReturn", Variant(int32_t{kDbAdminFailed}));
  if (!IsAdministrator(ctx.Arg("sUserName"), ctx.Arg("sPassword"))) {
    ctx.SetOut("iReturn", Variant(kCreateRefused));
    return;
  }
  TDataModuleServer& self = ctx.self;
  const std::string version = GetSqlProductVersion(self.QryExecSQL);
  const std::string& templateName = self.Connected().templateDatabaseName;
  const std::string templateFile =
      GetExeDir() + "Data/" + templateName + (UsesTemplate2008(version) ? "2008.DB" : ".DB");
  const std::string dbName = ctx.Arg("sZTDBName").ToString();
  const std::string caption = ctx.Arg("sZTCaption").ToString();
  ctx.SetOut("iReturn", Variant(RestoreIntoAccountSet(self, dbName, templateFile, caption, std::string())));
}

void DeleteDataBase(OperationContext& ctx) {
  ctx.SetOut("Param4", Variant(int32_t{kDbAdminFailed}));
  if (!IsAdministrator(ctx.Arg("sUserName"), ctx.Arg("sPassword"))) {
    ctx.SetOut("Param4", Variant(kDeleteRefused));
    return;
  }
  std::lock_guard<std::mutex> hold(DeleteProcedureLock());
  const db::ProceduresMayChange mayChange(ctx.self.ADOConnection1);  // the deleted set's go with it
  master::RecreateDeleteDatabaseProc(ctx.self.CreateGetZt, ctx.self.Connected().accountSetTableName);
  ctx.self.ADOConnection1.ProceduresMayHaveChanged();  // the deleting procedure was just made again
  ctx.RunFrame();
}

void BackupDatabase(OperationContext& ctx) {
  const std::string dbName = ctx.Arg("sDBName").ToString();
  const std::string fileName = ctx.Arg("sBKName").ToString();
  const std::string folder = ctx.Arg("vServerDir").ToString();
  ctx.SetOut("lReturn", Variant(int32_t{BackupAccountDatabase(ctx.self.CreateGetZt, dbName, fileName, folder)}));
}

void RestoreDatabase(OperationContext& ctx) {
  const std::string dbName = ctx.Arg("sDBName").ToString();
  const std::string fileName = ctx.Arg("sBKName").ToString();
  const std::string caption = ctx.Arg("sZTCaption").ToString();
  const std::string folder = ctx.Arg("vServerDir").ToString();
  ctx.SetOut("lReturn", Variant(RestoreIntoAccountSet(ctx.self, dbName, fileName, caption, folder)));
}

void GetDirectoryFileList(OperationContext& ctx) {
  const std::string folder = ctx.Arg("vServerDir").ToString();
  ctx.SetOut("nReturn", ListServerFiles(folder));
}

void UpdateDataBase(OperationContext& ctx) {
  const std::string folder = ctx.Arg("sFilePath").ToString();
  const std::string fileName = ctx.Arg("sFileName").ToString();
  const std::string extension = ctx.Arg("szExtend").ToString();
  const std::string dbName = ctx.self.ADOConnection1.DefaultDatabase();
  const db::ProceduresMayChange mayChange(ctx.self.ADOConnection1);  // what update scripts are for
  std::string message;
  const int code = RunUpdateScript(folder, fileName, extension, message, dbName);
  ctx.SetOut("iReturn", Variant(int32_t{code}));
  if (code == kUpdateScriptRunnerError) ctx.SetOut("ErrorMsg", Variant(message));
}

void OperateServerFile(OperationContext& ctx) {
  const std::string command = ctx.Arg("sCommand").ToString();
  const std::string path = ctx.Arg("sFilePath").ToString();
  const std::string newName = ctx.Arg("sNewName").ToString();
  Variant content = ctx.Arg("vFileVariant");
  const int code = ServerFileCommand(command, path, newName, content);
  ctx.SetOut("vFileVariant", content);
  ctx.SetOut("iReturn", Variant(int32_t{code}));
}

}  // namespace quor::appserver::admin
