/* SPDX-License-Identifier: MIT */
// What the driver hands the output formats: sample points of the chosen
// channels, each with its time, in the order of the recordings.
#ifndef TOOLS_RECEXPORT_SINK_H
#define TOOLS_RECEXPORT_SINK_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "recexport.h"

namespace recexport {

struct ChannelInfo {
    int index;         // in the recording's sample point
    std::string name;  // the recording's channel name
    std::string code;  // the three-character channel code
};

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
    // Writes what is left and gives every file its final name.
    virtual bool Finish() = 0;
    // Removes every file not yet under its final name.
    virtual void Abort() = 0;
    // The reason of a failure: the file and what went wrong.
    virtual const std::string &Error() const = 0;
    // Lines of the run summary (records or points by timing quality).
    virtual void Summary(std::FILE *out) const = 0;
};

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
