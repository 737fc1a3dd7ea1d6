#!/usr/bin/env bash
# Sets everything up and runs the whole test suite through ctest, with a real Firebird server
# on loopback for the multi-user tests (started here, stopped at the end).
#   scripts/test.sh [ctest arguments]
# The build warns as errors. When the whole suite passes, the data layer's tests are built again
# with AddressSanitizer and UndefinedBehaviorSanitizer in a folder beside the build folder
# (build-sanitize; CASEFOLIO_SANITIZE_BUILD_DIR overrides) and run there: a sanitizer's report
# fails the run. With ctest arguments (a selection of tests) only the selection runs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" test
build=${CASEFOLIO_BUILD_DIR:-$here/build}
sanitize_build=${CASEFOLIO_SANITIZE_BUILD_DIR:-$build-sanitize}

source "$here/scripts/test-server.sh"
start_test_server
trap stop_test_server EXIT

# The main suite first: its failures show without waiting for the second build, and when it
# passes the output ends with the sanitizer run's summary, which then decides the result.
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")
[ $# -eq 0 ] || exit 0

echo "test.sh: the data layer's tests with AddressSanitizer and UndefinedBehaviorSanitizer" >&2
# Unoptimised: it compiles faster, and the optimised code is what the main suite ran. Firebird's
# own libraries are used as installed (not instrumented); see tests/sanitizer-suppressions.txt.
cmake -S "$here" -B "$sanitize_build" -DCMAKE_BUILD_TYPE=Debug -DCASEFOLIO_SANITIZE=ON \
  -DCASEFOLIO_WERROR=ON -DCASEFOLIO_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$sanitize_build" -j"$(nproc)" --target casefolio_data_tests
cd "$sanitize_build"
ctest --output-on-failure -j"$(nproc)" -L data
