/* SPDX-License-Identifier: MIT */
/* POSIX part of qkutil_load: dlopen, and keys from standard input. */
#include "qkutil_load.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

const char QkLoadLibraryName[] = "libqkutil.so";

void *QkLoadLibrary(void) { return dlopen(QkLoadLibraryName, RTLD_NOW | RTLD_LOCAL); }

const char *QkLoadFailure(void) {
    const char *text = dlerror();
    return text != NULL ? text : "unknown";
}

QkLoadProc QkLoadExport(void *library, const char *name, int argBytes, char *shown,
                        int shownSize) {
    (void)argBytes; /* ELF names carry no decoration */
    snprintf(shown, (size_t)shownSize, "%s", name);
    return (QkLoadProc)dlsym(library, shown);
}

/* The library reads the keys of a program without a terminal from its
 * standard input as they are. */
int QkLoadKeysFrom(const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return 0;
    int ok = dup2(fd, 0) == 0;
    close(fd);
    return ok;
}
