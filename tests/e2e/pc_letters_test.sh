# A first start on the real program with the letters of a UTF-8 terminal: drive B, whose
# directory is missing, is refused at the question and drive X taken; then a new employee
# whose name holds É and ü is shown back as typed and stored in the master file as the
# code page 437 bytes 90h and 81h.
#
# Usage: bash pc_letters_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Types each text and presses Enter after it.
answer() {
  local text
  for text in "$@"; do
    [ -n "$text" ] && e2e_type "$text"
    e2e_keys Enter
  done
}

# --- The drive question -------------------------------------------------------------------
e2e_start
e2e_wait_for "DRIVE DESIGNATION"
answer b
e2e_wait_for "DRIVE B: NOT READY!"
e2e_wait_bells 1
e2e_expect "refusal row" "$(e2e_row 13)" "                      ║  DRIVE B: NOT READY!       ║"
e2e_expect "cursor back in the drive field" "$(e2e_cursor)" "12 49"
answer x
e2e_wait_for "EMPLOYER MASTER FILE"
answer "" "" "" "" "" "" "" "" "CAFÉ ÜBER" "" "" y
e2e_wait_for "[  CAFÉ ÜBER  ]"

# --- A new employee with PC letters in the name -----------------------------------------------
e2e_choose 1
e2e_wait_for "Payroll Quarter"
answer 1
e2e_wait_for "EMPLOYEE  SELECTION"
answer 1
e2e_wait_for "EMPLOYEE NO. 001"
answer 123456789 "JOSÉ Müller" "1 ELM ST" "SPRINGFIELD IL" y
e2e_wait_for "EMPLOYEE  SELECTION"
answer ""  # the selection offers 001
e2e_wait_for "JOSÉ Müller"
e2e_keys Escape
e2e_wait_for "EMPLOYEE  SELECTION"
e2e_keys Escape
e2e_choose 13
e2e_wait_dead
e2e_expect "exit status" "$(e2e_exit_status)" 0

# The name field of record 2 (bytes 100 to 119 of the file): J O S É(90h) blank M ü(81h)
# l l e r, then nine blanks.
e2e_expect "name bytes in QUILLR.DAT" \
  "$(tail -c +100 "$E2E_DIR/QUILLR.DAT" | head -c 20 | od -An -tx1 | tr -s ' \n' ' ')" \
  " 4a 4f 53 90 20 4d 81 6c 6c 65 72 20 20 20 20 20 20 20 20 20 "
# The employer name: C A F É(90h) blank Ü(9Ah) B E R.
grep -qF "$(printf '"CAF\x90 \x9aBER"')" "$E2E_DIR/QUILLNAM.DTA" || e2e_fail "employer name bytes"

echo "pc_letters_test: passed"
