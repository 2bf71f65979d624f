# The command line of the program and of quillary-check: --help prints the usage to
# standard output, --version "NAME VERSION", both with status 0; any other argument of
# the program, and a wrong one of the checker, gives a message and the usage on standard
# error and status 2. None of these touches a file (the empty working directory stays
# empty, and under strace nothing is opened but the shared libraries) or the terminal
# (nothing but the text on standard output, no terminal mode set).
#
# Usage: bash command_line_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

checker=$E2E_BUILD/tools/quillary-check/quillary-check
[ -x "$checker" ] || checker=""
[ -n "$checker" ] || e2e_fail "quillary-check not built"
version=$(sed -n 's/.*kVersion\[\] = "\([0-9.]*\)".*/\1/p' "$(dirname "$0")/../../src/platform/version.h")
[ -n "$version" ] || e2e_fail "no version in src/platform/version.h"

program_usage="Usage: quillary [--help | --version]"
checker_usage="Usage: quillary-check [--dump] DIRECTORY"

# Each case: program; arguments (blank-separated); status; first line of standard
# output; first line of standard error. A standard error that is not empty must go on
# with the usage.
cases=(
  "quillary;--help;0;$program_usage;"
  "quillary;--version;0;quillary $version;"
  "quillary;--help --version;0;$program_usage;"
  "quillary;--version --help;0;quillary $version;"
  "quillary;-x;2;;quillary: unknown argument '-x'"
  "quillary;data;2;;quillary: unknown argument 'data'"
  "quillary;-help;2;;quillary: unknown argument '-help'"
  "quillary-check;--help;0;$checker_usage;"
  "quillary-check;--version;0;quillary-check $version;"
  "quillary-check;--dump . --version;0;quillary-check $version;"
  "quillary-check;;2;;quillary-check: no directory given"
  "quillary-check;--dump;2;;quillary-check: no directory given"
  "quillary-check;--bogus .;2;;quillary-check: unknown option '--bogus'"
  "quillary-check;. other;2;;quillary-check: one directory only, not also 'other'"
)

for entry in "${cases[@]}"; do
  IFS=';' read -r name args status out_line err_line <<<"$entry"
  what="$name $args"
  executable=$E2E_PROGRAM
  usage=$program_usage
  if [ "$name" = quillary-check ]; then
    executable=$checker
    usage=$checker_usage
  fi
  e2e_new_dir
  rm -f "$E2E_DIR"/*
  # shellcheck disable=SC2086 # the arguments split at blanks
  (cd "$E2E_DIR" && TERM=xterm "$executable" $args </dev/null >"$E2E_ROOT/out" 2>"$E2E_ROOT/err")
  got=$?
  e2e_expect "$what: status" "$got" "$status"
  e2e_expect "$what: standard output" "$(head -1 "$E2E_ROOT/out")" "$out_line"
  e2e_expect "$what: standard error" "$(head -1 "$E2E_ROOT/err")" "$err_line"
  if [ -n "$err_line" ]; then
    e2e_expect "$what: usage after the message" "$(sed -n 2p "$E2E_ROOT/err")" "$usage"
  fi
  e2e_expect "$what: files in the working directory" "$(ls -A "$E2E_DIR")" ""
done

# The usage of the program says where it works and where the printer output goes.
"$E2E_PROGRAM" --help >"$E2E_ROOT/out"
grep -q "current directory" "$E2E_ROOT/out" || e2e_fail "--help does not name the current directory"
grep -q "LPT1.PRN" "$E2E_ROOT/out" || e2e_fail "--help does not name the printer file"
# Both texts fit an 80-column terminal.
for executable in "$E2E_PROGRAM" "$checker"; do
  wide=$("$executable" --help | awk 'length > 80' | head -1)
  [ -z "$wide" ] || e2e_fail "$executable --help: line over 80 columns: $wide"
done

# Under strace: the only files opened are the loader's (and the sanitizer runtime's
# /proc files), the only terminal calls are queries.
if strace -o /dev/null true 2>/dev/null; then
  for executable in "$E2E_PROGRAM" "$checker"; do
    for option in --help --version; do
      strace -f -qq -o "$E2E_ROOT/trace" \
        -e trace=open,openat,creat,mkdir,mkdirat,unlink,unlinkat,rename,renameat,renameat2,link,symlink,truncate,ioctl \
        "$executable" "$option" >/dev/null 2>&1 || e2e_fail "$executable $option under strace"
      unexpected=$(grep -vE '(open|openat)\(.*"(/etc/ld\.so\.cache|[^"]*\.so(\.[0-9]+)*|/proc/[^"]*)", O_RDONLY|ioctl\([0-9]+, (TCGETS|TIOCGWINSZ),|^[0-9]+ \+\+\+ exited' \
        "$E2E_ROOT/trace" | head -3)
      [ -z "$unexpected" ] || e2e_fail "$executable $option: $unexpected"
    done
  done
else
  e2e_log "strace cannot trace here: the file and terminal calls are not looked at"
fi

echo "command_line_test: passed"
