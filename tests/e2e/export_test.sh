# The CSV export beside the real program: refused while the program holds the data
# drive, then, after the program has ended, the employees (a name with a comma and a
# code page 437 letter, and one typed as a formula) and the open transactions, and both
# in a workbook, with every data file left byte for byte and time for time as it was;
# an output that would replace a data file refused, and a standard output that cannot
# be written a failure.
#
# Usage: bash export_test.sh <program> <build-dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_find_tool export_tool quillary-export

# The state of the data files: bytes and modification times, or that one is missing.
files_state() {
  local f
  for f in QUILLRX.IDX QUILLR.DAT QUILLRTN.TRN QUILLNAM.DTA QUILLR.WAL QUILLR.LOG QUILLR.JNL; do
    if [ -e "$E2E_DIR/$f" ]; then
      printf '%s %s %s\n' "$f" "$(cksum <"$E2E_DIR/$f")" "$(stat -c %y "$E2E_DIR/$f")"
    else
      printf '%s missing\n' "$f"
    fi
  done
}

e2e_skip_first_run
e2e_start_noted
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type 2
e2e_keys Enter
e2e_add_employee 1 123456789 "GRXN, ANNA"
e2e_add_employee 2 987654321 "=1+2"
e2e_pay 001 1000
e2e_keys Escape
e2e_wait_for "Choice:"

status=0
"$export_tool" "$E2E_DIR" >"$E2E_ROOT/busy.out" 2>"$E2E_ROOT/busy.err" || status=$?
e2e_expect "status while the program runs" "$status" 1
e2e_expect "message while the program runs" "$(cat "$E2E_ROOT/busy.err")" \
  "quillary-export: $E2E_DIR: the payroll files are in use by the program; export them after it has ended"
[ -s "$E2E_ROOT/busy.out" ] && e2e_fail "output while the program runs"

e2e_quit_noted
e2e_expect "program exit status" "$(e2e_noted_status)" 0

# The X becomes code page 437 byte 0x9A (U with diaeresis): record 2 starts at byte 84,
# the name 15 bytes into it.
printf '\x9a' | dd of="$E2E_DIR/QUILLR.DAT" bs=1 seek=$((84 + 15 + 2)) conv=notrunc status=none
touch -d "2001-01-01 00:00:00" "$E2E_DIR"/QUILL*
before=$(files_state)
"$export_tool" "$E2E_DIR" >"$E2E_ROOT/employees.csv" || e2e_fail "employee export failed"
"$export_tool" --transactions -o "$E2E_ROOT/transactions.csv" "$E2E_DIR" ||
  e2e_fail "transaction export failed"
"$export_tool" --xlsx "$E2E_ROOT/payroll.xlsx" "$E2E_DIR" || e2e_fail "workbook export failed"
e2e_expect "data files after the export" "$(files_state)" "$before"

# Quarter records stay zero until posting; the transaction is open. Texts are quoted,
# the name typed as a formula has an apostrophe in front, amounts are plain numbers.
z9=$(printf ',0.00%.0s' 1 2 3 4 5 6 7 8 9)
z50=$(printf ',0.00%.0s' $(seq 50))
{
  printf '"001","123-45-6789","GR\xc3\x9cN, ANNA","12 ELM ST","SPRINGFIELD IL"%s\r\n' "$z50"
  printf '"002","987-65-4321","'"'"'=1+2","12 ELM ST","SPRINGFIELD IL"%s\r\n' "$z50"
} >"$E2E_ROOT/employee.expected"
tail -n +2 "$E2E_ROOT/employees.csv" | cmp - "$E2E_ROOT/employee.expected" ||
  e2e_fail "employee records: $(tail -n +2 "$E2E_ROOT/employees.csv" | od -c | head -8)"
head -n 1 "$E2E_ROOT/employees.csv" |
  grep -q '^"Employee","SSN","Name","Address","City State Zip",' || e2e_fail "employee header row"
printf '1,"001","2","",1000.00%s\r\n' "${z9%,0.00},1000.00" >"$E2E_ROOT/transaction.expected"
tail -n +2 "$E2E_ROOT/transactions.csv" | cmp - "$E2E_ROOT/transaction.expected" ||
  e2e_fail "transaction record: $(tail -n +2 "$E2E_ROOT/transactions.csv")"

# The workbook: the employee numbers and the name typed as a formula are text cells (the
# shared strings hold the texts, the letter U with diaeresis as itself), the transaction's
# number and its amount number cells; both header rows frozen; no formula anywhere.
part() { unzip -p "$E2E_ROOT/payroll.xlsx" "$1"; }
strings=$(part xl/sharedStrings.xml)
for text in 001 002 123-45-6789 $'GR\xc3\x9cN, ANNA' =1+2; do
  [[ $strings == *"<t>$text</t>"* ]] || e2e_fail "no shared string $text in the workbook"
done
for cell in A2 B2 C2 A3 C3; do
  part xl/worksheets/sheet1.xml | grep -q "<c r=\"$cell\" s=\"[0-9]*\" t=\"s\">" ||
    e2e_fail "employee cell $cell is not a text cell"
done
part xl/worksheets/sheet2.xml | grep -q '<c r="A2"><v>1</v></c>' ||
  e2e_fail "the transaction's number is not a number cell"
part xl/worksheets/sheet2.xml | grep -q '<c r="E2" s="[0-9]*"><v>1000</v></c>' ||
  e2e_fail "the transaction's regular pay is not a number cell"
for sheet in 1 2; do
  xml=$(part xl/worksheets/sheet$sheet.xml)
  [[ $xml == *'<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>'* ]] ||
    e2e_fail "sheet $sheet: the header row is not frozen"
  [[ $xml != *"<f>"* && $xml != *"<f "* ]] || e2e_fail "sheet $sheet holds a formula"
done

# An output over a data file is refused, even forced, and changes nothing.
status=0
"$export_tool" --force -o "$E2E_DIR/QUILLR.DAT" "$E2E_DIR" 2>"$E2E_ROOT/over.err" || status=$?
e2e_expect "status over the master file" "$status" 1
e2e_expect "message over the master file" "$(cat "$E2E_ROOT/over.err")" \
  "quillary-export: $E2E_DIR/QUILLR.DAT: the name of one of the program's files; choose another name"
e2e_expect "data files after the refused export" "$(files_state)" "$before"

# A standard output that cannot take the CSV (a full disk) is a failure.
status=0
"$export_tool" "$E2E_DIR" >/dev/full 2>"$E2E_ROOT/full.err" || status=$?
e2e_expect "status on a full standard output" "$status" 1
e2e_expect "message on a full standard output" "$(cat "$E2E_ROOT/full.err")" \
  "quillary-export: standard output: write error"

echo "export_test: passed"
