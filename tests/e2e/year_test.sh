# A payroll year through the real program: two new employees get a transaction each in
# quarter 3, posting adds them to the quarter records, the quarterly register and the
# W-2 register print them, the year-to-date reset zeroes them (the W-2 register then
# prints zero totals), and a printer out of paper during the W-2 forms brings up the
# printer message and then the menu again.
#
# Usage: bash year_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

readonly MENU="* * *  MAIN MENU  * * *"
readonly RULE="========================================================================"

# printed_lines <n>: true once the printer file holds n lines.
printed_lines() { [ "$(wc -l <"$E2E_DIR/LPT1.PRN")" -eq "$1" ]; }

# printed: the printer file with its CR LF line ends checked and taken off.
printed() {
  if grep -q $'[^\r]$' "$E2E_DIR/LPT1.PRN"; then e2e_fail "a printed line without CR"; fi
  tr -d '\r' <"$E2E_DIR/LPT1.PRN"
}

e2e_skip_first_run "ACME TOOL CO"
e2e_start

# --- Transactions and posting -----------------------------------------------------------
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type "3"
e2e_keys Enter
e2e_add_paid_employee 7 123456789 "JONES MARY" 3000 250.5
e2e_add_paid_employee 8 987654321 "SMITH JOHN" 1000 0
e2e_keys Escape

e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "12/31/26"
e2e_keys Enter
e2e_wait_for "$MENU"
[ -e "$E2E_DIR/QUILLRTN.TRN" ] && e2e_fail "the transaction file is still there after posting"

# --- Quarterly register -----------------------------------------------------------------
: >"$E2E_DIR/LPT1.PRN"
e2e_start_quarterly_register 3 "12/31/26"
e2e_until "the quarterly register" printed_lines 66
e2e_wait_for "$MENU"
zeros="                                   0.00       0.00       0.00       0.00"
{
  printf '%s\n' "   " "" "" "$RULE" \
    "ACME TOOL CO                  QUARTER NO    3  REGISTER         12/31/26" \
    "EMP#   SOCIAL-SEC-NO   NAME                             WAGES    OVERAGE" \
    "                                   FICA     FED WH   STATE WH   LOCAL WH" \
    "                               DEDUCT 1   DEDUCT 2   DEDUCT 3    NET PAY" \
    "$RULE" "" \
    " 007    123-45-6789    JONES MARY                    3,250.50       0.00" \
    "$zeros" \
    "                                   0.00       0.00       0.00   3,250.50" "" \
    " 008    987-65-4321    SMITH JOHN                    1,000.00       0.00" \
    "$zeros" \
    "                                   0.00       0.00       0.00   1,000.00" "" "" "$RULE" \
    "  TOTALS              2 EMPLOYEES                    4,250.50       0.00" \
    "$zeros" \
    "                                   0.00       0.00       0.00   4,250.50"
  for _ in $(seq 24 66); do echo; done
} >"$E2E_ROOT/register.expected"
printed >"$E2E_ROOT/register.printed"
diff "$E2E_ROOT/register.expected" "$E2E_ROOT/register.printed" >&2 ||
  e2e_fail "the quarterly register differs"

# --- W-2 register -----------------------------------------------------------------------
: >"$E2E_DIR/LPT1.PRN"
e2e_choose 10
e2e_until "the W-2 register" printed_lines 66
e2e_wait_for "$MENU"
printed >"$E2E_ROOT/w2.printed"
e2e_expect "W-2 register lines" "$(wc -l <"$E2E_ROOT/w2.printed")" 66
e2e_expect "W-2 register title" "$(sed -n 5p "$E2E_ROOT/w2.printed")" \
  "ACME TOOL CO                      W2 REGISTER "
e2e_expect "W-2 register employee 007" "$(sed -n 11p "$E2E_ROOT/w2.printed")" \
  " 007    123-45-6789    JONES MARY                    3,000.00     250.50"
e2e_expect "W-2 register totals" "$(sed -n 21p "$E2E_ROOT/w2.printed")" \
  "  TOTALS              2 EMPLOYEES                    4,000.00     250.50"

# --- Year-to-date reset, then the W-2 register again --------------------------------------
e2e_choose 12
e2e_wait_for "YEAR-TO-DATE RESET"
e2e_type "Y"
e2e_keys Enter
e2e_wait_for "$MENU"
: >"$E2E_DIR/LPT1.PRN"
e2e_choose 10
e2e_until "the W-2 register after the reset" printed_lines 66
e2e_wait_for "$MENU"
printed >"$E2E_ROOT/w2.printed"
e2e_expect "W-2 register lines after the reset" "$(wc -l <"$E2E_ROOT/w2.printed")" 66
e2e_expect "W-2 register totals after the reset" "$(sed -n 13p "$E2E_ROOT/w2.printed")" \
  "  TOTALS              0 EMPLOYEES                        0.00       0.00"

# --- Printer out of paper during the W-2 forms --------------------------------------------
# The program keeps the printer file open once it has printed, so it starts afresh on a
# printer file that is a full device.
e2e_choose 13
e2e_wait_dead
status=$(e2e_exit_status)
e2e_expect "exit status" "$status" 0
rm -f "$E2E_DIR/LPT1.PRN"
ln -s /dev/full "$E2E_DIR/LPT1.PRN"
e2e_start
e2e_choose 11
e2e_wait_for "PAYROLL W2 FORMS"
bells=$(e2e_bells)
e2e_keys Enter
e2e_wait_row 21 "                        PRINTER ERROR DETECTED!"
e2e_wait_row 22 "                        Press any key to continue."
e2e_wait_bells $((bells + 1))
e2e_type "x"
e2e_wait_for "$MENU"

e2e_choose 13
e2e_wait_dead
status=$(e2e_exit_status)
e2e_expect "exit status at the end" "$status" 0

echo "year_test: passed"
