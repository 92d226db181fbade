# SPDX-License-Identifier: MIT
# cmake -DREADER=nm|objdump -DTOOL=<path> -DLIBRARY=<file> "-DEXPECTED=a;b;..."
#       -P qkutil_exports.cmake
# Reads the names that the built library exports (ELF: its dynamic symbols
# with nm; PE: the name table of its export directory with objdump -p) and
# fails unless they are exactly the expected ones.
foreach(var READER TOOL LIBRARY EXPECTED)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "qkutil_exports: ${var} not given")
  endif()
endforeach()

if(READER STREQUAL "nm")
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIBRARY}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  set(line_pattern "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
elseif(READER STREQUAL "objdump")
  execute_process(COMMAND ${TOOL} -p ${LIBRARY}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  # Only the export name table: from its heading to the next blank line.
  string(FIND "${listing}" "[Ordinal/Name Pointer] Table" start)
  if(start LESS 0)
    message(FATAL_ERROR "qkutil_exports: ${LIBRARY} has no export name table")
  endif()
  string(SUBSTRING "${listing}" ${start} -1 listing)
  string(FIND "${listing}" "\n\n" end)
  if(end GREATER 0)
    string(SUBSTRING "${listing}" 0 ${end} listing)
  endif()
  # "[   0] _QkCommit@4", or with newer tools "[   0] +base[   1] 0000 _QkCommit@4".
  set(line_pattern "^[ \t]*\\[ *[0-9]+\\] (\\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ )?([^ ]+)$")
else()
  message(FATAL_ERROR "qkutil_exports: unknown READER ${READER}")
endif()
if(failed)
  message(FATAL_ERROR "qkutil_exports: ${TOOL} failed on ${LIBRARY}")
endif()

# nm prints the name in the first group, objdump in the second.
if(READER STREQUAL "nm")
  set(group 1)
else()
  set(group 2)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/qkutil_names.cmake)
qk_expect_names("qkutil_exports: ${LIBRARY} exports" "${listing}" "${line_pattern}" ${group} "${EXPECTED}"
                "qkutil_exports: ${LIBRARY} exports exactly the COUNT expected names")
