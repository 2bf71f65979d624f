#!/usr/bin/env python3
"""Prints which floor of src/ includes which, and checks that includes only run down.

Floors, bottom to top: platform, data, forms, screens, reports, app. A file may include
headers of its own floor and of the floors below it. Directories that are not floors
(before the code was split into floors, for example) are shown as they are.

  scripts/include-graph.py           the floor-to-floor graph with the number of includes
  scripts/include-graph.py --check   also lists every include that runs up a floor and
                                     exits 1 when there is one
"""
import collections
import pathlib
import re
import sys

FLOORS = ["platform", "data", "forms", "screens", "reports", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(path):
    parts = pathlib.PurePosixPath(path).parts
    return parts[0] if len(parts) > 1 else "(top)"


def main():
    root = pathlib.Path(__file__).resolve().parent.parent / "src"
    edges = collections.Counter()
    upward = []
    state_users = []
    files = sorted(p for p in root.rglob("*") if p.suffix in (".h", ".cc"))
    for path in files:
        rel = path.relative_to(root).as_posix()
        here = floor_of(rel)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or not (root / m.group(1)).exists():
                continue
            target = m.group(1)
            there = floor_of(target)
            if target.endswith("/state.h"):
                state_users.append(rel)
            if there != here:
                edges[(here, there)] += 1
            if here in FLOORS and there in FLOORS and FLOORS.index(there) > FLOORS.index(here):
                upward.append(f"src/{rel}:{number}: {here} includes {target}")
    print(f"{len(files)} files under src/; {len(set(state_users))} include a state.h")
    for (a, b), n in sorted(edges.items()):
        print(f"  {a:>9} -> {b:<9} {n:4d}")
    if "--check" in sys.argv:
        for u in upward:
            print(u)
        if upward:
            print(f"{len(upward)} includes run up a floor")
            return 1
        print("no include runs up a floor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
