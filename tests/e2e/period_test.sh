# A payroll period through the real program: transactions for two new employees (one of
# them paid twice), the transaction register, the employee listing and posting with its
# journal, each compared line for line with the printer file; after posting the
# register finds no transactions. Then a printer out of paper: the register shows its
# message and returns to the menu, posting ends the program with the unrecoverable
# stop and leaves the transaction open, and a later posting run posts it.
#
# Usage: bash period_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

readonly MENU="* * *  MAIN MENU  * * *"
readonly RULE="========================================================================"
readonly TODAY=$(date +%m-%d-%Y)

printed_lines() { [ "$(wc -l <"$E2E_DIR/LPT1.PRN")" -eq "$1" ]; }

# The printer file with its CR LF line ends checked and taken off.
printed() {
  if grep -q $'[^\r]$' "$E2E_DIR/LPT1.PRN"; then e2e_fail "a printed line without CR"; fi
  tr -d '\r' <"$E2E_DIR/LPT1.PRN"
}

# blank_lines_to <n> <lines so far>: the empty lines that complete a page of n lines.
blank_lines_to() {
  local i
  for ((i = $2; i < $1; i++)); do echo; done
}

# compare <what> <expected-file>: the printer file against the expected lines.
compare() {
  printed >"$E2E_ROOT/printed"
  diff "$2" "$E2E_ROOT/printed" >&2 || e2e_fail "$1 differs"
}

# Entry lines of the register and amount lines of the journal, from the column layout.
register_entry() {  # number employee quarter regular premium net
  printf '%5d  %-3s    %-2s  %10s %10s %10s %10s %10s\n' "$1" "$2" "$3" "$4" "$5" 0.00 0.00 0.00
  printf '%8s%-6s    %10s %10s %10s %10s %10s\n' "" "" 0.00 0.00 0.00 0.00 "$6"
  echo
}
journal_entry() {  # employee name regular premium net
  printf ' %-3s    %-20s\n' "$1" "$2"
  printf '%8s%-6s    %10s %10s %10s %10s %10s\n' "" "" "$3" "$4" 0.00 0.00 0.00
  printf '%18s%10s %10s %10s %10s %10s\n' "" 0.00 0.00 0.00 0.00 "$5"
}
journal_heading() {
  printf '%s\n' "   " "" "" "$RULE"
  printf ' %-25s        PAYROLL JOURNAL          %-13s\n' "ACME TOOL CO" "$1"
  printf '%s\n' "" \
    " EMP#   EMPLOYEE     REGULAR    PREMIUM       FICA    FED. WH   STATE WH" \
    "        REF         LOCAL WH  DEDUCT #1  DEDUCT #2  DEDUCT #3    NET PAY" \
    "$RULE" ""
}
journal_summary() {  # regular premium gross net
  printf '%s\n' "" "" "" "$RULE" "                           PAYROLL JOURNAL SUMMARY" "$RULE" ""
  printf '     %-27s%12s\n' "Regular Pay" "$1" "Premium Pay" "$2"
  printf '       %-48s%12s\n' "TOTAL GROSS PAY" "$3"
  echo
  local item
  for item in "Federal FICA" "Federal Withholding" "State Withholding" "Local Withholding" \
    "Deduction No 1" "Deduction No 2" "Deduction No 3"; do
    printf '     %-27s%12s\n' "$item" 0.00
  done
  printf '       %-48s%12s\n' "TOTAL DEDUCTIONS" 0.00
  printf '%55s============\n' ""
  echo
  printf '       %-48s%12s\n' "TOTAL NET PAY" "$4"
  blank_lines_to 66 22
}

e2e_skip_first_run "ACME TOOL CO"
e2e_start_noted

# --- Transactions in quarter 2 -------------------------------------------------------------
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type "2"
e2e_keys Enter
e2e_add_paid_employee 7 123456789 "JONES MARY" 1000 50
e2e_add_paid_employee 12 987654321 "SMITH JOHN" 500 0
e2e_pay 7 250
e2e_keys Escape

# --- Transaction register ------------------------------------------------------------------
: >"$E2E_DIR/LPT1.PRN"
e2e_choose 2
e2e_until "the transaction register" printed_lines 66
e2e_wait_for "$MENU"
{
  printf '%s\n' "   " "" "$RULE" \
    "                * * *  TRANSACTION REGISTER  * * *           $TODAY" "" \
    " REC#  EMP#  QTR     REGULAR    PREMIUM       FICA    FED. WH   STATE WH" \
    "        REF         LOCAL WH  DEDUCT #1  DEDUCT #2  DEDUCT #3    NET PAY" \
    "$RULE" ""
  register_entry 1 007 2 1,000.00 50.00 1,050.00
  register_entry 2 012 2 500.00 0.00 500.00
  register_entry 3 007 2 250.00 0.00 250.00
  printf '%s\n' "" "$RULE"
  printf ' TOTALS%11s%10s %10s %10s %10s %10s\n' "" 1,750.00 50.00 0.00 0.00 0.00
  printf '%18s%10s %10s %10s %10s %10s\n' "" 0.00 0.00 0.00 0.00 1,800.00
  blank_lines_to 66 22
} >"$E2E_ROOT/register.expected"
compare "the transaction register" "$E2E_ROOT/register.expected"

# --- Employee listing ----------------------------------------------------------------------
: >"$E2E_DIR/LPT1.PRN"
e2e_choose 6
e2e_until "the employee listing" printed_lines 66
e2e_wait_for "$MENU"
{
  printf '%s\n' "   " "" "$RULE" \
    "                   * * *  EMPLOYEE LISTING  * * *             $TODAY" \
    "EMP#   SOCIAL-SEC-NO   NAME" \
    "                       ADDRESS                 CITY-STATE-ZIP" "$RULE" ""
  printf ' %-3s    %-11s    %-20s\n%23s%-20s    %-25s\n\n' \
    007 123-45-6789 "JONES MARY" "" "12 ELM ST" "SPRINGFIELD IL" \
    012 987-65-4321 "SMITH JOHN" "" "12 ELM ST" "SPRINGFIELD IL"
  printf '%s\n' "$RULE" "" "        TOTAL EMPLOYEES     2"
  blank_lines_to 66 17
} >"$E2E_ROOT/listing.expected"
compare "the employee listing" "$E2E_ROOT/listing.expected"

# --- Posting and the payroll journal -------------------------------------------------------
: >"$E2E_DIR/LPT1.PRN"
e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "06-30-2026"
e2e_keys Enter
e2e_until "the payroll journal" printed_lines 132
e2e_wait_for "$MENU"
{
  journal_heading "06-30-2026"
  journal_entry 007 "JONES MARY" 1,000.00 50.00 1,050.00
  journal_entry 012 "SMITH JOHN" 500.00 0.00 500.00
  journal_entry 007 "JONES MARY" 250.00 0.00 250.00
  blank_lines_to 66 19
  journal_summary 1,750.00 50.00 1,800.00 1,800.00
} >"$E2E_ROOT/journal.expected"
compare "the payroll journal" "$E2E_ROOT/journal.expected"
[ -e "$E2E_DIR/QUILLRTN.TRN" ] && e2e_fail "the transaction file is still there after posting"

# After posting the register has nothing to print.
: >"$E2E_DIR/LPT1.PRN"
e2e_choose 2
e2e_wait_for "NO TRANSACTIONS TO POST!"
e2e_type "x"
e2e_wait_for "$MENU"
[ -s "$E2E_DIR/LPT1.PRN" ] && e2e_fail "the register printed without transactions"

# --- Printer out of paper --------------------------------------------------------------------
e2e_choose 13
e2e_expect "exit status" "$(e2e_noted_status)" 0
rm -f "$E2E_DIR/LPT1.PRN"
ln -s /dev/full "$E2E_DIR/LPT1.PRN"
e2e_start_noted
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type "3"
e2e_keys Enter
e2e_pay 12 300
e2e_keys Escape

# The register shows its printer trap's message below its progress line and returns to the menu.
e2e_choose 2
e2e_wait_row 13 "                       PRINTER ERROR DETECTED!"
e2e_wait_row 14 "                       Press any key to continue."
e2e_expect "progress line" "$(e2e_row 12)" "                       Printing Transaction Register..."
e2e_type "x"
e2e_wait_for "$MENU"

# Posting has no trap of its own: out of paper ends the program.
e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "09-30-2026"
e2e_keys Enter
e2e_expect "exit status after the printer failure" "$(e2e_noted_status)" 1
# The transaction stays open: record 2 (bytes 0-90 written), its posted flag at offset
# 84 blank.
[ -e "$E2E_DIR/QUILLRTN.TRN" ] || e2e_fail "the transaction file is gone after the failed run"
e2e_expect "transaction file length" "$(stat -c %s "$E2E_DIR/QUILLRTN.TRN")" $((93 + 93))
e2e_expect "posted flag" "$(od -An -c -j $((93 + 84)) -N 1 "$E2E_DIR/QUILLRTN.TRN" | tr -d ' ')" ""

# With paper again, posting posts the transaction that was left open.
rm -f "$E2E_DIR/LPT1.PRN"
e2e_start_noted
e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "09-30-2026"
e2e_keys Enter
e2e_until "the second payroll journal" printed_lines 132
e2e_wait_for "$MENU"
{
  journal_heading "09-30-2026"
  journal_entry 012 "SMITH JOHN" 300.00 0.00 300.00
  blank_lines_to 66 13
  journal_summary 300.00 0.00 300.00 300.00
} >"$E2E_ROOT/journal2.expected"
compare "the second payroll journal" "$E2E_ROOT/journal2.expected"
[ -e "$E2E_DIR/QUILLRTN.TRN" ] && e2e_fail "the transaction file is still there after posting"

e2e_choose 13
e2e_expect "exit status at the end" "$(e2e_noted_status)" 0

echo "period_test: passed"
