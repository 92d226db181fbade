# SPDX-License-Identifier: MIT
# Shared by the scripts that check qkutil's names (qkutil_exports.cmake,
# qkutil_imports.cmake): each cuts the part of a tool's listing that holds
# the names, then hands it here.

# Collects, from the lines of listing that match pattern, the capture group
# group; fails with label's message unless they are exactly the names of
# expected (in any order); says done with count on success.
function(qk_expect_names label listing pattern group expected done)
  set(found "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "${pattern}")
      list(APPEND found "${CMAKE_MATCH_${group}}")
    endif()
  endforeach()
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    string(REPLACE ";" " " found_text "${found}")
    string(REPLACE ";" " " expected_text "${expected}")
    message(FATAL_ERROR "${label}\n  ${found_text}\nexpected\n  ${expected_text}")
  endif()
  list(LENGTH found count)
  string(REPLACE "COUNT" "${count}" done "${done}")
  message(STATUS "${done}")
endfunction()
