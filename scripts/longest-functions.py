#!/usr/bin/env python3
"""Lists the longest functions under src/ (lines from the opening line to the closing
brace). The sources are formatted with clang-format, so a function defined at namespace
level starts in column 0 and ends with a "}" alone in column 0; member functions defined
inside a class body are not counted.

  scripts/longest-functions.py [N]   the N longest (default 15)
"""
import pathlib
import re
import sys

SKIP = re.compile(r"^(namespace|struct|class|enum|union|extern|template\s*<[^>]*>\s*(struct|class))\b")


def functions(path):
    lines = path.read_text(errors="replace").splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        # A signature starts in column 0 and runs, over at most a few lines, to the "{"
        # that opens the body.
        if line and not line[0].isspace() and "(" in line and not line.startswith(("#", "//", "}")) \
                and not SKIP.match(line) and "=" not in line.split("(")[0]:
            end = i
            while end < len(lines) and end < i + 6 and not lines[end].rstrip().endswith(("{", ";", "}")):
                end += 1
            if end < len(lines) and lines[end].rstrip().endswith("{") and ";" not in "".join(lines[i:end + 1]):
                j = end + 1
                while j < len(lines) and lines[j] != "}":
                    j += 1
                name = line.split("(")[0].split()[-1].lstrip("*&")
                yield name, j - i + 1, i + 1
                i = j
        i += 1


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    root = pathlib.Path(__file__).resolve().parent.parent / "src"
    found = []
    for path in sorted(root.rglob("*.cc")):
        for name, length, line in functions(path):
            found.append((length, f"src/{path.relative_to(root).as_posix()}:{line}", name))
    found.sort(key=lambda f: (-f[0], f[1]))
    for length, where, name in found[:count]:
        print(f"{length:5d}  {name:<28} {where}")


if __name__ == "__main__":
    sys.exit(main())
