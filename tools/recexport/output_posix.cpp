// SPDX-License-Identifier: MIT
// The output layer's system calls on POSIX systems.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output.h"

namespace recexport {

int OutCreateNew(const char *path) { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

int OutOpenAppend(const char *path) { return open(path, O_WRONLY | O_APPEND | O_CLOEXEC); }

int OutOpenRead(const char *path) { return open(path, O_RDONLY | O_CLOEXEC); }

long OutRead(int fd, void *buffer, size_t count) {
    for (;;) {
        const ssize_t n = read(fd, buffer, count);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

int OutWriteAll(int fd, const void *buffer, size_t count) {
    const char *p = static_cast<const char *>(buffer);
    while (count > 0) {
        const ssize_t n = write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

int OutCommit(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : -1; }

int OutClose(int fd) { return close(fd); }

int OutRename(const char *from, const char *to) { return rename(from, to); }

int OutRemove(const char *path) { return unlink(path); }

int OutExists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

int OutMakeDirs(const char *path) {
    std::string p(path);
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        const std::string part = p.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    }
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

std::string OutLastError() { return std::strerror(errno); }

int OutStdout() { return 1; }

}  // namespace recexport
