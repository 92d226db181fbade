/* SPDX-License-Identifier: MIT */
/* Windows part of qkutil_load: LoadLibrary and GetProcAddress. */
#include "qkutil_load.h"

#include <stdio.h>
#include <windows.h>

const char QkLoadLibraryName[] = "qkutil.dll";

void *QkLoadLibrary(void) { return (void *)LoadLibraryA(QkLoadLibraryName); }

const char *QkLoadFailure(void) {
    static char text[32];
    snprintf(text, sizeof text, "system error %lu", (unsigned long)GetLastError());
    return text;
}

/* 32-bit: "_Name@bytes", as the export list gives it; 64-bit: plain names. */
QkLoadProc QkLoadExport(void *library, const char *name, int argBytes, char *shown,
                        int shownSize) {
#ifdef _WIN64
    (void)argBytes;
    snprintf(shown, (size_t)shownSize, "%s", name);
#else
    snprintf(shown, (size_t)shownSize, "_%s@%d", name, argBytes);
#endif
    return (QkLoadProc)GetProcAddress((HMODULE)library, shown);
}

/* The console runtime reads keys from the console itself, never from
 * standard input: a file cannot stand in for the keyboard here. */
int QkLoadKeysFrom(const char *path) {
    (void)path;
    return 0;
}
