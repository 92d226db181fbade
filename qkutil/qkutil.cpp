// SPDX-License-Identifier: MIT
// The exported services: the logic shared by every platform, on top of the
// system layer (qkutil_sys.h).
#include "qkutil.h"

#include <stdint.h>
#include <stdio.h>

#include "qkutil_sys.h"

namespace {

const int kStdoutFd = 1;
const int kEnter = 13;

// One key: -1 when none was read, else its code. A cursor or function key
// arrives as a prefix and its own code; the caller gets the second one.
int GetKey(int wait) {
    unsigned char codes[2];
    int count = QkUtilSysReadKey(wait, codes);
    if (count == 0) return -1;
    if (codes[0] == kEnter) {
        // The key is not echoed, so Enter moves the cursor to the next line
        // here, at once, even when standard output is buffered.
        fputs("\n", stdout);
        fflush(stdout);
    }
    if (count == 2 &&
        (codes[0] == QKUTIL_KEY_PREFIX_FUNCTION || codes[0] == QKUTIL_KEY_PREFIX_CURSOR))
        return codes[1];
    return codes[0];
}

int SleepFor(int ms) {
    if (ms > 0) QkUtilSysSleep(ms);
    return 0;
}

}  // namespace

extern "C" {

int QKUTIL_CALL QkCommit(int fd) {
    if (fd == kStdoutFd) return 0;
    // A negative descriptor is never open; it does not reach the runtime,
    // which on Windows may treat it as a fatal invalid parameter.
    if (fd < 0) return -1;
    return QkUtilSysCommit(fd);
}

int QKUTIL_CALL QkFileExist(const char *path) {
    if (path == nullptr) return 0;
    return QkUtilSysExists(path);
}

int QKUTIL_CALL QkFileLength(int fd) {
    int64_t size = 0;
    // A length beyond 2 GiB has no 32-bit result: it fails like an
    // unreadable status instead of returning a wrapped number.
    if (fd < 0 || !QkUtilSysFileSize(fd, &size) || size < 0 || size > INT32_MAX) {
        fputs("Could not get file stats\n", stdout);
        return -1;
    }
    return static_cast<int>(size);
}

void QKUTIL_CALL QkFlushPrint(void) {}

int QKUTIL_CALL QkGetKeyCheck(void) { return GetKey(0); }

int QKUTIL_CALL QkGetKeyWait(void) { return GetKey(1); }

int QKUTIL_CALL QkUtilRev(int *rev) {
    // A null place only gets the revision as the result.
    if (rev != nullptr) *rev = QKUTIL_REV;
    return QKUTIL_REV;
}

int QKUTIL_CALL QkKeyboardNonBlock(void) { return 0; }

int QKUTIL_CALL QkSleep(int ms) { return SleepFor(ms); }

int QKUTIL_CALL QkStringCopy(char *dest, const char *src, int size) {
    // A null destination is treated like a size of 0 and a null source like
    // an empty text, so that neither crashes the calling program.
    if (dest == nullptr) return 1;
    if (src == nullptr) src = "";
    int count = 1;
    while (count < size) {
        char c = src[count - 1];
        dest[count - 1] = c;
        if (c == '\0') break;
        ++count;
    }
    // Cut, or exactly filled: the last byte becomes the NUL.
    if (count == size) dest[count - 1] = '\0';
    return count;
}

int QKUTIL_CALL QkWait(int ms) { return SleepFor(ms); }

}  // extern "C"
