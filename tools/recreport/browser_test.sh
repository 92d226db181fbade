#!/bin/sh
# SPDX-License-Identifier: MIT
# Opens a report in headless Chromium: fails on any script error the page
# logs, and on any chart container without its canvases; keeps the page's
# screenshot (report.png) in the output folder.
#   browser_test.sh BIN_DIR OUT_DIR
set -e
bin=$1
out=$2
command -v chromium >/dev/null || { echo "chromium is not installed (scripts/install-deps.sh)"; exit 77; }
rm -rf "$out"
mkdir -p "$out/data"
cd "$out/data"
# A recording with lost pulses, a missing file and a damaged file, so that
# every kind of mark is drawn.
"$bin/datsim" --out . --files 6 --drop-pps 0.05 --drop-serial 0.05 >/dev/null
rm 00000003.DAT
head -c 15000 00000005.DAT > cut && mv cut 00000005.DAT
status=0
"$bin/recreport" --seq 00000001.DAT 00000004.DAT -o "$out/report.html" || status=$?
[ "$status" -eq 1 ] || { echo "recreport: exit $status, expected 1 (a damaged file)"; exit 1; }

prof=$(mktemp -d)
trap 'rm -rf "$prof"' EXIT
chromium --headless --no-sandbox --disable-gpu --user-data-dir="$prof" \
         --enable-logging=stderr --v=0 --virtual-time-budget=8000 \
         --dump-dom "file://$out/report.html" > "$out/dom.html" 2> "$out/console.log"
chromium --headless --no-sandbox --disable-gpu --user-data-dir="$prof" \
         --virtual-time-budget=8000 --window-size=1280,2400 \
         --screenshot="$out/report.png" "file://$out/report.html" > /dev/null 2>&1

if grep -n "Uncaught" "$out/console.log"; then
  echo "FAIL: the page logged a script error"
  exit 1
fi
# Every chart container holds the canvases dygraphs drew.
charts=$(grep -o 'class="chart"' "$out/dom.html" | wc -l)
empty=$(awk 'BEGIN { RS = "class=\"chart\"" } NR > 1 && index($0, "<canvas") == 0 { n++ } END { print n + 0 }' "$out/dom.html")
echo "charts: $charts, without canvases: $empty"
[ "$charts" -ge 8 ] || { echo "FAIL: only $charts chart containers"; exit 1; }
[ "$empty" -eq 0 ] || { echo "FAIL: $empty chart(s) did not draw"; exit 1; }
grep -q "data-charts=\"$charts\"" "$out/dom.html" || { echo "FAIL: the page's script did not finish"; exit 1; }
[ -s "$out/report.png" ] || { echo "FAIL: no screenshot"; exit 1; }
echo "screenshot: $out/report.png"
