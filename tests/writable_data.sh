#!/bin/sh
# SPDX-License-Identifier: MIT
# Lists every writable data symbol (initialised, zeroed or thread-local data,
# and data written when a position-independent program is loaded) that the
# given static libraries define, and fails when one is not in the allow-list
# below: the process-wide state the libraries document. Any other table is
# written so that it is read-only data (names held in char arrays, not
# pointed to), and any other state lives in a run object.
#
#   tests/writable_data.sh NM LIBRARY...
set -eu
nm_tool=$1
shift

# The allowed symbols, as extended regular expressions on the demangled
# name (a name in an anonymous namespace starts "(anonymous namespace)::").
allowed='
# The timing library: the merge ring, the message buffer, the last system
# error, and the live time'"'"'s saved pair (gavrok_error.h, gavrok_merge.h,
# gavrok_live.cpp).
^CircBuff$
^GavrokErrorText$
^GavrokLastError$
^\(anonymous namespace\)::LastPpsEvent$
^\(anonymous namespace\)::LastPpsTime$
# The names of the error codes: a table of pointers to the names, with null
# slots for the codes without one, as its callers read it. The loader fills
# its pointers in once and it is read-only after that (.data.rel.ro); no
# code of ours writes it (it is declared const).
^GavrokErrorNames$
# The file layer: its call table and the platform'"'"'s own one it is restored
# from (qkdat_sys.h), the read-ahead beneath it (read_ahead.h), the
# temporary-file registry an interrupt empties and the flag that its
# handler is installed (temp_registry.h).
^QkSys$
^QkSysDefault$
^\(anonymous namespace\)::g_ahead$
^\(anonymous namespace\)::g_lower$
^\(anonymous namespace\)::g_routed$
^g_qkTempSlots$
^QkSysCatchInterrupts::installed$
# The error handler of the recording library and its context, which an
# application sets once (qkdat.h, QkDatSetErrorHandler).
^g_qkErrorHandler$
^g_qkErrorContext$
# The C++ runtime'"'"'s own tables, emitted by the compiler: virtual tables,
# type information, the exception personality'"'"'s reference.
^vtable for 
^typeinfo for 
^typeinfo name for 
^DW\.ref\.
'
patterns=$(printf '%s\n' "$allowed" | grep -v '^#' | grep -v '^$')

status=0
for library in "$@"; do
  # Data (D), zeroed data (B), small data (G, S) and weak objects (V), global
  # or local; thread-local data is listed under the same letters.
  symbols=$("$nm_tool" -C --defined-only "$library" |
            awk 'NF >= 3 && $2 ~ /^[DdBbGgSsVv]$/ { sub(/^[^ ]+ [^ ]+ /, ""); print }' |
            sort -u)
  [ -n "$symbols" ] || continue
  unexpected=$(printf '%s\n' "$symbols" | grep -Ev "$(printf '%s\n' "$patterns" | paste -sd '|' -)" || true)
  if [ -n "$unexpected" ]; then
    echo "$(basename "$library"): writable data outside the documented state:"
    printf '%s\n' "$unexpected" | sed 's/^/  /'
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no writable data outside the documented state in $# libraries"
exit "$status"
