// SPDX-License-Identifier: MIT
#include "text_writer.h"

#include <cerrno>
#include <cstring>

#include "qkdat_sys.h"

namespace {

// Every byte goes out, or the write has failed: a short count with no
// error is a full disk.
int WriteOut(QkTextWriter *w) {
    size_t done = 0;
    while (done < w->used) {
        const int32_t n = QkSys.write(w->fd, w->buffer + done, static_cast<uint32_t>(w->used - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            w->error = n == 0 || errno == 0 ? ENOSPC : errno;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    w->used = 0;
    return 0;
}

}  // namespace

extern "C" {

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
    errno = w->error;
    return -1;
}

}  // extern "C"
