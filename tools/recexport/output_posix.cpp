// SPDX-License-Identifier: MIT
// The output layer's system calls on POSIX systems that the recording
// file layer (QkSys) does not offer.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output.h"

namespace recexport {

int OutOpenAppend(const char *path) { return open(path, O_WRONLY | O_APPEND | O_CLOEXEC); }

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
