// SPDX-License-Identifier: MIT
#include "text_writer.h"

#include <cerrno>
#include <cstring>

#include "qkdat_sys.h"

namespace {

// Gathers text in a fixed buffer, with line ends in the platform's form, and writes it out when
// the buffer fills. Init must come first and a flush last, or the buffered tail is lost. The first
// failure stays in error and stops later output; a retry could repeat bytes already written.
int WriteOut(QkTextWriter *w) {
    w->error = QkWriteAll(w->fd, w->buffer, w->used);
    if (w->error) return -1;
    w->used = 0;
    return 0;
}

}  // namespace

extern "C" {

int QkWriteAll(int fd, const void *data, size_t count) {
    const char *p = static_cast<const char *>(data);
    while (count > 0) {
        // Capped at 1 GiB so that the count written fits the signed 32-bit result.
        const uint32_t part = count < 0x40000000u ? static_cast<uint32_t>(count) : 0x40000000u;
        const int32_t n = QkSys.write(fd, p, part);
        if (n < 0 && errno == EINTR) continue;
        // A failure that left errno at 0 must not be returned as 0, which means success.
        if (n <= 0) return n == 0 || errno == 0 ? ENOSPC : errno;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

void QkTextWriterInit(QkTextWriter *w, int fd) {
    w->fd = fd;
    w->error = 0;
    w->used = 0;
}

int QkTextWriterPut(QkTextWriter *w, const char *text, size_t length) {
    const size_t newlineBytes = std::strlen(QkSysTextNewline);
    const char *const end = text + length;
    while (text < end && !w->error) {
        // The run of text up to its next line end goes in one copy (split
        // where the buffer fills), then the line end in the platform's form.
        const char *newline = static_cast<const char *>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
        const char *runEnd = newline ? newline : end;
        while (text < runEnd) {
            if (w->used == sizeof w->buffer && WriteOut(w) != 0) return -1;
            size_t take = static_cast<size_t>(runEnd - text);
            if (take > sizeof w->buffer - w->used) take = sizeof w->buffer - w->used;
            std::memcpy(w->buffer + w->used, text, take);
            w->used += take;
            text += take;
        }
        if (!newline) break;
        // A line end is never split: with two bytes to add and 8191 used, the buffer goes out one
        // byte short.
        if (w->used + newlineBytes > sizeof w->buffer && WriteOut(w) != 0) return -1;
        std::memcpy(w->buffer + w->used, QkSysTextNewline, newlineBytes);
        w->used += newlineBytes;
        ++text;
    }
    return w->error ? -1 : 0;
}

int QkTextWriterFlush(QkTextWriter *w) {
    if (!w->error && w->used > 0) WriteOut(w);
    if (!w->error) return 0;
    // Set again, as calls since the failed write may have changed errno.
    errno = w->error;
    return -1;
}

}  // extern "C"
