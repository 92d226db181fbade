# SPDX-License-Identifier: MIT
# The Debian packages, one per install component, as Debian's own library
# packages are split:
#   libqkutil<major>  the shared qkutil (libqkutil.so.<major> and the file
#                     it names), its shlibs entry, the loader cache
#                     refreshed through dpkg's ldconfig trigger;
#   libqk-dev         headers, static libraries, the libqkutil.so link,
#                     pkg-config files, the CMake package, the library
#                     pages and the worked example;
#   qk-tools          the programs and their manual pages;
#   python3-qk        the Python module qk (when it is built).
# Each carries the machine-readable copyright file and its changelog in
# /usr/share/doc/<package>. Included from QkInstall.cmake for native builds.
set(QK_SOVERSION ${PROJECT_VERSION_MAJOR})
set(QK_DEBIAN_REVISION 1)
set(QK_DEBIAN_VERSION ${PROJECT_VERSION}-${QK_DEBIAN_REVISION})
set(QK_DEBIAN_RUNTIME libqkutil${QK_SOVERSION})
set(QK_DEBIAN_DEV libqk-dev)
set(QK_DEBIAN_TOOLS qk-tools)
set(QK_DEBIAN_PYTHON python3-qk)
set(QK_DEBIAN_COMPONENTS runtime dev tools)
if(QK_PYTHON)
  list(APPEND QK_DEBIAN_COMPONENTS python)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${QK_DEBIAN_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QK_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE qk)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QK_DEBIAN_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "service library for 24-bit A/D acquisition applications
qkutil offers acquisition programs console key polling, sleeping,
committing files to disk, file existence and length, and a bounded
string copy.

This package contains the shared library.")
# The shlibs entry names the package that provides the library for the
# programs that link it; ldconfig runs through dpkg's trigger, once for all
# packages of a run, instead of from maintainer scripts.
file(WRITE ${PROJECT_BINARY_DIR}/install/runtime/shlibs
     "libqkutil ${QK_SOVERSION} ${QK_DEBIAN_RUNTIME} (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/install/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/install/runtime/shlibs ${PROJECT_BINARY_DIR}/install/runtime/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${QK_DEBIAN_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${QK_DEBIAN_RUNTIME} (= ${QK_DEBIAN_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "development files for the QK acquisition libraries
The recording file library (qkdat) reads and writes the .DAT recordings of
the 24-bit A/D acquisition boards; the GPS timing library (gavrok) decodes
their GPS marks and NMEA sentences and gives every sample point its UTC
time; qkutil offers small services to acquisition programs.

This package contains the headers, the static libraries qkdat (with its
file layer qkdat_file), gavrok and qkrec,
the link to the shared qkutil, pkg-config files, the CMake package Qk,
the library manual pages and a worked example.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${QK_DEBIAN_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
# The C and C++ runtimes the programs need, with their versions.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "converters for 24-bit A/D recordings with GPS timing
rectext converts .DAT recordings of the 24-bit A/D acquisition boards to
ASCII text, optionally with the UTC time of every sample point; stampfix
rewrites each file's header start time from the GPS marks recorded in it;
rawtext converts the older .HDR and .OUT recordings. datsim writes
simulated GPS-marked recordings with their true timing, and gavroksimd
serves a stand-in GPS timing device for applications without a board.")

if(QK_PYTHON)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${QK_DEBIAN_PYTHON})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # Built for Debian's python3 of this release: its ABI, and numpy at run
  # time; the C and C++ runtimes as dpkg-shlibdeps finds them.
  math(EXPR QK_PYTHON_NEXT_MINOR "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${QK_PYTHON_NEXT_MINOR}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "Python module for 24-bit A/D recordings with GPS timing
The module qk reads .DAT recordings of the 24-bit A/D acquisition boards,
single files or numbered sequences, into numpy arrays: every sample point
with the UTC time its GPS-disciplined sample clock gives it, its timing
quality, sample number and channel values, and the GPS time stamps of a
recording.")
endif()

# The runtime dependencies of the shared library, found when cpack runs.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/QkCPackOptions.cmake.in
               ${PROJECT_BINARY_DIR}/install/QkCPackOptions.cmake.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/install/QkCPackOptions.cmake
     INPUT ${PROJECT_BINARY_DIR}/install/QkCPackOptions.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/install/QkCPackOptions.cmake)

# Copyright and changelog in every package. Only the packages get them: a
# plain `cmake --install` leaves them out (EXCLUDE_FROM_ALL), as the
# directories bear the package names.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${PROJECT_BINARY_DIR}/install/changelog.Debian @ONLY)
execute_process(COMMAND ${QK_GZIP} -9nc ${PROJECT_BINARY_DIR}/install/changelog.Debian
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/install/changelog.Debian.gz
                RESULT_VARIABLE qk_gzip_failed)
if(qk_gzip_failed)
  message(FATAL_ERROR "gzip of the Debian changelog failed")
endif()
# The one lintian override, the same in every package, says why its tag
# does not apply (cmake/debian/lintian-overrides).
foreach(component IN LISTS QK_DEBIAN_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(package ${QK_DEBIAN_${upper}})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
                ${PROJECT_BINARY_DIR}/install/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
