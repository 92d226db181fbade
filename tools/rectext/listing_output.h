/* SPDX-License-Identifier: MIT */
// The output of a listing. The fast listing formats every text of an output
// file into a block that goes to the block writer (block_writer.h) each
// time it fills; the plain listing prints each text straight to the
// stream. The texts and their order are the same either way.
#ifndef TOOLS_RECTEXT_LISTING_OUTPUT_H
#define TOOLS_RECTEXT_LISTING_OUTPUT_H

#include <cstddef>
#include <cstdio>

// Starts block output to out, a stream just opened (only for the fast
// listing). The stream is made unbuffered: every text goes through the
// block writer, which buffers it in large blocks itself.
void ListingOpen(std::FILE *out);

// Writes what is left and waits until it is in the file; the stream may
// then be closed. Nothing when no block output is open.
void ListingClose();

// printf and putc into the listing of out: into the block when it goes to
// out, else straight to the stream.
__attribute__((format(printf, 2, 3))) void ListingPrintf(std::FILE *out, const char *format, ...);
void ListingPutc(int c, std::FILE *out);

// Direct filling of the block by the fast analog writer. While it lives,
// the texts for out go into the block (opened for the writer's call when
// no block output to out is open). The writer starts at at; once its position
// is past limit it calls Flush, so a text of up to the room given at
// construction always fits. It leaves its final position in at.
class ListingFill {
public:
    ListingFill(std::FILE *out, size_t room);
    ~ListingFill();
    ListingFill(const ListingFill &) = delete;
    ListingFill &operator=(const ListingFill &) = delete;

    // Hands the block over, filled up to end; returns the fresh block.
    char *Flush(char *end);

    char *at;
    char *limit;

private:
    size_t room_;
    bool opened_;
};

#endif
