#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when an installed library or program defines a symbol of code that
# only the tests and the benchmark use: the recording fake of the timing
# library's system layer, the stand-in device's end-to-end checks, the
# plain reference listing of rectext, the test support.
#
#   tests/shipped_code.sh NM FILE...
set -eu
nm_tool=$1
shift

# Extended regular expressions on the demangled names.
test_only='
GavrokFake
CheckEveryRequest|CheckLatestMarkTime|CheckOpenFailures|WaitForPpsMarks
WriteAnalogPlain|ListingStyle::Plain
qktest::|qkfault::|faultrun::
'
pattern=$(printf '%s\n' "$test_only" | grep -v '^$' | paste -sd '|' -)

status=0
for file in "$@"; do
  found=$("$nm_tool" -C --defined-only "$file" 2>/dev/null |
          awk 'NF >= 3 { sub(/^[^ ]+ [^ ]+ /, ""); print }' | grep -E "$pattern" | sort -u || true)
  if [ -n "$found" ]; then
    echo "$(basename "$file"): test-only code shipped:"
    printf '%s\n' "$found" | sed 's/^/  /'
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no test-only code in $# shipped files"
exit "$status"
