#!/usr/bin/env bash
# Takes a picture of every window (main menu, entry form new and edit, list, the list hearing
# another user's changes, the history windows, about box) on a sample database, under a virtual X display, into docs/screenshots/, and the
# windows again at 200 % scaling into docs/screenshots/200/.
#   scripts/screenshots.sh [OUTPUT_FOLDER]
# Builds casefolio-screenshots first if needed (build folder: CASEFOLIO_BUILD_DIR or build/).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CASEFOLIO_BUILD_DIR:-$here/build}
output=${1:-$here/docs/screenshots}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target casefolio-screenshots >/dev/null
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }

mkdir -p "$output"
# A home of its own, so that the engine's per-user files and the settings stay out of the user's.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
env HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  QT_QPA_PLATFORM=xcb LANG=ja_JP.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/casefolio-screenshots" "$output"
# The windows again at 200 % scaling, as a desktop with large text shows them: still laid out.
mkdir -p "$output/200"
env HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  QT_QPA_PLATFORM=xcb LANG=ja_JP.UTF-8 QT_SCALE_FACTOR=2 \
  xvfb-run -a -s "-screen 0 2560x2048x24" "$build/tools/casefolio-screenshots" --windows-only "$output/200"
