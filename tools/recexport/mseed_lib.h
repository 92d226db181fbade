/* SPDX-License-Identifier: MIT */
// libmseed's header, for every source of recexport that uses the library.
// On Windows the header includes <windows.h> and, for MinGW, renames stat
// and fstat as macros for its own sources; those names stay the C
// runtime's here, and windows.h brings no min and max macros.
#ifndef TOOLS_RECEXPORT_MSEED_LIB_H
#define TOOLS_RECEXPORT_MSEED_LIB_H

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#endif

#include <libmseed.h>

#ifdef _WIN32
#undef stat
#undef fstat
#endif

#endif
