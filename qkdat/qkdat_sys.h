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
#include <stdio.h>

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
    /* Creates a new file for raw writing, only when nothing of that name
     * exists (not even a dangling link: a link is never followed); a
     * descriptor, or -1 with errno (EEXIST when the name is taken). */
    int (*createNew)(const char *path);
    /* Gives the file from the name to, replacing what to named (a link
     * itself, never the file it points to); 0, or -1 with errno. */
    int (*rename)(const char *from, const char *to);
    /* Removes a name; 0, or -1 with errno. */
    int (*remove)(const char *path);
    /* Opens a work file of a fixed name for reading and writing, emptied,
     * and locked for this process: a name that is a link, another link of
     * a file, or no regular file is replaced by a new file, never written
     * through. A descriptor; QkSysBusy when another process holds the
     * lock; -1 with errno on any other failure. */
    int (*openLocked)(const char *path);
    /* Opens an existing file for raw writing at its end; a descriptor, or
     * -1 with errno. */
    int (*openAppend)(const char *path);
    /* Makes one folder; 0 when it is made or a folder of that name is
     * there already; -1 with errno otherwise (ENOTDIR or EEXIST when
     * something else holds the name). */
    int (*makeDir)(const char *path);
    /* Opens the lock file of a folder of shared files (made when missing,
     * never through a link) and waits until this process holds its
     * exclusive lock, released when the descriptor is closed; a
     * descriptor, or -1 with errno. */
    int (*openLock)(const char *path);
    /* Opens an existing regular file for raw reading, never through a
     * link and without waiting on a FIFO; a descriptor, or -1 with errno:
     * ELOOP for a link, ENODEV for a device, FIFO, folder or socket. */
    int (*openFile)(const char *path);
    /* Gives the file named from a second name to (which must be free);
     * 0, or -1 with errno. */
    int (*link)(const char *from, const char *to);
    /* Gives the open file fd the access bits and group of the file named
     * from (never through a link); 0, or -1 with errno. Nothing to do, 0,
     * where files carry no such bits (Windows). */
    int (*copyAccess)(const char *from, int fd);
    /* Commits a folder's entries (names made, renamed or removed in it) to
     * the disk; 0, or -1 with errno. Nothing to do, 0, where the file
     * system commits them with the files (Windows). */
    int (*syncFolder)(const char *path);
} QkSysCalls;

/* What openLocked returns when another process holds the file's lock. */
#define QkSysBusy (-2)

extern QkSysCalls QkSys;

/* The platform's own implementations, for restoring entries of QkSys. */
extern const QkSysCalls QkSysDefault;

/* The descriptor of standard output. */
#define QkSysStdoutFd 1

/* 1 when both names exist and name the same file (the file itself is
 * compared, not the strings), 0 otherwise. */
int QkSysSameFile(const char *a, const char *b);

/* Opens each of the standard descriptors 0, 1 and 2 that is closed onto
 * the null device, so that no file a program opens later can take its
 * number and receive its console text. Called first thing by a program. */
void QkSysOpenStandardDescriptors(void);

/* Makes a folder and the missing folders above it ('/' separates them,
 * and '\\' too on Windows) through QkSys.makeDir; 0, or -1 with errno. */
int QkSysMakeDirs(const char *path);

/* Sets standard output to binary mode where the platform has a text mode
 * (Windows) and returns its descriptor. */
int QkSysBinaryStdout(void);

/* 1 when the descriptor is a terminal (a console), else 0. */
int QkSysIsTerminal(int fd);

/* The running program's own file name, with its folder; 0, or -1 when it
 * is unknown or longer than size - 1. */
int QkSysProgramPath(char *buffer, size_t size);

/* The line end of the platform's text files: "\r\n" on Windows, else "\n". */
extern const char QkSysTextNewline[];

/* A stdio stream over a descriptor of the file layer, in the platform's
 * text mode (CR LF line ends on Windows); null with errno on failure. */
FILE *QkSysTextStream(int fd, const char *mode);

/* The same in binary mode: the bytes go to the file as they are written. */
FILE *QkSysBinaryStream(int fd, const char *mode);

/* The temporary files an interrupt removes. A program registers each
 * temporary file it creates and forgets it once it is renamed or removed;
 * on SIGINT or SIGTERM (Ctrl-C or Ctrl-Break on Windows) every registered
 * name is removed before the process ends as the signal ends it. The
 * registry is the process's only such state: blocks of fixed slots (one
 * static, more allocated as a program needs them and kept), each written
 * before the handler can read it. */
enum { QkSysTempSlots = 8, QkSysTempNameBytes = 512 };
/* Registers a name; 0, or -1 when it is too long or no memory is left. */
int QkSysTempRegister(const char *path);
void QkSysTempForget(const char *path);
/* Installs the interrupt handler (once; later calls change nothing). */
void QkSysCatchInterrupts(void);

#ifdef __cplusplus
}
#endif

#endif
