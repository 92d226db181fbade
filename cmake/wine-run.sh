#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a 64-bit Windows program under Wine for CTest:
#   wine-run.sh PREFIXROOT PROGRAM [ARGUMENTS...]
#
# PREFIXROOT (inside the build directory) holds Wine prefixes made here:
#   template/  made once by wineboot and never run afterwards;
#   shared/    a copy of it in which the tests run;
#   fresh.*/   a copy made for one run when QK_WINE_FRESH=1 is set (tests
#              that install services, whose service manager and registry
#              must start empty), stopped and removed afterwards.
# A copy is a tree of hard links with private copies of the files that
# Wine rewrites in place (the registry files and the update time stamp).
#
# The program's output goes to files and is passed on when it ends: Wine's
# service processes inherit the first program's output handles and would
# keep a pipe to CTest open after the program is gone.
set -u
if [ $# -lt 2 ]; then
  echo "usage: wine-run.sh PREFIXROOT PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
root=$1
shift

WINE=/usr/lib/wine/wine64
if [ ! -x "$WINE" ]; then
  echo "wine-run.sh: $WINE is missing (install wine and wine64)" >&2
  exit 2
fi

# System message texts follow the locale; nothing may reach an X display.
export WINEDEBUG=-all LANG=C.UTF-8
unset LC_ALL LANGUAGE DISPLAY WAYLAND_DISPLAY WINEARCH WINELOADER WINESERVER

mkdir -p "$root"
root=$(cd "$root" && pwd)

copy_prefix() { # from to
  mkdir -p "$2"
  cp -al "$1/." "$2/"
  for f in "$1"/*.reg "$1/.update-timestamp"; do
    [ -f "$f" ] || continue
    rm -f "$2/${f##*/}"
    cp -p "$f" "$2/${f##*/}"
  done
  rm -f "$2/.qk-ready"
}

# Creation is serialised: CTest may start several programs at once. The
# prefixes are made anew when Wine's version changes: an update of a prefix
# would rewrite the files that its copies share.
version=$("$WINE" --version 2>/dev/null)
exec 9>"$root/.lock"
flock 9
if [ "$(cat "$root/template/.qk-ready" 2>/dev/null)" != "$version" ]; then
  rm -rf "$root/template" "$root/shared"
  # The lock's descriptor stays here: Wine's server would inherit it.
  if ! WINEPREFIX="$root/template" WINEDLLOVERRIDES="mscoree,mshtml=" \
       "$WINE" wineboot -i </dev/null >"$root/template.log" 2>&1 9>&-; then
    echo "wine-run.sh: creating the Wine prefix failed; see $root/template.log" >&2
    exit 2
  fi
  WINEPREFIX="$root/template" wineserver -w 9>&-
  echo "$version" >"$root/template/.qk-ready"
fi
if [ ! -f "$root/shared/.qk-ready" ]; then
  rm -rf "$root/shared"
  copy_prefix "$root/template" "$root/shared"
  touch "$root/shared/.qk-ready"
fi
fresh=""
if [ "${QK_WINE_FRESH:-}" = 1 ]; then
  fresh=$(mktemp -d "$root/fresh.XXXXXX")
  copy_prefix "$root/template" "$fresh"
  export WINEPREFIX="$fresh"
else
  export WINEPREFIX="$root/shared"
fi
flock -u 9
exec 9>&-

out=$(mktemp -d "${TMPDIR:-/tmp}/qk-wine-run.XXXXXX")
"$WINE" "$@" </dev/null >"$out/stdout" 2>"$out/stderr"
rc=$?
if [ -n "$fresh" ]; then
  # Services and drivers of this prefix end with its server.
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$fresh"
fi
cat "$out/stdout"
cat "$out/stderr" >&2
rm -rf "$out"
exit $rc
