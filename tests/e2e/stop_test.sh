# The program stopped by another program's SIGTSTP (in raw mode Ctrl-Z is a key) under
# a shell with job control: it gives the terminal back, so the shell's prompt and its
# "Stopped" line show on the normal screen; "fg" continues it, and the menu is drawn
# again whole, the cursor at the choice, and takes keys.
#
# Usage: bash stop_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

readonly MENU="* * *  MAIN MENU  * * *"

e2e_skip_first_run "ACME TOOL CO"
e2e_start 'PS1="shell> " exec bash --norc --noprofile -i'
e2e_wait_for "shell>"
e2e_type '"$QUILLARY"'
e2e_keys Enter
e2e_wait_for "$MENU"
shell=$(e2e_format '#{pane_pid}')
program=$(pgrep -P "$shell")
[ -n "$program" ] || e2e_fail "no program under the shell"

kill -TSTP "$program"
stopped() { [ "$(awk '{print $3}' "/proc/$program/stat")" = T ]; }
e2e_until "the program to stop" stopped
e2e_wait_for "Stopped"
e2e_screen_lacks "$MENU" || e2e_fail "the stopped program's screen is still shown"

e2e_type "fg"
e2e_keys Enter
e2e_wait_for "$MENU"
e2e_wait_for "[  ACME TOOL CO  ]"
e2e_screen_lacks "Stopped" || e2e_fail "the shell's lines are left on the menu"
e2e_expect "cursor" "$(e2e_cursor)" "20 43"

e2e_type "13"
e2e_keys Enter
e2e_wait_for "shell>"
e2e_type 'echo "exit status $?"'
e2e_keys Enter
e2e_wait_for "exit status 0"

echo "stop_test: passed"
