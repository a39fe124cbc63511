#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, warnings on).
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache, where present, makes rebuilds of unchanged sources (other checkouts included) cheap.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR=true  # debug info would otherwise tie every object to its checkout
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" >/dev/null
cmake --build build -j"$(nproc)"
