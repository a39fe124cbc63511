// What the fuzz entries use to report a broken property: libFuzzer keeps the input of any abort.
#pragma once

#include <cstdlib>

namespace quor::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace quor::fuzz
