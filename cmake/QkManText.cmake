# SPDX-License-Identifier: MIT
# cmake -DGROFF=<groff> -DPAGE=<page.N> -DOUT=<page.N.txt> -P QkManText.cmake
# Formats a manual page as plain text for the Windows packages, which have
# no man: ASCII without overstriking or escape sequences, one continuous
# page, Windows line ends.
foreach(var GROFF PAGE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "QkManText: ${var} not given")
  endif()
endforeach()
execute_process(COMMAND ${GROFF} -man -t -Tascii -P-cbou -rLL=78n -rcR=1 -ww ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE failed)
if(failed OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "QkManText: groff on ${PAGE} failed:\n${warnings}")
endif()
# groff ends the page with blank lines to fill it; one line end is enough.
string(REGEX REPLACE "\n+$" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
