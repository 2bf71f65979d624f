# Where the printout went: scripts/printer-report.sh, which scripts/run.sh runs when the
# program has ended, names the printer file, counts its 66-line pages as quillary-pdf
# lays them out, and gives the command that makes the PDF; the command, run as given,
# makes a PDF of that many pages. Nothing for a missing printer file; a link to a device
# is named as where the reports went.
#
# Usage: bash printer_report_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
report=$(realpath "$(dirname "$0")/../../scripts/printer-report.sh")
e2e_find_tool pdf_tool quillary-pdf
pdf_tool=$(realpath "$pdf_tool")
command -v pdfinfo >/dev/null || e2e_fail "pdfinfo is not installed"

# printed N [TAIL]: N printed lines of 80 columns ended by CR LF, then TAIL as it is.
printed() {
  local i
  for ((i = 1; i <= $1; i++)); do printf '%-80s\r\n' "LINE $i"; done
  printf '%s' "${2:-}"
}

dir="$E2E_ROOT/data dir"  # a blank in the path: the command must quote it
mkdir "$dir"
file=$dir/LPT1.PRN
# The home has no ~/.local/bin link: the command names the tool by its path.
export HOME=$E2E_ROOT/home

e2e_expect "no printer file" "$("$report" "$file" "$pdf_tool")" ""

cases=(
  # lines  tail       pages
  "66      -          1"
  "132     -          2"
  "133     -          3"
  "1       -          1"
  "66      AB         2"
  "66      CR         1"
)
for c in "${cases[@]}"; do
  read -r lines tail pages <<<"$c"
  case $tail in
    -) tail= ;;
    CR) tail=$'\r' ;;
  esac
  printed "$lines" "$tail" >"$file"
  out=$("$report" "$file" "$pdf_tool") || e2e_fail "report failed for $c"
  noun=pages
  [ "$pages" = 1 ] && noun=page
  command=$(printf '  %q %q %q' "$pdf_tool" "$file" "$dir/LPT1.pdf")
  e2e_expect "report for $c" "$out" \
    "printed reports: $file, $pages $noun of 66 lines (code page 437); as a PDF:
$command"
  rm -f "$dir/LPT1.pdf"
  eval "$(tail -n 1 <<<"$out")" || e2e_fail "the command given failed for $c"
  e2e_expect "PDF pages for $c" "$(pdfinfo "$dir/LPT1.pdf" | sed -n 's/^Pages: *//p')" "$pages"
done

: >"$file"
e2e_expect "an empty printer file" "$("$report" "$file" "$pdf_tool")" \
  "the printer file $file holds no printed lines"
rm "$file"
ln -s /dev/null "$file"
e2e_expect "a printer file that links to a device" "$("$report" "$file" "$pdf_tool")" \
  "the printed reports went to /dev/null ($file links there)"

# Where the link to the tool is on the path, the command names it alone.
mkdir -p "$HOME/.local/bin"
ln -s "$pdf_tool" "$HOME/.local/bin/quillary-pdf"
rm "$file"
printed 2 >"$file"
e2e_expect "the command by the tool's name" \
  "$(PATH=$HOME/.local/bin:$PATH "$report" "$file" "$pdf_tool" | tail -n 1)" \
  "$(printf '  quillary-pdf %q %q' "$file" "$dir/LPT1.pdf")"
exit 0
