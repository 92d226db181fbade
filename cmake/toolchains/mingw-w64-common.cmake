# SPDX-License-Identifier: MIT
# Shared by the two mingw-w64 toolchain files, which set QK_MINGW_TRIPLET.
# The "-posix" compilers are preferred: their C++ runtime has the full thread
# support of the standard library (linked statically like the rest).
find_program(CMAKE_C_COMPILER NAMES ${QK_MINGW_TRIPLET}-gcc-posix ${QK_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QK_MINGW_TRIPLET}-g++-posix ${QK_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QK_MINGW_TRIPLET}-windres)
find_program(CMAKE_OBJDUMP NAMES ${QK_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
