/* SPDX-License-Identifier: MIT */
/* The options that every program of the project answers besides its own
 * arguments: "--help" prints the program's banner and usage text, and
 * "--version" the project's version (with the program's own revision where
 * it has one), both on standard output and with exit code 0. A file or
 * driver named "--help" or "--version" is no real case, so the first
 * argument that is exactly one of them decides, wherever it stands; every
 * other command line goes to the program's own parsing unchanged. */
#ifndef QK_TOOLS_CLI_QK_CLI_H
#define QK_TOOLS_CLI_QK_CLI_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QkCliProgram {
    const char *name;              /* the program's name, "rectext" */
    const char *banner;            /* its banner line with the line end, or NULL */
    const char *revision;          /* the revision its banner names, or NULL */
    void (*printUsage)(FILE *out); /* prints its usage text */
} QkCliProgram;

/* The version text: "PROGRAM (QK acquisition software) VERSION", then
 * ", REVISION" when revision is not NULL, then the copyright line. */
void QkCliPrintVersion(FILE *out, const char *name, const char *revision);

/* Answers "--help" or "--version" when one of the arguments after the
 * program name is exactly that: prints on out and returns 1, and the
 * program then ends with exit code 0. Returns 0, printing nothing, when
 * neither is there. */
int QkCliAnswer(int argc, char **argv, FILE *out, const QkCliProgram *program);

#ifdef __cplusplus
}
#endif

#endif
