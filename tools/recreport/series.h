/* SPDX-License-Identifier: MIT */
// Bounded summaries of long series: whatever the number of values added, a
// series keeps between `columns` and 2 * `columns` buckets. Each bucket
// covers `width` consecutive values (the last one possibly fewer) and keeps
// the time of its first value and the least and greatest value; when the
// buckets are all used, neighbours are merged in pairs and the width
// doubles. A chart of min/max per bucket looks like the whole series at
// any screen width up to `columns` pixels.
#ifndef TOOLS_RECREPORT_SERIES_H
#define TOOLS_RECREPORT_SERIES_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Several values per item (a sample point's channels, say), one min/max
// pair for each.
class MinMaxSeries {
  public:
    MinMaxSeries(size_t columns, size_t values) : columns_(columns < 1 ? 1 : columns), values_(values) {}

    // Points the current bucket takes before a new one must begin (a new
    // one takes at least this many too).
    uint64_t Room() const {
        return count_.empty() || count_.back() >= width_ ? width_ : width_ - count_.back();
    }

    // Adds n items (each `values` numbers, `stride` apart from one item to
    // the next) whose first is at time t; n must not exceed Room().
    template <typename T>
    void Add(double t, const T *items, size_t stride, uint64_t n) {
        if (n == 0) return;
        if (count_.empty() || count_.back() >= width_) Begin(t);
        size_t at = (count_.size() - 1) * values_;
        for (size_t k = 0; k < values_; ++k) {
            double lo = lo_[at + k], hi = hi_[at + k];
            const T *p = items + k;
            for (uint64_t i = 0; i < n; ++i, p += stride) {
                const double v = static_cast<double>(*p);
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
            lo_[at + k] = lo;
            hi_[at + k] = hi;
        }
        count_.back() += n;
    }

    // One item of one value.
    void Add1(double t, double v) { Add(t, &v, 1, 1); }

    size_t Buckets() const { return count_.size(); }
    double Time(size_t b) const { return time_[b]; }
    double Lo(size_t b, size_t k) const { return lo_[b * values_ + k]; }
    double Hi(size_t b, size_t k) const { return hi_[b * values_ + k]; }
    size_t Values() const { return values_; }
    uint64_t Width() const { return width_; }

  private:
    void Begin(double t);

    size_t columns_, values_;
    uint64_t width_ = 1;
    std::vector<double> time_;
    std::vector<uint64_t> count_;
    std::vector<double> lo_, hi_;
};

// Count of small non-negative integers, for an exact median.
class Histogram {
  public:
    void Add(int32_t v);
    uint64_t Count() const { return total_; }
    int32_t Min() const;
    int32_t Max() const;
    int32_t Median() const;  // the lower median

  private:
    std::vector<uint64_t> counts_;
    uint64_t total_ = 0;
};

// Mean and spread, updated one value at a time (Welford).
struct Spread {
    uint64_t n = 0;
    double mean = 0, m2 = 0;
    void Add(double v) {
        ++n;
        const double d = v - mean;
        mean += d / static_cast<double>(n);
        m2 += d * (v - mean);
    }
    double Deviation() const { return n > 1 ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0.0; }
};

// The least and greatest value, and when each was first met.
struct Extent {
    bool set = false;
    double lo = 0, hi = 0, loAt = 0, hiAt = 0;
    void Add(double v, double t) {
        if (!set || v < lo) lo = v, loAt = t;
        if (!set || v > hi) hi = v, hiAt = t;
        set = true;
    }
};

#endif
