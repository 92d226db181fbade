// SPDX-License-Identifier: MIT
// Resampling onto the nominal rate and the UTC grid (resample.h).
//
// The driver hands over runs of sample points: consecutive sample numbers
// of one stretch, each with the sample clock's time, a run ending where
// the clock has no time or jumps, the numbering breaks or the rate
// changes. Within a run, each grid instant T (k / rate seconds since 1970)
// is placed among the recorded points by the sample clock itself: between
// the two points whose times bracket it, on the least-squares line through
// the times of the 32 points around them (the clock's times come rounded to
// the microsecond; the line takes that rounding out, and it follows the
// clock from point to point, so no phase error adds up as it would with a
// ratio). The windowed sinc then gives each channel's value at that
// position. Nothing is interpolated across a run's end: an instant is
// given only where all 32 input points around it belong to its run, so
// each run loses up to 16 sample periods at either end, and a gap stays a
// gap. The value at an instant depends only on the points around it, so
// a time window or a later run over the same recording gives the same
// samples (what an archive's exactly-once rule needs).
#include "resample.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace recexport {

namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(pi f) for 0 <= f <= 1, by its series (the same bits everywhere).
double SinPi(double f) {
    const double g = f > 0.5 ? 1.0 - f : f;
    const double x = kPi * g, x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 30; ++n) {
        term *= -x2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
        if (std::fabs(term) < 1e-18) break;
    }
    return sum;
}

// The modified Bessel function of order 0, by its series.
double BesselI0(double x) {
    double term = 1, sum = 1;
    for (int k = 1; k < 200; ++k) {
        const double r = x / (2.0 * k);
        term *= r * r;
        sum += term;
        if (term < 1e-18 * sum) break;
    }
    return sum;
}

// x / d rounded down, and the rest (0 <= rest < d).
int64_t FloorDiv(int64_t x, int64_t d, int64_t *rest) {
    int64_t q = x / d, r = x % d;
    if (r < 0) {
        r += d;
        --q;
    }
    *rest = r;
    return q;
}

// The whole number at or below x (|x| < 2^62), without the C library and
// without a branch (the sign of a sample is a coin toss to a predictor).
inline int64_t FloorOf(double x) {
    const int64_t t = static_cast<int64_t>(x);
    return t - static_cast<int64_t>(static_cast<double>(t) > x);
}

// The UTC grid of a rate a / b sps (whole numbers): instant k lies at
// k * b / a seconds since 1970, k * m / a microseconds with m = b * 10^6,
// held exactly as whole microseconds and a remainder in a-ths of one.
struct Grid {
    int64_t a = 0, m = 0;
    int64_t stepUs = 0, stepRem = 0;  // one period: m / a and m % a
    double perA = 0;                  // 1 / a

    // The rate as a / b with b up to 10000; false when it is none such
    // (or too large for exact arithmetic).
    bool Set(double rate) {
        for (int64_t b = 1; b <= 10000; ++b) {
            const double x = rate * static_cast<double>(b);
            if (!(x >= 1 && x < 1e12)) return false;
            const double whole = std::nearbyint(x);
            if (std::fabs(x - whole) > 1e-9 * x) continue;
            a = static_cast<int64_t>(whole);
            m = b * 1000000;
            if (a > (INT64_C(1) << 62) / m) return false;
            stepUs = m / a;
            stepRem = m % a;
            perA = 1.0 / static_cast<double>(a);
            return true;
        }
        return false;
    }
    // The first instant at or after us.
    int64_t FirstAtOrAfter(int64_t us) const {
        int64_t r;
        const int64_t q = FloorDiv(us, m, &r);
        return q * a + (r * a + m - 1) / m;
    }
    void TimeOf(int64_t k, int64_t *us, int64_t *rem) const {
        int64_t s;
        const int64_t q = FloorDiv(k, a, &s);
        *us = q * m + s * m / a;
        *rem = s * m % a;
    }
    void Step(int64_t *us, int64_t *rem) const {
        *us += stepUs;
        *rem += stepRem;
        if (*rem >= a) {
            *rem -= a;
            *us += 1;
        }
    }
    double PeriodUs() const { return static_cast<double>(m) / static_cast<double>(a); }
};

// Outputs handed to the format at a time.
constexpr size_t kOutPoints = 256;
// The recording's rate may differ from the nominal one by this much.
constexpr double kRateSlack = 0.01;

class ResampleSink : public Sink {
  public:
    ResampleSink(const Options &options, std::unique_ptr<Sink> inner)
        : options_(options), inner_(std::move(inner)) {}

    bool Layout(const std::vector<ChannelInfo> &channels) override {
        values_.assign(channels.size(), std::vector<double>());
        out_.Reset(kOutPoints, channels.size());
        point_.resize(channels.size());
        return inner_->Layout(channels);
    }
    void NominalRate(double rate) override;
    bool Points(const PointColumns &points) override;
    bool Break() override;
    void Serial(const GpsSerialRecord *entries, int32_t count) override { inner_->Serial(entries, count); }
    bool Finish() override;
    void Abort() override { inner_->Abort(); }
    const std::string &Error() const override { return error_.empty() ? inner_->Error() : error_; }
    void Summary(std::FILE *out) const override;

  private:
    // Gives every instant the run's points support so far; the instants
    // left when the run ends lack points after them and are not given.
    bool Produce();
    bool Emit(int64_t k, int64_t us, int cls, int quality);
    bool Flush() {
        if (out_.size() == 0) return true;
        const PointColumns p = out_.View(0, out_.size());
        out_.Clear();
        return inner_->Points(p);
    }
    void EndRun();
    bool Fail(const std::string &what) {
        error_ = what;
        return false;
    }
    size_t At(int64_t i) const { return static_cast<size_t>(i - base_); }

    const Options &options_;
    std::unique_ptr<Sink> inner_;
    Interpolator interpolator_;
    Grid grid_;
    double rate_ = 0;
    std::string error_;

    // The run's points from number base_ on (counted from its start), of
    // count_ so far.
    int64_t base_ = 0, count_ = 0;
    std::vector<int64_t> us_;
    std::vector<uint8_t> cls_, quality_;
    std::vector<std::vector<double>> values_;  // per channel

    // The next instant: its number, time, and the point at or before it.
    bool haveNext_ = false;
    int64_t k_ = 0, tUs_ = 0, tRem_ = 0, i_ = 0;
    // The line of the times around point lineAt_: at lineAt_ + 0.5 its
    // time is lineMid_ µs after point lineAt_'s, and it advances by
    // linePerUs_ points per µs.
    int64_t lineAt_ = -1;
    int64_t lineSum_ = 0, lineMoment_ = 0;
    double lineMid_ = 0, linePerUs_ = 0;

    // What was handed to the format.
    PointBuffer out_;
    std::vector<double> point_;
    bool haveLast_ = false, haveFirst_ = false;
    int64_t lastK_ = 0, firstK_ = 0, lastDay_ = 0;
    int lastCls_ = 0;
    int64_t samples_ = 0, outside_ = 0, runs_ = 0;
};

void ResampleSink::NominalRate(double rate) {
    // The driver has ended the run before a new rate.
    if (grid_.Set(rate)) {
        rate_ = rate;
    } else {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the nominal rate %.10g sps is no ratio of whole numbers: no UTC grid to resample onto", rate);
        error_ = text;
    }
    haveLast_ = false;
    haveFirst_ = false;
    inner_->NominalRate(rate);
}

bool ResampleSink::Points(const PointColumns &p) {
    if (!error_.empty()) return false;
    us_.insert(us_.end(), p.us, p.us + p.count);
    cls_.insert(cls_.end(), p.cls, p.cls + p.count);
    quality_.insert(quality_.end(), p.quality, p.quality + p.count);
    for (size_t c = 0; c < values_.size(); ++c) {
        const int32_t *column = p.values + c * p.stride;
        values_[c].insert(values_[c].end(), column, column + p.count);
    }
    count_ += static_cast<int64_t>(p.count);
    if (!Produce()) return false;
    // The points well behind the next instant are not needed again.
    const int64_t keep = std::min(i_, count_) - 4 * kResampleHalfTaps;
    if (keep - base_ >= 8192) {
        const auto cut = static_cast<std::ptrdiff_t>(keep - base_);
        us_.erase(us_.begin(), us_.begin() + cut);
        cls_.erase(cls_.begin(), cls_.begin() + cut);
        quality_.erase(quality_.begin(), quality_.begin() + cut);
        for (std::vector<double> &v : values_) v.erase(v.begin(), v.begin() + cut);
        base_ = keep;
    }
    return true;
}

bool ResampleSink::Produce() {
    constexpr int64_t H = kResampleHalfTaps;
    if (!haveNext_) {
        if (count_ < 2 * H + 2) return true;
        // The first instant with a full window before it.
        i_ = H - 1;
        k_ = grid_.FirstAtOrAfter(us_[At(i_)]);
        grid_.TimeOf(k_, &tUs_, &tRem_);
        haveNext_ = true;
    }
    const double period = grid_.PeriodUs();
    double weights[kResampleTaps];
    for (;;) {
        // The points i_ and i_ + 1 around the instant, and points up to
        // H + 1 beyond them.
        while (i_ + 1 < count_ && us_[At(i_ + 1)] <= tUs_) ++i_;
        if (i_ + H + 2 > count_) return true;
        if (lineAt_ != i_) {
            // Least squares over points i_ - H + 1 .. i_ + H: the sums of
            // their times and of their times weighted by 2 (j - i_) - 1,
            // in whole microseconds (exact), moved along point by point.
            if (lineAt_ + 1 == i_) {
                const int64_t out = us_[At(i_ - H)], in = us_[At(i_ + H)];
                lineSum_ += in - out;
                lineMoment_ += (2 * H - 1) * out + (2 * H + 1) * in - 2 * lineSum_;
            } else {
                lineSum_ = lineMoment_ = 0;
                for (int64_t j = 1 - H; j <= H; ++j) {
                    const int64_t t = us_[At(i_ + j)];
                    lineSum_ += t;
                    lineMoment_ += (2 * j - 1) * t;
                }
            }
            constexpr double kSquares = 2.0 * H * (2 * H - 1) * (2 * H + 1) / 3.0;  // sum of (2j - 1)^2
            lineAt_ = i_;
            lineMid_ = static_cast<double>(lineSum_ - 2 * H * us_[At(i_)]) * (1.0 / (2 * H));
            linePerUs_ = kSquares / (2.0 * static_cast<double>(lineMoment_));
            if (!(std::fabs(linePerUs_ * period - 1) <= kRateSlack)) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "the recording's rate (%.6f sps) is more than 1 %% from the nominal %g sps: "
                              "no resampling onto the nominal rate",
                              1e6 * linePerUs_, rate_);
                return Fail(text);
            }
        }
        const double rel = static_cast<double>(tUs_ - us_[At(i_)]) +
                           static_cast<double>(tRem_) * grid_.perA;
        const double x = 0.5 + (rel - lineMid_) * linePerUs_;
        const int64_t below = FloorOf(x);
        const double whole = static_cast<double>(below);
        const int64_t mAt = i_ + below;
        double frac = x - whole;
        if (frac >= 1) frac = std::nextafter(1.0, 0.0);
        if (mAt - H + 1 < 0) {
            // Before the run's first full window.
            ++k_;
            grid_.Step(&tUs_, &tRem_);
            continue;
        }
        if (mAt + H >= count_) return true;
        if (mAt - H + 1 < base_) return Fail("the sample clock's times are out of order");
        const int64_t us = tUs_ + (2 * tRem_ >= grid_.a ? 1 : 0);
        const bool inside = (!options_.haveStart || us >= options_.startUs) && (!options_.haveEnd || us < options_.endUs);
        if (inside) {
            interpolator_.Weights(frac, weights);
            const size_t from = At(mAt - H + 1);
            for (size_t c = 0; c < values_.size(); ++c) point_[c] = Interpolator::Apply(weights, values_[c].data() + from);
            // The lower quality (and kind of time) of the points around it.
            const size_t a = At(i_), b = At(i_ + 1);
            if (!Emit(k_, us, std::min(cls_[a], cls_[b]), std::min(quality_[a], quality_[b]))) return false;
        } else {
            ++outside_;
        }
        ++k_;
        grid_.Step(&tUs_, &tRem_);
    }
}

bool ResampleSink::Emit(int64_t k, int64_t us, int cls, int quality) {
    const bool sds = !options_.sdsDir.empty();
    // A record holds consecutive instants of one kind of time (and in an
    // archive one UTC day).
    if (haveLast_ && (k != lastK_ + 1 || cls != lastCls_ || (sds && DayStart(us) != lastDay_))) {
        if (!Flush() || !inner_->Break()) return false;
    }
    if (!haveFirst_) {
        firstK_ = k;
        haveFirst_ = true;
    }
    haveLast_ = true;
    lastK_ = k;
    lastCls_ = cls;
    if (sds) lastDay_ = DayStart(us);
    // The sample column counts the grid's periods from the first sample.
    const uint32_t number = static_cast<uint32_t>(static_cast<uint64_t>(k - firstK_));
    out_.Add(number, us, cls, quality, [&](size_t c) {
        // To the nearest whole count (ties to even): adding and taking
        // away 1.5 * 2^52 leaves a double of magnitude below 2^51 rounded
        // to a whole number, by the arithmetic's own rounding.
        const double v = std::max(-2147483648.0, std::min(2147483647.0, point_[c]));
        constexpr double kRound = 6755399441055744.0;
        return static_cast<int32_t>((v + kRound) - kRound);
    });
    ++samples_;
    return !out_.full() || Flush();
}

void ResampleSink::EndRun() {
    if (count_ > 0) ++runs_;
    base_ = count_ = 0;
    us_.clear();
    cls_.clear();
    quality_.clear();
    for (std::vector<double> &v : values_) v.clear();
    haveNext_ = false;
    lineAt_ = -1;
    i_ = 0;
}

bool ResampleSink::Break() {
    if (!error_.empty()) return false;
    if (!Produce()) return false;
    EndRun();
    return Flush() && inner_->Break();
}

bool ResampleSink::Finish() {
    if (!Break()) return false;
    if (samples_ == 0) {
        // The recording has timed points, but no run long enough.
        char text[200];
        std::snprintf(text, sizeof text,
                      "nothing to export: no instant of the nominal rate%s with %d timed sample points of the "
                      "recording on each side",
                      options_.haveStart || options_.haveEnd ? " in the time window" : "", kResampleHalfTaps);
        return Fail(text);
    }
    return inner_->Finish();
}

void ResampleSink::Summary(std::FILE *out) const {
    std::fprintf(out,
                 "recexport: on the nominal rate of %g sps: %" PRId64
                 " samples, every one at a whole number of sample periods from 1970-01-01 UTC, from %" PRId64
                 " continuous run%s",
                 rate_, samples_, runs_, runs_ == 1 ? "" : "s");
    if (outside_) std::fprintf(out, ", %" PRId64 " outside the time window", outside_);
    std::fprintf(out, "\n");
    inner_->Summary(out);
}

}  // namespace

Interpolator::Interpolator() : table_(static_cast<size_t>(kResamplePhases + 1) * kResampleTaps) {
    const double i0Beta = BesselI0(kResampleBeta);
    for (int ph = 0; ph <= kResamplePhases; ++ph) {
        const double frac = static_cast<double>(ph) / kResamplePhases;
        const double s = SinPi(frac);
        double *row = table_.data() + static_cast<size_t>(ph) * kResampleTaps;
        double sum = 0;
        for (int t = 0; t < kResampleTaps; ++t) {
            // The distance of the tap's point from the position, in points.
            const int n = kResampleHalfTaps - 1 - t;
            const double d = frac + n;
            const double u = d / kResampleHalfTaps;
            double w = 0;
            if (u > -1 && u < 1) {
                const double sinc = d == 0 ? 1.0 : ((n % 2 == 0) ? s : -s) / (kPi * d);
                w = sinc * BesselI0(kResampleBeta * std::sqrt(1 - u * u)) / i0Beta;
            }
            row[t] = w;
            sum += w;
        }
        for (int t = 0; t < kResampleTaps; ++t) row[t] /= sum;
    }
}

void Interpolator::Weights(double frac, double *weights) const {
    const double x = frac * kResamplePhases;
    int ph = static_cast<int>(x);
    if (ph >= kResamplePhases) ph = kResamplePhases - 1;
    if (ph < 0) ph = 0;
    const double g = x - ph;
    const double *lo = table_.data() + static_cast<size_t>(ph) * kResampleTaps;
    const double *hi = lo + kResampleTaps;
    for (int t = 0; t < kResampleTaps; ++t) weights[t] = lo[t] + g * (hi[t] - lo[t]);
}

double Interpolator::Apply(const double *w, const double *v) {
    // Four sums in a fixed order: the same bits on every platform.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int t = 0; t < kResampleTaps; t += 4) {
        s0 += w[t] * v[t];
        s1 += w[t + 1] * v[t + 1];
        s2 += w[t + 2] * v[t + 2];
        s3 += w[t + 3] * v[t + 3];
    }
    return (s0 + s1) + (s2 + s3);
}

std::unique_ptr<Sink> MakeResampler(const Options &options, std::unique_ptr<Sink> inner) {
    return std::unique_ptr<Sink>(new ResampleSink(options, std::move(inner)));
}

}  // namespace recexport
