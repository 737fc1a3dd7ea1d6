#!/usr/bin/env bash
# Sets everything up and runs the whole test suite through ctest, with a real Firebird server
# on loopback for the multi-user tests (started here, stopped at the end).
#   scripts/test.sh [ctest arguments]
# The build warns as errors and checks the standard library's preconditions. When the whole
# suite passes, the gates follow, each run whatever the one before found, and the run fails when
# any of them fails:
#   - the C++ lines changed since .clang-format-since are formatted (scripts/check-format.sh);
#   - the data layer's and the import's tests (ctest labels "data" and "import") built again with
#     AddressSanitizer and UndefinedBehaviorSanitizer, in a folder beside the build folder
#     (build-sanitize; CASEFOLIO_SANITIZE_BUILD_DIR overrides): a sanitizer's report fails its
#     test. Not every test: a second build of everything and the whole suite again, instrumented,
#     would more than double CI's time (see the README's developer section);
#   - the tests that start threads (ctest label "threads") built with ThreadSanitizer
#     (build-tsan; CASEFOLIO_THREAD_SANITIZE_BUILD_DIR overrides): any report fails.
#     CASEFOLIO_THREAD_SANITIZER_GATE=0 leaves it out of a run by hand; CI always runs it.
# Each extra build makes only the programs its tests run. With ctest arguments (a selection of
# tests) only the selection of the main suite runs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" test
build=${CASEFOLIO_BUILD_DIR:-$here/build}
sanitize_build=${CASEFOLIO_SANITIZE_BUILD_DIR:-$build-sanitize}
thread_build=${CASEFOLIO_THREAD_SANITIZE_BUILD_DIR:-$build-tsan}

source "$here/scripts/test-server.sh"
start_test_server
trap stop_test_server EXIT

# The main suite first: its failures show without waiting for the other builds.
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")
[ $# -eq 0 ] || exit 0

failed=()
gate() {
  local name=$1
  shift
  echo "test.sh: $name" >&2
  if "$@"; then
    echo "test.sh: $name passed" >&2
  else
    echo "test.sh: $name FAILED" >&2
    failed+=("$name")
  fi
}

# The sanitizer builds: optimised a little (-O1, as the sanitizers' authors advise), so that the
# whole suite runs in reasonable time; the main suite ran the fully optimised code. Firebird's
# own libraries, Qt and the other libraries are used as installed (not instrumented).
sanitizer_build() {
  local folder=$1 targets
  read -ra targets <<<"$2" # the targets to make, separated by blanks
  shift 2
  cmake -S "$here" -B "$folder" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCASEFOLIO_WERROR=ON -DCASEFOLIO_ASSERTIONS=ON \
    -DCASEFOLIO_BUILD_BENCH=OFF -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null &&
    cmake --build "$folder" -j"$(nproc)" --target "${targets[@]}"
}

address_sanitizer_run() {
  sanitizer_build "$sanitize_build" "casefolio_data_tests casefolio_import_tests" -DCASEFOLIO_SANITIZE=ON &&
    (cd "$sanitize_build" && ctest --output-on-failure -j"$(nproc)" -L '^(data|import)$')
}

thread_sanitizer_run() {
  sanitizer_build "$thread_build" casefolio_thread_tests -DCASEFOLIO_SANITIZE_THREAD=ON &&
    (cd "$thread_build" && ctest --output-on-failure -j"$(nproc)" -L '^threads$')
}

gate "clang-format check of the lines changed since .clang-format-since" "$here/scripts/check-format.sh"
gate "the data and import tests with AddressSanitizer and UndefinedBehaviorSanitizer" address_sanitizer_run
if [ "${CI:-}" = true ] || [ "${CASEFOLIO_THREAD_SANITIZER_GATE:-1}" != 0 ]; then
  gate "the tests that start threads with ThreadSanitizer" thread_sanitizer_run
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'test.sh: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test.sh: the main suite and every gate passed" >&2
