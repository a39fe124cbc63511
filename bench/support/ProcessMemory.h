// The benchmarks' view of their own memory, from /proc/self.
#pragma once

#include <fstream>
#include <string>

namespace quor::bench {

// A number of /proc/self/status ("VmRSS" and "VmHWM" in KiB, "Threads"); -1 when it is missing.
inline long StatusField(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

inline long RssKiB() { return StatusField("VmRSS"); }

// Starts VmHWM again from the present resident size.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace quor::bench
