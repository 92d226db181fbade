/* SPDX-License-Identifier: MIT */
/* Output files written whole: the text goes into a new temporary file
 * beside the final name, created exclusively (never another run's file,
 * never through a link), and replaces the final name only once every byte
 * is written, flushed and closed. A failed or interrupted output leaves no
 * file under the final name, and whatever the final name was before (a
 * file, or a link to any other file) is replaced, never written through.
 * While it is open, the temporary file is registered for removal on an
 * interrupt (qkdat_sys.h). */
#ifndef QKDAT_OUT_FILE_H
#define QKDAT_OUT_FILE_H

#include <stdio.h>

#include "qkdat_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QkOutFile {
    char finalName[QkSysTempNameBytes];
    char tempName[QkSysTempNameBytes];
    int fd;       /* the temporary file's descriptor while open, else -1 */
    FILE *stream; /* its text stream while open */
} QkOutFile;

/* Sets an output to closed. */
void QkOutInit(QkOutFile *out);

/* Starts the output of finalName. The stream in the platform's text mode,
 * or null with errno. */
FILE *QkOutOpen(QkOutFile *out, const char *finalName);

/* The same for a file written in binary mode: every byte as written. */
FILE *QkOutOpenBinary(QkOutFile *out, const char *finalName);

/* Flushes and closes the stream and gives the file its final name; 0, or
 * -1 with errno, the temporary file removed. */
int QkOutCommit(QkOutFile *out);

/* Closes and removes the temporary file; nothing when none is open. */
void QkOutAbandon(QkOutFile *out);

#ifdef __cplusplus
}
#endif

#endif
