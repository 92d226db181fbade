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

# The envelope is a band with no line through its middle. Columns of 512
# sample points span whole periods of each channel's sine, so every
# column reaches about -2e6 and +2e6 and a middle line would run near 0. A
# hook after the chart library keeps the charts; a check after the page's
# script looks, in each column of each envelope, between the band's edges
# for pixels of the series' own opaque colour: there are none where only
# the band's fill is.
mkdir "$out/band"
cd "$out/band"
"$bin/datsim" --out . --files 6 >/dev/null
"$bin/recreport" --seq 00000001.DAT --columns 10 --detail-seconds 0 -o band.html
cat > hook.js <<'EOF'
window.KEPT = [];
(function () {
  var Original = Dygraph;
  window.Dygraph = function (div, data, options) { var g = new Original(div, data, options); KEPT.push(g); return g; };
  for (var key in Original) window.Dygraph[key] = Original[key];
})();
EOF
cat > check.js <<'EOF'
(function () {
  var E = REPORT.envelope, columns = 0, crossed = 0;
  for (var c = 0; c < E.channels.length; c++) {
    var g = KEPT[c], canvas = g.hidden_, ctx = canvas.getContext('2d');
    var ratio = canvas.width / canvas.clientWidth;
    var probe = document.createElement('canvas').getContext('2d');
    probe.fillStyle = g.getColors()[0];
    var hex = probe.fillStyle, rgb = [1, 3, 5].map(function (i) { return parseInt(hex.substr(i, 2), 16); });
    var lo = E.channels[c].lo, hi = E.channels[c].hi;
    for (var b = 0; b + 1 < E.t.length; b++) {
      var x = (g.toDomXCoord(REPORT.t0 + E.t[b]) + g.toDomXCoord(REPORT.t0 + E.t[b + 1])) / 2;
      var top = Math.max(g.toDomYCoord(hi[b]), g.toDomYCoord(hi[b + 1])) + 4;
      var bottom = Math.min(g.toDomYCoord(lo[b]), g.toDomYCoord(lo[b + 1])) - 4;
      var px = ctx.getImageData(Math.round(x * ratio), Math.round(top * ratio), 1, Math.max(1, Math.round((bottom - top) * ratio))).data;
      var line = false;
      for (var i = 0; i < px.length; i += 4)
        if (px[i + 3] > 100 && Math.abs(px[i] - rgb[0]) + Math.abs(px[i + 1] - rgb[1]) + Math.abs(px[i + 2] - rgb[2]) < 60) line = true;
      columns++;
      if (line) crossed++;
    }
  }
  document.body.setAttribute('data-midline', crossed + '/' + columns);
})();
EOF
awk 'FNR == NR { hook = hook $0 "\n"; next }
     /^var REPORT = / && !done { printf "%s", hook; done = 1 }
     /^<\/body>/ { while ((getline line < "check.js") > 0) check = check line "\n"; printf "<script>\n%s</script>\n", check }
     { print }' hook.js band.html > checked.html
chromium --headless --no-sandbox --disable-gpu --user-data-dir="$prof" \
         --enable-logging=stderr --v=0 --virtual-time-budget=8000 \
         --dump-dom "file://$out/band/checked.html" > dom.html 2> console.log
if grep -n "Uncaught" console.log; then
  echo "FAIL: the band check logged a script error"
  exit 1
fi
midline=$(grep -o 'data-midline="[0-9/]*"' dom.html || true)
echo "envelope columns with a middle line: $midline"
case "$midline" in
  'data-midline="0/'[1-9]*) ;;
  *) echo "FAIL: the envelope draws a line through the band's middle"; exit 1 ;;
esac

# Times from the PC clock (no mark channel) are named so on the time axis.
mkdir "$out/pc"
cd "$out/pc"
"$bin/datsim" --out . --files 2 --no-mark >/dev/null
"$bin/recreport" 00000001.DAT -o pc.html
chromium --headless --no-sandbox --disable-gpu --user-data-dir="$prof" \
         --virtual-time-budget=8000 --dump-dom "file://$out/pc/pc.html" > dom.html 2> /dev/null
grep -q 'UTC (PC clock)' dom.html || { echo "FAIL: the time axis does not say the times are the PC clock's"; exit 1; }
echo "PC clock times named on the charts"
