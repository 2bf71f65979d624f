#!/usr/bin/env python3
"""The table of one keyed_index_bench run, in Markdown: every row's median time per
operation and its counts, and the goals of docs/index-benchmark.md with the ratios
they are judged by.

    build-bench/keyed_index_bench --benchmark_repetitions=5 \\
        --benchmark_enable_random_interleaving=true \\
        --benchmark_out=run.json --benchmark_out_format=json
    bench/index_instructions.sh > instructions.txt      # optional
    bench/index_table.py run.json [instructions.txt]

With one repetition (no aggregates) the single run's figures are used.
"""
import json
import re
import sys


def si(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            value = seconds / scale
            return f"{value:.3g} {unit}" if value < 100 else f"{value:.0f} {unit}"
    return f"{seconds * 1e9:.2g} ns"


def count(value):
    if value == 0:
        return "0"
    if value >= 100:
        return f"{value:,.0f}"
    return f"{value:.3g}"


def load(path):
    data = json.load(open(path))
    rows = {}
    for b in data["benchmarks"]:
        name = b["name"].replace("/manual_time", "")
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            name = re.sub(r"_median$", "", name)
        elif any(x.get("run_type") == "aggregate" for x in data["benchmarks"]):
            continue
        rows[name] = b
    return data.get("context", {}), rows


GROUPS = ["Fast", "Floor", "DurableInTurn", "Durable", "Uncached"]
OPS = ["Insert", "Find", "Delete", "Walk", "Insert12000", "OverwriteAndFdatasync"]
SYSTEMS = ["Engine", "SqliteExclusive", "SqliteDefaultLocking", "SqliteWal", "SqlitePersist",
           "bytes:4096", "bytes:512"]


def order(name):
    group, _, rest = name.partition("_")
    op, _, system = rest.partition("/")
    rank = lambda seq, x: seq.index(x) if x in seq else len(seq)
    return (rank(GROUPS, group), rank(OPS, op), rank(SYSTEMS, system), name)


def instructions(path):
    out = {}
    if path is None:
        return out
    for line in open(path):
        parts = line.split()
        if len(parts) == 4 and parts[0] != "row":
            out[parts[0]] = float(parts[3].replace(",", ""))
    return out


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    context, rows = load(sys.argv[1])
    ir = instructions(sys.argv[2] if len(sys.argv) == 3 else None)
    reps = max((int(b.get("repetitions", 1)) for b in rows.values()), default=1)
    load_avg = ", ".join(f"{x:.2f}" for x in context.get("load_avg", []))
    print(f"Medians of {reps} repetitions (data_fs: {context.get('data_fs', '?')}, "
          f"SQLite {context.get('sqlite', '?')}, load average at the start {load_avg}).")
    print()
    print("| Row | Per op | Reads/op | Writes/op | Bytes/op | Syncs/op | Locks/op | "
          "Probes/op | Checkpoints | Instructions/op |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, b in sorted(rows.items(), key=lambda item: order(item[0])):
        if name.startswith("DurableInTurn_"):
            continue
        c = lambda k: b.get(k)
        cells = [name, si(c("per_op"))]
        for k in ("reads/op", "writes/op", "bytes/op", "syncs/op", "locks/op", "probes/op"):
            cells.append(count(c(k)) if c(k) is not None else "—")
        # Only the engine's log and SQLite's WAL checkpoint (SQLite's count is of the
        # database file's syncs, which in its other modes every commit makes).
        if name.endswith("/Engine") or name.endswith("/SqliteWal"):
            cells.append(count(c("checkpoints") or 0) if name.startswith("Durable") else "—")
        else:
            cells.append("—")
        cells.append(f"{ir[name]:,.0f}" if name in ir else "—")
        print("| " + " | ".join(cells) + " |")
    print()

    def per_op(name):
        return rows[name]["per_op"] if name in rows else None

    turns = [(n, b) for n, b in sorted(rows.items()) if n.startswith("DurableInTurn_")]
    if turns:
        print("| In turn, one operation each | Engine | SQLite WAL | Floor | Engine / floor | "
              "Engine / SQLite WAL |")
        print("|---|---:|---:|---:|---:|---:|")
        for name, b in turns:
            print(f"| {name.split('_', 1)[1].lower()} | {si(b['engine'])} | {si(b['sqlite_wal'])} "
                  f"| {si(b['floor'])} | {b['engine_x_floor']:.3f} | {b['engine_x_wal']:.3f} |")
        print()

    print("| Goal | Measured | Met |")
    print("|---|---:|---|")
    for op, goal in (("Find", 5.0), ("Insert", 2.5), ("Delete", 2.5)):
        e, s = per_op(f"Fast_{op}/Engine"), per_op(f"Fast_{op}/SqliteExclusive")
        if e and s:
            print(f"| {op.lower()} without durability at least {goal}x faster than SQLite "
                  f"with exclusive locking | {s / e:.2f}x ({si(e)} against {si(s)}) | "
                  f"{'yes' if s / e >= goal else 'no'} |")
    floor = per_op("Floor_OverwriteAndFdatasync/bytes:4096")
    for op in ("Insert", "Delete"):
        turn = rows.get(f"DurableInTurn_{op}")
        if turn:
            x, w = turn["engine_x_floor"], turn["engine_x_wal"]
            print(f"| durable {op.lower()} within 1.2x of the floor, in turn | {x:.3f}x | "
                  f"{'yes' if x <= 1.2 else 'no'} |")
            print(f"| durable {op.lower()} no slower than SQLite's WAL, in turn | {w:.3f}x of its "
                  f"time | {'yes' if w <= 1.0 else 'no'} |")
        e, w = per_op(f"Durable_{op}/Engine"), per_op(f"Durable_{op}/SqliteWal")
        if e and floor:
            print(f"| durable {op.lower()} within 1.2x of the floor, separate rows | {e / floor:.2f}x "
                  f"({si(e)} against {si(floor)}) | {'yes' if e / floor <= 1.2 else 'no'} |")
        if e and w:
            print(f"| durable {op.lower()} no slower than SQLite's WAL, separate rows | {e / w:.2f}x of its "
                  f"time ({si(e)} against {si(w)}) | {'yes' if e <= w else 'no'} |")


if __name__ == "__main__":
    main()
