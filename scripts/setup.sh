#!/usr/bin/env bash
# Installs every Debian package the server, its tests and its tools need.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  unixodbc unixodbc-dev tdsodbc odbc-postgresql postgresql
  libminizip-dev zlib1g-dev zip unzip
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev
  unicode-data sqlite3 libcpp-httplib-dev libxlsxwriter-dev libgammu-dev xvfb xauth ccache
  clang libclang-rt-14-dev libxcb1-dev fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
