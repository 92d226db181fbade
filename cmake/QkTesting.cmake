# SPDX-License-Identifier: MIT
# GoogleTest: the Debian package natively, its sources in cross builds.
if(CMAKE_CROSSCOMPILING)
  if(NOT TARGET gtest)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  set(QK_GTEST_LIBS gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(QK_GTEST_LIBS GTest::gtest GTest::gtest_main)
endif()

# qk_add_test(name SOURCES ... LIBS ...): one test executable, registered
# with CTest as a single entry (a Wine process per test case would be slow).
function(qk_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${QK_GTEST_LIBS})
  target_compile_definitions(${name} PRIVATE
    QK_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    QK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QK_VERSION="${PROJECT_VERSION}")
  add_test(NAME ${name} COMMAND ${name})
endfunction()
