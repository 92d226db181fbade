// SPDX-License-Identifier: MIT
#include "out_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Temporary names tried beside the final one: "NAME.~0.tmp", "NAME.~1.tmp"
// and so on, each created exclusively, so that a name taken by another run
// or left by a killed one is passed over.
constexpr int kTempAttempts = 1000;

// Windows takes a backslash between folders as well as a slash.
#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

FILE *OpenStream(QkOutFile *out, const char *finalName, FILE *(*streamOf)(int, const char *));

void Forget(QkOutFile *out) {
    QkSysTempForget(out->tempName);
    out->tempName[0] = '\0';
    out->fd = -1;
    out->stream = nullptr;
}

}  // namespace

extern "C" {

void QkOutInit(QkOutFile *out) {
    out->finalName[0] = out->tempName[0] = '\0';
    out->fd = -1;
    out->stream = nullptr;
}

FILE *QkOutOpen(QkOutFile *out, const char *finalName) { return OpenStream(out, finalName, QkSysTextStream); }

FILE *QkOutOpenBinary(QkOutFile *out, const char *finalName) {
    return OpenStream(out, finalName, QkSysBinaryStream);
}

int QkSysMakeDirs(const char *path) {
    const size_t length = std::strlen(path);
    char part[QkSysTempNameBytes];
    if (length == 0 || length >= sizeof part) {
        errno = length ? ENAMETOOLONG : ENOENT;
        return -1;
    }
    std::memcpy(part, path, length + 1);
    // Each folder from the top down; the first character is never cut off,
    // so that a root ("/", "\\") or a drive ("C:") is not made.
    for (size_t i = 1; i <= length; ++i) {
        const char c = path[i];
        const bool separator = c == '/' || (kBackslashSeparates && c == '\\');
        if (i < length && !separator) continue;
        if (i < length && path[i - 1] == ':') continue;
        part[i] = '\0';
        const int made = QkSys.makeDir(part);
        part[i] = c;
        if (made != 0) return -1;
    }
    return 0;
}

}  // extern "C"

namespace {

FILE *OpenStream(QkOutFile *out, const char *finalName, FILE *(*streamOf)(int, const char *)) {
    QkOutAbandon(out);
    const size_t length = std::strlen(finalName);
    if (length + 16 > sizeof out->tempName) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // A directory under the final name could not be replaced at the end:
    // refused before anything is written.
    struct stat st;
    if (::stat(finalName, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    std::memcpy(out->finalName, finalName, length + 1);
    for (int n = 0; n < kTempAttempts; ++n) {
        std::snprintf(out->tempName, sizeof out->tempName, "%s.~%d.tmp", finalName, n);
        // Registered before it exists, so that no moment is left in which
        // an interrupt would leave it behind.
        if (QkSysTempRegister(out->tempName) != 0) {
            out->tempName[0] = '\0';
            errno = EMFILE;
            return nullptr;
        }
        out->fd = QkSys.createNew(out->tempName);
        if (out->fd >= 0) break;
        const int e = errno;
        QkSysTempForget(out->tempName);
        out->tempName[0] = '\0';
        if (e != EEXIST) {
            errno = e;
            return nullptr;
        }
    }
    if (out->fd < 0) {
        errno = EEXIST;
        return nullptr;
    }
    out->stream = streamOf(out->fd, "w");
    if (!out->stream) {
        const int e = errno;
        QkOutAbandon(out);
        errno = e;
        return nullptr;
    }
    return out->stream;
}

}  // namespace

extern "C" {

int QkOutCommit(QkOutFile *out) {
    if (!out->stream) {
        errno = EBADF;
        return -1;
    }
    int failed = std::fflush(out->stream) != 0 || std::ferror(out->stream);
    int e = errno;
    // A full disk may show only now, when the last bytes go out or the
    // file is closed.
    if (std::fclose(out->stream) != 0 && !failed) {
        failed = 1;
        e = errno;
    }
    out->stream = nullptr;
    out->fd = -1;
    if (!failed && QkSys.rename(out->tempName, out->finalName) != 0) {
        failed = 1;
        e = errno;
    }
    if (failed) {
        QkSys.remove(out->tempName);
        Forget(out);
        errno = e ? e : EIO;
        return -1;
    }
    Forget(out);
    return 0;
}

void QkOutAbandon(QkOutFile *out) {
    if (out->stream) std::fclose(out->stream);
    else if (out->fd >= 0) QkSys.close(out->fd);
    if (out->tempName[0]) QkSys.remove(out->tempName);
    Forget(out);
}

}  // extern "C"
