// SPDX-License-Identifier: MIT
// Error reporting: the code names, the message buffer, the last system
// error and the library revision. The operations that write them are in
// gavrok_report.cpp.
#include "gavrok_error.h"

extern "C" {

const char *const GavrokErrorNames[GAVROK_ERROR_NAME_SLOTS] = {
    "NONE",           "NOT AVAILABLE",  "INTERRUPT NUM", "INTERRUPT MODE", "SERIAL NUM",
    "SERIAL PORT",    "DEVICE DRIVER",  "DRIVER REQUEST", "KERNEL AREA",   "KEYPRESS",
    "BAD PARAMETER",  nullptr,          nullptr,         nullptr,
};

char GavrokErrorText[GAVROK_ERROR_TEXT_BYTES];

uint32_t GavrokLastError = 0;

int GavrokLibraryRev(int *rev) {
    if (rev) *rev = GAVROK_LIBRARY_REVISION;
    return GAVROK_LIBRARY_REVISION;
}

}  // extern "C"
