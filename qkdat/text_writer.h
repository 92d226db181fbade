/* SPDX-License-Identifier: MIT */
/* A text file written through the file layer's table (QkSys) with a buffer
 * of its own instead of a stdio stream, so that every write of it reaches
 * the table on every platform (and a test can fail any of them). Line ends
 * are the platform's text line ends (QkSysTextNewline): the bytes are those
 * a text stream would write. */
#ifndef QKDAT_TEXT_WRITER_H
#define QKDAT_TEXT_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QkTextWriterBytes = 8192 };

typedef struct QkTextWriter {
    int fd;
    int error; /* errno of the first failed write; 0 while none failed */
    size_t used;
    char buffer[QkTextWriterBytes];
} QkTextWriter;

/* Starts writing to the descriptor fd of the file layer. */
void QkTextWriterInit(QkTextWriter *w, int fd);

/* Adds text, each "\n" as the platform's line end; 0, or -1 once a write
 * has failed (nothing more is written then). */
int QkTextWriterPut(QkTextWriter *w, const char *text, size_t length);

/* Writes out what is buffered; 0, or -1 with errno when this or an
 * earlier write failed. */
int QkTextWriterFlush(QkTextWriter *w);

/* Writes every byte through the file layer's table, again after an
 * interrupted or short write: 0, or the errno of the failure (ENOSPC for a
 * write that moves nothing, a full disk). The writers of our listings and
 * work files all write out this way. */
int QkWriteAll(int fd, const void *data, size_t count);

#ifdef __cplusplus
}
#endif

#endif
