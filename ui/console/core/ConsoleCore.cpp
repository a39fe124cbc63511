/*
 * Publishes the client upgrade and runs the private database instance for the lifetime of the
 * console core. Create decides whether the instance is wanted and may start it; Destroy stops it
 * again. The process-wide UsePrivateInstance flag links the two, since Destroy looks at it rather
 * than at the process.
 */
#include "ui/console/core/ConsoleCore.h"

#include <filesystem>

#include "host/config/ServerConfig.h"
#include "host/hostsvc/ClientUpgrade.h"
#include "host/sqlserver/SqlServer.h"
#include "host/startup/ProcessValues.h"
#include "platform/dialog/MessageDialog.h"

namespace quor::console {

std::vector<std::string> TPrivateInstance::Command() {
  return SplitCommandLine(ReadServerConfig(config::kPrivateInstanceCommand));
}

bool TPrivateInstance::Start() {
  std::vector<std::string> argv = Command();
  if (argv.empty()) return false;
  std::string workDir;
  // "/opt/db/bin/server" runs in "/opt/db/bin"; a bare program name has no folder and leaves this
  // empty.
  if (argv[0].find('/') != std::string::npos) workDir = std::filesystem::path(argv[0]).parent_path().string();
  // A missing hook counts as a failed start.
  process_ = System().startProcess ? System().startProcess(argv, workDir) : nullptr;
  if (!process_) {
    ShowMessage(kPrivateInstanceStartFailedText, "提示", MessageIcon::None);
    return false;
  }
  ProcessValues::Get().UsePrivateInstance = true;
  return true;
}

void TPrivateInstance::Stop() {
  if (process_) process_->Terminate();
  process_.reset();
  ProcessValues::Get().UsePrivateInstance = false;
}

TMainFormCore::TMainFormCore() = default;

TMainFormCore::~TMainFormCore() { Destroy(); }

std::string TMainFormCore::AutoUpdateFolder() { return GetExeDir() + "AutoUpdate/"; }

bool TMainFormCore::InstanceWanted() {
  return ProcessValues::Get().MsdeMode() || (!IsSqlServerInstalled() && TPrivateInstance::Configured());
}

bool TMainFormCore::Create(bool autoStartInstance) {
  ProcessValues& pv = ProcessValues::Get();
  if (pv.UseClientAutoUpdate) {
    try {
      PublishClientUpgrade(AutoUpdateFolder(), pv.CurrentVocation());
    } catch (const std::exception& e) {
      ShowMessage(e.what(), "错误", MessageIcon::Error);
    }
  }
  if (!InstanceWanted()) return false;
  pv.UsePrivateInstance = autoStartInstance;
  if (autoStartInstance) instance_.Start();
  return true;
}

void TMainFormCore::Destroy() {
  // Lets an explicit Destroy be followed by the destructor without stopping twice.
  if (destroyed_) return;
  destroyed_ = true;
  if (ProcessValues::Get().UsePrivateInstance) instance_.Stop();
}

}  // namespace quor::console
