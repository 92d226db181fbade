# SPDX-License-Identifier: MIT
# libmseed for the Windows builds, compiled from the upstream tarball of
# Debian's own source package (the version of the native libmseed-dev),
# which scripts/install-deps.sh fetches with apt into QK_DEPS_CACHE. No copy
# of its source lives in this repository: the tarball is unpacked into the
# build tree.
#
# It is built as a DLL, "libmseed.dll", with upstream's own export list
# (libmseed.def), and ships beside the programs with its licence text and
# the source tarball: the library is under the LGPL 3.0, which lets a
# program use it as a separate shared library that the user can replace,
# without the relinking material that a static link would call for.
#
# Defines the target qk_mseed (the DLL), whose properties QK_LICENSE and
# QK_SOURCE_TARBALL name what the zip carries with it.
if(TARGET qk_mseed)
  return()
endif()

set(QK_DEPS_CACHE "$ENV{QK_DEPS_CACHE}")
if(NOT QK_DEPS_CACHE)
  set(QK_DEPS_CACHE /var/cache/qk-deps)
endif()
# The tarball of the native package's version: the version in the native
# header, where the tarball's name has it too.
file(STRINGS /usr/include/libmseed.h qk_mseed_version_line REGEX "define LIBMSEED_VERSION ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" qk_mseed_version "${qk_mseed_version_line}")
set(QK_MSEED_TARBALL "${QK_DEPS_CACHE}/libmseed_${qk_mseed_version}.orig.tar.gz" CACHE FILEPATH
    "Upstream source tarball of libmseed for the Windows builds")
if(NOT qk_mseed_version OR NOT EXISTS "${QK_MSEED_TARBALL}")
  message(FATAL_ERROR "The Windows builds compile libmseed ${qk_mseed_version} from Debian's source "
                      "package, and its tarball ${QK_MSEED_TARBALL} is missing: run scripts/install-deps.sh")
endif()

set(qk_mseed_root ${CMAKE_BINARY_DIR}/libmseed-src)
set(qk_mseed_stamp ${qk_mseed_root}/.unpacked-${qk_mseed_version})
if(NOT EXISTS ${qk_mseed_stamp})
  file(REMOVE_RECURSE ${qk_mseed_root})
  file(ARCHIVE_EXTRACT INPUT ${QK_MSEED_TARBALL} DESTINATION ${qk_mseed_root})
  file(TOUCH ${qk_mseed_stamp})
endif()
file(GLOB qk_mseed_dir LIST_DIRECTORIES true ${qk_mseed_root}/*/libmseed.h)
list(LENGTH qk_mseed_dir qk_mseed_found)
if(NOT qk_mseed_found EQUAL 1)
  message(FATAL_ERROR "${QK_MSEED_TARBALL} does not hold one libmseed source folder")
endif()
get_filename_component(qk_mseed_dir ${qk_mseed_dir} DIRECTORY)

# The library's own list of sources (its Makefile's LIB_SRCS).
set(qk_mseed_sources fileutils.c genutils.c gswap.c lmplatform.c lookup.c msrutils.c pack.c
    packdata.c traceutils.c tracelist.c parseutils.c unpack.c unpackdata.c selection.c logging.c)
list(TRANSFORM qk_mseed_sources PREPEND ${qk_mseed_dir}/)
add_library(qk_mseed SHARED ${qk_mseed_sources} ${qk_mseed_dir}/libmseed.def)
set_target_properties(qk_mseed PROPERTIES
  OUTPUT_NAME mseed PREFIX lib
  # Foreign code: built as its authors wrote it, without our warning flags.
  COMPILE_OPTIONS "-w"
  C_STANDARD 99)
target_include_directories(qk_mseed PUBLIC ${qk_mseed_dir})
# For the install rules (cmake/QkInstall.cmake): the licence text and the
# source the DLL was built from.
set_target_properties(qk_mseed PROPERTIES QK_LICENSE ${qk_mseed_dir}/LICENSE.txt
                                          QK_SOURCE_TARBALL ${QK_MSEED_TARBALL})
