/* SPDX-License-Identifier: MIT */
/* The platform part of qkutil_load, the program that loads the qkutil
 * library at run time by its file name and calls every export:
 * qkutil_load_posix.c (dlopen) or qkutil_load_win.c (LoadLibrary).
 */
#ifndef QKUTIL_QKUTIL_LOAD_H
#define QKUTIL_QKUTIL_LOAD_H

/* Any function's address; cast to the export's own type before a call. */
typedef void (*QkLoadProc)(void);

/* The library's file name, as the program loads it. */
extern const char QkLoadLibraryName[];

/* Loads the library by its file name; an opaque handle, or 0. */
void *QkLoadLibrary(void);

/* Why the last QkLoadLibrary failed, as the system says it. */
const char *QkLoadFailure(void);

/* The address of an export, given the function's plain name and the bytes
 * of its arguments (the platform's decoration is added here); 0 when the
 * library does not export it. The looked-up name is stored in shown. */
QkLoadProc QkLoadExport(void *library, const char *name, int argBytes, char *shown,
                        int shownSize);

/* Makes the bytes of a file the keys that the library reads next; 1, or 0
 * when the platform cannot (Windows reads the console itself). */
int QkLoadKeysFrom(const char *path);

#endif
