#!/usr/bin/env bash
# Builds the program, installs it under build/install and starts it in its data
# directory: DIRECTORY when given (relative to the directory the script is started
# from), else ${XDG_DATA_HOME:-$HOME/.local/share}/quillary. A data directory the
# script creates is readable by its owner only: it holds social security numbers. The
# program reads its screen images from the installed build/install/share/quillary when
# the data directory has none. The tools get links in ~/.local/bin, their manual pages
# in ~/.local/share/man/man1 (scripts/install-tools.sh). When the program has ended,
# the script says where the printer file is and how to make a PDF of it.
set -euo pipefail
usage="usage: scripts/run.sh [DIRECTORY]"
if [ "${1:-}" = --help ]; then
  echo "$usage"
  exit 0
fi
if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
  echo "$usage" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  case $1 in
    /*) workdir=$1 ;;
    *) workdir=$PWD/$1 ;;
  esac
else
  workdir=${XDG_DATA_HOME:-$HOME/.local/share}/quillary
fi
cd "$(dirname "$0")/.."
checkout=$PWD
scripts/install-deps.sh
if [ -x build/quillary ]; then
  # A later run: quiet, unless the build fails.
  log=$(mktemp)
  if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build build -j"$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
else
  echo "building QUILLARY for the first time (this takes a while)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$(nproc)"
fi
prefix=$checkout/build/install
scripts/install-tools.sh build "$prefix"
if [ ! -d "$workdir" ]; then
  # The script's earlier default was run/ in the checkout: rather than start afresh
  # beside it, say where that data is.
  if [ $# -eq 0 ] && [ -e "$checkout/run/QUILLR.DRV" ]; then
    echo "scripts/run.sh: $checkout/run holds payroll data; move it to $workdir" \
      "(mv \"$checkout/run\" \"$workdir\") or start there: scripts/run.sh \"$checkout/run\"" >&2
    exit 1
  fi
  (umask 077 && mkdir -p "$workdir")
  chmod 700 "$workdir"
fi
echo "QUILLARY data (payroll files with social security numbers) in $workdir"
cd "$workdir"
status=0
"$prefix/bin/quillary" || status=$?
# The program's exit status stands, whatever the report finds.
"$checkout/scripts/printer-report.sh" "$workdir/LPT1.PRN" "$prefix/bin/quillary-pdf" || true
exit "$status"
