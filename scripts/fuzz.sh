#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its seed corpus for a
# bounded time (FUZZ_SECONDS seconds each when set).
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
targets=(fuzz/*_fuzz.cc)
((${#targets[@]})) || exit 0
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLARY_FUZZ=ON -DQUILLARY_TESTS=OFF -DQUILLARY_CHECK_CACHES=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
# Seconds per target: the index engine and the whole-directory runs, whose input spaces
# are largest, get 40; the others 15 (the whole stage stays under about five minutes).
seconds_for() {
  case "$1" in
    keyed_index_fuzz | payroll_run_fuzz) echo "${FUZZ_SECONDS:-40}" ;;
    *) echo "${FUZZ_SECONDS:-15}" ;;
  esac
}
for src in "${targets[@]}"; do
  name=$(basename "$src" .cc)
  per=$(seconds_for "$name")
  corpus=fuzz/corpus/${name%_fuzz}
  # The log stays outside the corpus directory, so that it is not read as an input.
  work=$(mktemp -d)
  mkdir "$work/corpus"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus"/
  echo "fuzzing $name for ${per}s"
  (cd "$work" && "$OLDPWD/build-fuzz/$name" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 corpus >fuzz.log 2>&1) || {
    tail -60 "$work/fuzz.log"
    echo "the failing input and the log are in $work" >&2
    exit 1
  }
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$work/fuzz.log"
  rm -rf "$work"
done
