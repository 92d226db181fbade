// SPDX-License-Identifier: MIT
#include "read_ahead.h"

#include <cstring>

#include "qkdat_sys.h"

namespace {

constexpr uint32_t kBufferBytes = 1u << 17;

struct ReadAhead {
    int fd = -1;            // the descriptor the buffer holds data of
    int64_t filePos = 0;    // the descriptor's own position (after the buffer)
    uint32_t pos = 0;       // next unread byte of the buffer
    uint32_t end = 0;       // bytes in the buffer
    unsigned char buffer[kBufferBytes];
};

ReadAhead g_ahead;

// The entries the read-ahead reads, seeks, writes and closes through.
QkSysCalls g_lower;
bool g_routed = false;

void Forget() {
    g_ahead.fd = -1;
    g_ahead.pos = g_ahead.end = 0;
}

// Takes over a descriptor: its position is where reading goes on. The
// descriptor given up is put back where its reader left off, so that
// reads of two files (a recording and a work file) may alternate.
bool Adopt(int fd) {
    if (g_ahead.fd == fd) return true;
    if (g_ahead.fd >= 0 && g_ahead.pos != g_ahead.end)
        g_lower.seek(g_ahead.fd, g_ahead.filePos - (g_ahead.end - g_ahead.pos), QkSeekSet);
    int64_t at = g_lower.seek(fd, 0, QkSeekCur);
    if (at < 0) return false;
    g_ahead.fd = fd;
    g_ahead.filePos = at;
    g_ahead.pos = g_ahead.end = 0;
    return true;
}

int32_t Read(int fd, void *destination, uint32_t count) {
    if (!Adopt(fd)) return g_lower.read(fd, destination, count);
    unsigned char *out = static_cast<unsigned char *>(destination);
    uint32_t done = 0;
    while (done < count) {
        if (g_ahead.pos == g_ahead.end) {
            const uint32_t want = count - done;
            if (want >= kBufferBytes) {
                const int32_t n = g_lower.read(fd, out + done, want);
                if (n <= 0) return done > 0 ? static_cast<int32_t>(done) : n;
                g_ahead.filePos += n;
                done += static_cast<uint32_t>(n);
                continue;
            }
            const int32_t n = g_lower.read(fd, g_ahead.buffer, kBufferBytes);
            if (n <= 0) return done > 0 ? static_cast<int32_t>(done) : n;
            g_ahead.filePos += n;
            g_ahead.pos = 0;
            g_ahead.end = static_cast<uint32_t>(n);
        }
        uint32_t take = g_ahead.end - g_ahead.pos;
        if (take > count - done) take = count - done;
        std::memcpy(out + done, g_ahead.buffer + g_ahead.pos, take);
        g_ahead.pos += take;
        done += take;
    }
    return static_cast<int32_t>(done);
}

int64_t Seek(int fd, int64_t offset, int whence) {
    if (fd == g_ahead.fd && whence == QkSeekCur) {
        const int64_t logical = g_ahead.filePos - (g_ahead.end - g_ahead.pos);
        if (offset >= 0 && offset <= static_cast<int64_t>(g_ahead.end - g_ahead.pos)) {
            g_ahead.pos += static_cast<uint32_t>(offset);
            return logical + offset;
        }
        Forget();
        return g_lower.seek(fd, logical + offset, QkSeekSet);
    }
    if (fd == g_ahead.fd) Forget();
    return g_lower.seek(fd, offset, whence);
}

int32_t Write(int fd, const void *data, uint32_t count) {
    // A write goes where the caller's reads left off.
    if (fd == g_ahead.fd) {
        const int64_t logical = g_ahead.filePos - (g_ahead.end - g_ahead.pos);
        Forget();
        if (g_lower.seek(fd, logical, QkSeekSet) < 0) return -1;
    }
    return g_lower.write(fd, data, count);
}

int Close(int fd) {
    if (fd == g_ahead.fd) Forget();
    return g_lower.close(fd);
}

}  // namespace

void QkSysUseReadAhead(void) {
    if (g_routed) return;
    g_lower = QkSys;
    Forget();
    QkSys.read = Read;
    QkSys.seek = Seek;
    QkSys.write = Write;
    QkSys.close = Close;
    g_routed = true;
}

void QkSysStopReadAhead(void) {
    if (!g_routed) return;
    Forget();
    QkSys.read = g_lower.read;
    QkSys.seek = g_lower.seek;
    QkSys.write = g_lower.write;
    QkSys.close = g_lower.close;
    g_routed = false;
}
