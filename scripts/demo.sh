#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes a small simulated recording sequence and converts it with rectext,
# with a time column for every sample point from the recorded GPS marks.
set -e
bin=$(cd "${1:-build/release/bin}" && pwd)
out=$(pwd)/build/demo
rm -rf "$out"
mkdir -p "$out"
cd "$out"
echo "=== Writing a simulated recording (3 files, 4 channels, 100 sps, GPS marks) into $out"
"$bin/datsim" --out . --files 3
echo "=== Converting it: rectext 00000001.DAT /seq /tymd"
"$bin/rectext" 00000001.DAT /seq /tymd
echo "=== Output files:"
ls -l "$out"/*.ASC
echo "=== First lines of $out/00000001.ASC:"
head -n 12 00000001.ASC
echo "..."
grep -m 1 -B 1 -A 3 'Tag: TA24' 00000001.ASC
echo "..."
echo "=== The first sample point marked by a GPS pulse (the line ends in <<):"
grep -m 1 '<<$' 00000001.ASC
if [ -x "$bin/recexport" ]; then
  echo "=== Exporting it to miniSEED: recexport --seq 00000001.DAT -o demo.mseed"
  "$bin/recexport" --seq 00000001.DAT -o demo.mseed
  ls -l "$out/demo.mseed"
fi
echo "=== The station-health report of the same recording: recreport --seq 00000001.DAT"
"$bin/recreport" --seq 00000001.DAT -o report.html --json report.json
echo "Report: $out/report.html (figures: $out/report.json)"
