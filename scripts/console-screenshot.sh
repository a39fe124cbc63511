#!/usr/bin/env bash
# Builds the server and its display test, and saves the administration window with two logged-in
# test clients (on a private Xvfb display) as docs/console.png.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target console_display_test
QUOR_CONSOLE_SCREENSHOT="$PWD/docs/console.png" ./build/program/console_display_test --gtest_brief=1
echo "docs/console.png written"
