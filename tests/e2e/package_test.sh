# The Debian package: cpack -G DEB from the build directory builds it (into a directory
# of its own); it declares its run-time dependencies and holds the programs, the screen
# images and the compressed manual pages under /usr. Unpacked into a scratch root, the
# programs answer --version, the manual pages format without a warning, and the program
# started in an empty directory (no screen image there) goes through the first start
# and opens a transaction form with the image read from the unpacked share/quillary.
#
# Usage: bash package_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

for tool in cpack dpkg dpkg-deb groff; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is not installed"
done
version=$(sed -n 's/.*kVersion\[\] = "\([0-9.]*\)".*/\1/p' "$(dirname "$0")/../../src/platform/version.h")
[ -n "$version" ] || e2e_fail "no version in src/platform/version.h"

# --- The package ----------------------------------------------------------------------------
(cd "$E2E_BUILD" && cpack -G DEB -B "$E2E_ROOT/package") >"$E2E_ROOT/cpack.log" 2>&1 ||
  { cat "$E2E_ROOT/cpack.log" >&2; e2e_fail "cpack -G DEB"; }
deb=$(find "$E2E_ROOT/package" -maxdepth 1 -name '*.deb')
[ -n "$deb" ] || e2e_fail "cpack made no .deb"
e2e_expect "package name" "$(dpkg-deb -f "$deb" Package)" quillary
e2e_expect "package version" "$(dpkg-deb -f "$deb" Version)" "$version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libncursesw6 libstdc++6; do
  grep -q "\b$library\b" <<<"$depends" || e2e_fail "$library missing from Depends: $depends"
done

root=$E2E_ROOT/root
dpkg -x "$deb" "$root" || e2e_fail "dpkg -x"
for file in usr/bin/quillary usr/bin/quillary-check usr/share/quillary/QUILLIN.SCR \
  usr/share/quillary/QUILLCG.SCR usr/share/man/man1/quillary.1.gz \
  usr/share/man/man1/quillary-check.1.gz; do
  [ -f "$root/$file" ] || e2e_fail "$file not in the package"
done
e2e_expect "unpacked screen image" "$(cmp "$root/usr/share/quillary/QUILLIN.SCR" \
  "$E2E_BUILD/share/quillary/QUILLIN.SCR" && echo same)" same

e2e_expect "quillary --version" "$("$root/usr/bin/quillary" --version)" "quillary $version"
e2e_expect "quillary-check --version" "$("$root/usr/bin/quillary-check" --version)" \
  "quillary-check $version"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || e2e_fail "$(basename "$page"): $warnings"
done

# --- The unpacked program in an empty directory ----------------------------------------------
E2E_PROGRAM=$root/usr/bin/quillary
e2e_new_dir
rm -f "$E2E_DIR"/*
e2e_start
e2e_wait_for "DRIVE DESIGNATION"
e2e_type x
e2e_keys Enter
e2e_wait_for "EMPLOYER MASTER FILE"
for text in "11-1111111" WH1 UT1 7000 LW1 45000 IL CITY "ACME TOOL CO" "1 MAIN ST" \
  "SPRINGFIELD IL 62701" y; do
  e2e_type "$text"
  e2e_keys Enter
done
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type 1
e2e_keys Enter
e2e_add_employee 1 123456789 "ALICE SMITH"
e2e_keys Enter  # the selection offers 001
# The form's fixed text comes from the screen image.
e2e_wait_for "QUILLARY PAYROLL  -  NEW TRANSACTION"
e2e_wait_for "ALICE SMITH"
e2e_screen_lacks "not found in current directory" || e2e_fail "the screen image was not found"
e2e_expect "screen images in the working directory" "$(cd "$E2E_DIR" && ls -- *.SCR 2>/dev/null)" ""

# The same program with the image gone from its share/quillary: the message as before.
e2e_keys Escape
e2e_wait_for "EMPLOYEE  SELECTION"
e2e_keys Escape
e2e_choose 13
e2e_wait_dead
rm "$root/usr/share/quillary/QUILLIN.SCR"
e2e_start
e2e_choose 1
e2e_wait_for "Payroll Quarter"
e2e_type 1
e2e_keys Enter
e2e_wait_for "EMPLOYEE  SELECTION"
e2e_type 1
e2e_keys Enter
e2e_wait_row 24 " File QUILLIN.SCR not found in current directory"

echo "package_test: passed"
