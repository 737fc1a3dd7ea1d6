#!/usr/bin/env bash
# Sets everything up and runs the whole test suite through ctest, with a real Firebird server
# on loopback for the multi-user tests (started here, stopped at the end).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" test
build=${CASEFOLIO_BUILD_DIR:-$here/build}

source "$here/scripts/test-server.sh"
start_test_server
trap stop_test_server EXIT

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
