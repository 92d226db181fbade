// SPDX-License-Identifier: MIT
// How the operations of the library report: messages into GavrokErrorText
// and codes through the error-code outputs.
#include "gavrok_report_internal.h"

#include <stdarg.h>
#include <stdio.h>

extern "C" {

void GavrokFormatError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(GavrokErrorText, sizeof GavrokErrorText, format, args);
    va_end(args);
}

void GavrokWarn(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(GavrokErrorText, sizeof GavrokErrorText, format, args);
    va_end(args);
    fputs(GavrokErrorText, stderr);
    fflush(stderr);
}

void GavrokClearError(void) { GavrokErrorText[0] = '\0'; }

void GavrokReportError(GavrokError *error, GavrokError code) {
    if (error) *error = code;
}

}  // extern "C"
