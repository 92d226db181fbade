// SPDX-License-Identifier: MIT
// Reading a recording into columns: the recording library's reader hands
// out the sample points, its clock times them, and every point with a time
// (inside the time window) lands in the columns with the timing quality
// the exports write.
#include "read.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gavrok_stamp.h"

namespace qkpy {

namespace {

// The length stops at size, so a name that fills its whole field without a closing zero is read
// safely to the field's end.
std::string FixedText(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// The times of the sample points of one stretch, asked in increasing
// order, through the clock's runs (QkRecClockRun): the same microsecond and
// quality every program gives a point.
class Timer {
  public:
    explicit Timer(QkRecClock *clock) : clock_(clock) { QkRecRunInit(&run_); }

    // The caller's arrays must hold this many entries, as Run clips count to it and fills up to
    // that many.
    static constexpr int kRun = 256;

    // The times (UTC microseconds) and qualities of up to count points from
    // sample on; gives how many were timed, 0 when sample has no time.
    int Run(int32_t stretch, int32_t sample, int count, int64_t *us, uint8_t *quality, uint8_t *leap) {
        // run_ is handed back on each call, so what the clock left there from one block is still
        // there for the next.
        const int timed = QkRecClockRun(clock_, &run_, stretch, sample, count < kRun ? count : kRun, us);
        const uint8_t percent = static_cast<uint8_t>(run_.Percent);
        // One answer of the clock times the whole run: a point inside an
        // inserted leap second is always asked alone.
        const uint8_t held = run_.Last.Leap ? 1 : 0;
        // Entry 0 is filled even when nothing was timed; Analog skips such a point before it looks
        // at quality or leap.
        for (int k = 0; k < (timed > 0 ? timed : 1); ++k) {
            quality[k] = percent;
            leap[k] = held;
        }
        return timed;
    }

  private:
    QkRecClock *clock_;
    QkRecRun run_;
};

// The channels a recording's points are read for: the chosen ones, or
// every channel but the mark channel and the count channel (which carry
// timing, not data).
bool Choose(const ReadRequest &request, const DatHeader &header, const std::string &file, ReadResult *result) {
    // A given choice keeps its order and its repeats, and the values of each point follow it.
    if (request.haveChannels) {
        result->chosen = request.channels;
    } else {
        // -1 equals no channel index, so if it is left as it is, no channel is dropped as the
        // count channel.
        int32_t countChannel = -1;
        GavrokTimingMethod(header.Channels, header.ChannelMarkIndex, &countChannel);
        // With 4 channels, mark channel 3 and count channel 2, the columns become 0 and 1.
        for (int c = 0; c < header.Channels && c < QKDAT_MAX_CHANNELS; ++c)
            if (c != header.ChannelMarkIndex && c != countChannel) result->chosen.push_back(c);
    }
    // Also reached when the caller chose channels but gave an empty list.
    if (result->chosen.empty()) {
        result->failure = Failure::NoDataChannel;
        result->message = "no data channel to read";
        result->file = file;
        return false;
    }
    for (int c : result->chosen)
        result->names.push_back(
            FixedText(header.Channel[c].ChannelName, sizeof header.Channel[c].ChannelName));
    return true;
}

// Every chosen channel is in this file's points.
bool ChannelsPresent(const ReadRequest &request, const DatHeader &header, const std::string &file,
                     ReadResult *result) {
    // The choice is fixed by the first file, yet each later file with a header is tested too, as
    // it may hold fewer channels. With 0 and 3 chosen, a file of 3 channels fails on channel 3.
    for (int c : result->chosen) {
        if (c >= header.Channels) {
            result->failure = request.haveChannels ? Failure::MissingChannel : Failure::FewerChannels;
            result->message = "has " + std::to_string(header.Channels) + " channels, channel " +
                              std::to_string(c) + " is not there";
            result->file = file;
            return false;
        }
    }
    return true;
}

class Gatherer {
  public:
    Gatherer(const ReadRequest &request, ReadResult *result) : request_(request), result_(result) {}

    // Takes one block of interleaved points, item.Channels values apiece, and asks for times run
    // by run until all its points are either stored, outside the window or counted as untimed.
    void Analog(const QkRecItem &item, Timer *timer) {
        const size_t channels = result_->chosen.size();
        const int *const chosen = result_->chosen.data();
        const int32_t *point = item.Samples;
        int64_t us[Timer::kRun];
        uint8_t quality[Timer::kRun], leap[Timer::kRun];
        for (int32_t i = 0; i < item.Points;) {
            // Added unsigned, since sample numbers may pass the signed range: 2147483647 plus 1
            // gives 2147483648 here, where a signed sum would overflow.
            const uint32_t first = static_cast<uint32_t>(item.FirstSample) + static_cast<uint32_t>(i);
            const int timed = timer->Run(item.Stretch, static_cast<int32_t>(first),
                                         std::min(item.Points - i, Timer::kRun), us, quality, leap);
            // Only this one point is given up; the next is asked afresh, because it may have a
            // time again.
            if (timed == 0) {
                ++result_->untimed;
                ++i;
                point += item.Channels;
                continue;
            }
            for (int k = 0; k < timed; ++k, ++i, point += item.Channels) {
                // The end is exclusive, so windows that meet share no point. Points left out here
                // do not count as untimed, and continue still advances k, i and point.
                if ((request_.haveStart && us[k] < request_.startUs) ||
                    (request_.haveEnd && us[k] >= request_.endUs))
                    continue;
                const uint32_t sample = first + static_cast<uint32_t>(k);
                const int64_t index = static_cast<int64_t>(result_->sample.size());
                // A new segment starts at a change of stretch or a gap in the sample numbers.
                // Stored samples 10, 11, 13 of one stretch give segments [0, 2) and [2, 3). The
                // unsigned sum lets 4294967295 be followed by 0 without a break.
                if (result_->segments.empty() || item.Stretch != lastStretch_ || sample != lastSample_ + 1 ||
                    result_->segments.back().stop != index) {
                    if (!result_->segments.empty()) result_->segments.back().stop = index;
                    // Starts empty, with stop equal to start; stop moves past the point once its
                    // values are stored.
                    result_->segments.push_back(Segment{index, index, item.Stretch, sample});
                }
                *result_->us.Add() = us[k];
                *result_->quality.Add() = quality[k];
                *result_->leap.Add() = leap[k];
                *result_->sample.Add() = sample;
                *result_->stretch.Add() = item.Stretch;
                int32_t *values = result_->values.Add();
                for (size_t c = 0; c < channels; ++c) values[c] = point[chosen[c]];
                result_->segments.back().stop = index + 1;
                lastStretch_ = item.Stretch;
                lastSample_ = sample;
            }
        }
    }

  private:
    const ReadRequest &request_;
    ReadResult *result_;
    int32_t lastStretch_ = -1;
    uint32_t lastSample_ = 0;
};

}  // namespace

// Called after an open has failed, to sort out the reason from the name alone. Existence is tested
// first, so a missing file with a bad name gives NotFound. With the error code, a path that can't
// be examined also ends as NotFound instead of throwing.
Failure OpenFailure(const std::string &path, bool sequence) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return Failure::NotFound;
    if (sequence) {
        const std::string stem = std::filesystem::path(path).stem().string();
        // A stem such as 0001A2BF passes, while REC1 gives BadName. The unsigned char matters
        // because isxdigit is undefined for negative values.
        if (stem.size() != 8 ||
            !std::all_of(stem.begin(), stem.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return Failure::BadName;
    }
    return Failure::Open;
}

void ReadRecording(const ReadRequest &request, ReadResult *result) {
    char error[512] = "";
    // Reader and clock each open the recording for themselves. The clock is tried only once the
    // reader is open, so the message in error belongs to the one that failed.
    QkRecReader *reader = QkRecOpen(request.path.c_str(), request.sequence, error, sizeof error);
    QkRecClock *clock = reader ? QkRecClockOpen(request.path.c_str(), request.sequence, error, sizeof error) : nullptr;
    // The clock is null whichever of the two failed, so only the reader is closed here.
    if (!reader || !clock) {
        result->failure = OpenFailure(request.path, request.sequence);
        result->message = error;
        result->file = request.path;
        QkRecClose(reader);
        return;
    }
    Timer timer(clock);
    Gatherer gatherer(request, result);
    bool usable = false;
    QkRecItem item;
    // The failure is tested before the next item is fetched. A break below leaves just the switch,
    // and it is this test that ends the loop.
    while (result->failure == Failure::None && QkRecNext(reader, &item) != QkRecEnd) {
        switch (item.Kind) {
        case QkRecFile:
            // Asked before the header is looked at; points gathered from earlier files stay in the
            // result.
            if (request.goOn && !request.goOn(request.context)) {
                result->failure = Failure::Stopped;
                break;
            }
            // Holds until the next file item, so the points of a file without a header are passed
            // over.
            usable = item.Header != nullptr;
            if (!usable) break;
            if (!result->haveHeader) {
                result->haveHeader = true;
                result->header = *item.Header;
                const double rate = item.Header->AtodSamplingRate;
                // Zero, negative, NaN and infinite rates all become 1; NaN fails the first
                // comparison.
                result->rate = rate > 0 && std::isfinite(rate) ? rate : 1.0;
                // Leaving here keeps Choose's failure from being followed by the channel check.
                if (!Choose(request, *item.Header, item.FileName, result)) break;
                // The width must be set before the first point is added, since a block's size and
                // the step between points come from it.
                result->values.SetWidth(result->chosen.size());
            }
            // The returned value isn't needed, as a missing channel sets the failure that ends the
            // loop.
            ChannelsPresent(request, *item.Header, item.FileName, result);
            break;
        case QkRecAnalog:
            if (usable && item.Channels > 0) gatherer.Analog(item, &timer);
            break;
        case QkRecFileEnd:
            // Damage is noted and reading goes on with the next item; it is not a failure.
            if (item.Damaged)
                result->damage.push_back(Damage{item.FileName, item.DamageOffset, item.Problem ? item.Problem : ""});
            break;
        default:
            break;
        }
    }
    // Failures inside the loop come through here as well, so both handles are closed.
    QkRecClockClose(clock);
    QkRecClose(reader);
}

void ReadStamps(const std::string &path, bool sequence, StampsResult *result) {
    char error[512] = "";
    QkRecStamps *stamps = QkRecStampsOpen(path.c_str(), sequence, error, sizeof error);
    if (!stamps) {
        result->failure = OpenFailure(path, sequence);
        result->message = error;
        return;
    }
    QkRecStamp s;
    while (QkRecStampsNext(stamps, &s)) {
        // The sample number is made unsigned, as in the points' sample column, so the two can be
        // compared.
        result->rows.push_back(StampRow{s.Stamp.PpsEvent, static_cast<uint32_t>(s.Stamp.Sample),
                                        s.Stamp.SecSince1970, s.Stamp.Nsat, s.Stamp.Hsrc, s.Stamp.Ysrc,
                                        s.Stretch});
    }
    // Asked after the last stamp, when the pass is complete, and before the close ends the use of
    // stamps. If the open failed, both counts stay 0.
    result->files = QkRecStampsFiles(stamps, &result->damaged);
    QkRecStampsClose(stamps);
}

}  // namespace qkpy
