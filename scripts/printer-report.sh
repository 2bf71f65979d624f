#!/usr/bin/env bash
# Says where the printed reports are: the printer file, how many pages it holds, and the
# one command that turns it into a PDF; nothing when there is no printer file.
# scripts/run.sh runs it when the program has ended.
#
# The runs print 66-line pages of lines ended by CR LF, without form feeds, in code page
# 437; a page counts once anything went onto it, as quillary-pdf lays the pages out. The
# command names quillary-pdf by name where this shell finds the link in ~/.local/bin,
# else by PDF-TOOL's path.
set -euo pipefail
usage="usage: scripts/printer-report.sh PRINTER-FILE PDF-TOOL"
if [ $# -ne 2 ]; then
  echo "$usage" >&2
  exit 2
fi
file=$1
tool=$2
if [ -L "$file" ]; then
  echo "the printed reports went to $(readlink "$file") ($file links there)"
  exit 0
fi
[ -f "$file" ] || exit 0
lines=$(tr -cd '\n' <"$file" | wc -c)
# A last line without its line end (a run cut short) is on a page too.
last=$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')
if [ -n "$last" ] && [ "$last" != 0a ] && [ -n "$(tail -n 1 "$file" | tr -d '\r')" ]; then
  lines=$((lines + 1))
fi
pages=$(((lines + 65) / 66))
if [ "$pages" -eq 0 ]; then
  echo "the printer file $file holds no printed lines"
  exit 0
fi
if [ "$(command -v quillary-pdf)" = "$HOME/.local/bin/quillary-pdf" ]; then
  tool=quillary-pdf
fi
noun=pages
if [ "$pages" -eq 1 ]; then noun=page; fi
echo "printed reports: $file, $pages $noun of 66 lines (code page 437); as a PDF:"
printf '  %q %q %q\n' "$tool" "$file" "${file%.PRN}.pdf"
