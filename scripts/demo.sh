#!/bin/sh
# Writes a small simulated recording sequence and converts it with rectext.
set -e
bin=$(cd "${1:-build/release/bin}" && pwd)
out=$(pwd)/build/demo
rm -rf "$out"
mkdir -p "$out"
cd "$out"
echo "=== Writing a simulated recording (3 files, 4 channels, 100 sps) into $out"
"$bin/datsim" --out . --files 3
echo "=== Converting it: rectext 00000001.DAT /seq"
"$bin/rectext" 00000001.DAT /seq
echo "=== Output files:"
ls -l "$out"/*.ASC
echo "=== First lines of $out/00000001.ASC:"
head -n 12 00000001.ASC
echo "..."
grep -m 1 -B 1 -A 3 'Tag: TA24' 00000001.ASC
