/* SPDX-License-Identifier: MIT */
/* Read-ahead for the recording being read: the file layer's read and seek
 * calls are served from a 128 KB buffer, so that a file of many small
 * records is read with few large reads. The recording library's calls and
 * their results stay exactly as without it (a short read is still short).
 *
 * Like the table QkSys it sits in, the read-ahead is process-wide: one
 * buffer for the one descriptor being read, in a process that reads one
 * recording at a time. */
#ifndef QKDAT_READ_AHEAD_H
#define QKDAT_READ_AHEAD_H

#ifdef __cplusplus
extern "C" {
#endif

/* Routes the file layer's read, seek, write and close through the
 * read-ahead, which itself calls the entries QkSys held at that moment (so
 * entries a test put in before stay beneath it). While routed, a further
 * call changes nothing: a test may put its own entries over the routed
 * ones and see every call the program makes. */
void QkSysUseReadAhead(void);

/* Puts back the entries the read-ahead took over and drops its buffer. */
void QkSysStopReadAhead(void);

#ifdef __cplusplus
}
#endif

#endif
