# The real program in a terminal: a first start in an empty directory asks for the data
# drive; with the drive and employer files in place the main menu comes up with the
# employer's name, a wrong choice beeps and brings the menu back, the Ctrl-modified keys
# and unfamiliar key sequences are taken in without a trace, a too small terminal is
# asked to grow, choice 13 ends the program with status 0 and gives the terminal back,
# and so do fatal signals.
#
# Usage: bash menu_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

readonly CHOICE_ROW=20
readonly CHOICE_PROMPT="                                 Choice:"

# --- First start in an empty directory ------------------------------------------------------
# The drive designation comes first; drive X writes the drive file and leads on to the
# employer screen.
rm -f "$E2E_DIR"/*.SCR
e2e_start
e2e_wait_for "DRIVE DESIGNATION"
e2e_type "x"
e2e_keys Enter
e2e_wait_for "EMPLOYER MASTER FILE"
e2e_expect "drive file" "$(od -An -c "$E2E_DIR/QUILLR.DRV" | tr -s ' ')" ' " X : " \r \n'

# --- The menu ---------------------------------------------------------------------------
e2e_new_dir
e2e_skip_first_run "ACME TOOL CO"
e2e_start
e2e_wait_for "* * *  MAIN MENU  * * *"
e2e_wait_row $CHOICE_ROW "$CHOICE_PROMPT"
e2e_expect "employer line" "$(e2e_row 1)" "           [  ACME TOOL CO  ]"
# The double-line box (code page 437 characters 201, 205, 187) from column 10.
e2e_expect "top of the box" "$(e2e_row 2)" "         ╔$(printf '═%.0s' $(seq 57))╗"
e2e_expect "line under the title" "$(e2e_row 4)" \
  "         ║                 $(printf '─%.0s' $(seq 23))                 ║"
# Colours: the employer line green (2), the frame brown (6, the terminal's yellow).
e2e_screen_colours | sed -n 1p | grep -qF $'\e[32m[  ACME TOOL CO  ]' ||
  e2e_fail "employer line is not green"
e2e_screen_colours | sed -n 2p | grep -qF $'\e[33m╔' || e2e_fail "box is not brown"
e2e_expect "cursor in the choice field" "$(e2e_cursor)" "$CHOICE_ROW 43"
e2e_expect "beeps at start" "$(e2e_bells)" 0

# --- Idle at the menu: waiting for a key costs no processor time -------------------------
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
program_pid=$(e2e_format '#{pane_pid}')
before=$(cpu_ticks "$program_pid")
sleep 1
idle=$(($(cpu_ticks "$program_pid") - before))
((idle < 10)) || e2e_fail "the waiting program used $idle clock ticks in one second"

# --- A wrong choice ---------------------------------------------------------------------
e2e_type "99"
e2e_wait_row $CHOICE_ROW "$CHOICE_PROMPT  99"
e2e_keys Enter
e2e_wait_bells 1
e2e_wait_row $CHOICE_ROW "$CHOICE_PROMPT"
e2e_expect "cursor after the wrong choice" "$(e2e_cursor)" "$CHOICE_ROW 43"

# --- Modified keys and unfamiliar sequences -----------------------------------------------
# The Ctrl keys arrive as ESC [ 1 ; 5 H and the like. Decoded, the choice field ignores
# them; read as Esc plus characters they would leave "15" in the field. F11, Shift-F5 and
# a made-up sequence have no use here and must vanish just as quietly.
e2e_keys C-Home C-End C-Left C-Right C-PPage C-NPage F11 S-F5
e2e_type $'\e[99~'
e2e_type "1"
e2e_wait_row $CHOICE_ROW "$CHOICE_PROMPT  1"
e2e_expect "beeps after the modified keys" "$(e2e_bells)" 1
e2e_is_dead && e2e_fail "the program ended on the modified keys"
# Ctrl-D empties the field and ends it: an empty choice, one beep, a fresh menu.
e2e_keys C-d
e2e_wait_bells 2
e2e_wait_row $CHOICE_ROW "$CHOICE_PROMPT"

# --- A terminal that is too small ---------------------------------------------------------
e2e_tmux resize-window -t "$E2E_SESSION" -x 60 -y 20
e2e_wait_for "Please enlarge the terminal"
e2e_type "5"  # not for the hidden menu
e2e_tmux resize-window -t "$E2E_SESSION" -x 80 -y 25
e2e_wait_for "* * *  MAIN MENU  * * *"
e2e_wait_row $CHOICE_ROW "$CHOICE_PROMPT"
e2e_expect "employer line after the resize" "$(e2e_row 1)" "           [  ACME TOOL CO  ]"
e2e_expect "cursor after the resize" "$(e2e_cursor)" "$CHOICE_ROW 43"

# --- Choice 13 ----------------------------------------------------------------------------
e2e_type "13"
e2e_keys Enter
e2e_wait_dead
e2e_expect "exit status after choice 13" "$(e2e_exit_status)" 0
e2e_expect "alternate screen after the end" "$(e2e_format '#{alternate_on}')" 0
e2e_expect "keypad mode after the end" "$(e2e_format '#{keypad_cursor_flag}#{keypad_flag}')" 00
e2e_screen | grep -v '^Pane is dead' | grep -q '[^ ]' && e2e_fail "the screen is not clear"
e2e_expect "beeps on the way out" "$(e2e_bells)" 2

# --- Fatal signals ------------------------------------------------------------------------
# A shell runs the program and notes the terminal modes before and after it; the signal
# goes to the program alone.
signal_number() { kill -l "$1"; }
for sig in TERM HUP SEGV; do
  e2e_new_dir
  e2e_skip_first_run
  # shellcheck disable=SC2016 # expanded by the shell in the pane
  e2e_start 'ulimit -c 0; stty -g >modes.before; "$QUILLARY"; echo $? >status; stty -g >modes.after'
  e2e_wait_for "* * *  MAIN MENU  * * *"
  e2e_wait_row $CHOICE_ROW "$CHOICE_PROMPT"
  shell_pid=$(e2e_format '#{pane_pid}')
  program_pid=$(pgrep -P "$shell_pid")
  [ -n "$program_pid" ] || e2e_fail "no program under the shell $shell_pid"
  kill -s "$sig" "$program_pid"
  e2e_wait_dead
  e2e_expect "SIG$sig: status" "$(cat "$E2E_DIR/status")" "$((128 + $(signal_number "$sig")))"
  e2e_expect "SIG$sig: terminal modes" "$(cat "$E2E_DIR/modes.after")" "$(cat "$E2E_DIR/modes.before")"
  e2e_expect "SIG$sig: alternate screen" "$(e2e_format '#{alternate_on}')" 0
  e2e_expect "SIG$sig: keypad mode" "$(e2e_format '#{keypad_cursor_flag}#{keypad_flag}')" 00
done

echo "menu_test: passed"
