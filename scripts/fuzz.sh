#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its seed corpus for a
# bounded time (FUZZ_SECONDS, default 60 in all, shared among the targets).
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
targets=(fuzz/*_fuzz.cc)
((${#targets[@]})) || exit 0
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLARY_FUZZ=ON -DQUILLARY_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"
total=${FUZZ_SECONDS:-60}
per=$((total / ${#targets[@]}))
((per > 0)) || per=1
for src in "${targets[@]}"; do
  name=$(basename "$src" .cc)
  corpus=fuzz/corpus/${name%_fuzz}
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzzing $name for ${per}s"
  (cd "$work" && "$OLDPWD/build-fuzz/$name" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 . >fuzz.log 2>&1) || { cat "$work/fuzz.log" | tail -60; exit 1; }
  tail -3 "$work/fuzz.log"
  rm -rf "$work"
done
