#!/usr/bin/env bash
# The quick loop: builds the plain build (build/, configured as scripts/test.sh and the
# release preset configure it, warnings as errors, when it is not yet) and runs its unit
# tests, the crash suites of the storage among them (ctest label unit). On a warm build
# it takes seconds. scripts/test.sh remains the whole test before a commit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
if ! grep -qx 'QUILLARY_WERROR:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLARY_WERROR=ON >/dev/null
fi
cmake --build build -j"$jobs"
ctest --test-dir build -L '^unit$' --output-on-failure -j"$jobs"
