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
        if line and not line[0].isspace() and line.rstrip().endswith("{") and not line.startswith(("#", "//")) \
                and "(" in "".join(lines[max(0, i - 3):i + 1]) and not SKIP.match(line) and "=" not in line.split("(")[0]:
            start = i
            # The signature may begin on earlier lines.
            while start > 0 and lines[start - 1] and not lines[start - 1].rstrip().endswith((";", "}", "{")) \
                    and not lines[start - 1].startswith(("//", "#")):
                start -= 1
            j = i + 1
            while j < len(lines) and lines[j] != "}":
                j += 1
            name = re.sub(r"\s+", " ", " ".join(lines[start:i + 1])).split("(")[0].split()[-1]
            yield name, j - start + 1, i + 1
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
