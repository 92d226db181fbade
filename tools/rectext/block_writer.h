/* SPDX-License-Identifier: MIT */
// Writes the text of a listing to its output file, in order. Where the
// platform allows, a second thread does the writing: the listing's text is
// streamed into a ring of large blocks past the processor's caches, and the
// writer thread hands each full block to the system while the listing goes
// on, so that formatting and the system's copy of the bytes into the file
// overlap. Elsewhere the text is gathered into one large block that is
// written when it fills. Each platform's file defines the writer's state.
#ifndef TOOLS_RECTEXT_BLOCK_WRITER_H
#define TOOLS_RECTEXT_BLOCK_WRITER_H

#include <cstddef>
#include <cstdio>
#include <memory>

class BlockWriter {
  public:
    BlockWriter();
    ~BlockWriter();
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    // Starts writing to out (through fd, its descriptor in the file layer,
    // when given; else the stream's own); whatever the stream buffers is
    // flushed first.
    void Start(std::FILE *out, int fd = -1);

    // Adds text to the file's text.
    void Put(const char *text, size_t bytes);

    // Writes what is left and waits until every byte is in the file; the
    // stream may then be closed. A write the system refuses ends the writing
    // to this file: the text after it is dropped. False after such a
    // refusal, with its errno.
    bool Stop();

    // A write was refused (the writing may still go on in the background).
    bool Failed() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

#endif
