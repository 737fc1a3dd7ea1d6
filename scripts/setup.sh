#!/usr/bin/env bash
# Installs what casefolio needs from Debian's packages (once) and builds it with CMake.
#   scripts/setup.sh [run|test]     run: what the program needs; test: also what the tests need
# The build goes to build/ beside this folder (CASEFOLIO_BUILD_DIR overrides).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
purpose=${1:-run}

runtime_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libxlsxwriter-dev libicu-dev fonts-noto-cjk xdg-utils
)
test_packages=(
  xvfb xauth x11-utils imagemagick python3 python3-openpyxl
  firebird3.0-server clang libclang-rt-14-dev
)
packages=("${runtime_packages[@]}")
[ "$purpose" = test ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "casefolio: installing ${missing[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # The server package starts no service here (tests start their own); its post-install
  # would otherwise prompt.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=${CASEFOLIO_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
