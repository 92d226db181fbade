#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows programs against the Linux ones, on the same recordings:
#   scripts/test-wine-outputs.sh NATIVE_BIN WIN64_BUILD
# NATIVE_BIN holds the native release programs, WIN64_BUILD is the win64
# build tree (its programs run under Wine through cmake/wine-run.sh).
#  - recexport.exe and recexport on a datsim recording across a midnight:
#    the miniSEED file, the SDS archive (two runs, the second appending)
#    and the CSV table, each also resampled onto the nominal rate, are
#    byte for byte the same (a table's CR LF line ends would count as the
#    same, were the program to write them).
#  - recreport.exe with Debian's chart folder out of reach (a private
#    mount namespace with an empty folder over /usr/share/javascript) draws
#    its charts from dygraph.min.js and dygraph.min.css beside it, and
#    without them says on standard error what to do on Windows.
set -u
native=$(cd "$1" && pwd) || exit 1
build=$(cd "$2" && pwd) || exit 1
here=$(cd "$(dirname "$0")/.." && pwd)
wine_run="$here/cmake/wine-run.sh"
prefixes="$build/wine"
for p in "$native/datsim" "$native/recexport" "$build/bin/recexport.exe" "$build/bin/recreport.exe"; do
  [ -x "$p" ] || [ -f "$p" ] || { echo "test-wine-outputs.sh: $p is missing (build it first)" >&2; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qk-wine-outputs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
win() { # folder program arguments...: a Windows program, run in folder
  dir=$1; shift
  (cd "$dir" && "$wine_run" "$prefixes" "$@")
}

mkdir -p "$tmp/rec" "$tmp/lin" "$tmp/win"
"$native/datsim" --out "$tmp/rec" --files 3 --start 1772409590 >/dev/null || { echo "datsim failed" >&2; exit 1; }
for side in lin win; do
  cp "$tmp"/rec/*.DAT "$tmp/$side/"
done
sds_early="--seq 00000001.DAT --sds arch -n AB -s STA1 -l 00 --end 2026-03-02T00:00:05Z -q"
sds_late="--seq 00000001.DAT --sds arch -n AB -s STA1 -l 00 --start 2026-03-02T00:00:05Z -q"
for args in "--seq 00000001.DAT -o out.mseed -q" "--seq 00000001.DAT -f csv -o out.csv -q" \
            "$sds_early" "$sds_late" "--seq 00000001.DAT -o rs.mseed -q --resample" \
            "--seq 00000001.DAT -f csv -o rs.csv -q --resample" "$sds_early --resample -s STA2" \
            "$sds_late --resample -s STA2"; do
  # shellcheck disable=SC2086
  (cd "$tmp/lin" && "$native/recexport" $args) >"$tmp/lin.log" 2>&1 || fail "recexport $args: $(cat "$tmp/lin.log")"
  # shellcheck disable=SC2086
  win "$tmp/win" "$build/bin/recexport.exe" $args >"$tmp/win.log" 2>&1 ||
    fail "recexport.exe $args: $(cat "$tmp/win.log")"
done
cmp "$tmp/lin/out.mseed" "$tmp/win/out.mseed" || fail "the miniSEED files differ"
cmp "$tmp/lin/rs.mseed" "$tmp/win/rs.mseed" || fail "the resampled miniSEED files differ"
for table in out rs; do
  tr -d '\r' <"$tmp/win/$table.csv" >"$tmp/win-lf.csv"
  cmp "$tmp/lin/$table.csv" "$tmp/win-lf.csv" || fail "the tables $table.csv differ"
done
(cd "$tmp/lin" && find arch -type f | sort) >"$tmp/lin.list"
(cd "$tmp/win" && find arch -type f | sort) >"$tmp/win.list"
# Six day files of each station (the second's resampled) beside the
# archive's lock file.
days=$(grep -vc '^arch/\.lock$' "$tmp/lin.list")
[ "$days" -eq 12 ] || fail "the SDS archive holds $days day files, not 12"
cmp "$tmp/lin.list" "$tmp/win.list" || fail "the SDS archives hold different files"
while read -r f; do
  cmp "$tmp/lin/$f" "$tmp/win/$f" || fail "$f differs"
done <"$tmp/lin.list"
[ -z "$(find "$tmp/win" -name '*.part*')" ] || fail "recexport.exe left temporary files"

# recreport.exe beside its chart library, Debian's folder out of reach. A
# fresh Wine prefix: its server starts inside the namespace and sees what
# the program sees.
if ! unshare -rm true 2>/dev/null; then
  echo "test-wine-outputs.sh: unshare cannot make a mount namespace here; recreport.exe's own folder was not tested" >&2
else
  mkdir -p "$tmp/report/app" "$tmp/report/bare"
  cp "$build/bin/recreport.exe" "$tmp/report/app/"
  cp "$build/bin/recreport.exe" "$tmp/report/bare/"
  cp /usr/share/javascript/dygraphs/dygraph.min.js /usr/share/javascript/dygraphs/dygraph.min.css "$tmp/report/app/"
  cp "$tmp"/rec/*.DAT "$tmp/report/"
  hidden() { # the command with an empty folder over /usr/share/javascript
    QK_WINE_FRESH=1 unshare -rm sh -c 'mount -t tmpfs none /usr/share/javascript && exec "$@"' hidden "$@"
  }
  (cd "$tmp/report" && hidden "$wine_run" "$prefixes" app/recreport.exe --seq 00000001.DAT -o r.html) \
    >"$tmp/report.log" 2>&1 || fail "recreport.exe beside its chart library: $(cat "$tmp/report.log")"
  grep -q "Dygraph" "$tmp/report/r.html" 2>/dev/null || fail "the report holds no chart library"
  (cd "$tmp/report" && hidden "$wine_run" "$prefixes" bare/recreport.exe --seq 00000001.DAT -o s.html) \
    >"$tmp/bare.out" 2>"$tmp/bare.err" && fail "recreport.exe without its chart library succeeded"
  grep -q "^recreport: cannot write s.html: cannot read .*beside recreport.exe, or name their folder with --dygraphs" \
    "$tmp/bare.err" || fail "recreport.exe without its chart library: $(cat "$tmp/bare.err")"
  [ ! -s "$tmp/bare.out" ] || fail "recreport.exe printed its error on standard output"
  [ ! -e "$tmp/report/s.html" ] || fail "recreport.exe without its chart library left s.html"
fi

if [ "$failures" -gt 0 ]; then
  echo "test-wine-outputs.sh: $failures failures" >&2
  exit 1
fi
echo "test-wine-outputs.sh: recexport.exe writes what recexport writes; recreport.exe finds its chart library beside itself"
