# quillary-pdf beside the real program: while the program sits at the menu after a
# printed run, its printer file is read into a PDF and a test form is spooled (the run
# has let go of the printer file's lock); a spool while another process holds the lock
# is refused and leaves the printed pages as they were; a PDF over the program's files,
# with the arguments swapped too, is refused and changes nothing.
#
# Usage: bash pdf_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_find_tool pdf_tool quillary-pdf
command -v flock >/dev/null || e2e_fail "flock is not installed"

# Runs a command in the program's working directory: its status, then its messages.
in_dir() {
  local status=0
  (cd "$E2E_DIR" && "$@") 2>"$E2E_ROOT/pdf.err" || status=$?
  printf '%s %s' "$status" "$(cat "$E2E_ROOT/pdf.err")"
}
pdf() { in_dir "$pdf_tool" "$@"; }
lines_printed() { tr -cd '\n' <"$E2E_DIR/LPT1.PRN" | wc -c; }
printed_at_least() { [ -e "$E2E_DIR/LPT1.PRN" ] && [ "$(lines_printed)" -ge "$1" ]; }
sums() { (cd "$E2E_DIR" && cksum LPT1.PRN QUILLR.DAT QUILLRX.IDX); }

e2e_skip_first_run
e2e_start
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type 1
e2e_keys Enter
e2e_add_employee 1 123456789 "JONES MARY"
e2e_keys Escape
e2e_choose 6
e2e_until "the employee listing" printed_at_least 66
e2e_wait_for "Choice:"

# At the menu, between two runs: the printer file is read as it is.
e2e_expect "PDF of the printer file" "$(pdf LPT1.PRN "$E2E_ROOT/listing.pdf")" "0 "
pdftotext "$E2E_ROOT/listing.pdf" - | grep -q "JONES MARY" || e2e_fail "listing.pdf lacks the employee"

before=$(sums)
e2e_expect "PDF over the master file" "$(pdf LPT1.PRN QUILLR.DAT)" \
  "1 quillary-pdf: QUILLR.DAT: the name of one of the program's files; choose another name"
e2e_expect "arguments swapped" "$(pdf "$E2E_ROOT/listing.pdf" LPT1.PRN)" \
  "1 quillary-pdf: LPT1.PRN: the name of one of the program's files; choose another name"
e2e_expect "PDF through another name of the printer file" \
  "$(ln "$E2E_DIR/LPT1.PRN" "$E2E_DIR/pages.pdf" && pdf --force LPT1.PRN pages.pdf)" \
  "1 quillary-pdf: pages.pdf: the same file as LPT1.PRN, which the tool reads; choose another name"
# Another process holds the printer file's lock, as a run that prints does.
e2e_expect "spool while the printer file is locked" \
  "$(in_dir flock -n LPT1.PRN "$pdf_tool" --align w2 --spool)" \
  "1 quillary-pdf: the printer file LPT1.PRN: a run of the program is printing; spool the test form after it has ended"
e2e_expect "files after the refusals" "$(sums)" "$before"

# The program's run has ended: the test form goes in after the listing.
e2e_expect "spool at the menu" "$(pdf --align w2 --spool)" "0 "
e2e_expect "printed lines after the spool" "$(lines_printed)" $((66 + 22))

e2e_choose 13
e2e_wait_dead
e2e_expect "exit status" "$(e2e_exit_status)" 0

echo "pdf_test: passed"
