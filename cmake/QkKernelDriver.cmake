# SPDX-License-Identifier: MIT
# qk_add_kernel_driver(name OUTPUT file SOURCES src... [INCLUDES dir...]
#                      [DEPENDS file...])
# A Windows kernel-mode driver (x86_64), built with the C compiler directly:
# it links against no C runtime and has its own entry point (DriverEntry)
# and subsystem. The target `name` writes `file` in every build; the file's
# path is the target's QK_DRIVER_FILE property. DEPENDS names the headers
# the sources include, so that a change to them rebuilds the driver.
function(qk_add_kernel_driver name)
  cmake_parse_arguments(KD "" "OUTPUT" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  if(NOT KD_OUTPUT OR NOT KD_SOURCES)
    message(FATAL_ERROR "qk_add_kernel_driver(${name}): OUTPUT and SOURCES are required")
  endif()
  find_path(QK_DDK_INCLUDE ntddk.h PATH_SUFFIXES ddk include/ddk REQUIRED)

  set(flags -I${QK_DDK_INCLUDE})
  foreach(dir IN LISTS KD_INCLUDES)
    list(APPEND flags -I${dir})
  endforeach()
  list(APPEND flags -std=c99 -O2 -Wall -Wextra -Werror -ffreestanding -fno-stack-protector)

  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.kd)
  set(compile)
  set(objects)
  set(sources)
  foreach(src IN LISTS KD_SOURCES)
    cmake_path(ABSOLUTE_PATH src NORMALIZE OUTPUT_VARIABLE source)
    cmake_path(GET src STEM stem)
    list(APPEND compile COMMAND ${CMAKE_C_COMPILER} ${flags} -c ${source} -o ${objdir}/${stem}.o)
    list(APPEND objects ${objdir}/${stem}.o)
    list(APPEND sources ${source})
  endforeach()
  set(distinct ${objects})
  list(REMOVE_DUPLICATES distinct)
  if(NOT distinct STREQUAL objects)
    message(FATAL_ERROR "qk_add_kernel_driver(${name}): two sources share a file stem")
  endif()

  cmake_path(GET KD_OUTPUT PARENT_PATH outdir)
  cmake_path(GET KD_OUTPUT FILENAME outname)
  add_custom_command(
    OUTPUT ${KD_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir} ${outdir}
    ${compile}
    COMMAND ${CMAKE_C_COMPILER} -shared -nostdlib -Wl,--subsystem,native
            -Wl,--entry,DriverEntry -Wl,--fatal-warnings -Wl,--exclude-all-symbols
            -o ${KD_OUTPUT} ${objects} -lntoskrnl -lhal
    DEPENDS ${sources} ${KD_DEPENDS}
    COMMENT "Building the kernel-mode driver ${outname}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${KD_OUTPUT})
  set_target_properties(${name} PROPERTIES QK_DRIVER_FILE ${KD_OUTPUT})
endfunction()
