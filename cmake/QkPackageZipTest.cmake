# SPDX-License-Identifier: MIT
# cmake -DBUILD_DIR=<Windows build> -DSOURCE_DIR=<sources> -DARCH=win64|win32 -DVERSION=<x.y.z>
#       -DSTANDIN_DRIVER=0|1 -DOBJDUMP=<toolchain objdump> -P QkPackageZipTest.cmake
# Builds the zip of a Windows build with CPack in a scratch directory, lists
# what it holds and fails unless that is exactly the expected set: the
# programs, qkutil.dll, the headers and libraries with their pkg-config
# files and CMake package, the worked example, a plain-text copy of every
# manual page, and gavrokkd.sys when the build made the stand-in driver.
# The programs and the DLL must be made for the zip's architecture.
foreach(var BUILD_DIR SOURCE_DIR ARCH VERSION STANDIN_DRIVER OBJDUMP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "package_zip: ${var} not given")
  endif()
endforeach()

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp_root "$ENV{TMPDIR}")
else()
  set(tmp_root /tmp)
endif()
string(RANDOM LENGTH 12 suffix)
set(scratch ${tmp_root}/qk-zip-test-${suffix})
file(MAKE_DIRECTORY ${scratch})

function(fail text)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "package_zip: ${text}")
endfunction()

execute_process(COMMAND cpack -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${scratch}/out
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
set(top qk-${VERSION}-${ARCH})
set(zip ${scratch}/out/${top}.zip)
if(failed OR NOT EXISTS ${zip})
  fail("cpack did not make ${top}.zip:\n${log}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  fail("cannot list ${zip}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(found "")
foreach(entry IN LISTS entries)
  if(entry STREQUAL "" OR entry MATCHES "/$")
    continue()
  endif()
  string(REGEX REPLACE "QkTargets-[a-z]+\\.cmake$" "QkTargets-CONFIG.cmake" entry "${entry}")
  list(APPEND found "${entry}")
endforeach()

# The gavrok headers: the umbrella header and the parts it includes.
file(STRINGS ${SOURCE_DIR}/gavrok/gavrok.h umbrella_lines REGEX "^#include \"gavrok_")
set(expected "")
foreach(line IN LISTS umbrella_lines)
  string(REGEX REPLACE "^#include \"(gavrok_[a-z_]+\\.h)\"$" "include/gavrok/\\1" header "${line}")
  list(APPEND expected ${header})
endforeach()
foreach(program rectext stampfix rawtext datsim recreport recexport svcadd svcdel)
  list(APPEND expected bin/${program}.exe)
endforeach()
# What the programs need beside them, the source of the library the zip
# carries, and the guide.
file(GLOB mseed_tarball RELATIVE ${BUILD_DIR} ${BUILD_DIR}/libmseed-src/.unpacked-*)
string(REGEX REPLACE ".*unpacked-" "" mseed_version "${mseed_tarball}")
list(APPEND expected bin/libmseed.dll bin/libmseed-LICENSE.txt
     share/doc/qk/sources/libmseed_${mseed_version}.orig.tar.gz
     bin/dygraph.min.js bin/dygraph.min.css bin/dygraphs-copyright.txt README.txt)
list(APPEND expected bin/qkutil.dll lib/qkutil.dll.a lib/libqkdat.a lib/libqkdat_file.a lib/libgavrok.a lib/libqkrec.a
     include/qkdat/qkdat.h include/qkdat/qkdat_sys.h include/qkutil/qkutil.h
     include/gavrok/gavrok.h include/qkrec/qkrec.h
     lib/pkgconfig/qkdat.pc lib/pkgconfig/qkdat_file.pc lib/pkgconfig/gavrok.pc lib/pkgconfig/qkrec.pc lib/pkgconfig/qkutil.pc
     lib/cmake/Qk/QkConfig.cmake lib/cmake/Qk/QkConfigVersion.cmake
     lib/cmake/Qk/QkTargets.cmake lib/cmake/Qk/QkTargets-CONFIG.cmake
     share/doc/qk/example/README.md share/doc/qk/example/ppstimes.c
     share/doc/qk/example/CMakeLists.txt share/doc/qk/example/ppstimes.expected
     share/doc/qk/example/sampletimes.c)
if(STANDIN_DRIVER)
  list(APPEND expected bin/gavrokkd.sys)
endif()
# A plain-text copy of every manual page.
file(GLOB pages RELATIVE ${SOURCE_DIR}/docs/man ${SOURCE_DIR}/docs/man/*.[1-9])
foreach(page IN LISTS pages)
  list(APPEND expected share/doc/qk/man/${page}.txt)
endforeach()
list(TRANSFORM expected PREPEND ${top}/)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  string(REPLACE ";" "\n  " missing "${missing}")
  string(REPLACE ";" "\n  " extra "${extra}")
  fail("${top}.zip differs from the expected contents\nmissing:\n  ${missing}\nunexpected:\n  ${extra}")
endif()

# The machine type of what runs: the programs, the DLL and the driver.
if(ARCH STREQUAL "win64")
  set(format "pei-x86-64")
else()
  set(format "pei-i386")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${scratch}
                RESULT_VARIABLE failed)
if(failed)
  fail("cannot unpack ${zip}")
endif()
file(GLOB binaries ${scratch}/${top}/bin/*.exe ${scratch}/${top}/bin/*.dll ${scratch}/${top}/bin/*.sys)
foreach(binary IN LISTS binaries)
  execute_process(COMMAND ${OBJDUMP} -f ${binary} OUTPUT_VARIABLE header RESULT_VARIABLE failed)
  if(failed OR NOT header MATCHES "file format ${format}")
    get_filename_component(name ${binary} NAME)
    fail("${name} in ${top}.zip is not ${format}:\n${header}")
  endif()
endforeach()

# The text pages: formatted (no roff requests left), every line ended with
# CR LF. (file(READ) drops the CRs: they are counted in the bytes.)
set(text_page ${scratch}/${top}/share/doc/qk/man/rectext.1.txt)
file(READ ${text_page} page)
file(READ ${text_page} bytes HEX)
string(REGEX REPLACE "(..)" "\\1;" bytes "${bytes}")
string(REPLACE "0d;0a;" "" bytes "${bytes}")
if(NOT page MATCHES "^RECTEXT\\(1\\)" OR NOT page MATCHES "\n       rectext - convert recording files"
   OR page MATCHES "(^|\n)\\." OR bytes MATCHES "(^|;)(0d|0a);")
  fail("share/doc/qk/man/rectext.1.txt in ${top}.zip is no plain-text page with Windows line ends")
endif()

file(REMOVE_RECURSE ${scratch})
list(LENGTH found count)
message(STATUS "package_zip: ${top}.zip holds exactly the ${count} expected files, made for ${format}")
