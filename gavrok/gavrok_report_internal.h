/* SPDX-License-Identifier: MIT */
/* How the operations of the GPS timing library report problems: the
 * message buffer GavrokErrorText and the error-code outputs. Not for
 * applications. */
#ifndef GAVROK_GAVROK_REPORT_INTERNAL_H
#define GAVROK_GAVROK_REPORT_INTERNAL_H

#include "gavrok_error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Formats a message into GavrokErrorText, replacing what it held; a
 * message longer than the buffer is cut (always NUL-terminated). */
void GavrokFormatError(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* A warning about data the library mended on its own (the caller gets
 * results that differ from what the device sent): formatted into
 * GavrokErrorText as GavrokFormatError does, and written to standard error,
 * where the user of a program sees it whether or not the program reads the
 * message buffer. */
void GavrokWarn(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Empties GavrokErrorText. */
void GavrokClearError(void);

/* Stores code through error when it is not null. */
void GavrokReportError(GavrokError *error, GavrokError code);

#ifdef __cplusplus
}
#endif

#endif
