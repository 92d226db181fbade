#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build into a temporary prefix and uses it as a user would:
#  - the installed layout: programs, libraries, public headers, pkg-config
#    files, the CMake package, manual pages, the worked example, and
#    nothing of the tests or the libraries' insides;
#  - `man PROGRAM` finds every page, which renders without warnings, and
#    each library's page names every function its installed headers declare;
#  - the worked example builds against the prefix with pkg-config and with
#    CMake's find_package and namespaced targets, and both builds print the
#    expected PPS times of the example recording;
#  - a C program links the shared qkutil both ways and runs;
#  - the installed datsim, stampfix and rectext /tymd run the worked example.
#
# Usage: test-install.sh BUILD_DIR LIBDIR [EXTRA_FLAGS]
#   LIBDIR: the build's library directory below the prefix (lib, ...);
#   EXTRA_FLAGS: compiler and linker flags for the example (a sanitizer
#   build's libraries need the same sanitizer in the program).
set -eu
build=$1
libdir=$2
flags=${3:-}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }

# --- Layout ---------------------------------------------------------------
# The gavrok headers are the umbrella header and exactly the parts it
# includes; the stand-in device's daemon is there when the build has it.
umbrella=$(sed -n 's/^#include "\(gavrok_[a-z_]*\.h\)"$/\1/p' "$prefix/include/gavrok/gavrok.h")
# The shared qkutil: the file of the version, its SONAME (the major number)
# and the link for the linker.
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/$libdir/cmake/Qk/QkConfigVersion.cmake")
{
  printf '%s\n' bin/datsim bin/rawtext bin/recreport bin/rectext bin/stampfix
  [ -e "$build/bin/recexport" ] && echo bin/recexport
  [ -e "$build/bin/gavroksimd" ] && echo bin/gavroksimd
  echo include/gavrok/gavrok.h
  for h in $umbrella; do echo "include/gavrok/$h"; done
  printf '%s\n' include/qkdat/qkdat.h include/qkdat/qkdat_sys.h include/qkrec/qkrec.h include/qkutil/qkutil.h
  printf "$libdir/%s\n" cmake/Qk/QkConfig.cmake cmake/Qk/QkConfigVersion.cmake \
    cmake/Qk/QkTargets-CONFIG.cmake cmake/Qk/QkTargets.cmake \
    libgavrok.a libqkdat.a libqkdat_file.a libqkrec.a libqkutil.so "libqkutil.so.${version%%.*}" "libqkutil.so.$version" \
    pkgconfig/gavrok.pc pkgconfig/qkdat.pc pkgconfig/qkdat_file.pc pkgconfig/qkrec.pc pkgconfig/qkutil.pc
  printf 'share/doc/qk/example/%s\n' CMakeLists.txt README.md ppstimes.c ppstimes.expected sampletimes.c
  printf 'share/man/man1/%s.1.gz\n' datsim gavroksimd rawtext recexport recreport rectext stampfix
  printf 'share/man/man3/%s.3.gz\n' gavrok qkdat qkrec qkutil
  # The Python module, when the build has it.
  (cd "$build/python" 2>/dev/null && ls qk.*.so 2>/dev/null | sed 's|^|lib/python3/dist-packages/|') || true
} | sort >"$tmp/layout.expected"
(cd "$prefix" && find . ! -type d | sed 's|^\./||; s|QkTargets-[a-z]*\.cmake$|QkTargets-CONFIG.cmake|' |
  sort) >"$tmp/layout.found"
if ! diff -u "$tmp/layout.expected" "$tmp/layout.found" >"$tmp/layout.diff"; then
  cat "$tmp/layout.diff"
  fail "installed files differ from the expected layout (- expected, + installed)"
fi

# --- Manual pages ---------------------------------------------------------
export MANPATH="$prefix/share/man" MANWIDTH=80 LC_ALL=C.UTF-8
for page in rectext stampfix rawtext datsim gavroksimd recexport recreport gavrok qkdat qkrec qkutil; do
  where=$(man -w "$page" 2>/dev/null || true)
  case "$where" in
    "$prefix"/share/man/man[13]/"$page".[13].gz) ;;
    *) fail "man -w $page gives '$where'"; continue ;;
  esac
  man "$page" >"$tmp/$page.txt" 2>"$tmp/$page.err" || fail "man $page failed"
  if [ -s "$tmp/$page.err" ]; then
    cat "$tmp/$page.err"
    fail "man $page: warnings"
  fi
  man --warnings=w -l "$where" 2>&1 >/dev/null | sed "s|^|$page: |" >"$tmp/$page.warn"
  if [ -s "$tmp/$page.warn" ]; then
    cat "$tmp/$page.warn"
    fail "$page page: formatter warnings"
  fi
done
for page in rectext stampfix rawtext datsim; do
  for heading in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES; do
    grep -q "^$heading\$" "$tmp/$page.txt" || fail "$page(1) has no $heading section"
  done
done
# Every function that an installed header declares is named on its page.
for library in gavrok qkdat qkrec qkutil; do
  names=$(sed -n 's/^[A-Za-z_][A-Za-z0-9_ *]*[ *]\(\(Gavrok\|Qk\)[A-Za-z0-9]*\)(.*/\1/p' \
          "$prefix/include/$library"/*.h | sort -u)
  [ -n "$names" ] || fail "no function declarations found in include/$library"
  for name in $names; do
    grep -qw "$name" "$tmp/$library.txt" || fail "$library(3) does not name $name"
  done
done

# --- The worked example: build it both ways ------------------------------
example=$prefix/share/doc/qk/example
# Only the prefix's pkg-config files, not any installed on the machine.
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
pc_flags=$(pkg-config --cflags --libs gavrok qkdat) || fail "pkg-config gavrok qkdat"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror $flags -o "$tmp/ppstimes-pc" "$example/ppstimes.c" $pc_flags ||
  fail "ppstimes.c does not build with pkg-config ($pc_flags)"

pc_flags=$(pkg-config --cflags --libs qkrec) || fail "pkg-config qkrec"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror $flags -o "$tmp/sampletimes-pc" "$example/sampletimes.c" $pc_flags ||
  fail "sampletimes.c does not build with pkg-config ($pc_flags)"

cmake -S "$example" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$tmp/cmake.log" 2>&1 &&
  cmake --build "$tmp/cmake-build" >>"$tmp/cmake.log" 2>&1 ||
  { cat "$tmp/cmake.log"; fail "the example does not build with find_package(Qk)"; }
found_dir=$(sed -n 's/^Qk_DIR:PATH=//p' "$tmp/cmake-build/CMakeCache.txt" 2>/dev/null || true)
[ "$found_dir" = "$prefix/$libdir/cmake/Qk" ] || fail "find_package(Qk) found '$found_dir'"

# The shared library, both ways.
cat >"$tmp/rev.c" <<'EOF'
#include <qkutil/qkutil.h>
int main(void) {
    int rev = 0;
    return QkUtilRev(&rev) == 101 && rev == 101 ? 0 : 1;
}
EOF
cat >"$tmp/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(rev LANGUAGES C)
find_package(Qk 1 REQUIRED)
add_executable(rev rev.c)
target_link_libraries(rev PRIVATE Qk::qkutil)
EOF
# shellcheck disable=SC2086
cc -Wall -Wextra -Werror $flags -o "$tmp/rev-pc" "$tmp/rev.c" $(pkg-config --cflags --libs qkutil) ||
  fail "a qkutil program does not build with pkg-config"
LD_LIBRARY_PATH="$prefix/$libdir" "$tmp/rev-pc" || fail "the qkutil program (pkg-config) failed"
cmake -S "$tmp" -B "$tmp/rev-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$tmp/rev.log" 2>&1 &&
  cmake --build "$tmp/rev-build" >>"$tmp/rev.log" 2>&1 ||
  { cat "$tmp/rev.log"; fail "a qkutil program does not build with Qk::qkutil"; }
[ -x "$tmp/rev-build/rev" ] && { "$tmp/rev-build/rev" || fail "the qkutil program (CMake) failed"; }

# --- The worked example: run it -------------------------------------------
run=$tmp/run
mkdir "$run"
cd "$run"
"$prefix/bin/datsim" --files 2 --file-points 300 >/dev/null || fail "datsim"
for program in "$tmp/ppstimes-pc" "$tmp/cmake-build/ppstimes"; do
  [ -x "$program" ] || continue
  if ! "$program" 00000001.DAT 00000002.DAT >"$tmp/ppstimes.out"; then
    fail "$program exited with status $?"
  elif ! diff -u "$example/ppstimes.expected" "$tmp/ppstimes.out"; then
    fail "$program: output differs from ppstimes.expected"
  fi
done

# The sample clock: before the first pulse, at the first marked point, at
# the last point (the times of rectext's time column).
cat >"$tmp/sampletimes.expected" <<'EOF'
0  1772366400.250000  2026-03-01 12:00:00.250000  GPS extrapolated by 0.750 s
76  1772366401.009981  2026-03-01 12:00:01.009981  GPS
599  1772366406.239850  2026-03-01 12:00:06.239850  GPS extrapolated by 1.240 s
EOF
for program in "$tmp/sampletimes-pc" "$tmp/cmake-build/sampletimes"; do
  [ -x "$program" ] || continue
  "$program" 00000001.DAT 0 76 599 >"$tmp/sampletimes.out" || fail "$program exited with status $?"
  diff -u "$tmp/sampletimes.expected" "$tmp/sampletimes.out" || fail "$program: other times than expected"
done

"$prefix/bin/stampfix" 00000001.DAT /seq >"$tmp/stampfix.out" || fail "stampfix exited with $?"
cat >"$tmp/stampfix.expected" <<'EOF'
Updating 00000001.DAT: New start time is 2026-03-01 12:00:00.250000
Updating 00000002.DAT: New start time is 2026-03-01 12:00:03.249925
EOF
grep '^Updating' "$tmp/stampfix.out" | diff -u "$tmp/stampfix.expected" - ||
  fail "stampfix: other start times than the worked example's"
"$prefix/bin/rectext" 00000001.DAT /seq /tymd >"$tmp/rectext.out" || fail "rectext exited with $?"
for f in 00000001.ASC 00000002.ASC TIMESTMP.TMP STAMPFIX.TMP; do
  [ -s "$f" ] || fail "the worked example left no $f"
done

if [ "$failures" -ne 0 ]; then
  echo "install test: $failures failure(s)"
  exit 1
fi
echo "install test: layout, manual pages, pkg-config and find_package builds, worked example: all passed"
