/* SPDX-License-Identifier: MIT */
/* qkutil: small services for acquisition programs, as a shared library
 * ("qkutil.dll" on Windows, "libqkutil.so" on Linux): console keys, sleeping,
 * committing a file to disk, file existence and length, bounded string copy.
 *
 * Files are named by path or by a descriptor of the C runtime's low-level
 * file layer (standard output is descriptor 1). Key codes are 0 to 255, the
 * codes of the Windows console's unechoed key read; a cursor or function key
 * gives the code that the console delivers as its second code (Up 72,
 * Down 80, Left 75, Right 77, Home 71, End 79, Page Up 73, Page Down 81,
 * Insert 82, Delete 83, F1 to F10 59 to 68), on Linux too.
 *
 * Every function uses the standard-call convention on Windows. 32-bit
 * Windows exports them by their decorated names ("_QkCommit@4"); 64-bit
 * Windows and Linux by their plain names ("QkCommit"). The library keeps no
 * state between calls, allocates nothing and never ends the process.
 */
#ifndef QKUTIL_QKUTIL_H
#define QKUTIL_QKUTIL_H

#ifdef _WIN32
#define QKUTIL_CALL __stdcall
#else
#define QKUTIL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's revision, as QkUtilRev reports it. */
#define QKUTIL_REV 101

/* Forces the file's written data to the disk. 0 on success, and at once
 * for descriptor 1 (standard output); -1 for a descriptor that is not open
 * or when the flush fails. */
int QKUTIL_CALL QkCommit(int fd);

/* 1 when something of that name exists (a directory counts), else 0. */
int QKUTIL_CALL QkFileExist(const char *path);

/* The length in bytes of the open file. On failure prints
 * "Could not get file stats\n" on standard output and returns -1. */
int QKUTIL_CALL QkFileLength(int fd);

/* Does nothing; kept for the programs that call it. */
void QKUTIL_CALL QkFlushPrint(void);

/* The code of a key waiting on the console, or -1 at once when none is.
 * Enter gives 13 and prints "\n" on standard output. */
int QKUTIL_CALL QkGetKeyCheck(void);

/* Waits for a key and returns its code, as QkGetKeyCheck does. */
int QKUTIL_CALL QkGetKeyWait(void);

/* Stores the revision (101) in *rev and returns it. */
int QKUTIL_CALL QkUtilRev(int *rev);

/* Returns 0; the console's settings are not changed. */
int QKUTIL_CALL QkKeyboardNonBlock(void);

/* Sleeps ms milliseconds when ms is above 0; returns 0. */
int QKUTIL_CALL QkSleep(int ms);

/* Copies src into dest of size bytes, always ending it with a NUL when size
 * is above 0; a text that does not fit is cut to size - 1 characters.
 * Returns the bytes written with the NUL (1 when size is 0 or below and
 * nothing is written). */
int QKUTIL_CALL QkStringCopy(char *dest, const char *src, int size);

/* Same as QkSleep. */
int QKUTIL_CALL QkWait(int ms);

#ifdef __cplusplus
}
#endif

#endif
