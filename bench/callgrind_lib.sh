# Shared by the scripts that count a benchmark's instructions under callgrind.
#
# callgrind_require SCRIPT BENCH DOC: stops with status 2 when the benchmark executable
# BENCH is not built (DOC says how to build it) or valgrind is not installed.
callgrind_require() {
  if [ ! -x "$2" ]; then
    echo "$1: $2 is missing (see $3)" >&2
    exit 2
  fi
  if ! command -v valgrind >/dev/null; then
    echo "$1: valgrind is missing (apt-get install valgrind)" >&2
    exit 2
  fi
}
