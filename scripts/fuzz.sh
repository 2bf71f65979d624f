#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its seed corpus for a
# bounded time (FUZZ_SECONDS seconds each when set).
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
targets=(fuzz/*_fuzz.cc)
((${#targets[@]})) || exit 0
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLARY_FUZZ=ON -DQUILLARY_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"
# Seconds per target: the index engine, whose input space is largest, gets a minute.
seconds_for() {
  case "$1" in
    keyed_index_fuzz) echo "${FUZZ_SECONDS:-60}" ;;
    *) echo "${FUZZ_SECONDS:-20}" ;;
  esac
}
for src in "${targets[@]}"; do
  name=$(basename "$src" .cc)
  per=$(seconds_for "$name")
  corpus=fuzz/corpus/${name%_fuzz}
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzzing $name for ${per}s"
  (cd "$work" && "$OLDPWD/build-fuzz/$name" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 . >fuzz.log 2>&1) || { cat "$work/fuzz.log" | tail -60; exit 1; }
  tail -3 "$work/fuzz.log"
  rm -rf "$work"
done
