# The progress screens of the printed runs on a printer that takes its bytes slowly: the
# printer file is a link to a pseudo-terminal (a character device, as a printer port
# is) whose other end is not read while a run prints, its buffer filled beforehand, so
# the run's first write to it blocks. While it is blocked the screen shows what the run
# has drawn: its start line, "Processing ..." and the counters of the transaction
# register, posting, the employee listing, the quarterly register and forms, the W-2
# register and forms. Then the other end is read and each run completes, its pages
# whole.
#
# Usage: bash progress_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v python3 >/dev/null || e2e_fail "python3 is not installed"

readonly MENU="* * *  MAIN MENU  * * *"

# --- The slow printer ---------------------------------------------------------------------
# A pseudo-terminal in raw mode (bytes pass unchanged) held by a helper that takes
# commands from a FIFO and answers each with a line in its answer file:
#   fill        reads what is waiting into the current output file and closes it, stops
#               reading, and writes NUL bytes into the terminal until it takes no more
#   drain FILE  reads everything that arrives into FILE, until the next fill
cat >"$E2E_ROOT/slow_printer.py" <<'EOF'
import fcntl, os, select, sys, time, tty

commands, answers, name_file = sys.argv[1:4]
master, device = os.openpty()
tty.setraw(device)
for fd in (master, device):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
control = os.open(commands, os.O_RDWR)
out = None

def answer(text):
    with open(answers, "a") as f:
        f.write(text + "\n")

def read_waiting():
    while True:
        try:
            data = os.read(master, 65536)
        except (BlockingIOError, OSError):
            return
        if not data:
            return
        if out is not None:
            out.write(data)
            out.flush()

def fill():
    # The terminal passes bytes on to its reading side a moment after a write: fill
    # until it has stayed full for a while.
    quiet = 0
    while quiet < 3:
        taken = 0
        try:
            while True:
                taken += os.write(device, b"\0" * 256)
        except BlockingIOError:
            pass
        quiet = quiet + 1 if taken == 0 else 0
        time.sleep(0.05)

with open(name_file + ".new", "w") as f:
    f.write(os.ttyname(device))
os.rename(name_file + ".new", name_file)
pending = b""
while True:
    watched = [control] + ([master] if out is not None else [])
    ready, _, _ = select.select(watched, [], [])
    if master in ready:
        read_waiting()
    if control in ready:
        pending += os.read(control, 4096)
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            command = line.decode().split()
            if command[0] == "fill":
                read_waiting()
                if out is not None:
                    out.close()
                out = None
                fill()
                answer("filled")
            elif command[0] == "drain":
                out = open(command[1], "ab")
                answer("draining")
EOF

mkfifo "$E2E_ROOT/printer.commands"
: >"$E2E_ROOT/printer.answers"
python3 "$E2E_ROOT/slow_printer.py" "$E2E_ROOT/printer.commands" "$E2E_ROOT/printer.answers" \
  "$E2E_ROOT/printer.name" &
PRINTER_PID=$!
trap 'kill "$PRINTER_PID" 2>/dev/null; wait "$PRINTER_PID" 2>/dev/null; e2e_cleanup' EXIT
PRINTER_ANSWERS=0

printer_named() { [ -s "$E2E_ROOT/printer.name" ]; }
answered() { [ "$(wc -l <"$E2E_ROOT/printer.answers")" -ge "$PRINTER_ANSWERS" ]; }
# printer <command...>: sends the helper a command and waits for its answer.
printer() {
  kill -0 "$PRINTER_PID" 2>/dev/null || e2e_fail "the slow printer's helper has ended"
  echo "$*" >"$E2E_ROOT/printer.commands"
  PRINTER_ANSWERS=$((PRINTER_ANSWERS + 1))
  e2e_until "the slow printer to do \"$*\"" answered
}

# --- Checks -------------------------------------------------------------------------------
screen_matches() { e2e_screen | grep -qE -- "$1"; }
# wait_match <extended regex>: until a row of the screen matches.
wait_match() { e2e_until "a row matching \"$1\"" screen_matches "$1"; }

# blocked <text or /regex/>...: the screen shows each while the run waits on the printer:
# the menu has not come back, and nothing of the run has reached the printer's reader.
blocked() {
  local shown
  for shown in "$@"; do
    case $shown in
      /*/) wait_match "${shown:1:-1}" ;;
      *) e2e_wait_for "$shown" ;;
    esac
  done
  e2e_screen_has "$MENU" && e2e_fail "the run ended although the printer took nothing"
  return 0
}

# completes <run> <lines> <text>: the printer is read and the run ends at the menu; its
# printout (the bytes that reached the printer's reader, less the filling) is that many
# CR LF lines and holds the text.
completes() {
  local out="$E2E_ROOT/$1.prn"
  printer drain "$out"
  e2e_wait_for "$MENU"
  printer fill
  tr -d '\000' <"$out" >"$out.text"
  [ -s "$out.text" ] || e2e_fail "$1: nothing printed"
  if grep -q $'[^\r]$' "$out.text"; then e2e_fail "$1: a printed line without CR"; fi
  local lines
  lines=$(wc -l <"$out.text")
  e2e_expect "$1: printed lines" "$lines" "$2"
  grep -qF -- "$3" "$out.text" || e2e_fail "$1: the printout lacks \"$3\""
}

# --- The runs -----------------------------------------------------------------------------
e2e_skip_first_run "ACME TOOL CO"
e2e_until "the slow printer's terminal" printer_named
ln -s "$(cat "$E2E_ROOT/printer.name")" "$E2E_DIR/LPT1.PRN"
e2e_start

e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type "3"
e2e_keys Enter
e2e_add_paid_employee 7 123456789 "JONES MARY" 3000
e2e_add_paid_employee 8 987654321 "SMITH JOHN" 1000
e2e_keys Escape

printer fill
e2e_choose 2
blocked "Printing Transaction Register..."
completes transaction-register 66 "    1  007    3     3,000.00"

e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "12/31/26"
e2e_keys Enter
blocked "/Processing Record No\. +[0-9]+/"
completes posting 132 "JONES MARY"

e2e_choose 6
blocked "Listing Master File Accounts..."
completes employee-listing 66 "JONES MARY"

e2e_start_quarterly_register 3 "12/31/26"
blocked "/Processing Employee No\. 00[78]/"
completes quarterly-register 66 "JONES MARY"

e2e_choose 9
e2e_wait_for "State Maximum:"
e2e_keys Enter
e2e_wait_for "QUARTER NO."
e2e_type "3"
e2e_keys Enter
e2e_type "12/31/26"
e2e_keys Enter Enter
blocked "/Processing Employee No\. 00[78]/"
completes quarterly-forms 67 "JONES MARY"

e2e_choose 10
blocked "Printing W2 Register." "/Processing Employee No\. 00[78]/"
completes w2-register 66 "JONES MARY"

e2e_choose 11
e2e_wait_for "PAYROLL W2 FORMS"
e2e_keys Enter
blocked "/Processing Employee No\. 00[78]/"
completes w2-forms 66 "JONES MARY"

e2e_choose 13
e2e_wait_dead
e2e_expect "exit status" "$(e2e_exit_status)" 0

echo "progress_test: passed"
