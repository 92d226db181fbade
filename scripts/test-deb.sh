#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian packages of a native build with CPack and checks them as
# a Debian maintainer, apt and a user would see them:
#  - exactly three packages: libqkutil<major> (the shared library),
#    libqk-dev (development files) and qk-tools (programs), and a fourth,
#    python3-qk (the Python module), when the build has the module;
#  - their control fields and control files: names, version, sections,
#    dependencies (the C and C++ runtimes as dpkg-shlibdeps finds them, the
#    -dev package on the exact runtime version), the shlibs entry, the
#    ldconfig trigger and no maintainer scripts;
#  - what each installs, file by file: the library under its SONAME, the
#    multiarch directory for libraries and pkg-config files, compressed
#    manual pages, and the copyright and changelog files of each package;
#  - lintian: no error and no warning on any package;
#  - installed with dpkg into a scratch root: the worked example builds
#    against the root with pkg-config and with find_package(Qk) and prints
#    the expected PPS times, a qkutil program runs against the library by
#    its SONAME, the packaged programs convert the example recording,
#    `man rectext` shows its page, and Debian's python3 imports the
#    packaged module and reads the recording.
#
# Usage: test-deb.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
arch=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
soversion=${version%%.*}
debversion=$version-1
runtime=libqkutil$soversion
dev=libqk-dev
tools=qk-tools
# The module's file in the build, if the build has the module.
module=$(cd "$build/python" 2>/dev/null && ls qk.*.so 2>/dev/null || true)
python=""
[ -n "$module" ] && python=python3-qk
libdir=usr/lib/$triplet
deb() { echo "$tmp/out/${1}_${debversion}_$arch.deb"; }

(cd "$tmp/out" && ls -- *.deb) >"$tmp/debs.found"
{
  printf '%s\n' "$(basename "$(deb $dev)")" "$(basename "$(deb $runtime)")" "$(basename "$(deb $tools)")"
  [ -n "$python" ] && basename "$(deb $python)"
} | sort >"$tmp/debs.expected"
if ! diff -u "$tmp/debs.expected" "$tmp/debs.found"; then
  echo "FAIL: other packages than expected (- expected, + built)"
  exit 1
fi

# --- Control fields and files ---------------------------------------------
field() { dpkg-deb --field "$(deb "$1")" "$2"; }
versioned_runtimes() {  # PACKAGE: its Depends holds the C and C++ runtimes
  depends=$(field "$1" Depends)
  for p in libc6 libstdc++6 libgcc-s1; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$p (>= [0-9]" ||
      fail "$1: Depends ('$depends') has no versioned $p"
  done
}
for package in $runtime $dev $tools $python; do
  [ "$(field $package Package)" = $package ] || fail "$package: Package is '$(field $package Package)'"
  [ "$(field $package Version)" = "$debversion" ] || fail "$package: Version is '$(field $package Version)'"
  [ "$(field $package Architecture)" = "$arch" ] || fail "$package: Architecture is '$(field $package Architecture)'"
  [ "$(field $package Source)" = qk ] || fail "$package: Source is '$(field $package Source)'"
  [ -n "$(field $package Maintainer)" ] || fail "$package: no Maintainer"
  dpkg-deb --control "$(deb $package)" "$tmp/control-$package"
  for script in preinst postinst prerm postrm; do
    [ -e "$tmp/control-$package/$script" ] && fail "$package: has a $script script"
  done
done
[ "$(field $runtime Section)" = libs ] || fail "$runtime: Section is '$(field $runtime Section)'"
[ "$(field $dev Section)" = libdevel ] || fail "$dev: Section is '$(field $dev Section)'"
[ "$(field $tools Section)" = science ] || fail "$tools: Section is '$(field $tools Section)'"
versioned_runtimes $runtime
versioned_runtimes $tools
if [ -n "$python" ]; then
  [ "$(field $python Section)" = python ] || fail "$python: Section is '$(field $python Section)'"
  versioned_runtimes $python
  for p in python3-numpy "python3 (>= 3." "python3 (<< 3."; do
    field $python Depends | grep -qF "$p" || fail "$python: Depends ('$(field $python Depends)') has no $p"
  done
fi
[ "$(field $dev Depends)" = "$runtime (= $debversion)" ] ||
  fail "$dev: Depends is '$(field $dev Depends)'"
[ "$(cat "$tmp/control-$runtime/shlibs")" = "libqkutil $soversion $runtime (>= $version)" ] ||
  fail "$runtime: shlibs is '$(cat "$tmp/control-$runtime/shlibs")'"
[ "$(cat "$tmp/control-$runtime/triggers")" = "activate-noawait ldconfig" ] ||
  fail "$runtime: triggers is '$(cat "$tmp/control-$runtime/triggers")'"
for package in $dev $tools $python; do
  [ -e "$tmp/control-$package/triggers" ] && fail "$package: has a triggers file"
  [ -e "$tmp/control-$package/shlibs" ] && fail "$package: has a shlibs file"
done

# --- Contents, package by package ------------------------------------------
contents() {  # PACKAGE: its files and links, one per line, links with their target
  dpkg-deb --contents "$(deb "$1")" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; print }' |
    sed 's/^ *\.\///; s/QkTargets-[a-z]*\.cmake$/QkTargets-CONFIG.cmake/' | sort
}
doc() {  # PACKAGE: its copyright, changelog and lintian override files
  printf "usr/share/doc/$1/%s\n" changelog.Debian.gz copyright
  echo "usr/share/lintian/overrides/$1"
}
{
  echo "$libdir/libqkutil.so.$soversion -> libqkutil.so.$version"
  echo "$libdir/libqkutil.so.$version"
  doc $runtime
} | sort >"$tmp/expected-$runtime"
umbrella=$(sed -n 's/^#include "\(gavrok_[a-z_]*\.h\)"$/\1/p' "$source_dir/gavrok/gavrok.h")
{
  echo usr/include/gavrok/gavrok.h
  for h in $umbrella; do echo "usr/include/gavrok/$h"; done
  printf '%s\n' usr/include/qkdat/qkdat.h usr/include/qkdat/qkdat_sys.h usr/include/qkrec/qkrec.h \
    usr/include/qkutil/qkutil.h
  printf "$libdir/%s\n" cmake/Qk/QkConfig.cmake cmake/Qk/QkConfigVersion.cmake \
    cmake/Qk/QkTargets-CONFIG.cmake cmake/Qk/QkTargets.cmake libgavrok.a libqkdat.a libqkdat_file.a libqkrec.a \
    "libqkutil.so -> libqkutil.so.$soversion" \
    pkgconfig/gavrok.pc pkgconfig/qkdat.pc pkgconfig/qkdat_file.pc pkgconfig/qkrec.pc pkgconfig/qkutil.pc
  printf 'usr/share/doc/qk/example/%s\n' CMakeLists.txt README.md ppstimes.c ppstimes.expected sampletimes.c
  printf 'usr/share/man/man3/%s.3.gz\n' gavrok qkdat qkrec qkutil
  doc $dev
} | sort >"$tmp/expected-$dev"
{
  printf 'usr/bin/%s\n' datsim gavroksimd rawtext recexport recreport rectext stampfix
  printf 'usr/share/man/man1/%s.1.gz\n' datsim gavroksimd rawtext recexport recreport rectext stampfix
  doc $tools
} | sort >"$tmp/expected-$tools"
if [ -n "$python" ]; then
  {
    echo "usr/lib/python3/dist-packages/$module"
    echo usr/share/doc/$python/python.md
    doc $python
  } | sort >"$tmp/expected-$python"
fi
for package in $runtime $dev $tools $python; do
  dpkg-deb --contents "$(deb $package)" | awk '$1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x"' |
    sed "s/^/$package: mode other than 0644 or 0755: /" >"$tmp/modes"
  [ -s "$tmp/modes" ] && { cat "$tmp/modes"; fail "$package: files with other modes"; }
  contents $package >"$tmp/found-$package"
  diff -u "$tmp/expected-$package" "$tmp/found-$package" ||
    fail "$package: contents differ from the expected (- expected, + packaged)"
done

# --- lintian ----------------------------------------------------------------
# Informational tags are shown but pass; an error or a warning fails. The
# packages' one override (initial-upload-closes-no-bugs: they are not
# uploaded to Debian, there is no ITP bug) is in cmake/debian.
python_deb=""
[ -n "$python" ] && python_deb=$(deb $python)
# shellcheck disable=SC2086
if lintian --display-info --fail-on error,warning "$(deb $runtime)" "$(deb $dev)" "$(deb $tools)" $python_deb \
     >"$tmp/lintian.txt" 2>&1; then
  cat "$tmp/lintian.txt"
else
  cat "$tmp/lintian.txt"
  fail "lintian reports errors or warnings"
fi

# --- Installed into a scratch root -------------------------------------------
# The root's dpkg database knows nothing of the host's libc and C++ runtime,
# which the programs still find on the host: their dependencies are forced.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
if ! dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless \
     --force-depends --install "$(deb $runtime)" "$(deb $dev)" "$(deb $tools)" $python_deb >"$tmp/dpkg.log" 2>&1; then
  cat "$tmp/dpkg.log"
  fail "dpkg --install into the scratch root"
fi
for package in $runtime $dev $tools $python; do
  [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' $package 2>/dev/null)" = \
    "install ok installed" ] || fail "$package is not installed in the scratch root"
done
soname=$(readelf -d "$root/$libdir/libqkutil.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libqkutil.so.$soversion" ] || fail "libqkutil's SONAME is '$soname'"
grep -qx 'prefix=/usr' "$root/$libdir/pkgconfig/gavrok.pc" || fail "gavrok.pc does not name the prefix /usr"

# The worked example against the root, with pkg-config and with CMake.
example=$root/usr/share/doc/qk/example
export PKG_CONFIG_LIBDIR="$root/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
pc_flags=$(pkg-config --cflags --libs gavrok qkdat) || fail "pkg-config gavrok qkdat"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -o "$tmp/ppstimes-pc" "$example/ppstimes.c" $pc_flags ||
  fail "ppstimes.c does not build with pkg-config ($pc_flags)"
cmake -S "$example" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$tmp/cmake.log" 2>&1 &&
  cmake --build "$tmp/cmake-build" >>"$tmp/cmake.log" 2>&1 ||
  { cat "$tmp/cmake.log"; fail "the example does not build with find_package(Qk)"; }
found_dir=$(sed -n 's/^Qk_DIR:PATH=//p' "$tmp/cmake-build/CMakeCache.txt" 2>/dev/null || true)
[ "$found_dir" = "$root/$libdir/cmake/Qk" ] || fail "find_package(Qk) found '$found_dir'"

# A qkutil program: linked through the -dev package's link, run against the
# runtime package's library by its SONAME.
cat >"$tmp/rev.c" <<'EOF'
#include <qkutil/qkutil.h>
int main(void) {
    int rev = 0;
    return QkUtilRev(&rev) == 101 && rev == 101 ? 0 : 1;
}
EOF
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$tmp/rev" "$tmp/rev.c" $(pkg-config --cflags --libs qkutil) ||
  fail "a qkutil program does not build against the -dev package"
needed=$(readelf -d "$tmp/rev" | sed -n 's/.*(NEEDED).*\[\(libqkutil[^]]*\)\]/\1/p')
[ "$needed" = "libqkutil.so.$soversion" ] || fail "the qkutil program needs '$needed'"
LD_LIBRARY_PATH="$root/$libdir" "$tmp/rev" || fail "the qkutil program failed"

run=$tmp/run
mkdir "$run"
cd "$run"
"$root/usr/bin/datsim" --files 2 --file-points 300 >/dev/null || fail "the packaged datsim failed"
for program in "$tmp/ppstimes-pc" "$tmp/cmake-build/ppstimes"; do
  [ -x "$program" ] || continue
  if ! "$program" 00000001.DAT 00000002.DAT >"$tmp/ppstimes.out"; then
    fail "$program exited with status $?"
  elif ! diff -u "$example/ppstimes.expected" "$tmp/ppstimes.out"; then
    fail "$program: output differs from ppstimes.expected"
  fi
done
"$root/usr/bin/rectext" 00000001.DAT /seq /tymd >"$tmp/rectext.out" ||
  { cat "$tmp/rectext.out"; fail "the packaged rectext failed"; }
for f in 00000001.ASC 00000002.ASC; do
  [ -s "$f" ] || fail "the packaged rectext wrote no $f"
done
"$root/usr/bin/rectext" --version | grep -qx "rectext (QK acquisition software) $version, Rev {11/15/04}" ||
  fail "the packaged rectext --version does not name $version"
if [ -n "$python" ]; then
  PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import qk, sys
assert qk.__file__.startswith(sys.argv[1]), qk.__file__
rec = qk.read("00000001.DAT", seq=True)
assert len(rec) == 600 and rec.data.shape == (600, 3), rec
' "$root" >"$tmp/python.out" 2>&1 || { cat "$tmp/python.out"; fail "the packaged module does not read the recording"; }
fi
export MANPATH="$root/usr/share/man" MANWIDTH=80 LC_ALL=C.UTF-8
man rectext >"$tmp/man.txt" 2>&1 || fail "man rectext failed"
head -n 5 "$tmp/man.txt" | grep -q 'rectext - convert recording files' ||
  { head -n 5 "$tmp/man.txt"; fail "man rectext does not show the page"; }

if [ "$failures" -ne 0 ]; then
  echo "Debian package test: $failures failure(s)"
  exit 1
fi
echo "Debian package test: $runtime, $dev, $tools${python:+, $python} $debversion: lintian clean, installed and used: all passed"
