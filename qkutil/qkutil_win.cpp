// SPDX-License-Identifier: MIT
// Windows form of the qkutil system layer: keys through the console runtime,
// Sleep, and FlushFileBuffers on the system handle of a C runtime descriptor.
#include "qkutil_sys.h"

#include <conio.h>
#include <io.h>
#include <stdint.h>
#include <sys/stat.h>
#include <windows.h>

int QkUtilSysReadKey(int wait, unsigned char codes[2]) {
    if (!wait && !_kbhit()) return 0;
    int code = _getch();
    codes[0] = static_cast<unsigned char>(code);
    if (codes[0] != QKUTIL_KEY_PREFIX_FUNCTION && codes[0] != QKUTIL_KEY_PREFIX_CURSOR) return 1;
    // A cursor or function key: its own code follows the prefix.
    codes[1] = static_cast<unsigned char>(_getch());
    return 2;
}

void QkUtilSysSleep(int ms) { Sleep(static_cast<DWORD>(ms)); }

// A descriptor that is not open has no handle: the runtime answers -1
// (INVALID_HANDLE_VALUE), and the flush is not tried.
int QkUtilSysCommit(int fd) {
    intptr_t handle = _get_osfhandle(fd);
    if (handle == -1) return -1;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) ? 0 : -1;
}

int QkUtilSysExists(const char *path) { return _access(path, 0) == 0 ? 1 : 0; }

int QkUtilSysFileSize(int fd, int64_t *size) {
    struct _stati64 st;
    if (_fstati64(fd, &st) != 0) return 0;
    *size = static_cast<int64_t>(st.st_size);
    return 1;
}

// The library has nothing of its own to set up or release: every
// notification (process and thread attach and detach) succeeds.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
