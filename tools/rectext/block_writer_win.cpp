// SPDX-License-Identifier: MIT
// Block writer without a second thread: the text is gathered into one
// large block that goes through the stream whenever it fills (the stream's
// text mode turns every line end into CR LF).
#include <cstring>

#include "block_writer.h"

namespace {

constexpr size_t kBlockBytes = size_t{1} << 18;

}  // namespace

struct BlockWriter::State {
    char block[kBlockBytes];
    size_t at = 0;
    std::FILE *stream = nullptr;

    void WriteBlock() {
        std::fwrite(block, 1, at, stream);
        at = 0;
    }
};

BlockWriter::BlockWriter() : state_(new State) {}

BlockWriter::~BlockWriter() { Stop(); }

void BlockWriter::Start(std::FILE *out, int) {
    std::fflush(out);
    state_->stream = out;
    state_->at = 0;
}

void BlockWriter::Put(const char *text, size_t bytes) {
    State &w = *state_;
    while (bytes > 0) {
        if (w.at == kBlockBytes) w.WriteBlock();
        size_t take = kBlockBytes - w.at;
        if (take > bytes) take = bytes;
        std::memcpy(w.block + w.at, text, take);
        w.at += take;
        text += take;
        bytes -= take;
    }
}

bool BlockWriter::Failed() const { return state_->stream && std::ferror(state_->stream); }

// The stream's own errors show in its error flag, and at its flush and
// close, where the output's owner looks for them.
bool BlockWriter::Stop() {
    State &w = *state_;
    if (w.stream && w.at > 0) w.WriteBlock();
    const bool ok = !w.stream || !std::ferror(w.stream);
    w.stream = nullptr;
    return ok;
}
