# quillary-stubs beside the real program: while the program holds the data drive the
# statements are refused and nothing is written; after it has ended, one statement for
# each open transaction the operator entered (two for one employee, with the year to
# date after each, and a name typed with a code page 437 letter), on one page, with the
# social security numbers' last four digits alone, in the text and in the PDF's bytes;
# after posting, nothing open to print, and the statements of the posting from the pay
# history, with the quarter records' year to date after it and the date of report.
#
# Usage: bash stubs_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_find_tool stubs_tool quillary-stubs

# Runs the tool: its status, then its messages.
stubs() {
  local status=0
  "$stubs_tool" "$@" 2>"$E2E_ROOT/stubs.err" || status=$?
  printf '%s %s' "$status" "$(cat "$E2E_ROOT/stubs.err")"
}
# The text of the PDF with every run of blanks made one.
text_of() { pdftotext -layout "$1" - | tr -s ' ' | sed 's/^ //; s/ $//'; }

e2e_new_dir
e2e_skip_first_run
e2e_start_noted
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type 1
e2e_keys Enter
e2e_add_employee 1 123456789 "JONES MARY"
e2e_pay 001 1000
e2e_pay 001 500.25
e2e_add_employee 2 987654321 "ÉLISE"
e2e_pay 002 700
e2e_keys Escape
e2e_wait_for "Choice:"

e2e_expect "statements while the program runs" "$(stubs "$E2E_DIR" "$E2E_ROOT/busy.pdf")" \
  "1 quillary-stubs: $E2E_DIR: the payroll files are in use by the program; print the statements after it has ended"
[ -e "$E2E_ROOT/busy.pdf" ] && e2e_fail "a PDF while the program runs"

e2e_quit_noted
e2e_expect "program exit status" "$(e2e_noted_status)" 0

e2e_expect "statements" "$(stubs "$E2E_DIR" "$E2E_ROOT/stubs.pdf")" "0 "
e2e_expect "pages" "$(pdfinfo "$E2E_ROOT/stubs.pdf" | sed -n 's/^Pages: *//p')" 1
text=$(text_of "$E2E_ROOT/stubs.pdf")
# The quarter records are zero until posting: the year to date is the open pays.
for line in "EARNINGS STATEMENT Transaction No. 1" "EARNINGS STATEMENT Transaction No. 2" \
  "EARNINGS STATEMENT Transaction No. 3" "Employee No. 001 JONES MARY SSN XXX-XX-6789" \
  "Employee No. 002 ÉLISE SSN XXX-XX-4321" "Regular pay ............ 1000.00 1000.00" \
  "Regular pay ............ 500.25 1500.25" "NET PAY ................ 500.25 1500.25" \
  "Regular pay ............ 700.00 700.00"; do
  grep -qxF "$line" <<<"$text" || e2e_fail "the statements lack \"$line\": $text"
done

# The PDF's bytes, its streams inflated as a reader does.
python3 - "$E2E_ROOT/stubs.pdf" >"$E2E_ROOT/stubs.inflated" <<'PY'
import re, sys, zlib
data = open(sys.argv[1], 'rb').read()
sys.stdout.buffer.write(data)
for m in re.finditer(rb'stream\r?\n(.*?)endstream', data, re.S):
    sys.stdout.buffer.write(zlib.decompressobj().decompress(m.group(1)))
PY
grep -qF "XXX-XX-6789" "$E2E_ROOT/stubs.inflated" || e2e_fail "the PDF's streams were not inflated"
for part in 123-45 12345 45-6789 456789 987-65 98765 65-4321 654321; do
  grep -qaF -- "$part" "$E2E_ROOT/stubs.inflated" && e2e_fail "the PDF holds $part"
done

# Posting: then no transaction is open, and the statements of the posting come from the
# pay history, with the date of report typed for it.
e2e_start_noted
e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "06-30-2026"
e2e_keys Enter
e2e_wait_for "Choice:"
e2e_quit_noted
e2e_expect "statements after posting" "$(stubs "$E2E_DIR" "$E2E_ROOT/none.pdf")" \
  "1 quillary-stubs: $E2E_DIR: no transaction file: there is no earnings statement to print"
e2e_find_tool log_tool quillary-log
"$log_tool" list "$E2E_DIR" --csv >"$E2E_ROOT/history.csv" || e2e_fail "quillary-log list failed"
# The posting's entry: its sequence number is the first field of its rows.
posting=$(awk -F, '$5 == "\"posting\"" { print $1; exit }' "$E2E_ROOT/history.csv")
[ -n "$posting" ] || e2e_fail "no posting in the history: $(cat "$E2E_ROOT/history.csv")"
e2e_expect "statements of the posting" \
  "$(stubs --posted "$posting" "$E2E_DIR" "$E2E_ROOT/posted.pdf")" "0 "
text=$(text_of "$E2E_ROOT/posted.pdf")
# The quarter record after the posting holds both of 001's pays.
for line in "SPRINGFIELD IL 62701 Report date 06-30-2026" \
  "Employee No. 001 JONES MARY SSN XXX-XX-6789" "Regular pay ............ 1000.00 1500.25" \
  "Regular pay ............ 500.25 1500.25" "Regular pay ............ 700.00 700.00"; do
  grep -qxF "$line" <<<"$text" || e2e_fail "the posting's statements lack \"$line\": $text"
done

echo "stubs_test: passed"
