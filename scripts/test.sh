#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), the threaded tests (CTest label "threads") under
# ThreadSanitizer (build-tsan/, only their targets are built), and last the whole suite of the
# normal build (build/), whose summary closes the output. Any failing run fails the script.
# Services the tests need (PostgreSQL for the database driver, the HTTP and modem doubles) are
# started by the tests themselves on loopback. Arguments go to every ctest run (e.g. -R name).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="$(nproc)"
./scripts/setup.sh
./scripts/build.sh

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR=true  # debug info would otherwise tie every object to its checkout
fi
configure() {  # folder, sanitizer
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DQUOR_SANITIZE="$2" \
    "${launcher[@]}" >/dev/null
}

# The sanitizer builds make only what their tests run (and what those depend on): no benchmarks or
# tools. Names that are no target (the PostgreSQL fixtures) are left out of the list.
test_targets() {  # folder, ctest label options...
  local dir="$1"
  shift
  comm -12 <(cd "$dir" && ctest -N "$@" | sed -n 's/^ *Test *#[0-9]*: *//p' | sort -u) \
           <(ninja -C "$dir" -t targets all | sed 's/:.*//' | sort -u)
}
configure build-asan address
mapfile -t asan_targets < <(test_targets build-asan -LE fuzz)
cmake --build build-asan -j"$jobs" --target "${asan_targets[@]}"
configure build-tsan thread
mapfile -t threaded < <(test_targets build-tsan -L threads)
if [ "${#threaded[@]}" -gt 0 ]; then cmake --build build-tsan -j"$jobs" --target "${threaded[@]}"; fi

supp="$root/tests/sanitizers"
failed=()
# The fuzz targets carry ASan and UBSan of their own (tests/fuzz), so the sanitizer runs skip them.
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
(
  cd build-asan
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --output-on-failure -j"$jobs" -LE fuzz "$@"
) || failed+=(AddressSanitizer)
echo "== ThreadSanitizer: the threaded tests"
(
  cd build-tsan
  export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
  ctest --output-on-failure -j"$jobs" -L threads "$@"
) || failed+=(ThreadSanitizer)
if [ "${#failed[@]}" -gt 0 ]; then
  echo "== FAILED under: ${failed[*]} (see above); the normal run follows"
fi

echo "== Normal build: every test"
status=0
(cd build && ctest --output-on-failure -j"$jobs" "$@") || status=$?
if [ "${#failed[@]}" -gt 0 ] && [ "$status" -eq 0 ]; then status=1; fi
exit "$status"
