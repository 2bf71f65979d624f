#!/usr/bin/env bash
# Installs the Debian packages the build and the tests use, when they are missing.
set -euo pipefail
# The clang-format whose formatting the sources follow (scripts/check-format.sh runs
# exactly this one: other versions format some constructs differently).
clang_format_package=clang-format-14
# The clang-tidy whose checks .clang-tidy chooses (scripts/test.sh runs
# run-clang-tidy-14): a later version adds checks under the same names and finds more.
clang_tidy_package=clang-tidy-14
# libclang-rt-dev is the runtime of the sanitizers and of libFuzzer for the release's
# default clang, whatever its version.
# dpkg-dev gives dpkg-shlibdeps, which the package build (cpack -G DEB) uses for its
# dependencies; groff-base checks the manual pages. libhpdf-dev builds quillary-pdf;
# poppler-utils (pdftotext, pdfinfo) reads its pages back in the tests. man-db's man
# finds the manual pages that scripts/install-tools.sh links (tests/e2e/path_test.sh).
# libssl-dev gives the history's SHA-256 (libcrypto). libxlsxwriter-dev builds the
# workbook of quillary-export; unzip opens it in the tests.
packages=(cmake g++ make pkg-config git libncurses-dev libgtest-dev libbenchmark-dev
  libsqlite3-dev tmux clang libclang-rt-dev "$clang_format_package" "$clang_tidy_package"
  python3 ncurses-term strace dpkg-dev groff-base gzip libhpdf-dev poppler-utils libssl-dev
  man-db libxlsxwriter-dev unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
