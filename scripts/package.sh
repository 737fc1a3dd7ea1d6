#!/usr/bin/env bash
# Makes the Debian package from the CMake install rules and checks it:
#   scripts/package.sh     ->  build/casefolio_VERSION-1_ARCH.deb (its path is the last line printed)
# Sets up and builds like scripts/run.sh (an existing build folder is used as it is;
# CASEFOLIO_BUILD_DIR overrides build/), packs with CPack's DEB generator (library dependencies
# from dpkg-shlibdeps), then checks the package's contents: lintian (no errors), the menu entry
# (desktop-file-validate) and the AppStream description (appstreamcli validate). Any failed check
# fails the script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CASEFOLIO_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh" package
# The manual pages and the compressed changelog; the programs are built by the set-up.
cmake --build "$build" --target casefolio_docs >/dev/null

# CPack installs what the install rules name into a folder of its own below the build folder
# (building nothing else first: CMAKE_SKIP_INSTALL_ALL_DEPENDENCY) and packs it.
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/casefolio_${version}-1_$(dpkg --print-architecture).deb
[ -s "$deb" ] || { echo "package.sh: $deb was not made" >&2; exit 1; }

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents/usr/share/applications/casefolio.desktop"
appstreamcli validate --no-net --pedantic "$contents"/usr/share/metainfo/*.metainfo.xml >&2
# Errors fail; warnings and notes are shown (the README lists the ones that stay, and why).
lintian --fail-on error --info "$deb" >&2
echo "$deb"
