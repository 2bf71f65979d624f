#!/usr/bin/env bash
# Builds the program, prepares its working directory (./run unless given) with the
# screen images copied in when missing, and starts it there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
prefix=$PWD/build/install
cmake --install build --prefix "$prefix" >/dev/null
workdir=${1:-$PWD/run}
mkdir -p "$workdir"
for image in "$prefix"/share/quillary/*.SCR; do
  [ -e "$image" ] || continue
  [ -e "$workdir/$(basename "$image")" ] || cp "$image" "$workdir/"
done
cd "$workdir"
exec "$prefix/bin/quillary"
