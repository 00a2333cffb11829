#!/bin/sh
# compare_runs.sh LIBRARY_PATH THROUGH_ENTRIES DIRECT: runs the program built
# against the entry library (with the forwarding back end on LIBRARY_PATH)
# and the one built directly against FFTW3; their outputs must be identical.
set -eu
library_path=$1 through=$2 direct=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
LD_LIBRARY_PATH=$library_path "$through" > "$out/through.txt"
"$direct" > "$out/direct.txt"
tail -n 1 "$out/through.txt" | grep -qx done || { echo "through the entries: no end"; exit 1; }
if ! cmp -s "$out/through.txt" "$out/direct.txt"; then
  diff "$out/direct.txt" "$out/through.txt" | head -20
  exit 1
fi
echo "$(wc -l < "$out/through.txt") lines identical"
