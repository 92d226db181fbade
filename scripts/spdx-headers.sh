#!/bin/sh
# SPDX-License-Identifier: MIT
# Puts the licence line "SPDX-License-Identifier: MIT" at the top of every
# source file of the repository, in the comment syntax of its kind, after a
# "#!" line where there is one; a file that has the line in its first three
# lines is left as it is, so running the script again changes nothing.
#
#   scripts/spdx-headers.sh           add the line where it is missing
#   scripts/spdx-headers.sh --check   only list the files without it; exit
#                                     status 1 when there is any
#
# Source files: C and C++ sources and headers, CMake files and templates,
# pkg-config templates, the Makefile, shell and Python scripts, Windows
# export lists (.def), the linker version script (.map) and the manual
# pages. Left alone: test data and golden files (testdata/, *.expected),
# fuzz corpora and dictionaries, documentation, and the Debian changelog
# and copyright templates, whose formats fix their first line.
set -eu
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

# The files under version control, or every file outside the build trees
# when there is no Git checkout (an unpacked source archive).
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files
  else
    find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'
  fi
}

# The licence line in the comment syntax of a file; nothing for a file that
# is no source file.
licence_line() {
  case "$1" in
    .ci/* | */testdata/* | fuzz/corpus/* | *.expected | *.dict) ;;
    *.c | *.h | *.map) echo '/* SPDX-License-Identifier: MIT */' ;;
    *.cpp | *.cc | *.hpp) echo '// SPDX-License-Identifier: MIT' ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cmake.in | *.pc.in | Makefile) echo '# SPDX-License-Identifier: MIT' ;;
    *.sh | *.py) echo '# SPDX-License-Identifier: MIT' ;;
    *.def) echo '; SPDX-License-Identifier: MIT' ;;
    docs/man/*.[1-9]) echo '.\" SPDX-License-Identifier: MIT' ;;
  esac
}

missing=0
changed=0
tmp=$(mktemp)
files=$(mktemp)
trap 'rm -f "$tmp" "$files"' EXIT
list_files >"$files"
while IFS= read -r file; do
  [ -f "$file" ] || continue
  line=$(licence_line "$file")
  [ -n "$line" ] || continue
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier:' && continue
  missing=$((missing + 1))
  if [ "$check" -eq 1 ]; then
    echo "no SPDX-License-Identifier line: $file"
    continue
  fi
  # After the "#!" line of a script, else first; the file keeps its mode.
  if head -n 1 "$file" | grep -q '^#!'; then
    { head -n 1 "$file"; printf '%s\n' "$line"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$file"; } >"$tmp"
  fi
  cat "$tmp" >"$file"
  changed=$((changed + 1))
done <"$files"

if [ "$check" -eq 1 ]; then
  if [ "$missing" -ne 0 ]; then
    echo "$missing file(s) without the licence line; scripts/spdx-headers.sh adds it"
    exit 1
  fi
  echo "every source file has its SPDX-License-Identifier line"
else
  echo "SPDX-License-Identifier line added to $changed file(s)"
fi
