// A throw-away program folder for tests: the process-wide program file (and with it the folder of
// the registry store, when no test has opened that store yet) points into it, the configuration
// cache starts empty, and everything is put back and removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace quor::testing {

class TempProgramFolder {
 public:
  // The program file is <folder>/<programName>; its configuration file <programName>.dat. The
  // edition identity is that of the test edition (code "BZ", maker prefix "Tavro").
  explicit TempProgramFolder(const std::string& programName = "QuorServerBZ");
  ~TempProgramFolder();
  TempProgramFolder(const TempProgramFolder&) = delete;
  TempProgramFolder& operator=(const TempProgramFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path ConfigFile() const;
  // Writes the configuration file: "[ServerConfig]" followed by body.
  void PutConfig(const std::string& body) const;

 private:
  std::filesystem::path dir_;
  std::string programName_;
};

// Whole-file helpers for fixtures: WriteFile creates missing folders; ReadFile gives "" for a
// missing file.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace quor::testing
