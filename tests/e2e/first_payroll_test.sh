# A first start in an empty directory on the real program: the drive question, the
# employer screen, the menu; then a first payroll: transactions for two employees added
# on the fly, one corrected and one deleted through choice 3, an address changed through
# choice 5, the end with 13; the data files are then compared byte for byte and checked
# with quillary-check.
#
# Usage: bash first_payroll_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_find_tool checker quillary-check

# Types each text and presses Enter after it.
answer() {
  local text
  for text in "$@"; do
    [ -n "$text" ] && e2e_type "$text"
    e2e_keys Enter
  done
}

# Bytes written out by hand: doubles little-endian.
readonly D0='\x00\x00\x00\x00\x00\x00\x00\x00'
readonly D250='\x00\x00\x00\x00\x00\x40\x6f\x40'
readonly D600='\x00\x00\x00\x00\x00\xc0\x82\x40'
readonly D1000='\x00\x00\x00\x00\x00\x40\x8f\x40'
readonly D76_5='\x00\x00\x00\x00\x00\x20\x53\x40'
readonly D923_5='\x00\x00\x00\x00\x00\xdc\x8c\x40'
zeros() { head -c "$1" /dev/zero; }
blanks() { printf "%$1s" ""; }
# field <text> <width>: left-aligned, blank-filled.
field() { printf "%-$2s" "$1"; }

# --- First start --------------------------------------------------------------------------
e2e_start
e2e_wait_for "DRIVE DESIGNATION"
answer x
e2e_wait_for "EMPLOYER MASTER FILE"
e2e_expect "drive file" "$(od -An -c "$E2E_DIR/QUILLR.DRV" | tr -s ' ')" ' " X : " \r \n'
answer "11-1111111" WH1 UT1 7000 LW1 45000 IL CITY "ACME TOOL CO" "1 MAIN ST" \
  "SPRINGFIELD IL 62701" y
e2e_wait_for "[  ACME TOOL CO  ]"
e2e_wait_for "Choice:"
printf '"11-1111111","WH1","UT1",7000,"LW1",45000,"IL","CITY","ACME TOOL CO","1 MAIN ST","SPRINGFIELD IL 62701"\r\n' \
  >"$E2E_ROOT/employer.expected"
cmp "$E2E_ROOT/employer.expected" "$E2E_DIR/QUILLNAM.DTA" || e2e_fail "employer data file"
for f in QUILLR.DAT QUILLRX.IDX QUILLRTN.TRN; do
  [ -e "$E2E_DIR/$f" ] && e2e_fail "$f exists before any function opened it"
done

# Choice 7 shows the employer screen with the stored values, and "Y" leaves it.
answer 7
e2e_wait_for "EMPLOYER MASTER FILE"
answer "" "" "" "" "" "" "" "" "" "" "" y
e2e_wait_for "Choice:"
cmp "$E2E_ROOT/employer.expected" "$E2E_DIR/QUILLNAM.DTA" || e2e_fail "employer data after choice 7"

# --- Entries: two new employees, three transactions in quarter 1 ----------------------------
answer 1
e2e_wait_for "Payroll Quarter"
answer 1
e2e_wait_for "EMPLOYEE  SELECTION"
answer 1
e2e_wait_for "EMPLOYEE NO. 001"
answer 123456789 "ALICE SMITH" "1 ELM ST" "SPRINGFIELD IL" y
e2e_wait_for "EMPLOYEE  SELECTION"
answer ""  # the selection offers 001
e2e_wait_for "ALICE SMITH"
e2e_type 1000
e2e_keys Tab Tab
e2e_type 76.50
e2e_keys Tab
e2e_wait_for "923.50"  # the net pay, recomputed
e2e_keys F10
e2e_wait_for "EMPLOYEE  SELECTION"
answer 2
e2e_wait_for "EMPLOYEE NO. 002"
answer 987654321 "BOB JONES" "2 OAK ST" "SPRINGFIELD IL" y
e2e_wait_for "EMPLOYEE  SELECTION"
answer ""
e2e_wait_for "BOB JONES"
e2e_type 500
e2e_keys Tab F10
e2e_wait_for "EMPLOYEE  SELECTION"
answer ""
e2e_wait_for "BOB JONES"
e2e_type 250
e2e_keys Tab F10
e2e_wait_for "EMPLOYEE  SELECTION"
e2e_keys Escape
e2e_wait_for "Choice:"

# --- Changes: transaction 2 becomes 600.00, transaction 3 is deleted ---------------------
answer 3
e2e_wait_for "Record No."
answer 2
e2e_wait_for "500.00"
answer 600  # Enter cuts the field at the cursor: 600.00
e2e_keys F10
e2e_wait_for "Record No."
answer 3
e2e_wait_for "250.00"
e2e_keys F4
e2e_wait_for "DELETE THIS RECORD? (Y/N)"
e2e_type y
e2e_wait_gone "DELETE THIS RECORD?"
answer 3  # now a wrong number
e2e_wait_for "INCORRECT RECORD NUMBER!"
e2e_type x
e2e_wait_gone "INCORRECT RECORD NUMBER!"
e2e_keys Escape
e2e_wait_for "Choice:"

# --- Name change: employee 1 moves -----------------------------------------------------------
answer 5
e2e_wait_for "EMPLOYEE  SELECTION"
answer 1
e2e_wait_for "EMPLOYEE MASTER CHANGES"
answer "" "" "9 ELM ST" "" y
e2e_wait_for "EMPLOYEE  SELECTION"
e2e_keys Escape
e2e_wait_for "Choice:"
answer 13
e2e_wait_dead
e2e_expect "exit status" "$(e2e_exit_status)" 0

# --- The data files, byte for byte --------------------------------------------------------
name_record() {  # key ssn name address city
  printf '%s' "$1"
  field "$2" 11
  field "$3" 20
  field "$4" 20
  field "$5" 25
  blanks 2
}
quarter_record() { printf '%s' "$1"; zeros 80; }
{
  zeros 84
  name_record 001! 123-45-6789 "ALICE SMITH" "9 ELM ST" "SPRINGFIELD IL"
  zeros 2
  for q in 1 2 3 4; do quarter_record "001$q"; done
  name_record 002! 987-65-4321 "BOB JONES" "2 OAK ST" "SPRINGFIELD IL"
  zeros 2
  for q in 1 2 3 4; do quarter_record "002$q"; done
} >"$E2E_ROOT/master.expected"
cmp "$E2E_ROOT/master.expected" "$E2E_DIR/QUILLR.DAT" || e2e_fail "master file differs"

{
  zeros 93
  printf "0011$D1000$D0$D76_5$D0$D0$D0$D0$D0$D0$D923_5 "
  blanks 6
  zeros 2
  printf "0021$D600$D0$D0$D0$D0$D0$D0$D0$D0$D600 "
  blanks 6
  zeros 2
  printf "0021$D250$D0$D0$D0$D0$D0$D0$D0$D0${D250}X"
  blanks 6
  zeros 2
} >"$E2E_ROOT/trans.expected"
cmp "$E2E_ROOT/trans.expected" "$E2E_DIR/QUILLRTN.TRN" || e2e_fail "transaction file differs"

# The index: one root leaf (record 2) of ten keys, each with its master record.
{
  printf '\x0a\x0f\x15\x1b\x21\x27\x2d\x33\x39\x3f\x45\x4b\x00\x00'
  recno=2
  for key in 001! 0011 0012 0013 0014 002! 0021 0022 0023 0024; do
    printf "%s\\x$(printf %02x $recno)\\x00" "$key"
    recno=$((recno + 1))
  done
  zeros 6
  blanks $((255 - 80))
} >"$E2E_ROOT/leaf.expected"
tail -c +257 "$E2E_DIR/QUILLRX.IDX" | head -c 255 >"$E2E_ROOT/leaf.actual"
cmp "$E2E_ROOT/leaf.expected" "$E2E_ROOT/leaf.actual" || e2e_fail "index root leaf differs"
"$checker" "$E2E_DIR" >"$E2E_ROOT/check.out" || { cat "$E2E_ROOT/check.out" >&2; e2e_fail "quillary-check"; }
grep -qF "keys 10, leaves 1, internal nodes 0, depth 1, free records 0" "$E2E_ROOT/check.out" ||
  { cat "$E2E_ROOT/check.out" >&2; e2e_fail "quillary-check summary"; }

echo "first_payroll_test: passed"
