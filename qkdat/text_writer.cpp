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
    for (size_t i = 0; i < length && !w->error; ++i) {
        const bool newline = text[i] == '\n';
        const size_t bytes = newline ? newlineBytes : 1;
        if (w->used + bytes > sizeof w->buffer && WriteOut(w) != 0) break;
        if (newline) {
            std::memcpy(w->buffer + w->used, QkSysTextNewline, bytes);
        } else {
            w->buffer[w->used] = text[i];
        }
        w->used += bytes;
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
