// Runs a program by argument vector (never through a shell) and collects its standard output.
#pragma once

#include <string>
#include <vector>

namespace quor {

struct ProgramResult {
  int exitCode = -1;   // -1 when it could not be started or did not exit normally
  std::string output;  // standard output, at most 1 MiB
};

// argv[0] is looked up on PATH when it holds no "/". Standard input is /dev/null; standard error
// joins the output with withErrors, else it is /dev/null.
ProgramResult RunProgram(const std::vector<std::string>& argv, bool withErrors = false);

}  // namespace quor
