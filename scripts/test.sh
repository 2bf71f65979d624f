#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the plain build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

scripts/check-format.sh
python3 scripts/include-graph.py --check

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLARY_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Leak detection is on for every test but the terminal end-to-end ones (CMakeLists.txt
# turns it off for those).
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"

scripts/fuzz.sh
echo "all tests passed"
