#!/usr/bin/env bash
# Installs the built program under PREFIX (cmake --install of BUILD-DIR) and puts its
# tools and manual pages where the user's shell and man find them: a symbolic link in
# ~/.local/bin for each installed tool (every PREFIX/bin/quillary-*) and one in
# ~/.local/share/man/man1 for each manual page (every PREFIX/share/man/man1/quillary*).
# Debian's ~/.profile (from /etc/skel) puts ~/.local/bin on PATH at login when the
# folder exists, and man-db's manpath takes DIR/share/man for each DIR/bin on PATH.
#
# The program itself gets no link: it works in its current directory, and
# scripts/run.sh starts it in its data directory.
#
# A name there that is not one of these links is never replaced: a regular file, or a
# link to anything but a QUILLARY install tree, is left alone with a message. Ours are
# the links into PREFIX and into any checkout's build/install (a moved or removed
# checkout's included); those into PREFIX whose file is no longer installed are removed.
set -euo pipefail
usage="usage: scripts/install-tools.sh [BUILD-DIR [PREFIX]]  (default: build build/install)"
if [ "${1:-}" = --help ]; then
  echo "$usage"
  exit 0
fi
if [ $# -gt 2 ] || [[ ${1:-} == -* ]]; then
  echo "$usage" >&2
  exit 2
fi
# The defaults are the checkout's; directories given are taken from where the script is
# started.
build=${1:-$(dirname "$0")/../build}
prefix=$(realpath -m "${2:-$build/install}")
cmake --install "$build" --prefix "$prefix" >/dev/null

me=scripts/install-tools.sh
bin_dir=$HOME/.local/bin
man_dir=$HOME/.local/share/man/man1

# is_ours LINK SUBDIR: whether LINK is a symbolic link this script makes, to the file of
# its name in SUBDIR (bin, share/man/man1) of PREFIX or of a checkout's build/install.
is_ours() {
  local link=$1 subdir=$2 name target
  [ -L "$link" ] || return 1
  name=$(basename "$link")
  target=$(readlink "$link")
  case $target in
    "$prefix/$subdir/$name" | */build/install/"$subdir/$name") return 0 ;;
    *) return 1 ;;
  esac
}

# link_all SUBDIR DESTINATION FILE...: a link in DESTINATION to each FILE, where the
# name is free or one of ours; prints the names linked.
link_all() {
  local subdir=$1 destination=$2 file link
  shift 2
  mkdir -p "$destination"
  for file in "$@"; do
    link=$destination/$(basename "$file")
    if [ -e "$link" ] || [ -L "$link" ]; then
      if ! is_ours "$link" "$subdir"; then
        echo "$me: $link is not a link to QUILLARY's $(basename "$file"); left alone" \
          "(remove it to get QUILLARY's)" >&2
        continue
      fi
    fi
    ln -sfn "$file" "$link"
    basename "$file"
  done
}

# remove_stale SUBDIR DESTINATION PATTERN: removes our links into PREFIX whose file is no
# longer installed (a tool that went).
remove_stale() {
  local subdir=$1 destination=$2 pattern=$3 link
  for link in "$destination"/$pattern; do
    if is_ours "$link" "$subdir" && [ ! -e "$link" ] &&
      [[ $(readlink "$link") == "$prefix/"* ]]; then
      rm -f "$link"
    fi
  done
}

shopt -s nullglob
tools=()
for file in "$prefix"/bin/quillary-*; do
  if [ -f "$file" ] && [ -x "$file" ]; then tools+=("$file"); fi
done
pages=("$prefix"/share/man/man1/quillary*.1*)
linked=$(link_all bin "$bin_dir" "${tools[@]}" | tr '\n' ' ')
link_all share/man/man1 "$man_dir" "${pages[@]}" >/dev/null
remove_stale bin "$bin_dir" 'quillary-*'
remove_stale share/man/man1 "$man_dir" 'quillary*'
echo "QUILLARY tools in $bin_dir: ${linked% }; manual pages in $man_dir"

# Whether a login shell will put ~/.local/bin on PATH: bash reads the first of these
# that exists (Debian's ~/.profile adds the folder when it exists).
profile=$HOME/.profile
for candidate in "$HOME/.bash_profile" "$HOME/.bash_login" "$HOME/.profile"; do
  if [ -e "$candidate" ]; then
    profile=$candidate
    break
  fi
done
if ! grep -qs '\.local/bin' "$profile"; then
  # shellcheck disable=SC2016 # the line is to be written as it stands
  echo "$me: $profile does not put ~/.local/bin on PATH; add this line to it:" \
    'PATH="$HOME/.local/bin:$PATH"' >&2
elif [[ ":$PATH:" != *":$bin_dir:"* ]]; then
  echo "a new login shell finds them (this one: PATH=\"$bin_dir:\$PATH\")"
fi
