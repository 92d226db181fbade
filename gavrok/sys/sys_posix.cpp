// SPDX-License-Identifier: MIT
// The system layer on POSIX systems: the clock through clock_gettime and
// clock_settime (CLOCK_REALTIME, UTC); the device as a Unix-domain socket
// served from user space and the serial ports as terminals
// (sys_posix_device.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "gavrok_error.h"
#include "gavrok_sys.h"
#include "sys_posix_device.h"

namespace {

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The fields the Windows clock call accepts; anything else is refused with
// EINVAL here too, so both platforms take the same inputs.
bool FieldsValid(const GavrokClockFields &f) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.Year < 1601 || f.Year > 30827 || f.Month < 1 || f.Month > 12) return false;
    const int32_t days = kDays[f.Month - 1] + (f.Month == 2 && IsLeap(f.Year) ? 1 : 0);
    return f.Day >= 1 && f.Day <= days && f.Hour >= 0 && f.Hour <= 23 && f.Minute >= 0 &&
           f.Minute <= 59 && f.Second >= 0 && f.Second <= 59 && f.Millisecond >= 0 &&
           f.Millisecond <= 999;
}

// A failed device routine leaves its reason in errno, the thread's own
// last error as GetLastError is on Windows: the layer keeps no error of its
// own. errno is set last, after any clean-up call that could change it.
GavrokHandle Fail(int code) {
    errno = code;
    return GAVROK_INVALID_HANDLE;
}

int ToFd(GavrokHandle handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

GavrokHandle FromFd(int fd) { return reinterpret_cast<GavrokHandle>(static_cast<intptr_t>(fd)); }

const char *DeviceDirectory() {
    const char *dir = getenv(GAVROK_DEVICE_DIR_VARIABLE);
    return dir && dir[0] ? dir : GAVROK_DEVICE_DIR_DEFAULT;
}

// "<directory>/<name>" into a GAVROK_DEVICE_PATH_BYTES buffer; false when
// it does not fit.
bool DevicePath(const char *name, char *path) {
    const int n = snprintf(path, GAVROK_DEVICE_PATH_BYTES, "%s/%s", DeviceDirectory(), name);
    return n >= 0 && n < GAVROK_DEVICE_PATH_BYTES;
}

void PutU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool SendAll(int fd, const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Reads exactly n bytes; a peer that closes in between is ECONNRESET.
bool ReceiveAll(int fd, void *data, size_t n) {
    uint8_t *p = static_cast<uint8_t *>(data);
    while (n > 0) {
        const ssize_t got = recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) errno = ECONNRESET;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

extern "C" {

int64_t GavrokSysClockSeconds(void) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    return static_cast<int64_t>(now.tv_sec);
}

int GavrokSysSetSystemTime(const GavrokClockFields *fields) {
    const GavrokClockFields &f = *fields;
    if (!FieldsValid(f)) {
        GavrokLastError = EINVAL;
        return 0;
    }
    // The fields as UTC seconds; timegm gives -1 both for the second before
    // 1970 and for a moment its time_t cannot hold (a 32-bit time_t).
    struct tm broken;
    memset(&broken, 0, sizeof broken);
    broken.tm_year = f.Year - 1900;
    broken.tm_mon = f.Month - 1;
    broken.tm_mday = f.Day;
    broken.tm_hour = f.Hour;
    broken.tm_min = f.Minute;
    broken.tm_sec = f.Second;
    struct timespec ts;
    ts.tv_sec = timegm(&broken);
    ts.tv_nsec = static_cast<long>(f.Millisecond) * 1000000L;
    const bool lastSecondOf1969 = f.Year == 1969 && f.Month == 12 && f.Day == 31 &&
                                  f.Hour == 23 && f.Minute == 59 && f.Second == 59;
    if (ts.tv_sec == static_cast<time_t>(-1) && !lastSecondOf1969) {
        GavrokLastError = EOVERFLOW;
        return 0;
    }
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        GavrokLastError = static_cast<uint32_t>(errno);
        return 0;
    }
    return 1;
}

GavrokHandle GavrokSysOpenDriver(const char *name) {
    if (!name) return Fail(EINVAL);
    char path[GAVROK_DEVICE_PATH_BYTES];
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    if (!DevicePath(name, path) || strlen(path) >= sizeof address.sun_path)
        return Fail(ENAMETOOLONG);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, strlen(path) + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(errno);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
        const int code = errno;
        close(fd);
        return Fail(code);
    }
    return FromFd(fd);
}

int GavrokSysClose(GavrokHandle *handle) {
    const int fd = ToFd(*handle);
    *handle = GAVROK_INVALID_HANDLE;
    return close(fd) == 0 ? 1 : 0;
}

int GavrokSysIoctl(GavrokHandle handle, uint32_t code, void *input, uint32_t inputSize,
                   void *output, uint32_t outputSize, uint32_t *returned) {
    if ((!input && inputSize > 0) || (!output && outputSize > 0)) {
        errno = EFAULT;
        return 0;
    }
    const int fd = ToFd(handle);
    uint8_t request[GAVROK_WIRE_REQUEST_BYTES];
    PutU32(request, code);
    PutU32(request + 4, inputSize);
    PutU32(request + 8, outputSize);
    uint8_t answer[GAVROK_WIRE_ANSWER_BYTES];
    if (!SendAll(fd, request, sizeof request) || !SendAll(fd, input, inputSize) ||
        !ReceiveAll(fd, answer, sizeof answer))
        return 0;
    const uint32_t error = GetU32(answer);
    const uint32_t count = GetU32(answer + 4);
    if (count > outputSize) {
        // An answer longer than the buffer: the connection can no longer be
        // trusted to be in step, so it is shut for every later request.
        shutdown(fd, SHUT_RDWR);
        errno = EPROTO;
        return 0;
    }
    if (!ReceiveAll(fd, output, count)) return 0;
    if (error != 0) {
        // The driver's own code, as the system would report it.
        errno = static_cast<int>(error);
        return 0;
    }
    *returned = count;
    return 1;
}

uint32_t GavrokSysLastError(void) { return static_cast<uint32_t>(errno); }

GavrokHandle GavrokSysOpenComPort(const char *portName) {
    if (!portName) return Fail(EINVAL);
    // "COMn": the device directory's own link of that name, else the n-th
    // serial port of the system.
    char *end = nullptr;
    const long n = strncmp(portName, "COM", 3) == 0 ? strtol(portName + 3, &end, 10) : 0;
    if (n < 1 || n > 256 || !end || *end) return Fail(ENOENT);
    char path[GAVROK_DEVICE_PATH_BYTES];
    struct stat st;
    if (!DevicePath(portName, path) || lstat(path, &st) != 0)
        snprintf(path, sizeof path, "/dev/ttyS%ld", n - 1);
    // Not blocking: the line's carrier must not hold up the open.
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    // Exclusive among the programs that lock the port, as serial programs do.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Fail(EBUSY);
    }
    return FromFd(fd);
}

int GavrokSysConfigureComPort(GavrokHandle port) {
    const int fd = ToFd(port);
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return GavrokComGetStateFailed;
    // Reads return at once with whatever has arrived.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return GavrokComSetTimeoutsFailed;
    // Raw 4800 baud, 8 data bits, no parity, one stop bit, no flow control.
    // A terminal has no event character, and in raw mode no end character.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    if (cfsetispeed(&t, B4800) != 0 || cfsetospeed(&t, B4800) != 0 ||
        tcsetattr(fd, TCSANOW, &t) != 0)
        return GavrokComSetStateFailed;
    // DTR and RTS low, input and output dropped; a line without modem
    // lines (a pseudo-terminal) refuses the first, which is not checked.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
    tcflush(fd, TCIOFLUSH);
    return GavrokComConfigured;
}

int GavrokSysCloseComPort(GavrokHandle port) {
    return close(ToFd(port)) == 0 ? 1 : 0;
}

}  // extern "C"
