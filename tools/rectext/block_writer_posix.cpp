// SPDX-License-Identifier: MIT
// Block writer with a writer thread. The listing's text goes into a ring
// of blocks with streaming (non-temporal) stores where the processor has
// them, so the lines never have to move from this core's cache to the
// writer's; the writer thread writes each full block to the stream's
// descriptor. A stream without a descriptor (a memory stream), or a
// process that cannot start a thread, is written through the stream.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "block_writer.h"
#include "text_writer.h"
#include "qkdat_sys.h"

namespace {

constexpr int kBlocks = 4;
constexpr size_t kBlockBytes = size_t{1} << 18;

}  // namespace

struct BlockWriter::State {
    alignas(64) char blocks[kBlocks][kBlockBytes];
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    bool threaded = false;
    std::FILE *stream = nullptr;
    int fd = -1;
    size_t bytes[kBlocks] = {};
    int next = 0;       // the oldest block handed over and not yet written
    int queued = 0;     // blocks handed over and not yet written
    int filling = 0;    // the block the text goes into
    size_t at = 0;      // bytes of it filled
    bool stopping = false;
    std::atomic<bool> failed{false};  // set by the writer thread: a write was refused
    int error = 0;                    // its errno, read once the thread is joined
};

namespace {

using Writer = BlockWriter::State;

// Through the file layer, so that a test can refuse any write.
void WriteAll(Writer &w, const char *data, size_t bytes) {
    if (w.failed.load(std::memory_order_relaxed)) return;
    const int error = QkWriteAll(w.fd, data, bytes);
    if (error) {
        w.error = error;
        w.failed.store(true, std::memory_order_relaxed);
    }
}

void WriterLoop(Writer &w) {
    std::unique_lock<std::mutex> held(w.lock);
    for (;;) {
        w.changed.wait(held, [&w] { return w.queued > 0 || w.stopping; });
        if (w.queued == 0) return;
        const int block = w.next;
        const size_t bytes = w.bytes[block];
        held.unlock();
        WriteAll(w, w.blocks[block], bytes);
        held.lock();
        w.next = (w.next + 1) % kBlocks;
        --w.queued;
        w.changed.notify_all();
    }
}

// Copies text into a block: the aligned middle with streaming stores.
void CopyIn(char *to, const char *from, size_t bytes) {
#if defined(__SSE2__)
    const size_t head = (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16;
    if (bytes < head + 16) {
        std::memcpy(to, from, bytes);
        return;
    }
    std::memcpy(to, from, head);
    size_t i = head;
    for (; i + 16 <= bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
    std::memcpy(to + i, from + i, bytes - i);
#else
    std::memcpy(to, from, bytes);
#endif
}

// Hands the block being filled to the writer thread and waits until the
// next one is free.
void HandOver(Writer &w) {
#if defined(__SSE2__)
    _mm_sfence();  // the streamed bytes are in memory before the writer reads them
#endif
    std::unique_lock<std::mutex> held(w.lock);
    w.bytes[w.filling] = w.at;
    ++w.queued;
    w.changed.notify_all();
    w.filling = (w.filling + 1) % kBlocks;
    w.at = 0;
    w.changed.wait(held, [&w] { return w.queued < kBlocks; });
}

}  // namespace

BlockWriter::BlockWriter() : state_(new State) {}

BlockWriter::~BlockWriter() { Stop(); }

void BlockWriter::Start(std::FILE *out, int fd) {
    Writer &w = *state_;
    std::fflush(out);
    w.stream = out;
    w.fd = fd >= 0 ? fd : fileno(out);
    w.next = w.queued = w.filling = 0;
    w.at = 0;
    w.stopping = false;
    w.failed.store(false);
    w.error = 0;
    w.threaded = false;
    if (w.fd < 0) return;
    try {
        w.thread = std::thread(WriterLoop, std::ref(w));
        w.threaded = true;
    } catch (const std::system_error &) {
        // Without a thread the text goes through the stream.
    }
}

void BlockWriter::Put(const char *text, size_t bytes) {
    Writer &w = *state_;
    if (!w.threaded) {
        std::fwrite(text, 1, bytes, w.stream);
        return;
    }
    while (bytes > 0) {
        if (w.at == kBlockBytes) HandOver(w);
        size_t take = kBlockBytes - w.at;
        if (take > bytes) take = bytes;
        CopyIn(w.blocks[w.filling] + w.at, text, take);
        w.at += take;
        text += take;
        bytes -= take;
    }
}

bool BlockWriter::Failed() const { return state_->failed.load(std::memory_order_relaxed); }

bool BlockWriter::Stop() {
    Writer &w = *state_;
    bool ok = true;
    if (w.threaded) {
        if (w.at > 0) HandOver(w);
        {
            std::lock_guard<std::mutex> held(w.lock);
            w.stopping = true;
        }
        w.changed.notify_all();
        w.thread.join();
        w.threaded = false;
        ok = !w.failed.load();
        if (!ok) errno = w.error;
    }
    w.stream = nullptr;
    w.fd = -1;
    return ok;
}
