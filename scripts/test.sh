#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the include check, the plain
# build and its tests, clang-tidy over the program's and the tools' sources, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzers for a bounded
# time and a smoke run of each over its seed corpus; the benchmarks are built. Both test
# builds treat warnings as errors. (scripts/check.sh is the quick loop: the plain build
# and its unit tests.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

scripts/check-format.sh
python3 scripts/include-graph.py --check

# The same settings as the release and debug presets (CMakePresets.json).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLARY_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
# Labels: unit (GoogleTest), e2e (the real programs in tmux), crash (both kinds that
# kill or fail the storage at every write).
ctest --test-dir build --output-on-failure -j"$jobs"

# .clang-tidy's checks over src/ and tools/, with the plain build's compile commands;
# any finding fails, and the output is shown only then. The compilers' own warnings are
# theirs (the builds treat them as errors): clang-tidy neither fails on them nor on the
# GCC-only -Wno-restrict it does not know.
tidy_log=$(mktemp)
sources_re="^$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(src|tools)/"
if run-clang-tidy-14 -p build -j"$jobs" -quiet -extra-arg=-Wno-error \
  -extra-arg=-Wno-unknown-warning-option "$sources_re" >"$tidy_log" 2>&1; then
  echo "clang-tidy: no findings in src/ and tools/"
  rm -f "$tidy_log"
else
  sed 's/\x1b\[[0-9;]*m//g' "$tidy_log" | grep -v -e '^clang-tidy-14 ' \
    -e ' warnings\? generated\.$' -e '^Suppressed ' -e '^Use -header-filter' >&2 || true
  echo "clang-tidy: findings above (the whole log is $tidy_log)" >&2
  exit 1
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLARY_SANITIZE=ON -DQUILLARY_CHECK_CACHES=ON \
  -DQUILLARY_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Leak detection is on for every test but the terminal end-to-end ones (CMakeLists.txt
# turns it off for those).
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The benchmarks are run by hand (the README says how), but they are built here, so that
# a change of the code they drive cannot leave them behind unnoticed.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLARY_BENCH=ON -DQUILLARY_TESTS=OFF \
  >/dev/null
cmake --build build-bench -j"$jobs"

scripts/fuzz.sh
# Every input of each fuzzer's seed corpus once (label fuzz).
ctest --test-dir build-fuzz -L '^fuzz$' --output-on-failure -j"$jobs"
echo "all tests passed"
