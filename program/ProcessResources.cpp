/*
 * Adjusts process-wide limits at startup; a refused call leaves the old setting and startup goes
 * on.
 */
#include "program/ProcessResources.h"

#include <malloc.h>
#include <sys/resource.h>

#include <mutex>

namespace quor {
namespace {

// mallopt takes int values; 4 << 20 is 4,194,304 bytes.
constexpr int kMmapThreshold = 4 << 20;
constexpr int kTrimThreshold = 3 << 20;

}  // namespace

size_t RaiseOpenFileLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    // Copied only on success: soft 1024, hard 4096 answers 4096, or 1024 if refused.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  // Unlimited becomes the largest size_t.
  return r.rlim_cur == RLIM_INFINITY ? static_cast<size_t>(-1) : static_cast<size_t>(r.rlim_cur);
}

void SetUpAllocator() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  });
#endif
}

void PrepareProcess() {
  RaiseOpenFileLimit();
  SetUpAllocator();
}

}  // namespace quor
