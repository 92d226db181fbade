// SPDX-License-Identifier: MIT
// Block writer without a second thread: the text is gathered into one
// large block that is written whenever it fills. With the file's
// descriptor in the file layer the block goes through the layer's table
// (the descriptor is in text mode under its stream: the system's runtime
// puts in the CR LF line ends as the stream would), so that every write of
// a listing can be failed by a test, as on every other platform; without
// one (standard output) it goes through the stream.
#include <cerrno>
#include <cstring>

#include "block_writer.h"
#include "text_writer.h"

namespace {

constexpr size_t kBlockBytes = size_t{1} << 18;

}  // namespace

struct BlockWriter::State {
    char block[kBlockBytes];
    size_t at = 0;
    std::FILE *stream = nullptr;
    int fd = -1;     // the descriptor written through, or -1 for the stream
    int error = 0;   // errno of the first refused write; nothing more is written after it

    void WriteBlock() {
        if (fd < 0)
            std::fwrite(block, 1, at, stream);
        else if (!error)
            error = QkWriteAll(fd, block, at);
        at = 0;
    }
};

BlockWriter::BlockWriter() : state_(new State) {}

BlockWriter::~BlockWriter() { Stop(); }

void BlockWriter::Start(std::FILE *out, int fd) {
    std::fflush(out);
    state_->stream = out;
    state_->at = 0;
    state_->fd = fd;
    state_->error = 0;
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

bool BlockWriter::Failed() const {
    const State &w = *state_;
    if (!w.stream) return false;
    return w.fd >= 0 ? w.error != 0 : std::ferror(w.stream) != 0;
}

// A refused write of our own shows here (with its errno); the stream's
// errors show in its error flag, and at its flush and close, where the
// output's owner looks for them.
bool BlockWriter::Stop() {
    State &w = *state_;
    if (w.stream && w.at > 0) w.WriteBlock();
    bool ok = true;
    if (w.stream) ok = w.fd >= 0 ? w.error == 0 : !std::ferror(w.stream);
    if (!ok && w.fd >= 0) errno = w.error;
    w.stream = nullptr;
    w.fd = -1;
    return ok;
}
