#!/bin/sh
# Builds the Debian package of a native build with CPack and checks it as
# apt and a user would see it:
#  - its control fields: name, version, architecture, and the runtime
#    dependencies that dpkg-shlibdeps found (C library, C++ runtime);
#  - what it installs under /usr: the programs, the libraries with their
#    headers, pkg-config files and CMake package, compressed manual pages
#    and the worked example;
#  - unpacked into a scratch root, its own rectext converts the demo
#    recording and `man rectext` finds and shows its page.
#
# Usage: test-deb.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2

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
deb=$tmp/out/qk_${version}_$arch.deb
[ -f "$deb" ] || { ls -l "$tmp/out"; echo "FAIL: no $deb"; exit 1; }

# --- Control fields -------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = qk ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
for package in libc6 libstdc++6 libgcc-s1; do
  echo "$depends" | tr ',' '\n' | grep -q "^ *$package (>= [0-9]" ||
    fail "Depends ('$depends') has no versioned $package"
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# --- Contents -------------------------------------------------------------
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' |
  sed 's|^\./||; s|QkTargets-[a-z]*\.cmake$|QkTargets-CONFIG.cmake|' | sort >"$tmp/contents"
for f in usr/bin/rectext usr/bin/stampfix usr/bin/rawtext usr/bin/datsim \
         usr/include/gavrok/gavrok.h usr/include/qkdat/qkdat.h usr/include/qkutil/qkutil.h \
         usr/lib/libgavrok.a usr/lib/libqkdat.a usr/lib/libqkutil.so \
         usr/lib/pkgconfig/gavrok.pc usr/lib/pkgconfig/qkdat.pc usr/lib/pkgconfig/qkutil.pc \
         usr/lib/cmake/Qk/QkConfig.cmake usr/lib/cmake/Qk/QkTargets-CONFIG.cmake \
         usr/share/man/man1/rectext.1.gz usr/share/man/man1/stampfix.1.gz \
         usr/share/man/man1/rawtext.1.gz usr/share/man/man1/datsim.1.gz \
         usr/share/man/man3/gavrok.3.gz usr/share/man/man3/qkdat.3.gz \
         usr/share/man/man3/qkutil.3.gz usr/share/doc/qk/example/ppstimes.c; do
  grep -qx "$f" "$tmp/contents" || fail "the package has no /$f"
done
grep -v '^usr/' "$tmp/contents" | sed 's/^/outside \/usr: /' >"$tmp/outside"
[ -s "$tmp/outside" ] && { cat "$tmp/outside"; fail "files outside /usr"; }

# --- Unpacked: the programs run, the pages show ---------------------------
root=$tmp/root
dpkg-deb --extract "$deb" "$root"
grep -qx 'prefix=/usr' "$root/usr/lib/pkgconfig/gavrok.pc" ||
  fail "gavrok.pc does not name the prefix /usr"
mkdir "$tmp/demo"
cd "$tmp/demo"
"$root/usr/bin/datsim" --files 2 >/dev/null || fail "the packaged datsim failed"
"$root/usr/bin/rectext" 00000001.DAT /seq /tymd >"$tmp/rectext.out" ||
  { cat "$tmp/rectext.out"; fail "the packaged rectext failed"; }
for f in 00000001.ASC 00000002.ASC; do
  [ -s "$f" ] || fail "the packaged rectext wrote no $f"
done
export MANPATH="$root/usr/share/man" MANWIDTH=80 LC_ALL=C.UTF-8
man rectext >"$tmp/man.txt" 2>&1 || fail "man rectext failed"
head -n 5 "$tmp/man.txt" | grep -q 'rectext - convert recording files' ||
  { head -n 5 "$tmp/man.txt"; fail "man rectext does not show the page"; }

if [ "$failures" -ne 0 ]; then
  echo "Debian package test: $failures failure(s)"
  exit 1
fi
echo "Debian package test: $(basename "$deb") ($depends): all passed"
