# Helpers for the end-to-end tests: the real program runs in a private tmux server (its
# socket in the test's own temporary directory), in a fresh working directory, on an
# 80 x 25 pane; the tests type keys and read the screen.
#
# Usage in a test script:
#   source "$(dirname "$0")/lib.sh"
#   e2e_init "$@"                 # <program> <build-dir>; sets E2E_DIR, kills all at exit
#   e2e_skip_first_run            # drive and employer files, so the menu comes first
#   e2e_start                     # the program in E2E_DIR
#   e2e_wait_for "Choice:"
#   e2e_type "13"; e2e_keys Enter
#   e2e_wait_dead; [ "$(e2e_exit_status)" = 0 ] || e2e_fail "bad exit status"
#
# Key names for e2e_keys are tmux's: F1..F10, Home, End, PPage, NPage, IC, DC, BTab,
# Escape, BSpace, Tab, Enter, Up, Down, Left, Right, C-Home, C-End, C-Left, C-Right,
# C-PPage, C-NPage, C-d. tmux sends the Ctrl-modified keys the way xterm does
# (ESC [ 1 ; 5 H for C-Home, ESC [ 5 ; 5 ~ for C-PPage, ...).

set -u

E2E_TIMEOUT=${E2E_TIMEOUT:-10}  # seconds any single wait may take

e2e_log() { printf '%s\n' "$*" >&2; }

# Shows what the pane holds and ends the test as failed.
e2e_fail() {
  e2e_log "FAIL: $*"
  if [ -n "${E2E_SOCKET:-}" ] && e2e_tmux has-session -t "$E2E_SESSION" 2>/dev/null; then
    e2e_log "--- screen ---"
    e2e_tmux capture-pane -p -t "$E2E_SESSION" >&2
    e2e_log "--------------"
    e2e_log "cursor $(e2e_cursor), beeps $(e2e_bells), pane dead $(e2e_format '#{pane_dead}')"
  fi
  exit 1
}

# A command to the current server. -N: a command never starts a server of its own (one
# that finds no server fails instead).
e2e_tmux() { env -u TMUX tmux -N -S "$E2E_SOCKET" "$@"; }

# e2e_stop_server: ends the current tmux server. The server is this shell's child (see
# e2e_start), so wait returns as soon as it has ended and collects it; a server that no
# longer takes commands is ended by its process id.
e2e_stop_server() {
  [ -n "${E2E_SERVER_PID:-}" ] || return 0
  local pid=$E2E_SERVER_PID
  E2E_SERVER_PID=
  e2e_tmux kill-server 2>/dev/null || kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

e2e_cleanup() {
  e2e_stop_server
  if [ -n "${E2E_ROOT:-}" ] && [ -d "$E2E_ROOT" ]; then rm -rf "$E2E_ROOT"; fi
}

# e2e_init <program> <build-dir>: checks the tools, makes the private directory (config,
# working directory) and arranges for everything to be removed when the test ends.
e2e_init() {
  [ $# -ge 1 ] || { e2e_log "usage: $0 <program> [build-dir]"; exit 2; }
  E2E_PROGRAM=$(realpath "$1")
  E2E_BUILD=${2:-$(dirname "$E2E_PROGRAM")}
  [ -x "$E2E_PROGRAM" ] || { e2e_log "no program at $1"; exit 2; }
  command -v tmux >/dev/null || { e2e_log "tmux is not installed"; exit 2; }

  E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quillary-e2e.XXXXXX")
  # The servers' sockets live in the private directory and go with it.
  E2E_SOCKET_BASE="$E2E_ROOT/tmux"
  E2E_SOCKET="$E2E_SOCKET_BASE-0"
  E2E_SESSION=e2e
  trap e2e_cleanup EXIT
  trap 'exit 1' INT TERM HUP
  E2E_SERIAL=0

  # The terminal description inside tmux: tmux's own has the Ctrl-key capabilities; a
  # machine without it (no ncurses-term) uses xterm's, which has them too.
  E2E_TERM=tmux-256color
  infocmp "$E2E_TERM" >/dev/null 2>&1 || E2E_TERM=xterm-256color

  # escape-time: tmux would otherwise hold a lone Esc for half a second. remain-on-exit
  # keeps an ended program's pane, its exit status and its last screen; with an empty
  # remain-on-exit-format tmux writes nothing on that screen (its "Pane is dead" line
  # would scroll the top row away). The alert-bell hook counts the program's beeps in
  # the option @bells (bells that arrive within the same instant count once).
  cat >"$E2E_ROOT/tmux.conf" <<EOF
set -g escape-time 10
set -g default-terminal $E2E_TERM
set -g remain-on-exit on
set -g remain-on-exit-format ""
set -g history-limit 0
set -g status off
set -g monitor-bell on
set -g bell-action any
set -g @bells 0
set-hook -g alert-bell 'set -gF @bells "#{e|+:#{@bells},1}"'
EOF
  e2e_new_dir
}

# e2e_find_tool <variable> <tool>: sets the variable to the path of the tool built in
# the build directory; fails the test when it is not built.
e2e_find_tool() {
  local path
  path=$(find "$E2E_BUILD" -name "$2" -type f -perm -u+x | head -1)
  [ -n "$path" ] || e2e_fail "$2 not built"
  printf -v "$1" '%s' "$path"
}

# e2e_new_dir: a fresh, empty working directory (E2E_DIR) with the screen images.
e2e_new_dir() {
  E2E_SERIAL=$((E2E_SERIAL + 1))
  E2E_DIR="$E2E_ROOT/run$E2E_SERIAL"
  mkdir -p "$E2E_DIR"
  local image
  for image in "$E2E_BUILD"/share/quillary/*.SCR; do
    [ -e "$image" ] && cp "$image" "$E2E_DIR/"
  done
  return 0
}

# e2e_skip_first_run [employer-name]: writes the drive file (drive X, the working
# directory) and the employer file, so that the program opens on the main menu.
e2e_skip_first_run() {
  local name=${1:-ACME TOOL CO}
  printf '"X:"\r\n' >"$E2E_DIR/QUILLR.DRV"
  printf '"11-1111111","WH1","UT1",7000,"LW1",45000,"STATE","CITY","%s","1 MAIN ST","SPRINGFIELD IL 62701"\r\n' \
    "$name" >"$E2E_DIR/QUILLNAM.DTA"
}

e2e_server_answers() { e2e_tmux start-server 2>/dev/null; }

# e2e_start [command...]: starts the program (or the given bash command, run in the
# working directory with the program's path in $QUILLARY) in a new 80 x 25 pane, in a
# tmux server of its own (a fresh beep count). An earlier server is ended first.
#
# The server runs in the foreground (-D), as a child of this shell, not as a daemon: a
# daemon's parent is process 1, and until that collects the ended server (which may
# take a second) it stays a zombie that still has its process id.
e2e_start() {
  e2e_stop_server
  E2E_STARTS=$((${E2E_STARTS:-0} + 1))
  E2E_SOCKET="$E2E_SOCKET_BASE-$E2E_STARTS"
  local command=("$E2E_PROGRAM")
  [ $# -gt 0 ] && command=(bash -c "$*")
  # The panes' environment is the server's: only LANG reaches the program's locale, the
  # caller's LC_* must not override it.
  env -u TMUX -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u LANGUAGE \
    tmux -D -S "$E2E_SOCKET" -f "$E2E_ROOT/tmux.conf" </dev/null >"$E2E_SOCKET.log" 2>&1 &
  E2E_SERVER_PID=$!
  E2E_POLL=0.01 e2e_until "the tmux server to start" e2e_server_answers
  e2e_tmux new-session -d -s "$E2E_SESSION" -x 80 -y 25 -c "$E2E_DIR" -e LANG=C.UTF-8 \
    -e "QUILLARY=$E2E_PROGRAM" "${command[@]}" || e2e_fail "tmux could not start the program"
}

# e2e_start_noted [command]: starts the program (or the given bash command, which runs
# it as "$QUILLARY") in a shell that writes its exit status to exit.status in the
# working directory when it ends (e2e_noted_status): the pane's own exit status is not
# always collected by tmux, and a test may run tools on the files after the program.
e2e_start_noted() {
  rm -f "$E2E_DIR/exit.status"
  e2e_start "${1:-\"\$QUILLARY\"}; echo \$? >exit.status"
}

e2e_status_noted() { [ -s "$E2E_DIR/exit.status" ]; }

# e2e_quit_noted: at the main menu of a program started by e2e_start_noted, ends it
# (choice 13) and waits until its exit status is written.
e2e_quit_noted() {
  e2e_type 13
  e2e_keys Enter
  e2e_until "the program to end" e2e_status_noted
}

# e2e_noted_status: waits for the program started by e2e_start_noted to end and gives
# the exit status its shell wrote.
e2e_noted_status() {
  e2e_until "the program to end" e2e_status_noted
  cat "$E2E_DIR/exit.status"
}

# e2e_keys <name>...: sends named keys (see the list at the top).
e2e_keys() { e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }

# e2e_type <text>: types the text literally.
e2e_type() { e2e_tmux send-keys -t "$E2E_SESSION" -l -- "$1"; }

# e2e_add_employee <number> <ssn digits> <name>: at the employee selection of the entry
# run, adds a new employee (address 12 ELM ST, SPRINGFIELD IL) and waits for the
# selection again.
e2e_add_employee() {
  e2e_wait_for "EMPLOYEE  SELECTION"
  e2e_type "$1"
  e2e_keys Enter
  e2e_wait_for "EMPLOYEE MASTER FILE"
  local text
  for text in "$2" "$3" "12 ELM ST" "SPRINGFIELD IL" Y; do
    e2e_type "$text"
    e2e_keys Enter
  done
  e2e_wait_for "EMPLOYEE  SELECTION"
}

# e2e_pay <number> <regular> [premium]: at the employee selection, one transaction for a
# known employee.
e2e_pay() {
  e2e_wait_for "EMPLOYEE  SELECTION"
  e2e_type "$1"
  e2e_keys Enter
  e2e_wait_for "NEW TRANSACTION"
  e2e_type "$2"
  if [ $# -ge 3 ]; then
    e2e_keys Enter
    e2e_type "$3"
  fi
  e2e_keys F10
  e2e_wait_for "EMPLOYEE  SELECTION"
}

# e2e_add_paid_employee <number> <ssn digits> <name> <regular> [premium]: at the
# employee selection, adds the employee (e2e_add_employee) and enters one transaction
# with that pay for it.
e2e_add_paid_employee() {
  e2e_add_employee "$1" "$2" "$3"
  e2e_keys Enter # the default is the employee just added
  e2e_wait_for "NEW TRANSACTION"
  e2e_type "$4"
  if [ $# -ge 5 ]; then
    e2e_keys Enter
    e2e_type "$5"
  fi
  e2e_keys F10
  e2e_wait_for "EMPLOYEE  SELECTION"
}

# e2e_one_open_transaction: from the main menu, employee 007 JONES MARY added in
# quarter 1 with one transaction of 1000.00, and back at the menu.
e2e_one_open_transaction() {
  e2e_choose 1
  e2e_wait_for "Payroll Quarter"
  e2e_type "1"
  e2e_keys Enter
  e2e_add_paid_employee 7 123456789 "JONES MARY" 1000
  e2e_keys Escape
  e2e_wait_for "* * *  MAIN MENU  * * *"
}

# e2e_start_quarterly_register QUARTER DATE: from the main menu, the quarterly register
# of QUARTER with DATE as its date of report, asked for and started.
e2e_start_quarterly_register() {
  e2e_choose 8
  e2e_wait_for "QUARTERLY PAYROLL REGISTER"
  e2e_type "$1"
  e2e_keys Enter
  e2e_type "$2"
  e2e_keys Enter Enter
}

# e2e_choose <n>: waits for the main menu and picks choice n.
e2e_choose() {
  e2e_wait_for "* * *  MAIN MENU  * * *"
  e2e_wait_for "Choice:"
  e2e_type "$1"
  e2e_keys Enter
}

# e2e_screen: the 25 rows of the pane as text.
e2e_screen() { e2e_tmux capture-pane -p -t "$E2E_SESSION"; }

# e2e_screen_colours: the same with the colour escape sequences.
e2e_screen_colours() { e2e_tmux capture-pane -p -e -t "$E2E_SESSION"; }

# e2e_row <n>: row n (1-25) of the pane, trailing blanks removed.
e2e_row() { e2e_screen | sed -n "${1}p" | sed 's/ *$//'; }

# e2e_format <tmux-format>: a pane variable such as '#{cursor_x}'.
e2e_format() { e2e_tmux display-message -p -t "$E2E_SESSION" "$1"; }

# e2e_cursor: the cursor as "row column", counted from 1.
e2e_cursor() {
  local xy
  xy=$(e2e_format '#{cursor_x} #{cursor_y}')
  echo "$((${xy#* } + 1)) $((${xy% *} + 1))"
}

# e2e_bells: how many beeps the program has given since it started.
e2e_bells() { e2e_tmux show -gv @bells; }

# e2e_until <description> <command...>: polls the command until it succeeds; fails the
# test after E2E_TIMEOUT seconds. Most waits (a screen after a key, a program's start or
# end) end within a few milliseconds: the first 20 polls come every 10 ms, the later ones
# every E2E_POLL seconds (50 ms unless told), so a long wait costs little.
e2e_until() {
  local what=$1
  shift
  local deadline=$((SECONDS + E2E_TIMEOUT)) polls=0
  until "$@"; do
    ((SECONDS < deadline)) || e2e_fail "timed out waiting for $what"
    if ((polls < 20)); then
      sleep 0.01
      polls=$((polls + 1))
    else
      sleep "${E2E_POLL:-0.05}"
    fi
  done
}

e2e_screen_has() { e2e_screen | grep -qF -- "$1"; }
e2e_screen_lacks() { ! e2e_screen | grep -qF -- "$1"; }
e2e_row_is() { [ "$(e2e_row "$1")" = "$2" ]; }
e2e_bells_are() { [ "$(e2e_bells)" = "$1" ]; }
e2e_is_dead() { [ "$(e2e_format '#{pane_dead}')" = 1 ]; }

# e2e_wait_for <text>: until the text appears on the screen.
e2e_wait_for() { e2e_until "\"$1\" on the screen" e2e_screen_has "$1"; }

# e2e_wait_gone <text>: until the text has left the screen.
e2e_wait_gone() { e2e_until "\"$1\" to leave the screen" e2e_screen_lacks "$1"; }

# e2e_wait_row <n> <text>: until row n reads exactly text (trailing blanks ignored).
e2e_wait_row() { e2e_until "row $1 to read \"$2\"" e2e_row_is "$1" "$2"; }

# e2e_wait_bells <n>: until the program has beeped n times.
e2e_wait_bells() { e2e_until "$1 beep(s)" e2e_bells_are "$1"; }

# e2e_wait_dead: until the program (the pane's process) has ended and tmux knows how: its
# exit status, or the signal that ended it. The pane closes a moment before tmux collects
# the process, and tmux now and then misses the child's SIGCHLD altogether (the status
# then never comes): while the wait goes on it sends the server a SIGCHLD of its own,
# after which the server collects the process.
e2e_end_known() { [ -n "$(e2e_format '#{pane_dead_status}#{pane_dead_signal}')" ]; }
e2e_end_collected() {
  e2e_end_known && return 0
  kill -CHLD "$E2E_SERVER_PID" 2>/dev/null
  return 1
}
e2e_wait_dead() {
  e2e_until "the program to end" e2e_is_dead
  e2e_until "tmux to collect the ended program" e2e_end_collected
}

# e2e_exit_status: the exit status of the ended pane ("" when a signal ended it).
e2e_exit_status() { e2e_format '#{pane_dead_status}'; }

# e2e_expect <description> <actual> <expected>
e2e_expect() {
  [ "$2" = "$3" ] || e2e_fail "$1: got \"$2\", expected \"$3\""
}
