# The restore tool killed at every write, sync, rename, removal and cut of its run, on
# the real executables: after each kill the next restore (of a backup that is not
# there, which only recovers) must leave the four data files exactly as before the
# restore or exactly as the backup holds them, never a mix, and the history must hold
# the restore's entry exactly when the files are the backup's (a whole chain, never
# shortened); the run that is not killed restores the backup.
#
# The kill: strace injects SIGKILL at the entry of the N-th call of one kind, so the
# call never happens.
#
# Usage: bash restore_crash_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_find_tool tool quillary-backup
e2e_find_tool logtool quillary-log
command -v strace >/dev/null || e2e_fail "strace is not installed"
strace -f -o /dev/null -e inject=pwrite64:signal=SIGKILL:when=1000 true ||
  e2e_fail "strace cannot inject here (ptrace not permitted?)"

readonly MENU="* * *  MAIN MENU  * * *"
readonly FILES="QUILLR.DAT QUILLRX.IDX QUILLRTN.TRN QUILLNAM.DTA"

# Two employees, one transaction, posted: the backup holds the files before the posting.
e2e_skip_first_run "ACME TOOL CO"
e2e_start
e2e_one_open_transaction
e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "03-31-2026"
e2e_keys Enter
e2e_wait_for "$MENU"
e2e_choose 13
e2e_wait_dead
name=$(find "$E2E_DIR/BACKUP" -mindepth 1 -maxdepth 1 -name '*-post' -printf '%f\n')
[ -n "$name" ] || e2e_fail "no backup after the posting"
pristine="$E2E_ROOT/pristine"
cp -a "$E2E_DIR" "$pristine"

# state <dir>: the four files' checksums, a missing file as an empty one.
state() {
  local f
  for f in $FILES; do
    if [ -e "$1/$f" ]; then sha1sum <"$1/$f"; else sha1sum </dev/null; fi
  done
}
# restores <dir>: the restore entries of its history, after checking the chain and that
# the history before the restore is still its beginning.
restores() {
  "$logtool" verify "$1" >"$E2E_ROOT/verify.out" 2>&1 ||
    e2e_fail "$(cat "$E2E_ROOT/verify.out")"
  cmp -s -n "$(stat -c %s "$pristine/QUILLR.LOG")" "$pristine/QUILLR.LOG" "$1/QUILLR.LOG" ||
    e2e_fail "the history before the restore is not kept whole"
  "$logtool" list "$1" | grep -c " restore restored from backup $name " || true
}
old_state=$(state "$pristine")
new_state=$(state "$pristine/BACKUP/$name")
[ "$old_state" != "$new_state" ] || e2e_fail "the backup holds the files of now"

work="$E2E_ROOT/work"
runs=0 old=0 new=0
for call in pwrite64 fsync rename unlink ftruncate; do
  for ((n = 1; ; n++)); do
    rm -rf "$work"
    cp -a "$pristine" "$work"
    # In a subshell that reports the kill into the output file, not onto the log.
    (
      strace -f -o /dev/null -e "trace=$call" -e "inject=$call:signal=SIGKILL:when=$n" \
        "$tool" "$work" restore "$name"
      echo $? >"$E2E_ROOT/status"
    ) >"$E2E_ROOT/out" 2>&1
    status=$(cat "$E2E_ROOT/status")
    runs=$((runs + 1))
    if [ "$status" -ne 137 ]; then
      e2e_expect "the restore not killed at $call $n" "$status" 0
      e2e_expect "the files after the whole restore" "$(state "$work")" "$new_state"
      e2e_expect "restore entries after the whole restore" "$(restores "$work")" 1
      break
    fi
    "$tool" "$work" restore 19990101-000000-post >"$E2E_ROOT/out" 2>&1
    e2e_expect "the recovering run after $call $n" "$?" 1
    now=$(state "$work")
    if [ "$now" = "$old_state" ]; then
      old=$((old + 1))
      e2e_expect "restore entries killed at $call $n, the old files" "$(restores "$work")" 0
    elif [ "$now" = "$new_state" ]; then
      new=$((new + 1))
      e2e_expect "restore entries killed at $call $n, the backup's" "$(restores "$work")" 1
    else
      e2e_fail "killed at $call number $n: the files are neither the old ones nor the backup's"
    fi
    [ -e "$work/QUILLNAM.DTA.new" ] && e2e_fail "killed at $call number $n: QUILLNAM.DTA.new left"
  done
done
e2e_log "restore killed and recovered in $runs runs: $old left the old files, $new the backup's"
# Kills before and after the commit both happened, or the test proved nothing.
[ "$old" -gt 0 ] && [ "$new" -gt 0 ] || e2e_fail "the kills missed one side of the commit"
exit 0
