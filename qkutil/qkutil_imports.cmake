# SPDX-License-Identifier: MIT
# cmake -DCOMPILER=<C compiler> -DOBJDUMP=<objdump> -DINCLUDE=<dir of qkutil.h>
#       -DLIBDIR=<dir of the import library> -DSOURCE=<C program>
#       -DWORKDIR=<scratch dir> "-DEXPECTED=a;b;..." -P qkutil_imports.cmake
# Builds a C program against qkutil's import library as its users do (the
# header and -lqkutil) and fails unless the link succeeds and the program's
# import table asks qkutil.dll for exactly the expected names.
foreach(var COMPILER OBJDUMP INCLUDE LIBDIR SOURCE WORKDIR EXPECTED)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "qkutil_imports: ${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(program ${WORKDIR}/qkutil_link_check.exe)
execute_process(COMMAND ${COMPILER} -std=c99 -Wall -Wextra -Werror -I${INCLUDE} ${SOURCE}
                        -L${LIBDIR} -lqkutil -o ${program}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "qkutil_imports: a C program does not link with -lqkutil:\n${out}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "qkutil_imports: ${OBJDUMP} failed on ${program}")
endif()
# The import entries of qkutil.dll: from its "DLL Name" line to the next
# blank line, each "<vma> <hint> <name>".
string(FIND "${listing}" "DLL Name: qkutil.dll" start)
if(start LESS 0)
  message(FATAL_ERROR "qkutil_imports: ${program} imports nothing from qkutil.dll")
endif()
string(SUBSTRING "${listing}" ${start} -1 listing)
string(FIND "${listing}" "\n\n" end)
if(end GREATER 0)
  string(SUBSTRING "${listing}" 0 ${end} listing)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/qkutil_names.cmake)
qk_expect_names("qkutil_imports: ${program} imports from qkutil.dll" "${listing}"
                "^[ \t]*[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([^ \t]+)$" 1 "${EXPECTED}"
                "qkutil_imports: a C program links with -lqkutil and imports the COUNT expected names")
