// SPDX-License-Identifier: MIT
#include "listing_output.h"

#include <cstdarg>

// The block is refilled right after this, so Put must be done with the bytes when it returns.
void ListingOutput::HandOver() {
    writer_.Put(block_, static_cast<size_t>(at_ - block_));
    at_ = block_;
}

void ListingOutput::Open(std::FILE *out, int fd) {
    Close();
    out_ = out;
    if (!blocks_) return;
    // Has to come before any other operation on the stream.
    std::setvbuf(out, nullptr, _IONBF, 0);
    writer_.Start(out, fd);
    at_ = block_;
    open_ = true;
}

bool ListingOutput::Close() {
    bool ok = true;
    if (open_) {
        if (at_ != block_) HandOver();
        ok = writer_.Stop();
        open_ = false;
    }
    out_ = nullptr;
    return ok;
}

void ListingOutput::Printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (!open_) {
        if (out_) std::vfprintf(out_, format, args);
        va_end(args);
        return;
    }
    // The listing's texts are at most a few hundred bytes: one that does
    // not fit what is left of the block goes at the start of a fresh one.
    va_list again;
    // The first formatting uses up args; a second one needs its own copy.
    va_copy(again, args);
    size_t room = static_cast<size_t>(block_ + kBlockBytes - at_);
    int n = std::vsnprintf(at_, room, format, args);
    // A result equal to room does not fit either, as the terminating zero needs a byte. at_ has
    // not moved, so the cut text is not handed over.
    if (n >= 0 && static_cast<size_t>(n) >= room && at_ != block_) {
        HandOver();
        room = kBlockBytes;
        n = std::vsnprintf(at_, room, format, again);
    }
    va_end(again);
    va_end(args);
    if (n < 0) return;
    // The terminating zero is not counted, and the next text overwrites it.
    at_ += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

void ListingOutput::Putc(int c) {
    if (!open_) {
        if (out_) std::fputc(c, out_);
        return;
    }
    if (at_ == block_ + kBlockBytes) HandOver();
    *at_++ = static_cast<char>(c);
}

// Until Flush or the destructor stores the position back, the output's own at_ is stale, so
// nothing else may print to it meanwhile.
ListingFill::ListingFill(ListingOutput &output, size_t room) : output_(output) {
    at = output_.at_;
    limit = output_.block_ + ListingOutput::kBlockBytes - room;
}

ListingFill::~ListingFill() { output_.at_ = at; }

char *ListingFill::Flush(char *end) {
    output_.at_ = end;
    output_.HandOver();
    at = output_.at_;
    return at;
}
