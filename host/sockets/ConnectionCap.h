// How many connections one listener may hold at once, from the process's open-file limit: the two
// listeners (the desktop port and the phone port) share what the reserve leaves, half each, so a
// flood on either can take neither the other's descriptors nor those of the database connections,
// files and logs.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>

namespace quor::sockets {

// Descriptors kept for everything but the listeners' connections.
inline size_t FileReserve(size_t openFileLimit) { return std::clamp<size_t>(openFileLimit / 4, 16, 256); }

// `configured` when set (above 0), never more than one listener's share.
inline size_t ConnectionCap(size_t configured, size_t openFileLimit) {
  const size_t reserve = FileReserve(openFileLimit);
  const size_t share = std::max<size_t>(1, openFileLimit > reserve ? (openFileLimit - reserve) / 2 : 1);
  return configured > 0 ? std::min(configured, share) : share;
}

// The soft open-file limit of the process.
inline size_t OpenFileLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return size_t{1} << 20;
  return static_cast<size_t>(r.rlim_cur);
}

}  // namespace quor::sockets
