#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and tests the Windows configurations after the native ones:
#   win64  cross-built with mingw-w64, every test executable run under Wine,
#          then recexport.exe and recreport.exe against the native programs
#          (scripts/test-wine-outputs.sh);
#   win32  cross-built and inspected only (this kernel cannot run 32-bit
#          Windows programs): the tests labelled "host" run on the build
#          machine itself and check the export table of qkutil.dll and a C
#          program linked against its import library. The configure is
#          fresh, so that the toolchain file's compiler flags (SSE2
#          arithmetic) apply also in a build tree configured before them.
# Needs the packages of scripts/install-deps.sh.
set -e
cd "$(dirname "$0")/.."

for tool in x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ /usr/lib/wine/wine64 wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test-windows.sh: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

started=$(date +%s)
stage() { echo "=== $1 ($(( $(date +%s) - started )) s)"; }

stage "win64: configure and build"
cmake --preset win64 >/dev/null
cmake --build --preset win64
stage "win64: tests under Wine"
status=0
ctest --preset win64 || status=$?
# The shared Wine prefix's server and services end by themselves a few
# seconds after the last program; end them now rather than leave them behind.
WINEPREFIX="$PWD/build/win64/wine/shared" wineserver -k >/dev/null 2>&1 || true
[ "$status" -eq 0 ] || exit "$status"
stage "win64: recexport.exe and recreport.exe against the native programs"
cmake --preset release >/dev/null
cmake --build --preset release --target recexport datsim >/dev/null
scripts/test-wine-outputs.sh build/release/bin build/win64
WINEPREFIX="$PWD/build/win64/wine/shared" wineserver -k >/dev/null 2>&1 || true

stage "win32: configure and build"
cmake --preset win32 --fresh >/dev/null
cmake --build --preset win32
stage "win32: export table and import library of qkutil.dll"
ctest --preset win32
stage "Windows builds done"
