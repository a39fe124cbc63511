#!/usr/bin/env bash
# Installs what is missing, builds, and starts the server in desktop mode from build/.
# Without a display the server runs headless; its messages go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
exec ./build/program/QuorServerALL "$@"
