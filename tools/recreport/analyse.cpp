// SPDX-License-Identifier: MIT
// The passes over the recordings and the figures they give.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <limits>
#include <memory>

#include "position.h"
#include "qkrec.h"
#include "report.h"

namespace {

// Stamps on either side of the one whose residual and rate are measured.
constexpr size_t kHalfWindow = 10;
// Longest full-resolution stretch kept, in sample points.
constexpr size_t kMaxDetailPoints = 200000;

struct ReaderCloser {
    void operator()(QkRecReader *r) const { QkRecClose(r); }
};
struct StampsCloser {
    void operator()(QkRecStamps *s) const { QkRecStampsClose(s); }
};
struct ClockCloser {
    void operator()(QkRecClock *c) const { QkRecClockClose(c); }
};

bool StampFromPc(const TimeStamp &t) { return t.Hsrc == QkSourcePc || t.Hsrc == QkSourceNone; }

void Progress(const ReportOptions &o, const char *pass, const char *name) {
    if (!o.progress) return;
    std::fprintf(stderr, "\rrecreport: %s %-40.40s", pass, name ? name : "");
    std::fflush(stderr);
}

// A marked sample point's time: the pulse's UTC seconds (whole) plus the
// time from the pulse to the point's data-ready, kept apart so that
// differences keep their microseconds.
struct ClockPoint {
    double x;      // sample number in the stretch, unwrapped
    double pulse;  // SecSince1970 of the pulse
    double delay;  // seconds from the pulse to the data-ready
};

double Dy(const ClockPoint &a, const ClockPoint &b) { return (a.pulse - b.pulse) + (a.delay - b.delay); }

// The stamp figures: a local straight-line fit of time against sample
// number around every stamp (its residual and slope). The run's rate is
// measured by the reader pass (QkRecRate), as every program measures it.
class StampAnalysis {
  public:
    explicit StampAnalysis(Report *r) : r_(r) {}

    void Part(const DatHeader *h) {
        Flush();
        header_ = h != nullptr;
        if (h) {
            // The counter's facts as the clock takes them.
            QkRecTiming timing;
            QkRecTimingOf(h, QkRecCounterNominalWhenUnset, &timing);
            counterType_ = timing.CounterType;
            counterFreq_ = timing.CounterFreq;
        }
    }

    void Add(const QkRecStamp &s) {
        Report &r = *r_;
        const TimeStamp &t = s.Stamp;
        ++r.stamps;
        ++r.methods[s.Method];
        const bool gps = s.Method != GavrokMethodRate && !StampFromPc(t);
        if (!gps) {
            ++r.pcStamps;
        } else {
            ++r.gpsStamps;
            if (r.satellites.Count() == 0 || t.Nsat < r.satellites.Min()) r.satellitesMinAt = t.SecSince1970;
            r.satellites.Add(t.Nsat);
            r.nsat.Add1(t.SecSince1970, t.Nsat);
            if (haveGps_) Quiet(lastGps_, t.SecSince1970);
            if (!haveGps_) firstGps_ = t.SecSince1970;
            haveGps_ = true;
            lastGps_ = t.SecSince1970;
        }
        if (!gps || !header_) return;
        if (s.Stretch != stretch_) {
            Flush();
            stretch_ = s.Stretch;
        }
        ClockPoint p{0, t.SecSince1970, 0};
        if (s.Method == GavrokMethodPps) {
            const int32_t dp = GavrokCountDelta(Low(t.CountAtDready), High(t.CountAtDready), Low(t.CountAtPps),
                                                High(t.CountAtPps), counterType_);
            if (havePrev_ && t.PpsEvent != prev_.PpsEvent) {
                const int32_t ticks = GavrokCountDelta(Low(t.CountAtPps), High(t.CountAtPps), Low(prev_.CountAtPps),
                                                       High(prev_.CountAtPps), counterType_);
                const double perPulse = static_cast<double>(ticks) / static_cast<double>(t.PpsEvent - prev_.PpsEvent);
                if (counterFreq_ <= 0 || std::fabs(perPulse / counterFreq_ - 1.0) < 0.01) measuredFreq_ = perPulse;
            }
            const double f = measuredFreq_ > 0 ? measuredFreq_ : counterFreq_;
            if (f <= 0) return;
            p.delay = dp / f;
            r.dp.Add1(t.SecSince1970, dp);
            if (!r.haveDp || dp < r.dpMin) r.dpMin = dp;
            if (!r.haveDp || dp > r.dpMax) r.dpMax = dp;
            r.haveDp = true;
        } else if (s.Method == GavrokMethodCountChannel) {
            if (t.CountObc < 0) return;
            p.delay = static_cast<double>(t.CountObc) / GAVROK_COUNT_CLOCK_HZ;
        }
        p.x = havePrev_ ? prevX_ + static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(t.Sample) -
                                                                           static_cast<uint32_t>(prev_.Sample)))
                        : 0.0;
        prev_ = t;
        prevX_ = p.x;
        havePrev_ = true;
        window_.push_back(p);
        while (centre_ + kHalfWindow < window_.size()) Emit();
    }

    void Finish() {
        Flush();
        Report &r = *r_;
        if (r.residuals) r.residualRms = std::sqrt(sumSq_ / static_cast<double>(r.residuals));
    }

    bool HaveGps() const { return haveGps_; }
    double FirstGps() const { return firstGps_; }
    double LastGps() const { return lastGps_; }

    // A stretch of time from..to without a GPS stamp. The longest ones are
    // kept (at most kQuietKept): the data gaps found later are cut out of
    // them, and a gap lies inside at most one of them, so the longest
    // stretch of recorded data without a stamp is among them as long as
    // the run has fewer gaps than that.
    void Quiet(double from, double to) {
        if (!(to - from > 0)) return;
        auto shorter = [](const std::pair<double, double> &a, const std::pair<double, double> &b) {
            return a.second - a.first > b.second - b.first;
        };
        if (quiet_.size() == kQuietKept) {
            if (to - from <= quiet_.front().second - quiet_.front().first) return;
            std::pop_heap(quiet_.begin(), quiet_.end(), shorter);
            quiet_.pop_back();
        }
        quiet_.emplace_back(from, to);
        std::push_heap(quiet_.begin(), quiet_.end(), shorter);
    }
    const std::vector<std::pair<double, double>> &QuietStretches() const { return quiet_; }

  private:
    static uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
    static uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

    // The fit around window_[centre_] over the stamps within kHalfWindow.
    void Emit() {
        Report &r = *r_;
        const ClockPoint &c = window_[centre_];
        const size_t from = centre_ > kHalfWindow ? centre_ - kHalfWindow : 0;
        const size_t to = std::min(window_.size(), centre_ + kHalfWindow + 1);
        if (to - from >= 3) {
            double mx = 0, my = 0;
            for (size_t i = from; i < to; ++i) {
                mx += window_[i].x - c.x;
                my += Dy(window_[i], c);
            }
            mx /= static_cast<double>(to - from);
            my /= static_cast<double>(to - from);
            double sxx = 0, sxy = 0;
            for (size_t i = from; i < to; ++i) {
                const double dx = window_[i].x - c.x - mx;
                sxx += dx * dx;
                sxy += dx * (Dy(window_[i], c) - my);
            }
            if (sxx > 0 && sxy > 0) {
                const double slope = sxy / sxx;
                const double residual = -(my - slope * mx) * 1e6;
                r.residual.Add1(c.pulse, residual);
                sumSq_ += residual * residual;
                if (std::fabs(residual) > r.residualMax) {
                    r.residualMax = std::fabs(residual);
                    r.residualMaxAt = c.pulse;
                }
                ++r.residuals;
                if (r.nominalRate > 0) {
                    const double ppm = (1.0 / slope / r.nominalRate - 1.0) * 1e6;
                    r.ppm.Add1(c.pulse, ppm);
                    if (!havePpm_ || ppm < r.ppmMin) {
                        r.ppmMin = ppm;
                        r.ppmMinAt = c.pulse;
                    }
                    if (!havePpm_ || ppm > r.ppmMax) {
                        r.ppmMax = ppm;
                        r.ppmMaxAt = c.pulse;
                    }
                    havePpm_ = true;
                }
            }
        }
        ++centre_;
        while (centre_ > kHalfWindow) {
            window_.pop_front();
            --centre_;
        }
    }

    // Ends the stretch: the last stamps' fits, its share of the pooled fit.
    void Flush() {
        while (centre_ < window_.size()) Emit();
        window_.clear();
        centre_ = 0;
        havePrev_ = false;
        measuredFreq_ = 0;
        stretch_ = -1;
    }

    Report *r_;
    bool header_ = false;
    int32_t counterType_ = 0;
    double counterFreq_ = 0, measuredFreq_ = 0;
    int32_t stretch_ = -1;
    TimeStamp prev_{};
    double prevX_ = 0;
    bool havePrev_ = false;
    std::deque<ClockPoint> window_;
    size_t centre_ = 0;
    double sumSq_ = 0;
    bool havePpm_ = false;
    bool haveGps_ = false;
    double firstGps_ = 0, lastGps_ = 0;
    static constexpr size_t kQuietKept = 4096;
    std::vector<std::pair<double, double>> quiet_;  // a heap, shortest first
};

// A set of pulse event numbers (relative to a stretch's first, so without
// wrap), kept as runs of consecutive numbers: it grows with the pulses
// lost, not with the pulses found.
class EventSet {
  public:
    void Add(int64_t e) {
        auto next = runs_.upper_bound(e);
        if (next != runs_.begin()) {
            auto prev = std::prev(next);
            if (prev->second >= e) return;
            if (prev->second == e - 1) {
                prev->second = e;
                if (next != runs_.end() && next->first == e + 1) {
                    prev->second = next->second;
                    runs_.erase(next);
                }
                return;
            }
        }
        if (next != runs_.end() && next->first == e + 1) {
            const int64_t last = next->second;
            runs_.erase(next);
            runs_[e] = last;
            return;
        }
        runs_[e] = e;
    }
    bool Has(int64_t e) const {
        auto next = runs_.upper_bound(e);
        return next != runs_.begin() && std::prev(next)->second >= e;
    }
    // How many of first..last are in the set.
    uint64_t CountIn(int64_t first, int64_t last) const {
        uint64_t n = 0;
        auto it = runs_.upper_bound(first);
        if (it != runs_.begin()) --it;
        for (; it != runs_.end() && it->first <= last; ++it) {
            const int64_t a = std::max(it->first, first), b = std::min(it->second, last);
            if (b >= a) n += static_cast<uint64_t>(b - a + 1);
        }
        return n;
    }
    void Clear() { runs_.clear(); }

  private:
    std::map<int64_t, int64_t> runs_;  // first -> last
};

// The channel layout of the first header met.
void TakeLayout(const DatHeader &h, Report *r) {
    if (r->channels > 0) return;
    r->channels = h.Channels > 0 && h.Channels <= QKDAT_MAX_CHANNELS ? h.Channels : 0;
    QkRecTiming timing;
    QkRecTimingOf(&h, QkRecCounterNominalWhenUnset, &timing);
    r->countChannel = timing.CountIndex;
    r->markChannel = h.ChannelMarkIndex >= 0 && h.ChannelMarkIndex < r->channels ? h.ChannelMarkIndex : -1;
    if (r->markChannel < 0) r->countChannel = -1;
    for (int k = 0; k < r->channels; ++k) {
        char name[sizeof h.Channel[k].ChannelName + 1];
        std::memcpy(name, h.Channel[k].ChannelName, sizeof h.Channel[k].ChannelName);
        name[sizeof h.Channel[k].ChannelName] = '\0';
        r->channelNames.push_back(name[0] ? name : "ch" + std::to_string(k));
        if (k != r->markChannel && k != r->countChannel) r->dataChannels.push_back(k);
    }
    r->envelope = MinMaxSeries(r->columns, static_cast<size_t>(r->channels));
    r->qualityBand = MinMaxSeries(r->columns, 1);
    r->nominalRate = h.AtodSamplingRate;
    r->counterType = h.CounterType;
    r->counterFreq = timing.CounterFreq;
}

// The reader pass of one part, beside its sample clock.
class ReaderPass {
  public:
    ReaderPass(const ReportOptions &o, Report *r, int part) : o_(o), r_(r), part_(part) {}

    int Run(const std::string &name, FILE *err) {
        char error[512] = "";
        const int seq = o_.sequence ? 1 : 0;
        std::unique_ptr<QkRecReader, ReaderCloser> reader(QkRecOpen(name.c_str(), seq, error, sizeof error));
        std::unique_ptr<QkRecClock, ClockCloser> clock(QkRecClockOpen(name.c_str(), seq, error, sizeof error));
        if (!reader || !clock) {
            std::fprintf(err, "recreport: %s: %s\n", name.c_str(), error);
            return 1;
        }
        clock_ = clock.get();
        QkRecItem item;
        while (QkRecNext(reader.get(), &item) != QkRecEnd) {
            switch (item.Kind) {
                case QkRecFile: File(item); break;
                case QkRecAnalog: Analog(item); break;
                case QkRecPps:
                    if (item.Stretch != markStretch_) EndMarks();
                    markStretch_ = item.Stretch;
                    for (int32_t i = 0; i < item.PpsCount; ++i) {
                        if ((item.Pps[i].Flags & GAVROK_PPS_FLAGS_VALID) == GAVROK_PPS_FLAGS_VALID)
                            ppsEvents_.Add(Event(item.Pps[i].PpsEvent));
                        else
                            ++r_->ppsInvalid;
                    }
                    break;
                case QkRecSerial:
                    if (item.Stretch != markStretch_) EndMarks();
                    markStretch_ = item.Stretch;
                    for (int32_t i = 0; i < item.SerialCount; ++i) {
                        serialEvents_.Add(Event(item.Serial[i].PpsEvent));
                        Serial(item.Serial[i]);
                    }
                    break;
                case QkRecFileEnd:
                    if (item.Damaged && !r_->files.empty()) {
                        FileFacts &f = r_->files.back();
                        f.damaged = true;
                        f.damageOffset = item.DamageOffset;
                        f.problem = item.Problem ? item.Problem : "";
                        ++r_->damaged;
                    }
                    break;
                default: break;
            }
        }
        EndMarks();
        EndRun();
        return 0;
    }

  private:
    void File(const QkRecItem &item) {
        Progress(o_, "reading", item.FileName);
        FileFacts f;
        f.name = item.FileName ? item.FileName : "";
        f.part = part_;
        f.stretch = item.Stretch;
        f.header = item.Header != nullptr;
        r_->files.push_back(f);
        if (item.Header) {
            TakeLayout(*item.Header, r_);
            if (!startAsked_ && part_ == 0 && r_->files.size() == 1) HeaderStart(*item.Header, item.Stretch);
        }
        startAsked_ = true;
    }

    // The header's own start time against the clock's time of that point.
    void HeaderStart(const DatHeader &h, int32_t stretch) {
        const TimePoint &tp = h.TimePoint[0];
        if (tp.Type != QkTimeFirstPoint && tp.Type != QkTimeFirstGpsPoint) return;
        double seconds = 0;
        if (!GavrokDateToSeconds(tp.Year, tp.Month, tp.Day, tp.Hour, tp.Minute, tp.Second, tp.Microsecond,
                                 &seconds))
            return;
        QkRecTime t;
        if (!QkRecClockAt(clock_, stretch, tp.SampleFromRun, &t)) return;
        r_->haveHeaderStart = true;
        r_->headerStart = seconds;
        r_->clockStart = t.Seconds;
        r_->clockStartQuality = t.Quality;
    }

    // The time of a sample point: the clock's, or when it gives none, the
    // last known time carried on at the nominal rate.
    double TimeOf(int32_t stretch, int32_t sample, int *quality) {
        QkRecTime t;
        if (QkRecClockAt(clock_, stretch, sample, &t) && t.Quality != QkRecTimeNone) {
            RunPoint(stretch, sample, t.Seconds, t.Quality);
            *quality = t.Quality;
            lastQuality_ = t.Quality;
            if (t.Quality == QkRecTimeExtrapolated && t.Distance > r_->maxExtrapolation)
                r_->maxExtrapolation = t.Distance;
            lastT_ = t.Seconds;
            lastSample_ = sample;
            lastStretch_ = stretch;
            haveT_ = true;
            return t.Seconds;
        }
        *quality = QkRecTimeNone;
        EndRun();
        if (!haveT_ || r_->nominalRate <= 0) return std::numeric_limits<double>::quiet_NaN();
        const double d = stretch == lastStretch_
                             ? static_cast<int32_t>(static_cast<uint32_t>(sample) - static_cast<uint32_t>(lastSample_))
                             : 0;
        return lastT_ + d / r_->nominalRate;
    }

    // The continuous run of timed sample points the measured rate is taken
    // over: it goes on while the points asked follow each other in one
    // stretch.
    void RunPoint(int32_t stretch, int32_t sample, double seconds, int32_t quality) {
        if (inRun_ && (stretch != runStretch_ || quality != runQuality_ || !GavrokSampleAfter(sample, runLast_)))
            EndRun();
        if (!inRun_) {
            inRun_ = true;
            runStretch_ = stretch;
            runQuality_ = quality;
            runFirst_ = sample;
            runFirstT_ = seconds;
        }
        runLast_ = sample;
        runLastT_ = seconds;
    }

    void EndRun() {
        if (inRun_)
            QkRecRateAdd(&r_->rateRuns, runQuality_, static_cast<double>(GavrokSampleDelta(runLast_, runFirst_)),
                         runLastT_ - runFirstT_);
        inRun_ = false;
    }

    void Analog(const QkRecItem &item) {
        Report &r = *r_;
        if (r.files.empty() || item.Points <= 0) return;
        FileFacts &f = r.files.back();
        const int32_t ch = item.Channels;
        const bool layout = ch == r.channels && ch > 0;
        const int mark = layout ? r.markChannel : -1;
        const double period = r.nominalRate > 0 ? 1.0 / r.nominalRate : 0.0;
        if (item.Stretch != markStretch_) EndMarks();
        markStretch_ = item.Stretch;
        // Sample numbering that skips points: the data between are missing,
        // and so are their pulses. The "TA24" records are followed (the
        // marks' records; "TA16" records of a file are numbered apart).
        if (item.Width == 4) {
            if (haveNextSample_ && item.FirstSample != nextSample_) EndSegment(true);
            nextSample_ = static_cast<int32_t>(static_cast<uint32_t>(item.FirstSample) + static_cast<uint32_t>(item.Points));
            haveNextSample_ = true;
        }
        if (f.points == 0) f.firstSample = item.FirstSample;
        f.stretch = item.Stretch;
        int32_t next = 0;  // the next marked point at or after i (P: none)
        const int32_t P = item.Points;
        auto findMark = [&](int32_t from) {
            if (mark < 0) return P;
            while (from < P && item.Samples[static_cast<size_t>(from) * ch + mark] == 0) ++from;
            return from;
        };
        next = findMark(0);
        int32_t i = 0;
        while (i < P) {
            const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(item.FirstSample) + static_cast<uint32_t>(i));
            int q = 0;
            const double t = TimeOf(item.Stretch, sample, &q);
            if (i == 0 && f.points == 0 && !std::isnan(t)) {
                f.firstUtc = t;
                f.firstQuality = q;
                f.timed = true;
            }
            if (next < i) next = findMark(i);
            int32_t end = next == i ? i + 1 : next;
            if (layout) end = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(end), i + r.envelope.Room()));
            if (next == i) {
                const int64_t event = Event(static_cast<uint32_t>(item.Samples[static_cast<size_t>(i) * ch + mark]));
                if (!inSegment_) segments_.push_back({event, event, false});
                segments_.back().last = event;
                inSegment_ = true;
                ++r.marks;
            }
            if (Detail(t, end - i, period)) end = i + 1;
            r.quality[q] += static_cast<uint64_t>(end - i);
            if (!std::isnan(t)) {
                if (!r.timed || t < r.firstUtc) {
                    r.firstUtc = t;
                    r.firstQuality = q;
                }
                r.timed = true;
                if (layout) {
                    r.envelope.Add(t, item.Samples + static_cast<size_t>(i) * ch, static_cast<size_t>(ch),
                                   static_cast<uint64_t>(end - i));
                    const double qd = q;
                    r.qualityBand.Add(t, &qd, 0, static_cast<uint64_t>(end - i));
                }
                if (inDetail_ && r.detailTime.size() < kMaxDetailPoints && layout) {
                    r.detailTime.push_back(t);
                    for (int k : r.dataChannels) r.detailValues.push_back(item.Samples[static_cast<size_t>(i) * ch + k]);
                    r.detailQuality.push_back(static_cast<int8_t>(q));
                }
            }
            i = end;
        }
        // The time of the block's last point.
        int q = 0;
        const int32_t lastSample =
            static_cast<int32_t>(static_cast<uint32_t>(item.FirstSample) + static_cast<uint32_t>(P - 1));
        const bool carried = P == 1 && haveT_;
        const double t = carried ? lastT_ : TimeOf(item.Stretch, lastSample, &q);
        if (carried) q = lastQuality_;
        if (!std::isnan(t)) {
            f.lastUtc = t;
            f.lastQuality = q;
            if (t > r.lastUtc) {
                r.lastUtc = t;
                r.lastQuality = q;
            }
        }
        f.points += static_cast<uint64_t>(P);
    }

    // Whether the points from time t on (n of them) reach the full-resolution
    // stretch: then they are taken one by one. inDetail_ tells whether the
    // point at t lies in it.
    bool Detail(double t, int32_t n, double period) {
        inDetail_ = false;
        if (o_.detailSeconds <= 0 || std::isnan(t)) return false;
        Report &r = *r_;
        if (!r.detailSet) {
            r.detailFrom = o_.detailAbsolute ? o_.detailStart : t + o_.detailStart;
            r.detailTo = r.detailFrom + o_.detailSeconds;
            r.detailSet = true;
        }
        inDetail_ = t >= r.detailFrom && t < r.detailTo;
        const double reach = t + n * period * 1.01 + 0.001;
        return n > 1 && reach >= r.detailFrom && t < r.detailTo;
    }

    void Serial(const GpsSerialRecord &entry) {
        Report &r = *r_;
        const int32_t n = GavrokSerialSentenceCount(&entry);
        for (int32_t k = 0; k < n; ++k) {
            char text[GAVROK_NMEA_SLOT_BYTES + 1];
            std::memcpy(text, entry.NmeaStrings[k], GAVROK_NMEA_SLOT_BYTES);
            text[GAVROK_NMEA_SLOT_BYTES] = '\0';
            NmeaFields fields;
            if (!GavrokNmeaSplit(text, &fields)) {
                ++r.badSentences;
                continue;
            }
            const std::string kind = fields.Fields[0];
            // Bounded: a damaged stream cannot grow the table without end.
            if (r.sentenceKinds.count(kind) || r.sentenceKinds.size() < 64)
                ++r.sentenceKinds[kind];
            else
                ++r.badSentences;
            // Position from fix sentences.
            double lat = 0, lon = 0, alt = 0;
            if (qkstations::GgaFix(text, fields, &lat, &lon, &alt)) {
                r.latitude.Add(lat);
                r.longitude.Add(lon);
                r.altitude.Add(alt);
                r.latitudes.Add(lat, lastT_);
                r.longitudes.Add(lon, lastT_);
            }
        }
    }

    // A pulse's event number relative to the stretch's first one met, so
    // that the numbers of a stretch never wrap.
    int64_t Event(uint32_t event) {
        if (!haveEventBase_) eventBase_ = event;
        haveEventBase_ = true;
        return static_cast<int32_t>(event - eventBase_);
    }

    // The continuous data ends (gap: data are missing after it).
    void EndSegment(bool gap) {
        if (inSegment_) segments_.back().gapAfter = gap;
        inSegment_ = false;
    }

    // The pulses a stretch should hold: in each segment of continuous
    // data, its first to its last marked event. The pulses between two
    // segments fell where data are missing; so did the last pulse before a
    // gap when its entries are not found (they are written after the
    // pulse's data, into the data that were lost).
    void EndMarks() {
        EndSegment(false);
        Report &r = *r_;
        for (size_t k = 0; k < segments_.size(); ++k) {
            const Segment &s = segments_[k];
            if (s.last >= s.first) {
                uint64_t pps = static_cast<uint64_t>(s.last - s.first) + 1, serial = pps;
                if (s.gapAfter && !ppsEvents_.Has(s.last)) --pps, ++r.ppsInMissingData;
                if (s.gapAfter && !serialEvents_.Has(s.last)) --serial, ++r.serialInMissingData;
                r.expected += pps;
                r.serialExpected += serial;
                r.ppsFound += ppsEvents_.CountIn(s.first, s.first + static_cast<int64_t>(pps) - 1);
                r.serialFound += serialEvents_.CountIn(s.first, s.first + static_cast<int64_t>(serial) - 1);
            }
            if (k + 1 < segments_.size() && segments_[k + 1].first > s.last + 1) {
                const uint64_t between = static_cast<uint64_t>(segments_[k + 1].first - s.last - 1);
                r.ppsInMissingData += between;
                r.serialInMissingData += between;
            }
        }
        segments_.clear();
        ppsEvents_.Clear();
        serialEvents_.Clear();
        haveEventBase_ = false;
        haveNextSample_ = false;
    }

    const ReportOptions &o_;
    Report *r_;
    int part_;
    QkRecClock *clock_ = nullptr;
    bool startAsked_ = false;
    double lastT_ = 0;
    int32_t lastSample_ = 0, lastStretch_ = -1;
    bool haveT_ = false;
    int lastQuality_ = 0;
    int32_t markStretch_ = -1;
    // The stretch's segments of continuous data and the pulses found.
    struct Segment {
        int64_t first, last;  // marked events
        bool gapAfter;        // data are missing after it
    };
    std::vector<Segment> segments_;
    bool inSegment_ = false;
    bool haveNextSample_ = false;
    int32_t nextSample_ = 0;
    bool haveEventBase_ = false;
    uint32_t eventBase_ = 0;
    EventSet ppsEvents_, serialEvents_;
    bool inDetail_ = false;
    bool inRun_ = false;
    int32_t runStretch_ = -1, runQuality_ = 0, runFirst_ = 0, runLast_ = 0;
    double runFirstT_ = 0, runLastT_ = 0;
};

}  // namespace

namespace {

// The header of the part's first readable file (false: none).
bool FirstHeader(const std::string &name, int seq, DatHeader *header) {
    std::unique_ptr<QkRecReader, ReaderCloser> reader(QkRecOpen(name.c_str(), seq, nullptr, 0));
    if (!reader) return false;
    QkRecItem item;
    int files = 0;
    while (QkRecNext(reader.get(), &item) != QkRecEnd) {
        if (item.Kind != QkRecFile) continue;
        if (item.Header) {
            *header = *item.Header;
            return true;
        }
        if (++files >= 8) break;
    }
    return false;
}

// The sequence number of a "%08X" file name, and its folder and extension.
bool SequenceName(const std::string &path, uint32_t *number, std::string *folder, std::string *ext) {
    const size_t slash = path.find_last_of("/\\");
    const size_t stem = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find('.', stem);
    const size_t end = dot == std::string::npos ? path.size() : dot;
    if (end - stem != 8) return false;
    uint32_t v = 0;
    for (size_t i = stem; i < end; ++i) {
        const char c = path[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *number = v;
    *folder = path.substr(0, stem);
    *ext = path.substr(end);
    return true;
}

// Gaps between consecutive files: a jump of the time, lost points of the
// numbering, or sequence numbers with no file between two parts.
void FindGaps(Report *r, bool sequence) {
    const double period = r->nominalRate > 0 ? 1.0 / r->nominalRate : 0.0;
    const FileFacts *prev = nullptr;
    for (const FileFacts &f : r->files) {
        if (!f.timed || f.points == 0) continue;
        if (prev) {
            GapFacts g;
            g.after = prev->name;
            g.before = f.name;
            g.startUtc = prev->lastUtc;
            g.startQuality = prev->lastQuality;
            g.endUtc = f.firstUtc;
            g.seconds = f.firstUtc - prev->lastUtc - period;
            bool gap = std::fabs(g.seconds) > 0.5 * period + 0.0005;
            if (f.part == prev->part && f.stretch == prev->stretch) {
                g.missingPoints = static_cast<int32_t>(static_cast<uint32_t>(f.firstSample) -
                                                       static_cast<uint32_t>(prev->firstSample) -
                                                       static_cast<uint32_t>(prev->points));
                gap = gap || g.missingPoints != 0;
            }
            uint32_t a = 0, b = 0;
            std::string folderA, extA, folder, ext;
            if (sequence && f.part != prev->part && SequenceName(prev->name, &a, &folderA, &extA) &&
                SequenceName(f.name, &b, &folder, &ext) && b > a + 1) {
                for (uint32_t n = a + 1; n < b && g.missingFiles.size() < 100; ++n) {
                    char stem[16];
                    std::snprintf(stem, sizeof stem, "%08X", n);
                    g.missingFiles.push_back(folder + stem + ext);
                }
                gap = true;
            }
            if (gap) r->gaps.push_back(g);
        }
        prev = &f;
    }
}

}  // namespace

int Analyse(const ReportOptions &o, Report *r, FILE *err) {
    r->columns = o.columns;
    r->residual = MinMaxSeries(o.columns, 1);
    r->ppm = MinMaxSeries(o.columns, 1);
    r->dp = MinMaxSeries(o.columns, 1);
    r->nsat = MinMaxSeries(o.columns, 1);
    StampAnalysis stamps(r);
    const int seq = o.sequence ? 1 : 0;
    for (size_t part = 0; part < o.inputs.size(); ++part) {
        const std::string &name = o.inputs[part];
        DatHeader header;
        const bool haveHeader = FirstHeader(name, seq, &header);
        if (haveHeader) TakeLayout(header, r);
        stamps.Part(haveHeader ? &header : nullptr);
        char error[512] = "";
        std::unique_ptr<QkRecStamps, StampsCloser> pass(QkRecStampsOpen(name.c_str(), seq, error, sizeof error));
        if (!pass) {
            std::fprintf(err, "recreport: %s: %s\n", name.c_str(), error);
            return 1;
        }
        Progress(o, "time stamps of", name.c_str());
        QkRecStamp s;
        while (QkRecStampsNext(pass.get(), &s)) stamps.Add(s);
        pass.reset();
        ReaderPass reading(o, r, static_cast<int>(part));
        if (reading.Run(name, err) != 0) return 1;
    }
    stamps.Finish();
    if (QkRecRateOf(&r->rateRuns, &r->rateSps) && r->nominalRate > 0) {
        r->ratePpm = (r->rateSps / r->nominalRate - 1.0) * 1e6;
        r->rateMeasured = true;
    }
    if (o.progress) std::fprintf(stderr, "\r%60s\r", "");
    FindGaps(r, o.sequence);
    // The longest time without a GPS stamp, the run's ends included, over
    // recorded data only: the gaps' time is cut out of each stretch.
    if (r->timed) {
        if (!stamps.HaveGps()) {
            stamps.Quiet(r->firstUtc, r->lastUtc);
        } else {
            stamps.Quiet(r->firstUtc, stamps.FirstGps());
            stamps.Quiet(stamps.LastGps(), r->lastUtc);
        }
        std::vector<std::pair<double, double>> gaps;
        for (const GapFacts &g : r->gaps)
            if (g.endUtc > g.startUtc) gaps.emplace_back(g.startUtc, g.endUtc);
        std::sort(gaps.begin(), gaps.end());
        auto longest = [r](double from, double to) {
            if (to - from > r->longestNoGps) {
                r->longestNoGps = to - from;
                r->longestNoGpsAt = from;
            }
        };
        for (const auto &quiet : stamps.QuietStretches()) {
            double from = quiet.first;
            for (const auto &g : gaps) {
                if (g.second <= from) continue;
                if (g.first >= quiet.second) break;
                longest(from, std::max(from, g.first));
                from = g.second;
            }
            longest(from, quiet.second);
        }
    }
    return 0;
}
