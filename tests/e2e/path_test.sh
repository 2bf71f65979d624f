# The tools on the path: scripts/install-tools.sh (the install step of scripts/run.sh),
# run for an account made the Debian way (its home a copy of /etc/skel), links every
# installed tool into ~/.local/bin and every manual page into ~/.local/share/man/man1,
# so that a new login shell finds the tools and man their pages. A second run changes
# nothing and says nothing. A name there that is not one of its links is left alone with
# a message; a link of another (or a removed) checkout is replaced, and a link to a tool
# no longer installed goes. A home whose profile does not put ~/.local/bin on PATH (as
# root's) is told the line to add, and with it the login shell finds the tools too.
#
# Usage: bash path_test.sh <program> <build-dir>
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
install_tools=$(realpath "$(dirname "$0")/../../scripts/install-tools.sh")
[ -f /etc/skel/.profile ] || e2e_fail "no /etc/skel/.profile"
command -v man >/dev/null || e2e_fail "man is not installed"

# A fresh login shell of the account whose home is $1, running $2.
login_shell() {
  env -i HOME="$1" ASAN_OPTIONS=detect_leaks=0 bash -lc "$2" 2>&1
}

# install HOME: the install step for that home, from the built tree into a prefix laid
# out as a checkout's build/install; its messages in $E2E_ROOT/out and $E2E_ROOT/err.
prefix=$E2E_ROOT/checkout/build/install
install() {
  HOME=$1 "$install_tools" "$E2E_BUILD" "$prefix" >"$E2E_ROOT/out" 2>"$E2E_ROOT/err"
}

# --- A new account -------------------------------------------------------------------------
home=$E2E_ROOT/home
mkdir "$home"
cp -a /etc/skel/. "$home"
install "$home" || e2e_fail "install-tools failed: $(cat "$E2E_ROOT/err")"
e2e_expect "messages of the first install" "$(cat "$E2E_ROOT/err")" ""

tools=()
for tool in "$prefix"/bin/quillary-*; do tools+=("$(basename "$tool")"); done
for tool in quillary-backup quillary-check quillary-export quillary-pdf; do
  [[ " ${tools[*]} " == *" $tool "* ]] || e2e_fail "$tool is not installed under $prefix/bin"
done
expected=$(printf "$home/.local/bin/%s\n" "${tools[@]}")
e2e_expect "the tools a login shell finds" \
  "$(login_shell "$home" "command -v ${tools[*]}")" "$expected"
# The program works in its current directory: scripts/run.sh starts it, not the path.
[ -e "$home/.local/bin/quillary" ] && e2e_fail "the program itself is linked in ~/.local/bin"
for tool in "${tools[@]}"; do
  e2e_expect "$tool runs from the path" \
    "$(login_shell "$home" "$tool --version" | cut -d' ' -f1)" "$tool"
done
# man searches ~/.local/share/man and finds the page through the link there (man -w
# names the file the link leads to).
manpath=$(login_shell "$home" manpath)
[[ ":$manpath:" == *":$home/.local/share/man:"* ]] || e2e_fail "manpath: $manpath"
e2e_expect "the manual page man finds" "$(login_shell "$home" 'man -w quillary-pdf')" \
  "$(realpath "$home/.local/share/man/man1/quillary-pdf.1.gz")"
for page in "$prefix"/share/man/man1/*; do
  name=$(basename "$page")
  e2e_expect "link to $name" "$(readlink "$home/.local/share/man/man1/$name")" "$page"
done

install "$home" || e2e_fail "the second install failed: $(cat "$E2E_ROOT/err")"
e2e_expect "messages of the second install" "$(cat "$E2E_ROOT/err")" ""
e2e_expect "the tools after the second install" \
  "$(login_shell "$home" "command -v ${tools[*]}")" "$expected"

# --- Names that are not ours ---------------------------------------------------------------
bin=$home/.local/bin
man1=$home/.local/share/man/man1
rm "$bin/quillary-check" "$bin/quillary-export" "$bin/quillary-pdf" "$man1/quillary-check.1.gz"
printf '#!/bin/sh\necho mine\n' >"$bin/quillary-check"
chmod +x "$bin/quillary-check"
ln -s /usr/bin/true "$bin/quillary-export"
printf 'my page\n' >"$man1/quillary-check.1.gz"
# Links of ours: of a checkout that was removed, and to a tool this one no longer has.
ln -s /gone/build/install/bin/quillary-pdf "$bin/quillary-pdf"
ln -s "$prefix/bin/quillary-gone" "$bin/quillary-gone"
install "$home" || e2e_fail "install-tools failed beside others' files: $(cat "$E2E_ROOT/err")"
e2e_expect "messages for the names left alone" "$(cat "$E2E_ROOT/err")" \
  "scripts/install-tools.sh: $bin/quillary-check is not a link to QUILLARY's quillary-check; left alone (remove it to get QUILLARY's)
scripts/install-tools.sh: $bin/quillary-export is not a link to QUILLARY's quillary-export; left alone (remove it to get QUILLARY's)
scripts/install-tools.sh: $man1/quillary-check.1.gz is not a link to QUILLARY's quillary-check.1.gz; left alone (remove it to get QUILLARY's)"
e2e_expect "the file left alone" "$(cat "$bin/quillary-check")" "$(printf '#!/bin/sh\necho mine')"
e2e_expect "the link left alone" "$(readlink "$bin/quillary-export")" /usr/bin/true
e2e_expect "the page left alone" "$(cat "$man1/quillary-check.1.gz")" "my page"
e2e_expect "the removed checkout's link" "$(readlink "$bin/quillary-pdf")" \
  "$prefix/bin/quillary-pdf"
[ -L "$bin/quillary-gone" ] && e2e_fail "the link to a tool no longer installed stayed"

# --- A profile without ~/.local/bin (root's) -----------------------------------------------
root_home=$E2E_ROOT/root-home
mkdir "$root_home"
# Debian's /root/.profile.
cat >"$root_home/.profile" <<'PROFILE'
if [ "$BASH" ]; then
  if [ -f ~/.bashrc ]; then
    . ~/.bashrc
  fi
fi
mesg n 2> /dev/null || true
PROFILE
install "$root_home" || e2e_fail "install-tools failed for root: $(cat "$E2E_ROOT/err")"
# shellcheck disable=SC2016 # the line as the message gives it
e2e_expect "the line root is told to add" "$(cat "$E2E_ROOT/err")" \
  "scripts/install-tools.sh: $root_home/.profile does not put ~/.local/bin on PATH; add this line to it: PATH=\"\$HOME/.local/bin:\$PATH\""
e2e_expect "root's login shell before the line" \
  "$(login_shell "$root_home" 'command -v quillary-pdf || echo none')" none
sed -n 's/.*add this line to it: //p' "$E2E_ROOT/err" >>"$root_home/.profile"
e2e_expect "root's login shell with the line" \
  "$(login_shell "$root_home" 'command -v quillary-pdf; man -w quillary-pdf')" \
  "$root_home/.local/bin/quillary-pdf
$(realpath "$root_home/.local/share/man/man1/quillary-pdf.1.gz")"
exit 0
