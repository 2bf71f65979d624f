# Crash safety and the one-program lock, on the real program.
#
# Killed during posting: a fixture whose posting commits in more than one group (its
# transaction file is the entered transactions copied until the records pass the group
# size) is posted once cleanly, with every pwrite64 of the run traced; then, for every
# pwrite64 of the posting and for the deletion of the transaction file, a fresh copy is
# posted and the program is killed (SIGKILL) right before that call. While commits wait
# in the log (written after the last checkpoint), quillary-check must refuse; the next
# start must apply them, leave the master and transaction files as after the last
# whole commit, and a second posting must end with the master file of the clean run,
# byte for byte, and an index that quillary-check finds consistent. The history
# QUILLR.LOG goes in the same commits: after the start, its entries (their dates and
# times aside) are the fixture's and the first entries of the clean posting's, as many
# as the commits done leave (the same number for the same commits), a whole chain.
#
# The kill: strace holds the program at the entry of the chosen call (delay injection;
# the seccomp filter keeps the other calls untraced and the run fast) and the test sends
# SIGKILL to the held process, so the call never happens.
#
# A second program on the same data drive: it shows the in-use message, ends with a
# non-zero status and changes no byte of the directory; quillary-check refuses while the
# first program runs and passes once it has ended.
#
# Usage: bash crash_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_find_tool checker quillary-check
e2e_find_tool logtool quillary-log
command -v strace >/dev/null || e2e_fail "strace is not installed"
strace -f --seccomp-bpf -o /dev/null -e trace=pwrite64 true ||
  e2e_fail "strace cannot trace here (ptrace not permitted?)"

readonly MENU="* * *  MAIN MENU  * * *"
readonly UNDONE="THE LAST CHANGE WAS INTERRUPTED AND HAS BEEN UNDONE."
readonly REPORT_DATE="06-30-2026"
readonly GROUP_BYTES=$((2 << 20))  # the program's posting group size
# Posting thousands of transactions takes a while on a slow or sanitized build.
readonly POST_TIMEOUT=$((E2E_TIMEOUT * 6))

# post: posting from the menu, back to the menu.
post() {
  e2e_choose 4
  e2e_wait_for "Date of Report:"
  e2e_type "$REPORT_DATE"
  e2e_keys Enter
  E2E_TIMEOUT=$POST_TIMEOUT e2e_wait_for "$MENU"
  e2e_wait_for "Choice:"
}

# check_dir <dir> <expected status> <expected text>: quillary-check on the directory.
check_dir() {
  local status=0
  "$checker" "$1" >"$E2E_ROOT/check.out" 2>&1 || status=$?
  if [ "$status" != "$2" ] || ! grep -qF -- "$3" "$E2E_ROOT/check.out"; then
    cat "$E2E_ROOT/check.out" >&2
    e2e_fail "quillary-check $1: status $status, expected $2 and \"$3\""
  fi
}

# copy_dir <from>: a fresh working directory holding the files of another.
copy_dir() {
  e2e_new_dir
  cp -p "$1"/* "$E2E_DIR/"
  rm -f "$E2E_DIR/exit.status" "$E2E_DIR/calls.log"
}

# --- The fixture: three employees, transactions in two quarters ------------------------
e2e_skip_first_run
e2e_start_noted
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type 1
e2e_keys Enter
e2e_add_employee 3 123456789 "JONES MARY"
e2e_add_employee 8 987654321 "SMITH JOHN"
e2e_add_employee 21 111223333 "BROWN ANN"
for _ in 1 2 3 4 5; do
  e2e_pay 3 1000.10 5
  e2e_pay 8 512.25 0
  e2e_pay 21 77.7 1.01
done
e2e_keys Escape
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type 2
e2e_keys Enter
for _ in 1 2 3 4 5; do
  e2e_pay 8 300 0
  e2e_pay 21 12.34 0.5
done
e2e_keys Escape
e2e_choose 13
e2e_expect "exit status after the entries" "$(e2e_noted_status)" 0

# The entered transactions (record 1 is the file's header record), copied until the
# records are well past one posting group.
readonly TRN_RECORD=93
fixture=$E2E_ROOT/fixture
mkdir "$fixture"
cp -p "$E2E_DIR"/* "$fixture/"
rm -f "$fixture/exit.status"
entered=$(($(stat -c %s "$E2E_DIR/QUILLRTN.TRN") / TRN_RECORD - 1))
e2e_expect "entered transactions" "$entered" 25
copies=$(((GROUP_BYTES * 5 / 4 / TRN_RECORD + entered - 1) / entered))
{
  head -c $TRN_RECORD "$E2E_DIR/QUILLRTN.TRN"
  for ((i = 0; i < copies; i++)); do tail -c +$((TRN_RECORD + 1)) "$E2E_DIR/QUILLRTN.TRN"; done
} >"$fixture/QUILLRTN.TRN"

# entries <dir>: the history's entries, one a line, without their dates and times.
entries() { "$logtool" list "$1" | cut -d' ' -f1,4-; }
fixture_entries=$(entries "$fixture" | wc -l)
((fixture_entries > 0)) || e2e_fail "the entries left no history"

# --- A clean posting, its pwrite64 calls traced ------------------------------------------
copy_dir "$fixture"
clean=$E2E_DIR
e2e_start_noted 'strace -f --seccomp-bpf -y -o calls.log -e trace=pwrite64,/^unlink "$QUILLARY"'
e2e_choose 4
e2e_wait_for "Date of Report:"
before_posting=$(grep -c ' pwrite64(' "$clean/calls.log")
e2e_type "$REPORT_DATE"
e2e_keys Enter
E2E_TIMEOUT=$POST_TIMEOUT e2e_wait_for "$MENU"
e2e_wait_for "Choice:"
e2e_choose 13
e2e_expect "exit status of the clean posting" "$(e2e_noted_status)" 0
[ -e "$clean/QUILLRTN.TRN" ] && e2e_fail "the transaction file is still there after posting"
check_dir "$clean" 0 consistent
cmp -s "$fixture/QUILLR.DAT" "$clean/QUILLR.DAT" && e2e_fail "posting changed no amount"
entries "$clean" >"$E2E_ROOT/clean.entries"
clean_entries=$(($(wc -l <"$E2E_ROOT/clean.entries") - fixture_entries))
((clean_entries >= 2)) || e2e_fail "the posting left $clean_entries history entries"

# Each pwrite64 of the run: C a commit record appended to the log (a commit done), H the
# log's header written (a reset: the checkpoint before it is done), Z zeros that give
# the log room, D a data file (a checkpoint's write).
mapfile -t calls < <(grep ' pwrite64(' "$clean/calls.log" | sed -E \
  -e '/QUILLR\.WAL>, "QUILLCMT/{s/.*/C/;b}' -e '/QUILLR\.WAL>, "QUILLWAL/{s/.*/H/;b}' \
  -e '/QUILLR\.WAL>, "(\\0)+"/{s/.*/Z/;b}' -e '/QUILLR\.WAL>/{s/.*/?/;b}' -e 's/.*/D/')
all_calls=${#calls[@]}
commits=$(printf '%s\n' "${calls[@]:before_posting}" | grep -c '^C$')
((commits >= 2)) || e2e_fail "the fixture posts in $commits commit(s); it must span several"
grep -qF '?' <<<"${calls[*]}" && e2e_fail "a log write of an unknown kind: ${calls[*]}"
trn_unlink=$(grep -E '^[0-9]+ +unlink' "$clean/calls.log" | grep -nF '"QUILLRTN.TRN"' | cut -d: -f1)
[ -n "$trn_unlink" ] || e2e_fail "no deletion of the transaction file in the trace"
e2e_log "clean posting: $((all_calls - before_posting)) pwrite64 calls, $commits commits"

# state_after <n>: "<commits of the posting done> <commits waiting in the log>" when
# the program dies before call n (calls 1 to n-1 done).
state_after() {
  local committed=0 waiting=0 i
  for ((i = before_posting; i < $1 - 1 && i < all_calls; i++)); do
    case ${calls[i]} in
      C) waiting=1 committed=$((committed + 1)) ;;
      H) waiting=0 ;;
    esac
  done
  echo "$committed $waiting"
}

held_at_call() { [ "$(grep -c "$1" "$E2E_DIR/calls.log")" -ge "$2" ]; }

# kill_at <syscall> <n>: posts a fresh copy of the fixture and kills the program at the
# entry of its n-th call of the syscall (pwrite64, or /^unlink for the deletions).
kill_at() {
  copy_dir "$fixture"
  e2e_start_noted "strace -f --seccomp-bpf -o calls.log -e trace=$1 \
    -e inject=$1:delay_enter=60s:when=$2 \"\$QUILLARY\""
  e2e_choose 4
  e2e_wait_for "Date of Report:"
  e2e_type "$REPORT_DATE"
  e2e_keys Enter
  local pattern=' pwrite64('
  [ "$1" = pwrite64 ] || pattern=' unlink'
  E2E_TIMEOUT=$POST_TIMEOUT e2e_until "call $2 of $1" held_at_call "$pattern" "$2"
  # The log line of the held call begins with the process id.
  local pid
  pid=$(grep "$pattern" "$E2E_DIR/calls.log" | sed -n "$2{s/ .*//;p}")
  if [ -z "$pid" ] || ! grep -qx 'State:.*t (tracing stop)' "/proc/$pid/status"; then
    e2e_fail "the program is not held at call $2 of $1"
  fi
  # strace would only notice the end of a held process when the delay is over: it goes
  # too, once the program is gone.
  local tracer
  tracer=$(sed -n 's/^TracerPid:[[:space:]]*//p' "/proc/$pid/status")
  kill -KILL "$pid"
  [ -n "$tracer" ] && [ "$tracer" != 0 ] && kill -KILL "$tracer"
  e2e_expect "exit status of the killed run" "$(e2e_noted_status)" 137
  # The held call's line is left open or ends " = ?" (strace saw the end): no result.
  grep "$pattern" "$E2E_DIR/calls.log" | sed -n "$2p" | grep -qvE '\) += [-0-9]' ||
    e2e_fail "call $2 of $1 was made"
}

declare -A master_after trans_after entries_after  # after recovery, by commits done
master_after[0]=$(sha256sum <"$fixture/QUILLR.DAT")
trans_after[0]=$(sha256sum <"$fixture/QUILLRTN.TRN")

# check_history <commits done> <what>: the entries after the start are those of the
# clean run up to some point: none of the posting's before its first commit, all of
# them after its last, and the same number whenever the same commits are done.
check_history() {
  local committed=$1 what=$2 lines
  entries "$E2E_DIR" >"$E2E_ROOT/killed.entries"
  lines=$(wc -l <"$E2E_ROOT/killed.entries")
  head -n "$lines" "$E2E_ROOT/clean.entries" | cmp -s - "$E2E_ROOT/killed.entries" ||
    e2e_fail "$what: the history is not the clean posting's up to some entry"
  local posted=$((lines - fixture_entries))
  if ((committed == 0)); then
    ((posted == 0)) || e2e_fail "$what: $posted posting entries before its first commit"
  elif ((committed == commits)); then
    ((posted == clean_entries)) || e2e_fail "$what: $posted of $clean_entries entries"
  elif [ -z "${entries_after[$committed]:-}" ]; then
    entries_after[$committed]=$posted
  else
    ((entries_after[$committed] == posted)) ||
      e2e_fail "$what: $posted entries after commit $committed, ${entries_after[$committed]} before"
  fi
}

# recover_and_post <commits done> <commits waiting> <what>: the start after the kill,
# the files it leaves, a second posting and the result.
recover_and_post() {
  local committed=$1 waiting=$2 what=$3
  if ((waiting)); then
    check_dir "$E2E_DIR" 2 "was interrupted"
  else
    check_dir "$E2E_DIR" 0 consistent
  fi
  rm -f "$E2E_DIR/LPT1.PRN"
  e2e_start_noted
  # A kill before a call leaves no commit record cut short: the start applies what is
  # committed and shows the menu at once (the message would wait for a key).
  e2e_wait_for "$MENU"
  e2e_wait_for "Choice:"
  e2e_screen_lacks "$UNDONE" || e2e_fail "$what: the start says a change was undone"
  e2e_choose 13
  e2e_expect "$what: exit status after the start" "$(e2e_noted_status)" 0
  check_dir "$E2E_DIR" 0 consistent
  check_history "$committed" "$what"
  e2e_start_noted
  e2e_wait_for "$MENU"
  e2e_wait_for "Choice:"
  local master trans=none
  master=$(sha256sum <"$E2E_DIR/QUILLR.DAT")
  [ -e "$E2E_DIR/QUILLRTN.TRN" ] && trans=$(sha256sum <"$E2E_DIR/QUILLRTN.TRN")
  if ((committed == commits)); then
    cmp -s "$clean/QUILLR.DAT" "$E2E_DIR/QUILLR.DAT" ||
      e2e_fail "$what: the posting was whole but the master file is not the posted one"
  elif [ -z "${master_after[$committed]:-}" ]; then
    master_after[$committed]=$master
    trans_after[$committed]=$trans
  else
    [ "${master_after[$committed]}" = "$master" ] ||
      e2e_fail "$what: the master file is not the one after commit $committed"
    [ "${trans_after[$committed]}" = "$trans" ] ||
      e2e_fail "$what: the transaction file is not the one after commit $committed"
  fi

  post
  e2e_choose 13
  e2e_expect "$what: exit status after the second posting" "$(e2e_noted_status)" 0
  cmp "$clean/QUILLR.DAT" "$E2E_DIR/QUILLR.DAT" >&2 ||
    e2e_fail "$what: the master file differs from the clean posting"
  [ -e "$E2E_DIR/QUILLRTN.TRN" ] && e2e_fail "$what: the transaction file is still there"
  # Rolled back to before posting: the second run prints the whole payroll journal.
  if ((committed == 0)); then
    cmp "$clean/LPT1.PRN" "$E2E_DIR/LPT1.PRN" >&2 ||
      e2e_fail "$what: the payroll journal differs from the clean posting"
  fi
  check_dir "$E2E_DIR" 0 consistent
}

# --- Killed at every pwrite64 of the posting, and at the deletion --------------------
for ((n = before_posting + 1; n <= all_calls; n++)); do
  kill_at pwrite64 "$n"
  read -r committed waiting < <(state_after "$n")
  e2e_log "killed at pwrite64 $n (${calls[n - 1]}): commits done $committed, waiting $waiting"
  recover_and_post "$committed" "$waiting" "killed at pwrite64 $n (${calls[n - 1]})"
done
kill_at /^unlink "$trn_unlink"
recover_and_post "$commits" 0 "killed at the deletion of the transaction file"
((${#master_after[@]} == commits)) ||
  e2e_fail "no kill landed after some commit: ${#master_after[@]} states for $commits commits"

# --- A second program on the same data drive ---------------------------------------------
checksums() { (cd "$clean" && find . -type f | LC_ALL=C sort | xargs sha256sum); }
E2E_DIR=$clean
e2e_start_noted
e2e_wait_for "$MENU"
e2e_wait_for "Choice:"
checksums >"$E2E_ROOT/before.sums"
grep -qF ./QUILLR.WAL "$E2E_ROOT/before.sums" || e2e_fail "no log in the directory"
grep -qF ./LPT1.PRN "$E2E_ROOT/before.sums" || e2e_fail "no printer file in the directory"
check_dir "$clean" 2 "in use by the program"

first_session=$E2E_SESSION
E2E_SESSION=second
# The pane stays when the program has ended (remain-on-exit), with its last screen.
e2e_tmux new-session -d -s "$E2E_SESSION" -x 80 -y 25 -c "$clean" -e LANG=C.UTF-8 \
  "$E2E_PROGRAM" || e2e_fail "no second session"
e2e_wait_dead
e2e_expect "the second program's last screen" "$(e2e_row 1)" "     PAYROLL FILES ARE IN USE!"
status=$(e2e_exit_status)
if [ -z "$status" ] || [ "$status" = 0 ]; then
  e2e_fail "second program: exit status \"$status\""
fi
checksums >"$E2E_ROOT/after.sums"
diff "$E2E_ROOT/before.sums" "$E2E_ROOT/after.sums" >&2 ||
  e2e_fail "the second program changed the directory"

# The first program goes on working and ends normally, and the files are free again.
E2E_SESSION=$first_session
e2e_screen_has "Choice:" || e2e_fail "the first program left its menu"
e2e_choose 13
e2e_expect "exit status of the first program" "$(e2e_noted_status)" 0
check_dir "$clean" 0 consistent

echo "crash_test: passed"
