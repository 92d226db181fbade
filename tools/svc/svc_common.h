/* SPDX-License-Identifier: MIT */
// What the driver service programs (svcadd, svcdel) share: the command
// line's one driver name, padded text blocks, the report of a failed step
// with the system's text for its code, and the service manager handles of
// a run. Windows only.
#ifndef QK_TOOLS_SVC_SVC_COMMON_H
#define QK_TOOLS_SVC_SVC_COMMON_H

#include <windows.h>

#include <stddef.h>
#include <stdio.h>

#include "qk_cli.h"

// Lines printed left-aligned in a field of width characters each.
void SvcPrintPadded(FILE *out, const char *const *lines, size_t count, int width);
template <size_t N>
void SvcPrintPadded(FILE *out, const char *const (&lines)[N], int width) {
    SvcPrintPadded(out, lines, N, width);
}

// The first part of a failed step's report: the message, the error code
// and the system's text for the code (or a stand-in when it has none). The
// program's help for the code follows it.
void SvcPrintFailure(FILE *out, const char *message, unsigned long code);

// The handles a run holds, closed on every way out.
struct SvcHandles {
    FILE *out;
    SC_HANDLE manager;
    SC_HANDLE service;
};
void SvcCloseHandles(SvcHandles *h);

// A program's command line: --help and --version, then exactly one name
// that isName accepts. Gives -1 when the run goes on with argv[1]; else the
// exit code, after the answer or the usage text (printUsage on out, and on
// the standard error stream what was wrong, since the usage names no
// argument).
struct SvcCommandLine {
    const QkCliProgram *cli;
    bool (*isName)(const char *name);
    void (*printUsage)(FILE *out);
};
int SvcCheckCommandLine(const SvcCommandLine *program, int argc, char **argv, FILE *out);

#endif
