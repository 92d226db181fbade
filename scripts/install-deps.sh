#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need. Idempotent and
# quiet when everything is present; needs root (or sudo) only to install.
#
# The Windows builds need the two mingw-w64 cross compilers and Wine. Only
# the 64-bit Wine is wanted: with wine32 present, /usr/bin/wine would pick
# the 32-bit loader, which this kernel cannot run.
#
#   install-deps.sh          everything: every build, test and package
#   install-deps.sh native   only what the native builds (release, asan)
#                            and their tests need: no cross compilers, no
#                            Wine, no fuzzing toolchain
set -e
case "${1:-all}" in
  native) QK_NATIVE_ONLY=1 ;;
  all) QK_NATIVE_ONLY="" ;;
  *) echo "usage: $0 [native]" >&2; exit 2 ;;
esac
PKGS="cmake ninja-build g++ make libgtest-dev googletest"
# Packaging and its tests: pkg-config, dpkg-shlibdeps, man, lintian, and
# groff for the text copies of the manual pages in the Windows packages.
PKGS="$PKGS pkg-config dpkg-dev man-db lintian groff-base file"
# recexport: libmseed; its tests: mseed2sac, numpy and pandas.
# StationXML well-formedness in the tests: xmllint.
PKGS="$PKGS libmseed-dev libmseed-doc mseed2sac python3-numpy python3-pandas libxml2-utils"
# The Python module qk: pybind11 for Debian's python3, numpy, and pytest
# for its tests.
PKGS="$PKGS pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest"
if [ -z "$QK_NATIVE_ONLY" ]; then
  PKGS="$PKGS g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine64"
  # The fuzz targets: clang and its libFuzzer and sanitizer runtimes.
  PKGS="$PKGS clang libclang-rt-14-dev"
fi
# recreport inlines dygraphs into its pages; its browser test runs Chromium.
PKGS="$PKGS libjs-dygraphs chromium"
if [ -n "$QK_EXTRA_PKGS" ]; then PKGS="$PKGS $QK_EXTRA_PKGS"; fi
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The Windows builds compile libmseed from Debian's own source package, the
# version of the native libmseed-dev: its upstream tarball is fetched with
# apt through a private configuration (its own source list, state and cache
# under the cache folder), so that the machine's sources stay as they are.
# The build finds it in QK_DEPS_CACHE (default /var/cache/qk-deps).
cache=${QK_DEPS_CACHE:-/var/cache/qk-deps}
mseed=$(dpkg-query -W -f='${source:Version}' libmseed-dev)
tarball="$cache/libmseed_${mseed%-*}.orig.tar.gz"
if [ ! -f "$tarball" ]; then
  echo "Fetching the source of libmseed $mseed into $cache"
  apt_dir="$cache/apt"
  $SUDO mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/state"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${QK_DEBIAN_MIRROR:-http://deb.debian.org/debian} bookworm main" |
    $SUDO tee "$apt_dir/sources.list" >/dev/null
  private_apt() {
    $SUDO apt-get -qq -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
      -o Dir::State="$apt_dir/state" -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" \
      -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
  }
  private_apt update
  $SUDO rm -f "$cache"/libmseed_*.orig.tar.gz
  (cd "$cache" && private_apt source --download-only --tar-only "libmseed=$mseed" >/dev/null)
  [ -f "$tarball" ] || { echo "install-deps.sh: $tarball was not fetched" >&2; exit 1; }
fi
