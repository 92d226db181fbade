#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every fuzz target (or the ones named) for FUZZ_SECONDS seconds each
# (default 60), one after the other, and fails on the first finding: a
# crash, a sanitizer report, a broken property, a leak, a hang (no input
# may take FUZZ_TIMEOUT seconds, default 60: an input takes well under a
# second, but a busy machine can stall one for many) or memory beyond 2 GB.
#
# Usage: fuzz/run.sh BUILD_DIR [TARGET...]     (BUILD_DIR of the fuzz preset)
#
# Each target starts from its seeds in fuzz/corpus/<target>/ and from what
# earlier runs added in BUILD_DIR/fuzz-corpus/<target>/; a finding is kept
# as BUILD_DIR/fuzz-findings/<target>-crash-... (reproduce it by running
# the target with that file as its argument). The scratch files of the
# programs go to /dev/shm when it is there.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)  # the targets work in a scratch directory: every path given is absolute
[ $# -ge 1 ] || { echo "usage: fuzz/run.sh BUILD_DIR [TARGET...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-60}
targets=${*:-"rectext rectext_time stampfix rawtext nmea timestamp merge qkrec_clock recexport_archive recreport_json"}
if [ -z "$TMPDIR" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
  export TMPDIR
fi
mkdir -p "$build/fuzz-findings"

# Largest input of each target: a recording's compact form needs some
# kilobytes, a sentence far less.
max_len() {
  case $1 in
    rectext|stampfix|recreport_json) echo 24000 ;;
    recexport_archive) echo 24300 ;;
    rectext_time|qkrec_clock) echo 40000 ;;
    rawtext|timestamp) echo 4096 ;;
    merge) echo 8192 ;;
    nmea) echo 256 ;;
  esac
}

for t in $targets; do
  exe="$build/bin/${t}_fuzz"
  [ -x "$exe" ] || { echo "no fuzz target $exe" >&2; exit 2; }
  corpus="$build/fuzz-corpus/$t"
  mkdir -p "$corpus"
  case $t in
    rectext|rectext_time|qkrec_clock|stampfix|recexport_archive|recreport_json) dict=-dict=$root/fuzz/dict/recording.dict ;;
    nmea|merge) dict=-dict=$root/fuzz/dict/nmea.dict ;;
    *) dict=-dict=$root/fuzz/dict/$t.dict ;;
  esac
  echo "=== fuzz $t: $seconds s"
  log="$build/fuzz-findings/$t.log"
  if ! "$exe" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -max_len="$(max_len "$t")" -print_final_stats=1 $dict \
      -artifact_prefix="$build/fuzz-findings/$t-" "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "FINDING in $t: see $log and $build/fuzz-findings/" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+.*DONE' "$log" | sed 's/^/  /'
done
