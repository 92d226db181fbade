/* SPDX-License-Identifier: MIT */
// The output of a listing. With block output (the fast listing) every text
// of an output file is formatted into a block that goes to the block writer
// (block_writer.h) each time it fills; without it (the plain listing) each
// text is printed straight to the stream. The texts and their order are the
// same either way.
#ifndef TOOLS_RECTEXT_LISTING_OUTPUT_H
#define TOOLS_RECTEXT_LISTING_OUTPUT_H

#include <cstddef>
#include <cstdio>

#include "block_writer.h"

class ListingOutput {
  public:
    explicit ListingOutput(bool blocks = true) : blocks_(blocks) {}
    ~ListingOutput() { Close(); }
    ListingOutput(const ListingOutput &) = delete;
    ListingOutput &operator=(const ListingOutput &) = delete;

    // Block output or straight printing; chosen before the first Open.
    void UseBlocks(bool blocks) { blocks_ = blocks; }
    bool blocks() const { return blocks_; }

    // Starts the listing of out, a stream just opened. With block output
    // the stream is made unbuffered: every text goes through the block
    // writer, which buffers it in large blocks itself (writing to fd, the
    // stream's descriptor in the file layer, when given).
    void Open(std::FILE *out, int fd = -1);

    // Writes what is left and waits until it is in the file; the stream may
    // then be closed. Nothing when no listing is open. False when a block
    // write was refused (errno tells why).
    bool Close();

    // A write of the open listing was refused: what follows is lost.
    bool Failed() const { return open_ && writer_.Failed(); }

    __attribute__((format(printf, 2, 3))) void Printf(const char *format, ...);
    void Putc(int c);

  private:
    friend class ListingFill;
    static constexpr size_t kBlockBytes = size_t{1} << 14;

    void HandOver();

    bool blocks_;
    std::FILE *out_ = nullptr;  // the stream of the open listing
    bool open_ = false;         // block output to out_ is open
    char *at_ = block_;         // the block's first free byte
    BlockWriter writer_;
    // The block the texts are formatted in: small enough to stay in the
    // processor's first-level cache.
    alignas(64) char block_[kBlockBytes];
};

// Direct filling of the block by the fast analog writer (block output
// open). The writer starts at at; once its position is past limit it calls
// Flush, so a text of up to the room given at construction always fits. It
// leaves its final position in at.
class ListingFill {
  public:
    ListingFill(ListingOutput &output, size_t room);
    ~ListingFill();
    ListingFill(const ListingFill &) = delete;
    ListingFill &operator=(const ListingFill &) = delete;

    // Hands the block over, filled up to end; returns the fresh block.
    char *Flush(char *end);

    char *at;
    char *limit;

  private:
    ListingOutput &output_;
};

#endif
