// SPDX-License-Identifier: MIT
// Windows form of the file layer: the C runtime's descriptors in binary mode.
#include "qkdat_sys.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "temp_registry.h"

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

// errno for the last Win32 error, so that messages give the reason.
void SetErrnoFromLastError() {
    switch (::GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
        default: errno = EIO; break;
    }
}

// A descriptor over a handle; the handle is closed when that fails.
int DescriptorOf(HANDLE h) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) ::CloseHandle(h);
    return fd;
}

// Shared for deletion too, so that the file can be renamed while open and
// an interrupt can remove it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int CreateNew(const char *path) {
    HANDLE h = ::CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    return DescriptorOf(h);
}

int Rename(const char *from, const char *to) {
    if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
    SetErrnoFromLastError();
    return -1;
}

int Remove(const char *path) {
    if (::DeleteFileA(path)) return 0;
    SetErrnoFromLastError();
    return -1;
}

int OpenAppend(const char *path) { return ::_open(path, _O_WRONLY | _O_APPEND | _O_BINARY); }

int MakeDir(const char *path) {
    if (::CreateDirectoryA(path, nullptr)) return 0;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        const DWORD attributes = ::GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
        errno = ENOTDIR;
        return -1;
    }
    ::SetLastError(error);
    SetErrnoFromLastError();
    return -1;
}

// The lock covers one byte far past any end of file, so that it keeps
// other runs out without stopping anyone from reading the file. Without
// wait, a lock another process holds fails at once.
bool LockHandle(HANDLE h, bool wait = false) {
    OVERLAPPED at = {};
    at.OffsetHigh = 0x40000000u;
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &at) != 0;
}

// Opens a name itself, never what a link leads to; INVALID_HANDLE_VALUE
// with errno on failure.
HANDLE OpenNoLink(const char *path, DWORD access, DWORD disposition) {
    HANDLE h = ::CreateFileA(path, access, kShareAll, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) SetErrnoFromLastError();
    return h;
}

int OpenLocked(const char *path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        HANDLE h = OpenNoLink(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
        if (h == INVALID_HANDLE_VALUE) return -1;
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(h, &info)) {
            SetErrnoFromLastError();
            ::CloseHandle(h);
            return -1;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks > 1) {
            // A link: only this name goes, a file of our own takes it.
            ::CloseHandle(h);
            if (!::DeleteFileA(path)) {
                SetErrnoFromLastError();
                return -1;
            }
            continue;
        }
        if (!LockHandle(h)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(h);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return QkSysBusy;
            ::SetLastError(error);
            SetErrnoFromLastError();
            return -1;
        }
        if (::SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !::SetEndOfFile(h)) {
            SetErrnoFromLastError();
            ::CloseHandle(h);
            return -1;
        }
        return DescriptorOf(h);
    }
    errno = EBUSY;
    return -1;
}

int OpenLock(const char *path) {
    HANDLE h = OpenNoLink(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(h);
        errno = ELOOP;
        return -1;
    }
    if (!LockHandle(h, true)) {
        SetErrnoFromLastError();
        ::CloseHandle(h);
        return -1;
    }
    return DescriptorOf(h);
}

int OpenFile(const char *path) {
    HANDLE h = OpenNoLink(path, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    int e = 0;
    if (!::GetFileInformationByHandle(h, &info)) e = EIO;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) e = ELOOP;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(h) != FILE_TYPE_DISK) e = ENODEV;
    if (e == 0) return DescriptorOf(h);
    ::CloseHandle(h);
    errno = e;
    return -1;
}

int Link(const char *from, const char *to) {
    if (::CreateHardLinkA(to, from, nullptr)) return 0;
    SetErrnoFromLastError();
    return -1;
}

int CopyAccess(const char *, int) { return 0; }

// Removes the registered temporary files. Runs on a thread of its own: a
// file still open is removed when the process's handles close. Ctrl-C and
// Ctrl-Break then end the process at once with the interrupt's own status,
// as the system's default handler does, whatever the host's default (Wine's
// ends with 0, which would read as success); the main thread's buffers are
// not flushed into a file that is going. Other events (the console closed,
// logoff, shutdown) go on to the default handler.
BOOL WINAPI OnInterrupt(DWORD event) {
    for (QkTempBlock *block = &g_qkTempSlots; block; block = block->next)
        for (QkTempSlot &slot : block->slots)
            if (slot.used) ::DeleteFileA(slot.name);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return FALSE;
}

// Identity of an open file: volume serial number and file index.
int FileIdentity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
    HANDLE h = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BOOL ok = ::GetFileInformationByHandle(h, info);
    ::CloseHandle(h);
    return ok ? 1 : 0;
}

int SyncFolder(const char *) { return 0; }

}  // namespace

extern "C" {

const QkSysCalls QkSysDefault = {OpenRead, OpenReadWrite, Create,    Close,  Read,
                                 Write,    Seek,          Commit,    Exists, CreateNew,
                                 Rename,   Remove,        OpenLocked, OpenAppend, MakeDir,
                                 OpenLock, OpenFile, Link, CopyAccess, SyncFolder};
QkSysCalls QkSys = QkSysDefault;

const char QkSysTextNewline[] = "\r\n";

int QkSysSameFile(const char *a, const char *b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (!FileIdentity(a, &ia) || !FileIdentity(b, &ib)) return 0;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                   ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow
               ? 1
               : 0;
}

void QkSysOpenStandardDescriptors(void) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1) continue;
        const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
    }
}

FILE *QkSysTextStream(int fd, const char *mode) {
    ::_setmode(fd, _O_TEXT);
    return ::_fdopen(fd, mode);
}

FILE *QkSysBinaryStream(int fd, const char *mode) {
    ::_setmode(fd, _O_BINARY);
    return ::_fdopen(fd, mode);
}

int QkSysBinaryStdout(void) {
    ::_setmode(QkSysStdoutFd, _O_BINARY);
    return QkSysStdoutFd;
}

int QkSysIsTerminal(int fd) { return ::_isatty(fd) ? 1 : 0; }

int QkSysProgramPath(char *buffer, size_t size) {
    if (size < 2 || size > 0x7fffffff) return -1;
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    // A name that does not fit comes back cut, filling the buffer.
    if (n == 0 || n >= size - 1) return -1;
    return 0;
}

void QkSysCatchInterrupts(void) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    ::SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

}  // extern "C"
