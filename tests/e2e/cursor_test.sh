# The cursor styles the real program sends, recorded byte for byte: the program runs
# under script(1) inside the tmux pane, so the typescript holds everything it wrote to
# the terminal.
#
# With a description that can set the cursor style (Ss, "ESC [ n SP q"): a steady
# underline (4) at a prompt, a steady bar (6) after Ins in a form field, the underline
# again after a second Ins, each only when the shape changes, and the terminal's own
# style (0) when the program ends: normally, through the fatal-error stop, and on a
# fatal signal. The very visible cursor of the library is then never asked for. With a
# description without Ss, no style is sent at all and Ins shows the very visible cursor
# as before.
#
# Usage: bash cursor_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v script >/dev/null || e2e_fail "script is not installed"
infocmp -1 -x "$E2E_TERM" | grep -qF 'Ss=\E[%p1%d q' ||
  e2e_fail "the description $E2E_TERM has no Ss of the usual form"

readonly MENU="* * *  MAIN MENU  * * *"
readonly LOG=terminal.log

# start_recorded [TERM]: the program under script in E2E_DIR (its terminal output in
# terminal.log, its process id in program.pid, its exit status in exit.status), with the
# pane's terminal description or the one given.
start_recorded() {
  rm -f "$E2E_DIR/$LOG" "$E2E_DIR/program.pid"
  local term=${1:+TERM=$1 }
  # shellcheck disable=SC2016 # expanded by the shells in the pane
  e2e_start_noted "${term}script -q -f -e -c 'echo \$\$ >program.pid; exec \"\$QUILLARY\"' $LOG"
}

# styles: the parameters of the cursor style sequences (ESC [ n SP q) in the recording,
# in order, separated by blanks.
styles() {
  LC_ALL=C grep -ao $'\e\\[[0-9]* q' "$E2E_DIR/$LOG" | LC_ALL=C sed $'s/^\e\\[//; s/ q$//' |
    tr '\n' ' ' | sed 's/ $//'
}
styles_are() { [ "$(styles)" = "$1" ]; }
wait_styles() { e2e_until "the cursor styles \"$1\"" styles_are "$1"; }
# recorded <bytes>: whether the recording holds the bytes.
recorded() { LC_ALL=C grep -aqF -- "$1" "$E2E_DIR/$LOG"; }
wait_recorded() { e2e_until "the bytes $(printf '%q' "$1") in the recording" recorded "$1"; }
# ends_with_reset: the recording holds the style reset after the terminal has left the
# alternate screen (rmcup of the description) for the last time.
ends_with_reset() {
  local rmcup content
  rmcup=$(tput -T "$E2E_TERM" rmcup)
  content=$(LC_ALL=C tr -d '\0' <"$E2E_DIR/$LOG")
  [[ $content == *"$rmcup"* && ${content##*"$rmcup"} == *$'\e[0 q'* ]]
}

# --- A normal run: prompts, a form field, Ins twice, the end ------------------------------
# transaction_form: from the menu, the transaction form of employee 5 in quarter 1.
transaction_form() {
  e2e_choose 1
  e2e_wait_for "Payroll Quarter"
  e2e_type 1
  e2e_keys Enter
  e2e_wait_for "EMPLOYEE  SELECTION"
  e2e_type 5
  e2e_keys Enter
  e2e_wait_for "NEW TRANSACTION"
}
e2e_skip_first_run
start_recorded
e2e_wait_for "$MENU"
e2e_wait_for "Choice:"
wait_styles 4
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type 1
e2e_keys Enter
e2e_add_employee 5 123456789 "JONES MARY"
e2e_keys Escape
transaction_form
e2e_expect "styles in the form before Ins" "$(styles)" 4
e2e_keys IC
wait_styles "4 6"
e2e_keys IC
wait_styles "4 6 4"
e2e_type 100
e2e_keys F10
e2e_wait_for "EMPLOYEE  SELECTION"
e2e_keys Escape
e2e_choose 13
e2e_expect "exit status" "$(e2e_noted_status)" 0
e2e_expect "styles of the whole run" "$(styles)" "4 6 4 0"
ends_with_reset || e2e_fail "the style reset is not sent after leaving the full screen"
recorded "$(tput -T "$E2E_TERM" cvvis)" && e2e_fail "the very visible cursor was asked for beside the styles"

# --- The fatal-error stop: posting to a printer that is a full device ----------------------
rm -f "$E2E_DIR/LPT1.PRN"
ln -s /dev/full "$E2E_DIR/LPT1.PRN"
start_recorded
e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "09-30-2026"
e2e_keys Enter
e2e_expect "exit status of the fatal stop" "$(e2e_noted_status)" 1
e2e_expect "styles of the fatal stop" "$(styles)" "4 0"
ends_with_reset || e2e_fail "the fatal stop does not reset the style at the end"

# --- A description without Ss: the library's cursors, no style bytes -----------------------
infocmp screen >/dev/null 2>&1 || e2e_fail "no terminal description \"screen\""
infocmp -1 -x screen | grep -q 'Ss=' && e2e_fail "the description \"screen\" has Ss here"
start_recorded screen
transaction_form
e2e_keys IC
wait_recorded "$(tput -T screen cvvis)"
kill -s TERM "$(cat "$E2E_DIR/program.pid")"
e2e_expect "exit status after SIGTERM (screen)" "$(e2e_noted_status)" 143
e2e_expect "styles without Ss" "$(styles)" ""

# --- A fatal signal ----------------------------------------------------------------------
e2e_new_dir
e2e_skip_first_run
start_recorded
e2e_wait_for "$MENU"
e2e_wait_for "Choice:"
wait_styles 4
kill -s TERM "$(cat "$E2E_DIR/program.pid")"
e2e_expect "exit status after SIGTERM" "$(e2e_noted_status)" 143
e2e_expect "styles after SIGTERM" "$(styles)" "4 0"
ends_with_reset || e2e_fail "the signal handler does not reset the style at the end"

echo "cursor_test: passed"
