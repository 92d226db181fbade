#include "listing_output.h"

#include <cstdarg>

#include "analog_listing.h"

namespace {

constexpr size_t kListingBlockBytes = size_t{1} << 18;

alignas(64) char g_block[kListingBlockBytes];

struct Blocks {
    std::FILE *out = nullptr;  // the stream the block goes to; null when closed
    char *block = nullptr;
    char *at = nullptr;  // the block's first free byte
};

Blocks g_blocks;

char *BlockEnd() { return g_blocks.block + kListingBlockBytes; }

void HandOver() {
    Blocks &b = g_blocks;
    std::fwrite(b.block, 1, static_cast<size_t>(b.at - b.block), b.out);
    b.at = b.block;
}

void Open(std::FILE *out) {
    std::fflush(out);
    g_blocks.out = out;
    g_blocks.block = g_blocks.at = g_block;
}

}  // namespace

void ListingOpen(std::FILE *out) {
    if (PlainListing()) return;
    ListingClose();
    std::setvbuf(out, nullptr, _IONBF, 0);
    Open(out);
}

void ListingClose() {
    Blocks &b = g_blocks;
    if (!b.out) return;
    if (b.at != b.block) HandOver();
    b.out = nullptr;
    b.block = b.at = nullptr;
}

void ListingPrintf(std::FILE *out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Blocks &b = g_blocks;
    if (out != b.out) {
        std::vfprintf(out, format, args);
        va_end(args);
        return;
    }
    // The listing's texts are at most a few hundred bytes: one that does
    // not fit what is left of the block goes at the start of a fresh one.
    va_list again;
    va_copy(again, args);
    size_t room = static_cast<size_t>(BlockEnd() - b.at);
    int n = std::vsnprintf(b.at, room, format, args);
    if (n >= 0 && static_cast<size_t>(n) >= room && b.at != b.block) {
        HandOver();
        room = kListingBlockBytes;
        n = std::vsnprintf(b.at, room, format, again);
    }
    va_end(again);
    va_end(args);
    if (n < 0) return;
    b.at += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

void ListingPutc(int c, std::FILE *out) {
    Blocks &b = g_blocks;
    if (out != b.out) {
        std::fputc(c, out);
        return;
    }
    if (b.at == BlockEnd()) HandOver();
    *b.at++ = static_cast<char>(c);
}

ListingFill::ListingFill(std::FILE *out, size_t room) : room_(room), opened_(false) {
    if (g_blocks.out != out) {
        ListingClose();
        Open(out);
        opened_ = true;
    }
    at = g_blocks.at;
    limit = BlockEnd() - room_;
}

ListingFill::~ListingFill() {
    g_blocks.at = at;
    if (opened_) ListingClose();
}

char *ListingFill::Flush(char *end) {
    g_blocks.at = end;
    HandOver();
    at = g_blocks.at;
    limit = BlockEnd() - room_;
    return at;
}
