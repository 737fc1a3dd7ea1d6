#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and runs each one for a
# bounded time from the seed corpus in the repository (copied, so the repository stays as it is).
#   run_fuzzers.sh SOURCE_DIR BUILD_DIR SECONDS
# Exit 77 (skipped) when clang or its fuzzer runtime is missing.
set -euo pipefail
source_dir=$1
build_dir=$2
seconds=${3:-15}

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "run_fuzzers: clang not installed: skipped" >&2
  exit 77
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "run_fuzzers: clang has no libFuzzer runtime: skipped" >&2
  exit 77
fi

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCASEFOLIO_BUILD_FUZZ=ON -DCASEFOLIO_BUILD_TESTS=OFF -DCASEFOLIO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j2 --target fuzz_connect_ini fuzz_param_scanner fuzz_csv_reader fuzz_workbook_reader >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for name in connect_ini param_scanner csv_reader workbook_reader; do
  mkdir -p "$work/$name" "$work/$name-artifacts"
  cp "$source_dir/fuzz/corpus/$name/"* "$work/$name/"
  echo "run_fuzzers: fuzz_$name for ${seconds}s" >&2
  if ! "$build_dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$name-artifacts/" -print_final_stats=1 "$work/$name" 2>"$work/$name.log"; then
    tail -n 60 "$work/$name.log" >&2
    for crash in "$work/$name-artifacts/"*; do
      [ -f "$crash" ] || continue
      echo "run_fuzzers: failing input $(basename "$crash") (base64):" >&2
      base64 "$crash" >&2
    done
    status=1
  else
    grep -E '^(Done|stat::number_of_executed_units)' "$work/$name.log" >&2 || true
  fi
done
exit $status
