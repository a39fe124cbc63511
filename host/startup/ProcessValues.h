// Values shared by every thread of the process. The edition identity is written once at start-up,
// before any client thread exists, and read freely afterwards. Everything that changes while
// clients are served sits behind ProcessValuesLock: texts are copied out under the lock and used
// after it is released; switches and the command timeout are atomics, read at every use.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace quor {

struct ServerIdentity {
  std::string editionCode;         // vocation code from the program file name, e.g. "BZ"
  std::string editionCaption;      // e.g. "内部测试用"
  std::string makerName;           // shown in captions
  std::string makerPrefix;         // used in object and file names
  std::string serviceDisplayName;  // makerName + editionCaption
  std::string serviceName;         // "NT_" + program file name without folder and extension
  std::string configFileName;      // program file name with the extension ".dat"
};

class ProcessValues {
 public:
  static ProcessValues& Get();

  // --- start-up only ---
  const ServerIdentity& Identity() const { return identity_; }
  void SetIdentity(ServerIdentity id) { identity_ = std::move(id); }
  // Full path of the program file; defaults to the running executable. Tests point it elsewhere.
  const std::string& ExeFileName() const;
  void SetExeFileName(std::string path) { exeFileName_ = std::move(path); }
  bool MsdeMode() const { return msdeMode_; }
  void SetMsdeMode(bool on) { msdeMode_ = on; }

  // --- guarded by ProcessValuesLock ---
  std::string CurrentVocation() const;
  void SetCurrentVocation(std::string v);
  std::string AccountSetTableName() const;
  void SetAccountSetTableName(std::string v);
  std::string TemplateDatabaseName() const;
  void SetTemplateDatabaseName(std::string v);
  std::string ReturnValueName() const;
  void SetReturnValueName(std::string v);

  // --- switches and numbers read at every use ---
  std::atomic<bool> UsePrivateInstance{false};
  std::atomic<bool> UserLoginIdentic{false};
  std::atomic<bool> UseMobileDataBase{false};
  std::atomic<bool> UsePhoneToDataBase{false};
  std::atomic<bool> UseClientAutoUpdate{false};
  std::atomic<bool> UseClientAutoSynchro{true};
  std::atomic<bool> StartAutoSynchro{false};
  std::atomic<bool> FirstTimeUse{false};
  std::atomic<int32_t> CommandTimeoutSeconds{300};

  // Back to the state of a fresh process (tests only).
  void ResetForTesting();

 private:
  ProcessValues() = default;
  ServerIdentity identity_;
  mutable std::string exeFileName_;
  bool msdeMode_ = false;

  mutable std::mutex lock_;  // ProcessValuesLock
  std::string currentVocation_;
  std::string accountSetTableName_;
  std::string templateDatabaseName_;
  std::string returnValueName_ = "@RETURN_VALUE";
};

}  // namespace quor
