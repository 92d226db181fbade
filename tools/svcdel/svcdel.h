/* SPDX-License-Identifier: MIT */
/* svcdel: stops and removes a DORVAN driver service and its event-log
 * registration. Windows only. */
#ifndef QK_TOOLS_SVCDEL_SVCDEL_H
#define QK_TOOLS_SVCDEL_SVCDEL_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the whole program with its command line, printing on out; returns
 * the exit code: 0 when the run reaches its end (also after a failed step
 * that is not fatal), 1 after the usage text or a fatal error. */
int SvcDelRun(int argc, char **argv, FILE *out);

/* Prints the report of a failed step: the message, the error code, the
 * system's text for the code and the help for it (for 1052 and 1060). */
void SvcDelReportError(FILE *out, const char *message, unsigned long code);

#ifdef __cplusplus
}
#endif

#endif
