#!/usr/bin/env bash
# Checks that every tracked C++ source (*.h, *.cc) is formatted as .clang-format says;
# lists the files that differ and fails when there is one. The clang-format version is
# pinned (scripts/install-deps.sh installs it): other versions format differently.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=clang-format-14
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: $clang_format is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
if report=$(git ls-files -z -- '*.h' '*.cc' | xargs -0 -r "$clang_format" --dry-run --Werror 2>&1); then
  echo "check-format: all C++ sources formatted"
  exit 0
fi
# Each difference is reported as FILE:LINE:COLUMN: error: ...; name each file once.
files=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
echo "check-format: these files differ from $clang_format's formatting" \
  "(fix with: $clang_format -i FILE):" >&2
if [ -n "$files" ]; then
  printf '%s\n' "$files" | sed 's/^/  /' >&2
else
  printf '%s\n' "$report" >&2
fi
exit 1
