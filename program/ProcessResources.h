// What the process sets for itself before anything else starts: its open-file limit and the
// allocator's behaviour, both shared by every listener, thread and database connection.
#pragma once

#include <cstddef>

namespace quor {

// Raises the soft open-file limit to the hard one, so that the listeners' connection caps (a share
// of it) are as high as the system allows. Answers the soft limit afterwards.
size_t RaiseOpenFileLimit();

// glibc raises its mmap threshold to the size of each large block it frees (up to 32 MiB) and then
// carves such blocks from the per-thread arenas, keeping up to twice that free at each arena's top:
// after a burst of large calls every connection thread's arena would stay that large. Fixed
// thresholds stop the rise: blocks from 4 MiB are mapped and unmapped on their own, and an arena
// gives back its free top once that reaches 3 MiB; a smaller reply (a data packet of a megabyte or
// so) is still built again in place without new pages.
void SetUpAllocator();

// Both of the above, at the start of main.
void PrepareProcess();

}  // namespace quor
