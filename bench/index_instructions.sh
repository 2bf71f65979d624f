#!/usr/bin/env bash
# Counts the instructions each row of keyed_index_bench executes per operation, under
# callgrind: only the timed part of the row (the function timed_part and what it calls,
# the engine's or SQLite's work and the closing checkpoint; not the set-up) is counted,
# in one iteration. The counts are the same from run to run, where the wall times move
# by 10 to 20%; they leave out the time in the kernel (a pwrite, an fdatasync).
#
#   bench/index_instructions.sh [BUILD_DIR] [ROW...]
#
# BUILD_DIR defaults to build-bench (with keyed_index_bench built in it); the rows are
# benchmark names without /manual_time, by default the rows without durability of the
# engine and of SQLite with exclusive locking. Prints one line per row: the row, the
# instructions of its timed part, its operations and the instructions per operation.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
[ $# -gt 0 ] && shift
bench="$build/keyed_index_bench"
# shellcheck source=bench/callgrind_lib.sh
source bench/callgrind_lib.sh
callgrind_require index_instructions "$bench" docs/index-benchmark.md
rows=("$@")
if [ ${#rows[@]} -eq 0 ]; then
  for op in Insert Find Delete Walk; do
    rows+=("Fast_$op/Engine" "Fast_$op/SqliteExclusive")
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-34s %16s %10s %12s\n' row instructions ops per_op
for row in "${rows[@]}"; do
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    --toggle-collect='*timed_part*' \
    "$bench" --benchmark_filter="^$row/" --benchmark_min_time=0 \
    --benchmark_repetitions=1 --benchmark_format=json >"$work/out.json" 2>"$work/vg.err" || {
    cat "$work/vg.err" >&2
    exit 1
  }
  instructions=$(sed -n 's/^summary: *//p' "$work/cg.out")
  python3 - "$work/out.json" "$row" "$instructions" <<'EOF'
import json, sys
path, row, instructions = sys.argv[1], sys.argv[2], int(sys.argv[3])
runs = [b for b in json.load(open(path))["benchmarks"] if b.get("run_type") == "iteration"]
if len(runs) != 1 or runs[0]["iterations"] != 1 or "error_occurred" in runs[0]:
    sys.exit(f"index_instructions: {row}: expected one run of one iteration")
ops = int(runs[0]["ops"])
print(f"{row:34} {instructions:16,} {ops:10,} {instructions / ops:12,.0f}")
EOF
done
