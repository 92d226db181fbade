/* SPDX-License-Identifier: MIT */
// What the driver hands the output formats: sample points of the chosen
// channels, each with its time, in the order of the recordings.
#ifndef TOOLS_RECEXPORT_SINK_H
#define TOOLS_RECEXPORT_SINK_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gavrok_marks.h"
#include "recexport.h"

namespace recexport {

struct ChannelInfo {
    int index;         // in the recording's sample point
    std::string name;  // the recording's channel name
    std::string code;  // the three-character channel code
};

// A point's class with this bit: it lies inside an inserted leap second,
// its time held at the ending day's last microsecond (QkRecTime.Leap).
constexpr uint8_t kClassLeap = 0x80;

// Sample points in columns: point i has sample number samples[i], time
// us[i] (UTC microseconds since 1970), class cls[i] (the recording
// library's quality code, 2 or 3 for GPS times) and timing quality
// quality[i] (0..100), and the value of the c-th of its channels channels
// at values[c * stride + i].
struct PointColumns {
    size_t count;
    size_t channels;
    const uint32_t *samples;
    const int64_t *us;
    const uint8_t *cls;
    const uint8_t *quality;
    const int32_t *values;
    size_t stride;
};

// Points held in columns, up to a capacity: the storage a PointColumns
// views, for the driver gathering points and for a batch between threads.
class PointBuffer {
  public:
    // Room for capacity points of channels channels; empties the buffer.
    void Reset(size_t capacity, size_t channels) {
        capacity_ = capacity;
        channels_ = channels;
        count_ = 0;
        samples_.resize(capacity);
        us_.resize(capacity);
        cls_.resize(capacity);
        quality_.resize(capacity);
        values_.resize(capacity * channels);
    }
    void Clear() { count_ = 0; }
    size_t size() const { return count_; }
    bool full() const { return count_ == capacity_; }

    // Adds a point (not when full); valueOf(c) gives its c-th channel's
    // value.
    template <typename ValueOf>
    void Add(uint32_t sample, int64_t us, int cls, int quality, ValueOf valueOf) {
        const size_t i = count_;
        int32_t *const values = values_.data() + i;
        for (size_t c = 0; c < channels_; ++c) values[c * capacity_] = valueOf(c);
        samples_[i] = sample;
        us_[i] = us;
        cls_[i] = static_cast<uint8_t>(cls);
        quality_[i] = static_cast<uint8_t>(quality);
        count_ = i + 1;
    }

    // Adds points from..from+n-1 of p, as many as fit; gives how many.
    size_t Append(const PointColumns &p, size_t from, size_t n) {
        if (n > capacity_ - count_) n = capacity_ - count_;
        std::copy(p.samples + from, p.samples + from + n, samples_.begin() + count_);
        std::copy(p.us + from, p.us + from + n, us_.begin() + count_);
        std::copy(p.cls + from, p.cls + from + n, cls_.begin() + count_);
        std::copy(p.quality + from, p.quality + from + n, quality_.begin() + count_);
        for (size_t c = 0; c < channels_; ++c) {
            const int32_t *column = p.values + c * p.stride + from;
            std::copy(column, column + n, values_.begin() + c * capacity_ + count_);
        }
        count_ += n;
        return n;
    }

    // The points from..to-1.
    PointColumns View(size_t from, size_t to) const {
        return PointColumns{to - from,          channels_,           samples_.data() + from,
                            us_.data() + from,  cls_.data() + from,  quality_.data() + from,
                            values_.data() + from, capacity_};
    }

  private:
    size_t capacity_ = 0, channels_ = 0, count_ = 0;
    std::vector<uint32_t> samples_;
    std::vector<int64_t> us_;
    std::vector<uint8_t> cls_, quality_;
    std::vector<int32_t> values_;  // channel c's values from c * capacity_
};

class Sink {
  public:
    virtual ~Sink() = default;
    // The channels of the points that follow (called once, before them).
    virtual bool Layout(const std::vector<ChannelInfo> &channels) = 0;
    // The nominal rate of the points that follow (at each recording file).
    virtual void NominalRate(double rate) = 0;
    // Sample points that follow one another, the chosen channels in
    // Layout's order. The driver gathers them in columns of up to a few
    // hundred points and hands them over before every break.
    virtual bool Points(const PointColumns &points) = 0;
    // The next point does not continue the last one: a new record starts.
    virtual bool Break() = 0;
    // Serial mark entries of the recordings, in their order (the station
    // formats take the GPS position from them; the others ignore them, and
    // a sink on the second thread gets none: MakeThreadedSink keeps them).
    virtual void Serial(const GpsSerialRecord *entries, int32_t count) {
        (void)entries;
        (void)count;
    }
    // Writes what is left and gives every file its final name.
    virtual bool Finish() = 0;
    // Removes every file not yet under its final name.
    virtual void Abort() = 0;
    // The reason of a failure: the file and what went wrong.
    virtual const std::string &Error() const = 0;
    // Lines of the run summary (records or points by timing quality).
    virtual void Summary(std::FILE *out) const = 0;
};

// The sink of options.format (the format table's row), on its second
// thread when the row says so; with options.resample behind the
// resampling stage (resample.h), on a thread of its own.
std::unique_ptr<Sink> MakeSink(const Options &options);
std::unique_ptr<Sink> MakeMseedSink(const Options &options);
std::unique_ptr<Sink> MakeCsvSink(const Options &options);
// The format inner on a second thread, fed in batches (threaded_sink.cpp).
std::unique_ptr<Sink> MakeThreadedSink(std::unique_ptr<Sink> inner);

// Counts by timing quality, for the run summary.
struct QualityCounts {
    int64_t full = 0, high = 0, low = 0, none = 0;  // 100, 50..99, 1..49, 0
    void Add(int quality);
    void Print(std::FILE *out, const char *what) const;
};

}  // namespace recexport

#endif
