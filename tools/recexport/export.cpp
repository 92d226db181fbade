// SPDX-License-Identifier: MIT
// The driver: every sample point of the recordings, timed by the sample
// clock, to the sink; where the clock jumps, a break.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gavrok_stamp.h"
#include "qkrec.h"
#include "qkrec_pass.h"
#include "recexport.h"
#include "resample.h"
#include "sink.h"

namespace recexport {

std::string DefaultChannelCode(double rate, int place, int count) {
    char band;
    if (rate >= 1000) band = 'F';
    else if (rate >= 250) band = 'C';
    else if (rate >= 80) band = 'H';
    else if (rate >= 10) band = 'B';
    else if (rate > 1.05) band = 'M';
    else band = 'L';
    char orientation;
    if (count == 3) orientation = "ZNE"[place];
    else if (place < 9) orientation = static_cast<char>('1' + place);
    else if (place < 9 + 26) orientation = static_cast<char>('A' + place - 9);
    else return std::string();
    return std::string{band, 'H', orientation};
}

void QualityCounts::Add(int quality) {
    if (quality >= 100) ++full;
    else if (quality >= 50) ++high;
    else if (quality >= 1) ++low;
    else ++none;
}

void QualityCounts::Print(std::FILE *out, const char *what) const {
    std::fprintf(out,
                 "recexport: %s by timing quality: 100: %" PRId64 ", 50-99: %" PRId64
                 ", 1-49: %" PRId64 ", 0: %" PRId64 "\n",
                 what, full, high, low, none);
}

namespace {

// The run's timing figures, for the summary.
struct TimingSummary {
    int64_t points = 0, untimed = 0, outside = 0;
    int64_t stamps = 0;
    double lastStamp = 0;
    bool haveStamp = false;
    double largestGap = 0;
    // The continuous runs of points, for the measured rate.
    QkRecRate rate{};
    double nominal = 0;

    void Stamp(double seconds0, double seconds1) {
        for (double s : {seconds0, seconds1}) {
            if (s == 0) continue;
            if (!haveStamp || s > lastStamp) {
                if (haveStamp && s - lastStamp > largestGap) largestGap = s - lastStamp;
                lastStamp = s;
                haveStamp = true;
                ++stamps;
            }
        }
    }
};

class Exporter {
  public:
    Exporter(const Options &options, Sink *sink) : options_(options), sink_(sink) {}

    // 0, or 1 after damage (reported); -1 when the sink failed.
    int Input(const std::string &name);
    void Summary() const;
    int64_t Points() const { return summary_.points; }
    // Whether any point exported was timed from GPS stamps.
    bool GpsTimed() const { return gpsTimed_; }

  private:
    // 0, -1 when the sink failed, -2 after a reported problem, -3 when
    // the command line does not fit the recording (a usage error).
    int SetLayout(const DatHeader &header, const std::string &file);
    bool Analog(const QkRecItem &item);
    bool Break();
    // Ends the run the measured rate is taken over.
    void EndRateRun();
    // Hands the gathered points to the sink.
    bool Flush();

    const Options &options_;
    Sink *sink_;
    QkRecClock *clock_ = nullptr;
    // The clock's last answer: the sample points after its pair's first
    // stamp up to its second are timed from its line directly.
    QkRecRun run_ = {QkRecTime{}, -1, 0, 0};  // the clock's latest answer (run_.Last) and its quality

    // Points timed in one go from one answer of the clock.
    static constexpr int kTimeRun = 256;
    int TimeRun(int32_t stretch, uint32_t sample, int count, int64_t *us);
    // Of the last answer: its timing quality, and whether its stamps are
    // counted in the summary yet.
    bool stampsCounted_ = false;
    bool haveLayout_ = false;
    // One instrument per run: the first header's identity, and the latest
    // time exported (a later point before it means two recordings overlap).
    DatHeader first_{};
    int64_t latestUs_ = INT64_MIN;
    bool mixture_ = false;
    std::vector<int> chosen_;
    // Points gathered for the sink (kTimeRun of them at most), handed
    // over when full and before every break.
    PointBuffer gathered_;
    double nominal_ = 0;
    TimingSummary summary_;

    // The last point handed to the sink, to see jumps.
    bool havePrev_ = false;
    int32_t prevStretch_ = 0;
    uint32_t prevSample_ = 0;
    int64_t prevUs_ = 0, prevPrevUs_ = 0;
    int64_t runPoints_ = 0;
    bool rateWarned_ = false;  // the nominal rate was found far off the measured one
    // The interval between points that the time line of the clock's last
    // answer measures, else nominalUs: what the second point of a run is
    // checked against (a header's rate may be wrong).
    int64_t FirstInterval(int64_t nominalUs);
    int prevClass_ = 0;
    int64_t prevDay_ = 0;
    int64_t runStartUs_ = 0;
    bool gpsTimed_ = false;
};

int Exporter::SetLayout(const DatHeader &header, const std::string &file) {
    // The fields that tell an instrument: its product, channel table and
    // counter. Another instrument's recording in the run is refused.
    if (!haveLayout_) {
        first_ = header;
    } else if (!options_.mixed &&
               (std::memcmp(first_.DatProduct, header.DatProduct, sizeof header.DatProduct) != 0 ||
                first_.Channels != header.Channels || first_.CounterType != header.CounterType ||
                first_.CounterFreq != header.CounterFreq ||
                std::memcmp(first_.Channel, header.Channel, sizeof header.Channel) != 0)) {
        std::fprintf(stderr,
                     "recexport: %s: another instrument's recording (its header's product, channels or counter "
                     "differ from the first file's); give --mixed to export it as the same station\n",
                     file.c_str());
        return -2;
    }
    if (!haveLayout_) {
        QkRecTiming timing;
        QkRecTimingOf(&header, QkRecCounterNominalWhenUnset, &timing);
        const int32_t countChannel = timing.CountIndex;
        if (options_.channels.empty()) {
            for (int c = 0; c < header.Channels && c < QKDAT_MAX_CHANNELS; ++c)
                if (c != header.ChannelMarkIndex && c != countChannel) chosen_.push_back(c);
        } else {
            chosen_ = options_.channels;
        }
        if (chosen_.empty()) {
            std::fprintf(stderr, "recexport: %s: no data channel to export\n", file.c_str());
            return -2;
        }
        if (!options_.channelCodes.empty() && options_.channelCodes.size() != chosen_.size()) {
            std::fprintf(stderr, "recexport: %zu channel codes given for %zu channels\n",
                         options_.channelCodes.size(), chosen_.size());
            return -3;
        }
        std::vector<ChannelInfo> infos;
        for (size_t i = 0; i < chosen_.size(); ++i) {
            ChannelInfo info;
            info.index = chosen_[i];
            if (chosen_[i] < QKDAT_MAX_CHANNELS) {
                const char *n = header.Channel[chosen_[i]].ChannelName;
                info.name.assign(n, strnlen(n, sizeof header.Channel[0].ChannelName));
            }
            info.code = options_.channelCodes.empty()
                            ? DefaultChannelCode(header.AtodSamplingRate, static_cast<int>(i),
                                                 static_cast<int>(chosen_.size()))
                            : options_.channelCodes[i];
            if (info.code.empty()) {
                std::fprintf(stderr, "recexport: more than 35 channels: give --channel-codes\n");
                return -2;
            }
            infos.push_back(info);
        }
        gathered_.Reset(kTimeRun, chosen_.size());
        if (!sink_->Layout(infos)) return -1;
        haveLayout_ = true;
    }
    for (int c : chosen_) {
        if (c >= header.Channels) {
            std::fprintf(stderr, "recexport: %s: has %d channels, channel %d is not there\n",
                         file.c_str(), header.Channels, c);
            return -2;
        }
    }
    // A rate below a thousandth of a sample per second (0, negative, not a
    // number) is none: the records' rate fields take 1 sps and every time
    // comes from the clock alone.
    const bool usable = std::isfinite(header.AtodSamplingRate) && header.AtodSamplingRate >= 1e-3;
    if (!usable)
        std::fprintf(stderr, "recexport: %s: the header's sampling rate %g sps is no rate; the clock's times are used\n",
                     file.c_str(), header.AtodSamplingRate);
    const double rate = usable ? header.AtodSamplingRate : 1.0;
    if (rate != nominal_) {
        if ((nominal_ != 0 && !Break()) || !Flush()) return -1;
        nominal_ = rate;
        summary_.nominal = rate;
        sink_->NominalRate(rate);
    }
    return 0;
}

void Exporter::EndRateRun() {
    if (havePrev_ && runPoints_ > 0)
        QkRecRateAdd(&summary_.rate, prevClass_, static_cast<double>(runPoints_ - 1),
                     static_cast<double>(prevUs_ - runStartUs_) / 1e6);
    runPoints_ = 0;
}

bool Exporter::Break() {
    EndRateRun();
    havePrev_ = false;
    return Flush() && sink_->Break();
}

bool Exporter::Flush() {
    if (gathered_.size() == 0) return true;
    const PointColumns p = gathered_.View(0, gathered_.size());
    gathered_.Clear();
    return sink_->Points(p);
}

int64_t Exporter::FirstInterval(int64_t nominalUs) {
    const QkRecTime &t = run_.Last;
    if (t.Sample1 <= t.Sample0 || !(t.Stamp1Seconds > t.Stamp0Seconds)) return nominalUs;
    const double us = (t.Stamp1Seconds - t.Stamp0Seconds) * 1e6 / static_cast<double>(t.Sample1 - t.Sample0);
    if (!(us >= 1 && us < 1e12)) return nominalUs;
    const int64_t measured = std::llround(us);
    if (!rateWarned_ && std::fabs(static_cast<double>(measured - nominalUs)) > 0.01 * us) {
        std::fprintf(stderr, "recexport: the nominal rate %g sps is far from the measured %.6f sps; the measured one is used\n",
                     nominal_, 1e6 / us);
        rateWarned_ = true;
    }
    return measured;
}

bool Exporter::Analog(const QkRecItem &item) {
    const int64_t nominalUs = static_cast<int64_t>(std::llround(1e6 / nominal_));
    // Resampled, the points go on past the time window's edges by the
    // interpolator's reach (the window applies to the resampled instants),
    // the kind of time may change within a run (each resampled instant
    // takes the lower of its neighbours'), and a run goes on over
    // midnight (the resampled records are split there instead).
    const bool resample = options_.resample;
    const int64_t margin = resample ? (kResampleHalfTaps + 4) * nominalUs : 0;
    const bool sds = !options_.sdsDir.empty() && !resample;
    const int *const channels = chosen_.data();
    const int32_t *point = item.Samples;
    int64_t times[kTimeRun];
    for (int32_t i = 0; i < item.Points;) {
        const uint32_t first = static_cast<uint32_t>(item.FirstSample) + static_cast<uint32_t>(i);
        const int timed = TimeRun(item.Stretch, first, std::min(item.Points - i, kTimeRun), times);
        if (timed == 0) {
            ++summary_.untimed;
            ++i;
            point += item.Channels;
            if (havePrev_ && !Break()) return false;
            continue;
        }
        // The kind of time, and whether it is held inside an inserted leap
        // second, of the points one answer of the clock timed: the records
        // break where either changes. The UTC grid of a resampled export
        // has no instant inside an inserted second: its points are left out
        // there, and the runs on either side end and begin at it.
        const int cls = run_.Last.Quality | (run_.Last.Leap ? kClassLeap : 0);
        const bool gps = run_.Last.Quality >= QkRecTimeExtrapolated;
        const int percent = run_.Percent;
        for (int k = 0; k < timed; ++k, ++i, point += item.Channels) {
            const uint32_t sample = first + static_cast<uint32_t>(k);
            const int64_t us = times[k];
            const bool outside =
                (options_.haveStart && us < options_.startUs) || (options_.haveEnd && us >= options_.endUs);
            if (outside) ++summary_.outside;
            if (outside && (!resample || (options_.haveStart && us < options_.startUs - margin) ||
                            (options_.haveEnd && us >= options_.endUs + margin))) {
                if (havePrev_ && !Break()) return false;
                continue;
            }
            if (resample && (cls & kClassLeap)) {
                ++summary_.untimed;
                if (havePrev_ && !Break()) return false;
                continue;
            }
            // A point before one already exported: two recordings of the
            // same times in one run.
            if (!options_.mixed && latestUs_ != INT64_MIN && 2 * (latestUs_ - us) > nominalUs) {
                char when[40];
                FormatIsoTime(us, when);
                std::fprintf(stderr,
                             "recexport: the sample point at %s lies before points already exported: the recordings "
                             "overlap in time (two instruments, or one recording twice?); give --mixed to export them "
                             "anyway\n",
                             when);
                mixture_ = true;
                return false;
            }
            if (us > latestUs_) latestUs_ = us;
            if (havePrev_) {
                // A jump: another stretch, a sample number that does not
                // follow, another kind of time, a time off the line by more
                // than half an interval (points held inside a leap second
                // are on it), or (in an archive) another UTC day.
                const int64_t interval = runPoints_ > 1 ? prevUs_ - prevPrevUs_ : FirstInterval(nominalUs);
                const int64_t off = us - (prevUs_ + interval);
                if (item.Stretch != prevStretch_ || sample != prevSample_ + 1 ||
                    (cls != prevClass_ && (!resample || ((cls ^ prevClass_) & kClassLeap))) ||
                    (!(cls & kClassLeap) && 2 * (off < 0 ? -off : off) > interval) ||
                    (sds && DayStart(us) != prevDay_)) {
                    if (!Break()) return false;
                } else if (cls != prevClass_) {
                    EndRateRun();
                }
            }
            if (!havePrev_ || runPoints_ == 0) runStartUs_ = us;
            if (gps && !outside) gpsTimed_ = true;
            if (!stampsCounted_) {
                summary_.Stamp(run_.Last.Stamp0Seconds, run_.Last.Stamp1Seconds);
                stampsCounted_ = true;
            }
            gathered_.Add(sample, us, cls, percent, [&](size_t c) { return point[channels[c]]; });
            if (gathered_.full() && !Flush()) return false;
            if (!outside) ++summary_.points;
            havePrev_ = true;
            prevStretch_ = item.Stretch;
            prevSample_ = sample;
            prevPrevUs_ = prevUs_;
            prevUs_ = us;
            prevClass_ = cls;
            if (sds) prevDay_ = DayStart(us);
            ++runPoints_;
        }
    }
    return true;
}

// The times (UTC microseconds) of up to count points from sample on, all
// from one answer of the clock (run_.Last then describes it, run_.Percent
// its quality), as every program times its points. Gives how many points
// were timed: 0 when sample has no time.
int Exporter::TimeRun(int32_t stretch, uint32_t sample, int count, int64_t *us) {
    const int timed = QkRecClockRun(clock_, &run_, stretch, static_cast<int32_t>(sample), count, us);
    if (run_.Asked) stampsCounted_ = false;
    return timed;
}

int Exporter::Input(const std::string &name) {
    char error[512] = "";
    QkRecReader *reader = QkRecOpen(name.c_str(), options_.sequence, error, sizeof error);
    if (!reader) {
        std::fprintf(stderr, "recexport: %s: %s\n", name.c_str(), error);
        return 1;
    }
    clock_ = QkRecClockOpen(name.c_str(), options_.sequence, error, sizeof error);
    if (!clock_) {
        std::fprintf(stderr, "recexport: %s: %s\n", name.c_str(), error);
        QkRecClose(reader);
        return 1;
    }
    int status = 0;
    bool usable = false;
    QkRecItem item;
    while (status >= 0 && QkRecNext(reader, &item) != QkRecEnd) {
        switch (item.Kind) {
        case QkRecFile:
            usable = item.Header != nullptr;
            if (usable) {
                const int r = SetLayout(*item.Header, item.FileName);
                if (r < 0) status = r;
            }
            break;
        case QkRecAnalog:
            if (usable && item.Channels > 0 && !Analog(item)) status = mixture_ ? -2 : -1;
            break;
        case QkRecSerial:
            if (usable) sink_->Serial(item.Serial, item.SerialCount);
            break;
        case QkRecFileEnd:
            if (item.Damaged) {
                std::fprintf(stderr, "recexport: %s: damaged at byte %" PRId64 ": %s; converted up to there\n",
                             item.FileName, item.DamageOffset, item.Problem ? item.Problem : "");
                status = 1;
            }
            break;
        default:
            break;
        }
    }
    if (status >= 0 && !Break()) status = -1;
    QkRecClockClose(clock_);
    clock_ = nullptr;
    QkRecRunInit(&run_);
    QkRecClose(reader);
    return status;
}

void Exporter::Summary() const {
    const TimingSummary &s = summary_;
    std::fprintf(stderr, "recexport: %" PRId64 " sample points %s", s.points,
                 options_.resample ? "of the recording resampled" : "exported");
    if (s.outside) std::fprintf(stderr, ", %" PRId64 " outside the time window", s.outside);
    if (s.untimed) std::fprintf(stderr, ", %" PRId64 " without a time left out", s.untimed);
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "recexport: time stamps used: %" PRId64 ", largest gap between them: %.3f s\n",
                 s.stamps, s.largestGap);
    double rate = 0;
    if (QkRecRateOf(&s.rate, &rate) && s.nominal > 0) {
        std::fprintf(stderr, "recexport: measured rate %.6f sps (nominal %g), drift %+.2f ppm\n", rate,
                     s.nominal, (rate / s.nominal - 1) * 1e6);
    }
}

}  // namespace

int RunExport(const Options &options) {
    std::unique_ptr<Sink> sink = MakeSink(options);
    Exporter exporter(options, sink.get());
    int status = 0;
    for (const std::string &input : options.inputs) {
        const int s = exporter.Input(input);
        if (s < 0) {
            if (s == -1) std::fprintf(stderr, "recexport: %s\n", sink->Error().c_str());
            sink->Abort();
            // -3: the command line does not fit the recording.
            if (s == -3) std::fprintf(stderr, "Try 'recexport --help' for more information.\n");
            return s == -3 ? 2 : 1;
        }
        if (s > 0) status = 1;
    }
    // No point in the window: no output is written, and whatever file had
    // the output's name stays as it was; the run says so and fails.
    if (exporter.Points() == 0) {
        if (status == 0)
            std::fprintf(stderr, "recexport: nothing to export: no sample point with a time%s\n",
                         options.haveStart || options.haveEnd ? " in the time window" : "");
        sink->Abort();
        return 1;
    }
    if (!sink->Finish()) {
        std::fprintf(stderr, "recexport: %s\n", sink->Error().c_str());
        sink->Abort();
        return 1;
    }
    if (!options.quiet) {
        exporter.Summary();
        sink->Summary(stderr);
        // The records of GPS-timed data keep the sample clock's own rate;
        // readers that join records into one trace lose that.
        if (options.format == Format::Mseed && !options.resample && exporter.GpsTimed())
            std::fprintf(stderr,
                         "recexport: note: each record has its own start and the sample clock's rate; readers that "
                         "join records into one trace (libmseed's trace building, mseed2sac) time all samples from "
                         "the first record's and drift from GPS time by milliseconds an hour: give --resample for "
                         "samples on the nominal rate and the UTC grid (recexport(1), JOINING READERS)\n");
    }
    return status;
}

}  // namespace recexport
