/* SPDX-License-Identifier: MIT */
/* The file layer under the recording file library and the programs: raw
 * byte access through integer descriptors, one implementation per platform
 * (sys_posix.cpp, sys_win.cpp), chosen by the build.
 *
 * Every call goes through the table QkSys, so that a test can replace one
 * entry (a short read, a failing commit) and restore it afterwards.
 */
#ifndef QKDAT_QKDAT_SYS_H
#define QKDAT_QKDAT_SYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QkSeekSet = 0, QkSeekCur = 1, QkSeekEnd = 2 };

typedef struct QkSysCalls {
    /* Opens an existing file for raw reading; a descriptor or -1. */
    int (*openRead)(const char *path);
    /* Opens an existing file for raw reading and writing; a descriptor or -1. */
    int (*openReadWrite)(const char *path);
    /* Creates or truncates a file for raw writing; a descriptor or -1. */
    int (*create)(const char *path);
    /* Closes a descriptor; 0 or -1. */
    int (*close)(int fd);
    /* Reads up to count bytes; the number read, 0 at the end, -1 on error. */
    int32_t (*read)(int fd, void *buffer, uint32_t count);
    /* Writes up to count bytes; the number written or -1. */
    int32_t (*write)(int fd, const void *buffer, uint32_t count);
    /* Moves the position; the new absolute position or -1. */
    int64_t (*seek)(int fd, int64_t offset, int whence);
    /* Commits the file's written data to disk; 0 or -1. */
    int (*commit)(int fd);
    /* 1 when something of that name exists, else 0. */
    int (*exists)(const char *path);
} QkSysCalls;

extern QkSysCalls QkSys;

/* The platform's own implementations, for restoring entries of QkSys. */
extern const QkSysCalls QkSysDefault;

/* The descriptor of standard output. */
#define QkSysStdoutFd 1

/* 1 when both names exist and name the same file (the file itself is
 * compared, not the strings), 0 otherwise. */
int QkSysSameFile(const char *a, const char *b);

#ifdef __cplusplus
}
#endif

#endif
