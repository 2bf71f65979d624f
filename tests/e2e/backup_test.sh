# Backups on the real program and the quillary-backup tool: a posting leaves a backup
# of the files as they were before it; the tool lists it (what it was taken for, when,
# its employees and open transactions, a damaged file named), refuses to restore while
# the program holds the data drive, restores it once the program has ended (the files
# then byte for byte as before the posting, the replaced ones kept as one more backup),
# and refuses a damaged backup and wrong arguments. --help and --version touch no file.
#
# Usage: bash backup_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_find_tool tool quillary-backup
e2e_find_tool checker quillary-check

readonly MENU="* * *  MAIN MENU  * * *"
readonly FILES="QUILLR.DAT QUILLRX.IDX QUILLRTN.TRN QUILLNAM.DTA"

# --- Command line ---------------------------------------------------------------------------
cd "$E2E_DIR" || e2e_fail "no working directory"
before_listing=$(ls -A)
out=$("$tool" --help) || e2e_fail "--help failed"
case "$out" in "usage: quillary-backup DIRECTORY list"*) ;; *) e2e_fail "--help: $out" ;; esac
e2e_expect "--version" "$("$tool" --version)" "quillary-backup 1.0.0"
"$tool" . 2>/dev/null
e2e_expect "status without a command" $? 2
"$tool" . remove x 2>"$E2E_ROOT/err"
e2e_expect "status for an unknown command" $? 2
grep -q "^quillary-backup: unknown command remove$" "$E2E_ROOT/err" || e2e_fail "no message for the unknown command"
grep -q "^usage: quillary-backup DIRECTORY list$" "$E2E_ROOT/err" || e2e_fail "no usage after the message"
"$tool" . restore 2>/dev/null
e2e_expect "status for restore without a name" $? 2
e2e_expect "files made by the command line" "$(ls -A)" "$before_listing"
e2e_expect "list without backups" "$("$tool" . list)" "no backups in BACKUP"
rmdir BACKUP 2>/dev/null
cd - >/dev/null || true

# --- A posting, with the program still running ------------------------------------------
e2e_skip_first_run "ACME TOOL CO"
e2e_start
e2e_one_open_transaction
mkdir "$E2E_ROOT/before"
for f in $FILES; do cp "$E2E_DIR/$f" "$E2E_ROOT/before/"; done
e2e_choose 4
e2e_wait_for "Date of Report:"
e2e_type "03-31-2026"
e2e_keys Enter
e2e_wait_for "$MENU"
[ -e "$E2E_DIR/QUILLRTN.TRN" ] && e2e_fail "the transaction file is still there after posting"

mapfile -t backups < <(find "$E2E_DIR/BACKUP" -mindepth 1 -maxdepth 1 -printf '%f\n')
e2e_expect "backups after the posting" "${#backups[@]}" 1
name=${backups[0]}
[[ "$name" =~ ^[0-9]{8}-[0-9]{6}-post$ ]] || e2e_fail "backup name $name"
e2e_expect "backup folder mode" "$(stat -c %a "$E2E_DIR/BACKUP/$name")" 700
for f in $FILES; do
  cmp -s "$E2E_ROOT/before/$f" "$E2E_DIR/BACKUP/$name/$f" || e2e_fail "$f in the backup differs"
  e2e_expect "$f mode" "$(stat -c %a "$E2E_DIR/BACKUP/$name/$f")" 600
done
sizes=""
for f in QUILLR.DAT QUILLRX.IDX QUILLRTN.TRN QUILLNAM.DTA; do
  sizes="$sizes${sizes:+, }$f $(stat -c %s "$E2E_ROOT/before/$f") bytes"
done
# The time the backup was taken, as its name's stamp gives it.
taken() { echo "${1:0:4}-${1:4:2}-${1:6:2} ${1:9:2}:${1:11:2}:${1:13:2}"; }
e2e_expect "the listing" "$("$tool" "$E2E_DIR" list)" \
  "$name  before posting, $(taken "$name"), 1 employee, 1 open transaction
  files: $sizes"
"$tool" "$E2E_DIR" list >/dev/full 2>"$E2E_ROOT/err"
e2e_expect "list status on a full disk" $? 2
e2e_expect "list message on a full disk" "$(cat "$E2E_ROOT/err")" \
  "quillary-backup: the report could not be written"

"$tool" "$E2E_DIR" restore "$name" >/dev/null 2>"$E2E_ROOT/err"
e2e_expect "restore status while the program runs" $? 2
e2e_expect "restore message while the program runs" "$(cat "$E2E_ROOT/err")" \
  "$E2E_DIR: the payroll files are in use by the program; restore after it has ended"
[ -e "$E2E_DIR/QUILLRTN.TRN" ] && e2e_fail "the refused restore changed the files"

e2e_choose 13
e2e_wait_dead

# --- The restore --------------------------------------------------------------------------
cp -r "$E2E_DIR" "$E2E_ROOT/posted"
# A restore whose report cannot be written still restores, and says that it did.
"$tool" "$E2E_DIR" restore "$name" >/dev/full 2>"$E2E_ROOT/err"
e2e_expect "restore status on a full disk" $? 2
e2e_expect "restore message on a full disk" "$(cat "$E2E_ROOT/err")" \
  "quillary-backup: the report could not be written (the backup was restored)"
for f in $FILES; do
  cmp -s "$E2E_ROOT/before/$f" "$E2E_DIR/$f" || e2e_fail "$f differs after the restore"
done
rm -r "$E2E_DIR/BACKUP/"*-restore
for f in $FILES; do cp "$E2E_ROOT/posted/$f" "$E2E_DIR/$f" 2>/dev/null || rm -f "$E2E_DIR/$f"; done
out=$("$tool" "$E2E_DIR" restore "$name") || e2e_fail "restore failed: $out"
kept=$(find "$E2E_DIR/BACKUP" -mindepth 1 -maxdepth 1 -name '*-restore' -printf '%f\n')
e2e_expect "restore message" "$out" "restored $name; the files before it are in $E2E_DIR/BACKUP/$kept"
for f in $FILES; do
  cmp -s "$E2E_ROOT/before/$f" "$E2E_DIR/$f" || e2e_fail "$f differs after the restore"
done
for f in QUILLR.DAT QUILLRX.IDX QUILLNAM.DTA; do
  cmp -s "$E2E_ROOT/posted/$f" "$E2E_DIR/BACKUP/$kept/$f" || e2e_fail "$f not kept before the restore"
done
[ -e "$E2E_DIR/BACKUP/$kept/QUILLRTN.TRN" ] && e2e_fail "a transaction file kept that was not there"
"$checker" "$E2E_DIR" >/dev/null || e2e_fail "the restored index is not consistent"
e2e_expect "the listing of the files kept at the restore" \
  "$("$tool" "$E2E_DIR" list | grep "^$kept ")" \
  "$kept  kept at a restore, $(taken "$kept"), 1 employee, 0 open transactions"

# --- A damaged backup ------------------------------------------------------------------------
printf 'garbage' | dd of="$E2E_DIR/BACKUP/$kept/QUILLRX.IDX" bs=1 seek=300 conv=notrunc 2>/dev/null
e2e_expect "the listing of a damaged backup" "$("$tool" "$E2E_DIR" list | grep "^$kept ")" \
  "$kept  kept at a restore, $(taken "$kept"), employees: damaged index, 0 open transactions"
cp -r "$E2E_DIR" "$E2E_ROOT/restored"
"$tool" "$E2E_DIR" restore "$kept" >/dev/null 2>"$E2E_ROOT/err"
e2e_expect "restore status for a damaged backup" $? 1
head -1 "$E2E_ROOT/err" | grep -qx "backup $kept is damaged; nothing was restored" ||
  e2e_fail "damaged backup message: $(head -1 "$E2E_ROOT/err")"
diff -r "$E2E_ROOT/restored" "$E2E_DIR" >&2 || e2e_fail "the refused restore changed the directory"

# --- Work waiting in the log -------------------------------------------------------------
# A log that holds a whole commit (as a crash leaves it): list refuses, as the other
# readers do, until the program's start has applied it.
python3 - "$E2E_DIR/QUILLR.WAL" <<'PY'
import struct, sys, zlib
salt = 99
header = b"QUILLWAL" + struct.pack("<I", 1) + bytes(4) + struct.pack("<Q", salt) + bytes(4)
header += struct.pack("<I", zlib.crc32(header))
body = bytes([1, 10]) + b"QUILLR.DAT" + struct.pack("<I", 84) + struct.pack("<I", 0)
head = b"QUILLCMT" + struct.pack("<QII", salt, 1, len(body)) + struct.pack("<I", zlib.crc32(body))
head += struct.pack("<I", zlib.crc32(head))
open(sys.argv[1], "wb").write(header + head + body)
PY
"$tool" "$E2E_DIR" list >/dev/null 2>"$E2E_ROOT/err"
e2e_expect "list status while work waits in the log" $? 2
e2e_expect "list message while work waits in the log" "$(cat "$E2E_ROOT/err")" \
  "$E2E_DIR: a change to the payroll files was interrupted; start the program once to apply it, then list again"
exit 0
