// SPDX-License-Identifier: MIT
// Windows form of the file layer: the C runtime's descriptors in binary mode.
#include "qkdat_sys.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

int OpenRead(const char *path) { return ::_open(path, _O_RDONLY | _O_BINARY); }
int OpenReadWrite(const char *path) { return ::_open(path, _O_RDWR | _O_BINARY); }
int Create(const char *path) {
    return ::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int Close(int fd) { return ::_close(fd) == 0 ? 0 : -1; }

int32_t Read(int fd, void *buffer, uint32_t count) {
    return static_cast<int32_t>(::_read(fd, buffer, count));
}

int32_t Write(int fd, const void *buffer, uint32_t count) {
    return static_cast<int32_t>(::_write(fd, buffer, count));
}

int64_t Seek(int fd, int64_t offset, int whence) {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return -1;
    return static_cast<int64_t>(::_lseeki64(fd, offset, kWhence[whence]));
}

int Commit(int fd) { return ::_commit(fd) == 0 ? 0 : -1; }

int Exists(const char *path) { return ::_access(path, 0) == 0 ? 1 : 0; }

// Identity of an open file: volume serial number and file index.
int FileIdentity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
    HANDLE h = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BOOL ok = ::GetFileInformationByHandle(h, info);
    ::CloseHandle(h);
    return ok ? 1 : 0;
}

}  // namespace

extern "C" {

const QkSysCalls QkSysDefault = {OpenRead, OpenReadWrite, Create, Close, Read,
                                 Write,    Seek,          Commit, Exists};
QkSysCalls QkSys = QkSysDefault;

int QkSysSameFile(const char *a, const char *b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (!FileIdentity(a, &ia) || !FileIdentity(b, &ib)) return 0;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                   ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow
               ? 1
               : 0;
}

}  // extern "C"
