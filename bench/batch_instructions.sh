#!/usr/bin/env bash
# Counts the instructions of each batch run at full capacity under callgrind: the
# inclusive cost of the run's own function (what the menu calls), in one process that
# runs every batch row once. The counts are the same from run to run (each row runs its
# function twice: once for the reference digest, once measured), so they compare two
# versions of the code exactly, where wall times move by 10 to 20%.
#
#   bench/batch_instructions.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-bench (with batch_bench built in it). Prints one line per
# run: the function and its instructions.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
bench="$build/batch_bench"
# shellcheck source=bench/callgrind_lib.sh
source bench/callgrind_lib.sh
callgrind_require batch_instructions "$bench" docs/batch-benchmark.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
  "$bench" --benchmark_filter='fill:100' --benchmark_min_time=0 >"$work/bench.txt" 2>"$work/vg.txt"
callgrind_annotate --inclusive=yes --threshold=100 "$work/cg.out" >"$work/annotated.txt"
for run in print_transaction_register post_transactions print_name_listing \
  print_quarterly_register print_quarterly_forms print_w2_register print_w2_forms \
  reset_year_to_date; do
  count=$(grep -E "quillary::$run\(" "$work/annotated.txt" | head -1 | awk '{gsub(",", "", $1); print $1}')
  printf '%-28s %14s\n' "$run" "${count:-?}"
done
