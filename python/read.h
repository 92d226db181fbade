/* SPDX-License-Identifier: MIT */
// The module's reading, apart from Python: a recording or sequence read
// through the recording library's reader, every sample point timed by its
// sample clock, gathered in columns. Nothing here touches a Python object,
// so the binding runs it with the interpreter's lock released.
#ifndef PYTHON_READ_H
#define PYTHON_READ_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qkrec.h"

namespace qkpy {

// Values in blocks of a fixed size: growing never copies what is held, so
// a long recording costs its columns and one block, not twice its columns.
template <typename T>
class Column {
  public:
    // width values per point (the channels of a data column).
    explicit Column(size_t width = 1) : width_(width) {}
    void SetWidth(size_t width) { width_ = width; }

    // Room for one more point's values; the caller fills them.
    T *Add() {
        if (blocks_.empty() || used_ == kPoints) {
            blocks_.emplace_back(new T[kPoints * width_]);
            used_ = 0;
        }
        T *p = blocks_.back().get() + used_ * width_;
        ++used_;
        ++size_;
        return p;
    }
    size_t size() const { return size_; }
    size_t width() const { return width_; }

    // Calls f(values, points) for each block in order, then lets the
    // blocks go: a column is copied out once.
    template <typename F>
    void Drain(F f) {
        for (size_t b = 0; b < blocks_.size(); ++b) {
            const size_t points = b + 1 == blocks_.size() ? used_ : kPoints;
            f(static_cast<const T *>(blocks_[b].get()), points);
            blocks_[b].reset();
        }
        blocks_.clear();
        used_ = size_ = 0;
    }

  private:
    static constexpr size_t kPoints = 1 << 16;
    size_t width_;
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t used_ = 0, size_ = 0;
};

struct ReadRequest {
    std::string path;
    bool sequence = false;
    bool haveChannels = false;
    std::vector<int> channels;  // indexes from 0, as in the recording's channel table
    bool haveStart = false, haveEnd = false;
    int64_t startUs = 0, endUs = 0;  // UTC microseconds since 1970, [start, end)
    // Asked before each file is read, when set: 0 stops the read
    // (Failure::Stopped), as when the user interrupts a long sequence.
    int (*goOn)(void *context) = nullptr;
    void *context = nullptr;
};

// Why a read gave nothing usable.
enum class Failure {
    None,
    NotFound,       // the first file does not exist
    BadName,        // a sequence's first name is not a sequence number
    Open,           // the first file cannot be opened or read
    NoDataChannel,  // the recording has no channel but its mark and count channels
    MissingChannel, // a channel the caller chose is not in a file of the sequence
    FewerChannels,  // a file lacks channels of the first file's (none chosen)
    Stopped         // the request's goOn said to stop
};

struct Damage {
    std::string file;
    int64_t offset;
    std::string problem;
};

// A run of points whose sample numbers follow one another in one stretch:
// points [start, stop) of the columns.
struct Segment {
    int64_t start, stop;
    int32_t stretch;
    uint32_t firstSample;
};

struct ReadResult {
    Failure failure = Failure::None;
    std::string message;  // the reason of a failure
    std::string file;     // the file it concerns

    bool haveHeader = false;
    DatHeader header{};  // of the first file with a readable header
    double rate = 0;     // its nominal rate (1 when it gives none)
    std::vector<int> chosen;
    std::vector<std::string> names;

    Column<int64_t> us;       // the clock's time, to the microsecond
    Column<uint8_t> quality;  // timing quality 0..100
    Column<uint8_t> leap;     // 1: inside an inserted leap second (time held)
    Column<uint32_t> sample;  // the run's sample number
    Column<int32_t> stretch;
    Column<int32_t> values;   // the chosen channels of each point
    std::vector<Segment> segments;
    std::vector<Damage> damage;
    int64_t untimed = 0;  // points the clock gives no time, left out
};

// Reads the request's recording; never throws for anything in the files.
void ReadRecording(const ReadRequest &request, ReadResult *result);

// One time stamp of the pass with where it belongs.
struct StampRow {
    uint32_t event;
    uint32_t sample;
    double seconds;
    int32_t satellites;
    int32_t timeSource, dateSource;
    int32_t stretch;
};

struct StampsResult {
    Failure failure = Failure::None;
    std::string message;
    std::vector<StampRow> rows;
    int32_t files = 0, damaged = 0;
};

void ReadStamps(const std::string &path, bool sequence, StampsResult *result);

// A name's Failure when the recording library could not open it.
Failure OpenFailure(const std::string &path, bool sequence);

}  // namespace qkpy

#endif
