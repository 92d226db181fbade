// SPDX-License-Identifier: MIT
// POSIX form of the file layer.
#include "qkdat_sys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>

#include "temp_registry.h"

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

// O_EXCL never follows a link, not even a dangling one.
int CreateNew(const char *path) {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int Rename(const char *from, const char *to) { return ::rename(from, to) == 0 ? 0 : -1; }
int Remove(const char *path) { return ::unlink(path) == 0 ? 0 : -1; }

// The work file is this process's own only when the name still names the
// file that was locked (another run may have replaced the name meanwhile).
bool StillNamed(const char *path, const struct stat &locked) {
    struct stat now;
    return ::lstat(path, &now) == 0 && now.st_dev == locked.st_dev && now.st_ino == locked.st_ino;
}

int OpenLocked(const char *path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // A symbolic link: the link goes, a file of our own takes its name.
            if (errno == ELOOP && ::unlink(path) == 0) continue;
            return -1;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
            // Another name of a file, or a device: only this name goes.
            ::close(fd);
            if (::unlink(path) != 0) return -1;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK) return QkSysBusy;
            errno = e;
            return -1;
        }
        if (!StillNamed(path, st)) {
            ::close(fd);
            continue;
        }
        if (::ftruncate(fd, 0) != 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        return fd;
    }
    errno = EBUSY;
    return -1;
}

int OpenAppend(const char *path) { return ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC); }

int MakeDir(const char *path) {
    if (::mkdir(path, 0777) == 0) return 0;
    if (errno != EEXIST) return -1;
    struct stat st;
    if (::stat(path, &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return 0;
    errno = ENOTDIR;
    return -1;
}

// Removes the registered temporary files, then ends the process as the
// signal would have. Only async-signal-safe calls.
void OnInterrupt(int signal) {
    for (QkTempBlock *block = &g_qkTempSlots; block; block = block->next)
        for (QkTempSlot &slot : block->slots)
            if (slot.used) ::unlink(slot.name);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#ifdef __GLIBC__
constexpr size_t kStreamBuffer = 8192;

int FdOf(void *cookie) { return static_cast<int>(reinterpret_cast<intptr_t>(cookie)); }

ssize_t StreamRead(void *cookie, char *buffer, size_t size) {
    const uint32_t count = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    return QkSys.read(FdOf(cookie), buffer, count);
}

// A write moves every byte or fails: the stream takes a short count for
// an error.
ssize_t StreamWrite(void *cookie, const char *buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const size_t left = size - done;
        const uint32_t count = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
        const int32_t n = QkSys.write(FdOf(cookie), buffer + done, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int StreamSeek(void *cookie, off64_t *offset, int whence) {
    const int kWhence = whence == SEEK_SET ? QkSeekSet : whence == SEEK_CUR ? QkSeekCur : QkSeekEnd;
    const int64_t at = QkSys.seek(FdOf(cookie), *offset, kWhence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int StreamClose(void *cookie) { return QkSys.close(FdOf(cookie)); }
#endif

int OpenLock(const char *path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    int e = 0;
    if (::fstat(fd, &st) != 0) e = errno;
    else if (!S_ISREG(st.st_mode)) e = ENODEV;
    if (e != 0) {
        ::close(fd);
        errno = e;
        return -1;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// O_NONBLOCK: opening a FIFO returns at once instead of waiting for a
// writer; the file is then refused as no regular file.
int OpenFile(const char *path) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int e = 0;
    if (::fstat(fd, &st) != 0) e = errno;
    else if (!S_ISREG(st.st_mode)) e = ENODEV;
    else if (::fcntl(fd, F_SETFL, 0) != 0) e = errno;
    if (e == 0) return fd;
    ::close(fd);
    errno = e;
    return -1;
}

int Link(const char *from, const char *to) { return ::link(from, to) == 0 ? 0 : -1; }

int CopyAccess(const char *from, int fd) {
    struct stat st;
    if (::lstat(from, &st) != 0) return -1;
    // The group only where this user may give it (a member of it); the
    // access bits in every case.
    if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM) return -1;
    return ::fchmod(fd, st.st_mode & 07777) == 0 ? 0 : -1;
}

int SyncFolder(const char *path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int result = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    errno = e;
    // A file system that cannot commit a folder (EINVAL) commits it anyway.
    return result == 0 || e == EINVAL ? 0 : -1;
}

}  // namespace

extern "C" {

const QkSysCalls QkSysDefault = {OpenRead, OpenReadWrite, Create,    Close,  Read,
                                 Write,    Seek,          Commit,    Exists, CreateNew,
                                 Rename,   Remove,        OpenLocked, OpenAppend, MakeDir,
                                 OpenLock, OpenFile, Link, CopyAccess, SyncFolder};
QkSysCalls QkSys = QkSysDefault;

const char QkSysTextNewline[] = "\n";

int QkSysSameFile(const char *a, const char *b) {
    struct stat sa, sb;
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

void QkSysOpenStandardDescriptors(void) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

FILE *QkSysTextStream(int fd, const char *mode) {
#ifdef __GLIBC__
    // The stream's transfers go through the file layer's table, so that a
    // test can fail any write, flush or close of a stream too.
    cookie_io_functions_t io = {StreamRead, StreamWrite, StreamSeek, StreamClose};
    FILE *stream = ::fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), mode, io);
    if (stream) std::setvbuf(stream, nullptr, _IOFBF, kStreamBuffer);
    return stream;
#else
    return ::fdopen(fd, mode);
#endif
}

FILE *QkSysBinaryStream(int fd, const char *mode) { return QkSysTextStream(fd, mode); }

int QkSysBinaryStdout(void) { return QkSysStdoutFd; }

int QkSysIsTerminal(int fd) { return ::isatty(fd) ? 1 : 0; }

int QkSysProgramPath(char *buffer, size_t size) {
    if (size < 2) return -1;
    const ssize_t n = ::readlink("/proc/self/exe", buffer, size - 1);
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) return -1;
    buffer[n] = '\0';
    return 0;
}

void QkSysCatchInterrupts(void) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

}  // extern "C"
