// SPDX-License-Identifier: MIT
// Error reporting: the code names, the message buffer, the last system
// error and the library revision.
#include "gavrok_error.h"

#include <stdarg.h>
#include <stdio.h>

#include "gavrok_report_internal.h"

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

void GavrokFormatError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(GavrokErrorText, sizeof GavrokErrorText, format, args);
    va_end(args);
}

void GavrokClearError(void) { GavrokErrorText[0] = '\0'; }

void GavrokReportError(GavrokError *error, GavrokError code) {
    if (error) *error = code;
}

}  // extern "C"
