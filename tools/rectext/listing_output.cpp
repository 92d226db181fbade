// SPDX-License-Identifier: MIT
#include "listing_output.h"

#include <cstdarg>

#include "analog_listing.h"
#include "block_writer.h"

namespace {

// The block the texts are formatted in: small enough to stay in the
// processor's first-level cache; each time it fills, its text goes to the
// block writer.
constexpr size_t kBlockBytes = size_t{1} << 14;

alignas(64) char g_block[kBlockBytes];
char *const kBlockEnd = g_block + kBlockBytes;

struct BlockOutput {
    std::FILE *out = nullptr;  // the stream the block goes to; null when closed
    char *at = g_block;        // the block's first free byte
};

BlockOutput g_output;

void HandOver() {
    BlockOutput &b = g_output;
    BlockWriterPut(g_block, static_cast<size_t>(b.at - g_block));
    b.at = g_block;
}

void Open(std::FILE *out) {
    BlockWriterStart(out);
    g_output.out = out;
    g_output.at = g_block;
}

}  // namespace

void ListingOpen(std::FILE *out) {
    if (PlainListing()) return;
    ListingClose();
    std::setvbuf(out, nullptr, _IONBF, 0);
    Open(out);
}

void ListingClose() {
    BlockOutput &b = g_output;
    if (!b.out) return;
    if (b.at != g_block) HandOver();
    BlockWriterStop();
    b.out = nullptr;
}

void ListingPrintf(std::FILE *out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    BlockOutput &b = g_output;
    if (out != b.out) {
        std::vfprintf(out, format, args);
        va_end(args);
        return;
    }
    // The listing's texts are at most a few hundred bytes: one that does
    // not fit what is left of the block goes at the start of a fresh one.
    va_list again;
    va_copy(again, args);
    size_t room = static_cast<size_t>(kBlockEnd - b.at);
    int n = std::vsnprintf(b.at, room, format, args);
    if (n >= 0 && static_cast<size_t>(n) >= room && b.at != g_block) {
        HandOver();
        room = kBlockBytes;
        n = std::vsnprintf(b.at, room, format, again);
    }
    va_end(again);
    va_end(args);
    if (n < 0) return;
    b.at += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

void ListingPutc(int c, std::FILE *out) {
    BlockOutput &b = g_output;
    if (out != b.out) {
        std::fputc(c, out);
        return;
    }
    if (b.at == kBlockEnd) HandOver();
    *b.at++ = static_cast<char>(c);
}

ListingFill::ListingFill(std::FILE *out, size_t room) : room_(room), opened_(false) {
    if (g_output.out != out) {
        ListingClose();
        Open(out);
        opened_ = true;
    }
    at = g_output.at;
    limit = kBlockEnd - room_;
}

ListingFill::~ListingFill() {
    g_output.at = at;
    if (opened_) ListingClose();
}

char *ListingFill::Flush(char *end) {
    g_output.at = end;
    HandOver();
    at = g_output.at;
    return at;
}
