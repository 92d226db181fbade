#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the packages: the Debian packages from the release build
# (libqkutil1, libqk-dev, qk-tools; see cmake/QkDebian.cmake) and a zip per
# Windows architecture from the win64 and win32 builds (README.txt, the
# programs with what they need beside them: qkutil.dll, libmseed.dll with
# its licence and source tarball, dygraph.min.js and .css with their
# copyright; headers and libraries, a text copy of every manual page, and
# the stand-in driver gavrokkd.sys where it is built). They land in
# build/packages.
#   QK_BUILD_ROOT  where the preset builds go (default build)
#   QK_PACKAGE_DIR where the packages go (default $QK_BUILD_ROOT/packages)
set -e
cd "$(dirname "$0")/.."
root=${QK_BUILD_ROOT:-build}
out=${QK_PACKAGE_DIR:-$root/packages}
mkdir -p "$out"
for preset in release win64 win32; do
  case $preset in
    release) generator=DEB ;;
    *) generator=ZIP ;;
  esac
  echo "=== $preset: configure and build"
  cmake --preset "$preset" -B "$root/$preset" >/dev/null
  cmake --build "$root/$preset" -j2
  echo "=== $preset: $generator package"
  cpack -G "$generator" --config "$root/$preset/CPackConfig.cmake" -B "$out" >/dev/null
done
rm -rf "$out/_CPack_Packages"
ls -l "$out"
