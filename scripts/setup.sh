#!/usr/bin/env bash
# Installs what casefolio needs from Debian's packages (once) and builds it with CMake.
#   scripts/setup.sh [run|package|test]
#                                   run: what the program needs, and the program's own targets
#                                   only (nothing when no file changed since the last run build);
#                                   package: as run, and the tools that make and check the
#                                   Debian package (scripts/package.sh);
#                                   test: also what the tests need, and everything, with
#                                   warnings as errors and the standard library's assertions
# The build goes to build/ beside this folder (CASEFOLIO_BUILD_DIR overrides).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
purpose=${1:-run}

runtime_packages=(
  build-essential cmake pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libxlsxwriter-dev libicu-dev libzip-dev zlib1g-dev fonts-noto-cjk fonts-ipafont-gothic xdg-utils
  # Japanese input: IBus works through Qt's own module; fcitx5 needs its Qt 6 module.
  fcitx5-frontend-qt6
)
test_packages=(
  xvfb xauth x11-utils imagemagick python3 python3-openpyxl
  firebird3.0-server clang libclang-rt-14-dev
  # The format check of changed lines (scripts/check-format.sh): clang-format and git-clang-format.
  clang-format
  # The unreachable-server test drops packets in a network namespace of its own.
  iptables
  # The package test drives the installed program's windows.
  xdotool
  # The office server's watchdog unit is checked with systemd-analyze.
  systemd
  # The screen-reader test reads the windows through AT-SPI on a private D-Bus session.
  python3-pyatspi at-spi2-core dbus
)
package_packages=(dpkg-dev lintian desktop-file-utils appstream man-db)
packages=("${runtime_packages[@]}")
[ "$purpose" = run ] || packages+=("${package_packages[@]}")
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
# A second build folder or checkout compiles again only what differs.
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ "$purpose" != test ]; then
  stamp=$build/.run-build-stamp
  if [ -x "$build/src/app/casefolio" ] && [ -x "$build/src/app/casefolio-backup" ] &&
    [ -x "$build/src/cli/casefolio-initdb" ] && [ -e "$stamp" ] &&
    [ -z "$(find "$here" \( -path "$build" -o -path "$here/.git" \) -prune -o -type f -newer "$stamp" -print -quit)" ]; then
    exit 0
  fi
  # Configured once; the build itself configures again when a CMakeLists.txt changed.
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  # The stamp's time is taken before the build, so that a file changed during it counts.
  touch "$stamp.new"
  # The program, the backup it starts at its end, and the database maker this script uses.
  cmake --build "$build" -j"$(nproc)" --target casefolio casefolio-backup casefolio-initdb
  mv "$stamp.new" "$stamp"
else
  # The test build (and so CI) takes a warning for an error, and checks the standard library's
  # preconditions.
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASEFOLIO_WERROR=ON \
    -DCASEFOLIO_ASSERTIONS=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
