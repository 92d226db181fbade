// SPDX-License-Identifier: MIT
// Block writer without a second thread: the text is gathered into one
// large block that goes through the stream whenever it fills (the stream's
// text mode turns every line end into CR LF).
#include <cstring>

#include "block_writer.h"

namespace {

constexpr size_t kBlockBytes = size_t{1} << 18;

char g_block[kBlockBytes];
size_t g_at = 0;
std::FILE *g_stream = nullptr;

void WriteBlock() {
    std::fwrite(g_block, 1, g_at, g_stream);
    g_at = 0;
}

}  // namespace

void BlockWriterStart(std::FILE *out) {
    std::fflush(out);
    g_stream = out;
    g_at = 0;
}

void BlockWriterPut(const char *text, size_t bytes) {
    while (bytes > 0) {
        if (g_at == kBlockBytes) WriteBlock();
        size_t take = kBlockBytes - g_at;
        if (take > bytes) take = bytes;
        std::memcpy(g_block + g_at, text, take);
        g_at += take;
        text += take;
        bytes -= take;
    }
}

void BlockWriterStop() {
    if (g_at > 0) WriteBlock();
    g_stream = nullptr;
}
