/* SPDX-License-Identifier: MIT */
/* The --help and --version answers of the programs. */
#include "qk_cli.h"

#include <string.h>

#ifndef QK_VERSION
#error "QK_VERSION is set by the build from the project's version"
#endif

/* Finds the two shared options on a command line and prints their answers to the caller's stream.
   A program calls QkCliAnswer ahead of its own parsing and stops when it returns 1; a version
   request is passed on to QkCliPrintVersion. */
void QkCliPrintVersion(FILE *out, const char *name, const char *revision) {
    fprintf(out, "%s (QK acquisition software) %s", name, QK_VERSION);
    if (revision) fprintf(out, ", %s", revision);
    fprintf(out, "\nCopyright (c) The QK acquisition software authors. MIT License.\n");
    fflush(out);
}

int QkCliAnswer(int argc, char **argv, FILE *out, const QkCliProgram *program) {
    int i;
    /* Starts after the program name and compares whole arguments, so "--help=x" is left to the
       program. */
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--version") == 0) {
            QkCliPrintVersion(out, program->name, program->revision);
            return 1;
        }
        if (strcmp(argv[i], "--help") == 0) {
            /* The banner brings its own line end, so this adds a blank line before the usage text. */
            if (program->banner) fprintf(out, "%s\n", program->banner);
            program->printUsage(out);
            fprintf(out,
                    "\n"
                    "  %s --help      show this text\n"
                    "  %s --version   show the version\n",
                    program->name, program->name);
            fflush(out);
            return 1;
        }
    }
    return 0;
}
