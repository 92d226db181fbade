// SPDX-License-Identifier: MIT
// POSIX form of the file layer.
#include "qkdat_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenRead(const char *path) { return ::open(path, O_RDONLY); }
int OpenReadWrite(const char *path) { return ::open(path, O_RDWR); }
int Create(const char *path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666); }
int Close(int fd) { return ::close(fd) == 0 ? 0 : -1; }

int32_t Read(int fd, void *buffer, uint32_t count) {
    return static_cast<int32_t>(::read(fd, buffer, count));
}

int32_t Write(int fd, const void *buffer, uint32_t count) {
    return static_cast<int32_t>(::write(fd, buffer, count));
}

int64_t Seek(int fd, int64_t offset, int whence) {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return -1;
    return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), kWhence[whence]));
}

int Commit(int fd) { return ::fsync(fd) == 0 ? 0 : -1; }

int Exists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

const QkSysCalls QkSysDefault = {OpenRead, OpenReadWrite, Create, Close, Read,
                                 Write,    Seek,          Commit, Exists};
QkSysCalls QkSys = QkSysDefault;

int QkSysSameFile(const char *a, const char *b) {
    struct stat sa, sb;
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

}  // extern "C"
