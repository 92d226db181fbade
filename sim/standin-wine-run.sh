#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the stand-in driver's test program under Wine for CTest:
#   standin-wine-run.sh PREFIXROOT HOSTSIMD PROGRAM [ARGUMENTS...]
#
# The run gets a Wine prefix of its own, a copy of the template that
# cmake/wine-run.sh keeps in PREFIXROOT, in which
#   COM1 is a pseudo-terminal of this machine, held open by HOSTSIMD (the
#        host's gavroksimd, whose --serial-link makes it), and
#   COM2 is /dev/null,
# both set in the prefix's registry and device links before Wine starts, so
# that the test can never reach a real serial port. QK_STANDIN_COM1 tells
# the test the pseudo-terminal. The prefix's server is persistent for the
# run (the driver's service lives from svcadd to its removal) and is ended
# afterwards with everything else the run made.
#
# The program's output goes to files and is passed on when it ends: Wine's
# service processes inherit the first program's output handles and would
# keep a pipe to CTest open.
set -u
if [ $# -lt 3 ]; then
  echo "usage: standin-wine-run.sh PREFIXROOT HOSTSIMD PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
root=$1
simd=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

WINE=/usr/lib/wine/wine64
export WINEDEBUG=-all LANG=C.UTF-8
unset LC_ALL LANGUAGE DISPLAY WAYLAND_DISPLAY WINEARCH WINELOADER WINESERVER

mkdir -p "$root"
root=$(cd "$root" && pwd)

# The template is made by the common runner, once for the build directory.
if [ ! -f "$root/template/.qk-ready" ]; then
  if ! "$here/../cmake/wine-run.sh" "$root" cmd /c exit 0 >/dev/null 2>&1; then
    echo "standin-wine-run.sh: the Wine prefix template could not be made" >&2
    exit 2
  fi
fi

work=$(mktemp -d "$root/standin.XXXXXX")
prefix=$work/prefix
dev=$work/dev
simd_pid=""
cleanup() {
  if [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1
  fi
  if [ -n "$simd_pid" ]; then
    kill "$simd_pid" 2>/dev/null
    wait "$simd_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap 'cleanup; exit 2' HUP INT TERM

# A tree of hard links with private copies of the files Wine rewrites in
# place, taken while the common runner cannot remake the template.
exec 9>"$root/.lock"
flock 9
mkdir -p "$prefix"
cp -al "$root/template/." "$prefix/"
for f in "$root/template"/*.reg "$root/template/.update-timestamp"; do
  [ -f "$f" ] || continue
  rm -f "$prefix/${f##*/}"
  cp -p "$f" "$prefix/${f##*/}"
done
rm -f "$prefix/.qk-ready"
flock -u 9
exec 9>&-

mkdir -p "$dev"
"$simd" --dir "$dev" --serial-link "$dev/COM1" </dev/null >"$work/simd.out" 2>&1 &
simd_pid=$!
i=0
while [ ! -L "$dev/COM1" ] && [ $i -lt 100 ]; do
  sleep 0.05
  i=$((i + 1))
done
pty=$(readlink "$dev/COM1" 2>/dev/null)
case "$pty" in
  /dev/pts/*) ;;
  *)
    echo "standin-wine-run.sh: no pseudo-terminal for COM1:" >&2
    cat "$work/simd.out" >&2
    cleanup
    exit 2
    ;;
esac

# Wine's mount manager makes the COM links from this key when it starts.
ports='"COM1"="'$pty'"
"COM2"="/dev/null"'
reg=$prefix/system.reg
if grep -q '^\[Software\\\\Wine\\\\Ports\]' "$reg"; then
  awk -v ports="$ports" '
    pending { if ($0 ~ /^#time=/) { print; print ports; pending = 0; next }
              print ports; pending = 0 }
    { print }
    /^\[Software\\\\Wine\\\\Ports\]/ { pending = 1 }
  ' "$reg" >"$reg.new" && mv "$reg.new" "$reg"
else
  printf '\n[Software\\\\Wine\\\\Ports]\n%s\n' "$ports" >>"$reg"
fi
rm -f "$prefix/dosdevices/com1" "$prefix/dosdevices/com2"
ln -s "$pty" "$prefix/dosdevices/com1"
ln -s /dev/null "$prefix/dosdevices/com2"

export WINEPREFIX="$prefix" QK_STANDIN_COM1="$pty"
wineserver -p </dev/null >/dev/null 2>&1
"$WINE" "$@" </dev/null >"$work/stdout" 2>"$work/stderr"
rc=$?
cat "$work/stdout"
cat "$work/stderr" >&2
cleanup
exit $rc
