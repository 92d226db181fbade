/* SPDX-License-Identifier: MIT */
/* svcadd: installs the GAVROK kernel driver ("gavrokkd.sys" in the current
 * directory) as a service under one of three names, registers it with the
 * system event log and starts it. Windows only. */
#ifndef QK_TOOLS_SVCADD_SVCADD_H
#define QK_TOOLS_SVCADD_SVCADD_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the whole program with its command line, printing on out; returns
 * the exit code: 0 after installing and starting the driver, 1 after the
 * usage text or a fatal error. */
int SvcAddRun(int argc, char **argv, FILE *out);

/* Prints the report of a failed step: the message, the error code, the
 * system's text for the code and the help for it (the note about an
 * existing service for 1073). */
void SvcAddReportError(FILE *out, const char *message, unsigned long code);

#ifdef __cplusplus
}
#endif

#endif
