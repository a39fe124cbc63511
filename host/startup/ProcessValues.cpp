/*
 * Keeps one set of process-wide values: the program path is found on first request, the texts are
 * copied in and out under a mutex, and a reset restores the defaults for tests.
 */
#include "host/startup/ProcessValues.h"

#include <unistd.h>

#include <climits>

namespace quor {

// Constructed on the first call; C++ guarantees that this happens once even when threads race.
ProcessValues& ProcessValues::Get() {
  static ProcessValues instance;
  return instance;
}

const std::string& ProcessValues::ExeFileName() const {
  if (exeFileName_.empty()) {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length; on
    // failure or an empty result a fixed name is used.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    exeFileName_ = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("QuorServerALL");
  }
  return exeFileName_;
}

// Getters return a copy, so no caller holds a reference to text another thread may replace.
#define QUOR_GUARDED_TEXT(Name, field)                       \
  std::string ProcessValues::Name() const {                  \
    std::lock_guard<std::mutex> g(lock_);                    \
    return field;                                            \
  }                                                          \
  void ProcessValues::Set##Name(std::string v) {             \
    std::lock_guard<std::mutex> g(lock_);                    \
    field = std::move(v);                                    \
  }

QUOR_GUARDED_TEXT(CurrentVocation, currentVocation_)
QUOR_GUARDED_TEXT(AccountSetTableName, accountSetTableName_)
QUOR_GUARDED_TEXT(TemplateDatabaseName, templateDatabaseName_)
QUOR_GUARDED_TEXT(ReturnValueName, returnValueName_)
#undef QUOR_GUARDED_TEXT

void ProcessValues::ResetForTesting() {
  // These defaults must be kept equal to the header's member initializers.
  identity_ = {};
  exeFileName_.clear();
  msdeMode_ = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    currentVocation_.clear();
    accountSetTableName_.clear();
    templateDatabaseName_.clear();
    returnValueName_ = "@RETURN_VALUE";
  }
  UsePrivateInstance = false;
  UserLoginIdentic = false;
  UseMobileDataBase = false;
  UsePhoneToDataBase = false;
  UseClientAutoUpdate = false;
  UseClientAutoSynchro = true;
  StartAutoSynchro = false;
  FirstTimeUse = false;
  CommandTimeoutSeconds = 300;
}

}  // namespace quor
