// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "outfile.h"

// Creates files that must not exist yet and renames finished ones into place through POSIX calls,
// with *reason set from errno only on failure.
FILE *OutCreateNew(const std::string &path, std::string *reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return nullptr;
    }
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        *reason = std::strerror(errno);
        // errno is read before this cleanup, because close and unlink may set it again.
        close(fd);
        unlink(path.c_str());
    }
    return f;
}

int OutReplace(const std::string &from, const std::string &to, std::string *reason) {
    if (rename(from.c_str(), to.c_str()) == 0) return 1;
    *reason = std::strerror(errno);
    return 0;
}

int OutIsTerminal(FILE *stream) { return isatty(fileno(stream)) ? 1 : 0; }
