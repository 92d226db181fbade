/* SPDX-License-Identifier: MIT */
/* The system layer under qkutil: every operating-system call of the library,
 * one implementation per platform (qkutil_posix.cpp, qkutil_win.cpp), chosen
 * by the build. The exported functions in qkutil.cpp hold the shared logic.
 */
#ifndef QKUTIL_QKUTIL_SYS_H
#define QKUTIL_QKUTIL_SYS_H

#include <stdint.h>

/* First code of a cursor or function key, before the key's own code. */
#define QKUTIL_KEY_PREFIX_FUNCTION 0x00
#define QKUTIL_KEY_PREFIX_CURSOR 0xE0

/* Reads one key from the console, unechoed and without waiting for Enter.
 * With wait 0 returns 0 at once when no key is waiting. Stores the key's
 * codes and returns their number: 1, or 2 for a cursor or function key (a
 * prefix above, then the key's own code). 0 when no key was read: none
 * waiting, the input has ended, or a signal interrupted the wait. */
int QkUtilSysReadKey(int wait, unsigned char codes[2]);

/* Sleeps ms milliseconds (ms above 0). */
void QkUtilSysSleep(int ms);

/* Forces the open file's written data to the disk; 0, or -1 when the
 * descriptor is not open or the flush fails. */
int QkUtilSysCommit(int fd);

/* 1 when something of that name exists, else 0. */
int QkUtilSysExists(const char *path);

/* Stores the size in bytes of the open file; 1, or 0 when its status
 * cannot be read. */
int QkUtilSysFileSize(int fd, int64_t *size);

#endif
