/*
 * Points process-wide state at a fresh temporary folder for the life of one object, and reads and
 * writes fixture files. The constructor and the destructor both reset that shared state, so two
 * objects alive at once would disturb each other.
 */
#include "tests/support/TempProgramFolder.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "host/config/ServerConfig.h"
#include "host/startup/ProcessValues.h"
#include "platform/registry/Registry.h"

namespace quor::testing {

namespace fs = std::filesystem;

TempProgramFolder::TempProgramFolder(const std::string& programName) : programName_(programName) {
  static std::atomic<int> counter{0};
  // Process id plus counter keeps parallel test processes and successive objects apart: process
  // 4711 gets quor_prog_4711_0, then quor_prog_4711_1.
  dir_ = fs::temp_directory_path() /
         ("quor_prog_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // A reused process id can meet a folder left by a crashed run.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  ProcessValues::Get().ResetForTesting();
  ProcessValues::Get().SetExeFileName((dir_ / programName_).string());
  Registry::SetProgramFolder(dir_);
  ServerIdentity id;
  id.editionCode = "BZ";
  id.makerName = "Tavro";
  id.makerPrefix = "Tavro";
  // Must stay the same name that ConfigFile() builds.
  id.configFileName = programName_ + ".dat";
  ProcessValues::Get().SetIdentity(id);
  ResetConfigCacheForTesting();
}

TempProgramFolder::~TempProgramFolder() {
  ResetConfigCacheForTesting();
  ProcessValues::Get().ResetForTesting();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

fs::path TempProgramFolder::ConfigFile() const { return dir_ / (programName_ + ".dat"); }

// Replaces the whole file but leaves the configuration cache alone.
void TempProgramFolder::PutConfig(const std::string& body) const {
  std::ofstream(ConfigFile(), std::ios::binary) << "[ServerConfig]\n" << body;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // A bare file name has no parent folder to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quor::testing
