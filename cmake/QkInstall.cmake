# SPDX-License-Identifier: MIT
# Installation and packaging: what `cmake --install` places, the pkg-config
# files and the CMake package "Qk" (targets Qk::qkdat, Qk::gavrok,
# Qk::qkutil), the manual pages, and the CPack packages (three Debian
# packages natively, a zip per Windows architecture). Qk::qkdat links
# Qk::qkdat_file, the file layer beneath it. Included once from the
# top-level CMakeLists.txt after every subdirectory: it refers to the
# targets by name.
#
# Every rule belongs to one of three components, which are the Debian
# packages:
#   runtime  the shared qkutil (libqkutil<major>)
#   dev      headers, static libraries, the qkutil link, pkg-config files,
#            the CMake package, library manual pages, the worked example
#            (libqk-dev)
#   tools    the programs and their manual pages (qk-tools)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Debian keeps libraries and pkg-config files in the multiarch directory
# lib/<triplet>, which its loader and pkg-config search wherever the prefix
# is (/usr, /usr/local); GNUInstallDirs chooses it only for the prefix /usr.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

set(QK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Qk)
set(QK_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# --- Programs -------------------------------------------------------------
set(QK_INSTALL_PROGRAMS rectext stampfix rawtext datsim recreport recexport svcadd svcdel)
foreach(program IN LISTS QK_INSTALL_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

if(WIN32)
  # What the Windows programs need beside them: recexport's libmseed.dll
  # with its licence and, for the LGPL's offer of the source, the tarball
  # it was built from; recreport's chart library (Debian's libjs-dygraphs)
  # with its copyright text, found beside the program.
  if(TARGET qk_mseed)
    install(TARGETS qk_mseed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    get_target_property(qk_mseed_license qk_mseed QK_LICENSE)
    get_target_property(qk_mseed_tarball qk_mseed QK_SOURCE_TARBALL)
    install(FILES ${qk_mseed_license} DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME libmseed-LICENSE.txt
            COMPONENT tools)
    install(FILES ${qk_mseed_tarball} DESTINATION ${CMAKE_INSTALL_DOCDIR}/sources COMPONENT tools)
  endif()
  set(QK_DYGRAPHS_DIR /usr/share/javascript/dygraphs CACHE PATH
      "Folder of Debian's dygraph.min.js and dygraph.min.css for the Windows package")
  install(FILES ${QK_DYGRAPHS_DIR}/dygraph.min.js ${QK_DYGRAPHS_DIR}/dygraph.min.css
          DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES /usr/share/doc/libjs-dygraphs/copyright DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME dygraphs-copyright.txt COMPONENT tools)
  # The package's own guide, with Windows line ends.
  configure_file(docs/windows/README.txt.in ${PROJECT_BINARY_DIR}/install/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/install/README.txt DESTINATION . COMPONENT tools)
endif()

# --- Libraries and their public headers -----------------------------------
# The libraries name their own source directory as include directory, for
# the build. Installed, their headers live in one directory per library
# (<qkdat/qkdat.h>, <gavrok/gavrok.h>, <qkutil/qkutil.h>), so the exported
# targets carry the include root instead.
function(qk_install_interface_includes target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(wrapped "")
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "^\\$<")
      list(APPEND wrapped "${dir}")
    else()
      list(APPEND wrapped "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  list(APPEND wrapped "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
endfunction()

set(QK_INSTALL_LIBRARIES qkdat_file qkdat gavrok qkrec qkutil)
foreach(library IN LISTS QK_INSTALL_LIBRARIES)
  qk_install_interface_includes(${library})
endforeach()
install(TARGETS ${QK_INSTALL_LIBRARIES} EXPORT QkTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

# qkdat_sys.h is the file layer (qkdat_file) the programs open recordings
# through; it is public so that applications can do the same on every
# platform.
install(FILES qkdat/qkdat.h qkdat/qkdat_sys.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qkdat COMPONENT dev)
# The umbrella header and every part it includes; gavrok_internal.h and the
# system layer (gavrok/sys) stay inside the library.
file(GLOB QK_GAVROK_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/gavrok/gavrok*.h)
list(FILTER QK_GAVROK_HEADERS EXCLUDE REGEX "_internal\\.h$")
install(FILES ${QK_GAVROK_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gavrok COMPONENT dev)
install(FILES qkutil/qkutil.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qkutil COMPONENT dev)
install(FILES qkrec/qkrec.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qkrec COMPONENT dev)

# --- CMake package --------------------------------------------------------
install(EXPORT QkTargets NAMESPACE Qk:: DESTINATION ${QK_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(cmake/QkConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/install/QkConfig.cmake
                              INSTALL_DESTINATION ${QK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/QkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/QkConfig.cmake
              ${PROJECT_BINARY_DIR}/install/QkConfigVersion.cmake
        DESTINATION ${QK_INSTALL_CMAKEDIR} COMPONENT dev)

# --- pkg-config -----------------------------------------------------------
# The static libraries are C++ inside: a C program that links them needs the
# C++ runtime and the maths library after them. They exist only as static
# archives, so these belong in Libs, which plain `pkg-config --libs` gives.
# qkutil is shared and carries its own dependencies.
#
# The prefix line is written at install time, so that `cmake --install
# --prefix DIR` and the Debian package (/usr) each get their own. A zip is
# unpacked anywhere: there the prefix is found from the .pc file's place.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(QK_PC_VERSION ${PROJECT_VERSION})
if(WIN32)
  file(RELATIVE_PATH QK_PC_UP /prefix/${QK_INSTALL_PKGCONFIGDIR} /prefix)
  string(REGEX REPLACE "/$" "" QK_PC_UP "${QK_PC_UP}")
  set(QK_PC_PREFIX "\${pcfiledir}/${QK_PC_UP}")
else()
  # Left for the install step to fill in (see below).
  set(QK_PC_PREFIX "@QK_PC_PREFIX@")
endif()
foreach(pc qkdat_file qkdat gavrok qkrec qkutil)
  configure_file(cmake/pkgconfig/${pc}.pc.in ${PROJECT_BINARY_DIR}/install/${pc}.pc.in @ONLY)
  if(WIN32)
    configure_file(${PROJECT_BINARY_DIR}/install/${pc}.pc.in
                   ${PROJECT_BINARY_DIR}/install/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/install/${pc}.pc DESTINATION ${QK_INSTALL_PKGCONFIGDIR}
            COMPONENT dev)
  else()
    # Written straight into the destination: installs into different
    # prefixes from one build (a test and a package) may run at once. The
    # mode is that of every installed file (0644), not the checkout's.
    if(IS_ABSOLUTE "${QK_INSTALL_PKGCONFIGDIR}")
      set(pc_dir "\$ENV{DESTDIR}${QK_INSTALL_PKGCONFIGDIR}")
    else()
      set(pc_dir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QK_INSTALL_PKGCONFIGDIR}")
    endif()
    install(CODE "
      set(QK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
      message(STATUS \"Installing: ${pc_dir}/${pc}.pc\")
      configure_file(\"${PROJECT_BINARY_DIR}/install/${pc}.pc.in\" \"${pc_dir}/${pc}.pc\" @ONLY
                     NO_SOURCE_PERMISSIONS)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"${pc_dir}/${pc}.pc\")" COMPONENT dev)
  endif()
endforeach()

# --- Documentation --------------------------------------------------------
# Manual pages, compressed as Debian installs them (man reads them so).
if(NOT WIN32)
  find_program(QK_GZIP gzip REQUIRED)
  file(GLOB QK_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.[1-9])
  set(QK_MAN_OUTPUTS "")
  foreach(page IN LISTS QK_MAN_PAGES)
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE ".*\\." "" section ${name})
    set(out ${PROJECT_BINARY_DIR}/man/${name})
    add_custom_command(OUTPUT ${out}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${page} ${out}
                       COMMAND ${QK_GZIP} -9nf ${out}
                       DEPENDS ${page}
                       VERBATIM)
    list(APPEND QK_MAN_OUTPUTS ${out}.gz)
    # Section 1 describes the programs, section 3 the libraries.
    if(section STREQUAL "1")
      set(component tools)
    else()
      set(component dev)
    endif()
    install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
  add_custom_target(qk_man ALL DEPENDS ${QK_MAN_OUTPUTS})
else()
  # Windows has no man: the zips carry each page as plain text, formatted
  # on the build machine.
  find_program(QK_GROFF groff REQUIRED)
  file(GLOB QK_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.[1-9])
  set(QK_MAN_OUTPUTS "")
  foreach(page IN LISTS QK_MAN_PAGES)
    get_filename_component(name ${page} NAME)
    set(out ${PROJECT_BINARY_DIR}/man/${name}.txt)
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -DGROFF=${QK_GROFF} -DPAGE=${page} -DOUT=${out}
                               -P ${PROJECT_SOURCE_DIR}/cmake/QkManText.cmake
                       DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/QkManText.cmake
                       VERBATIM)
    list(APPEND QK_MAN_OUTPUTS ${out})
    if(name MATCHES "\\.1$")
      set(component tools)
    else()
      set(component dev)
    endif()
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DOCDIR}/man COMPONENT ${component})
  endforeach()
  add_custom_target(qk_man ALL DEPENDS ${QK_MAN_OUTPUTS})
endif()
install(FILES docs/example/README.md docs/example/ppstimes.c docs/example/CMakeLists.txt
              docs/example/ppstimes.expected docs/example/sampletimes.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/example COMPONENT dev)

# --- The stand-in device --------------------------------------------------
# Defined under sim/, which may come after this file: these rules are added
# at the end of the top-level directory, when every target is known. The
# Linux daemon is a program like the others; the Windows driver
# "gavrokkd.sys" goes beside the programs that install it (svcadd).
macro(qk_install_standin_device)
  if(TARGET gavroksimd)
    install(TARGETS gavroksimd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
  if(TARGET gavrokkd)
    # qk_add_kernel_driver (cmake/QkKernelDriver.cmake) names the file.
    get_target_property(qk_kd_file gavrokkd QK_DRIVER_FILE)
    install(FILES ${qk_kd_file} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endmacro()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qk_install_standin_device)

# --- Packages -------------------------------------------------------------
set(CPACK_PACKAGE_NAME qk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The QK acquisition software authors")
set(QK_PACKAGE_CONTACT "QK developers <qk@example.org>" CACHE STRING
    "Maintainer named in the packages")
set(CPACK_PACKAGE_CONTACT "${QK_PACKAGE_CONTACT}")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Converters and libraries for 24-bit A/D recordings with GPS timing")
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QK_PACKAGE_ARCH win64)
  else()
    set(QK_PACKAGE_ARCH win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${QK_PACKAGE_ARCH})
else()
  include(cmake/QkDebian.cmake)
endif()
include(CPack)

# --- Tests ----------------------------------------------------------------
if(QK_BUILD_TESTS)
  if(WIN32)
    # Builds the zip of this architecture and lists what it holds. Runs on
    # the build machine (label "host"), also for a build that is never run.
    add_test(NAME package_zip
             COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                     -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DARCH=${QK_PACKAGE_ARCH}
                     -DVERSION=${PROJECT_VERSION} -DSTANDIN_DRIVER=$<TARGET_EXISTS:gavrokkd>
                     -DOBJDUMP=${CMAKE_OBJDUMP}
                     -P ${PROJECT_SOURCE_DIR}/cmake/QkPackageZipTest.cmake)
    set_tests_properties(package_zip PROPERTIES LABELS host)
  else()
    set(QK_INSTALL_TEST_FLAGS "")
    if(QK_SANITIZE)
      set(QK_INSTALL_TEST_FLAGS "-fsanitize=address,undefined")
    endif()
    add_test(NAME install_example
             COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/test-install.sh ${PROJECT_BINARY_DIR}
                     ${CMAKE_INSTALL_LIBDIR} "${QK_INSTALL_TEST_FLAGS}")
    if(NOT QK_SANITIZE)
      add_test(NAME package_deb
               COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/test-deb.sh ${PROJECT_BINARY_DIR}
                       ${PROJECT_VERSION})
    endif()
  endif()
endif()
