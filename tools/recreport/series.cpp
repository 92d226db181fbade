// SPDX-License-Identifier: MIT
#include "series.h"

#include <algorithm>
#include <limits>

// Keeps long series in bounded memory and answers order statistics from a table of counts.
// MinMaxSeries::Add calls Begin when the last bucket is full; Begin halves a full set, then opens
// an empty bucket. Histogram queries scan the table Add fills.
void MinMaxSeries::Begin(double t) {
    if (count_.size() >= 2 * columns_) {
        // Merge neighbours in pairs: every bucket is full here.
        const size_t half = count_.size() / 2;
        // Ascending order makes merging in place work: bucket b reads 2b and 2b + 1, which no
        // earlier step has overwritten.
        for (size_t b = 0; b < half; ++b) {
            time_[b] = time_[2 * b];
            count_[b] = count_[2 * b] + count_[2 * b + 1];
            for (size_t k = 0; k < values_; ++k) {
                lo_[b * values_ + k] = std::min(lo_[2 * b * values_ + k], lo_[(2 * b + 1) * values_ + k]);
                hi_[b * values_ + k] = std::max(hi_[2 * b * values_ + k], hi_[(2 * b + 1) * values_ + k]);
            }
        }
        time_.resize(half);
        count_.resize(half);
        lo_.resize(half * values_);
        hi_.resize(half * values_);
        width_ *= 2;
    }
    time_.push_back(t);
    count_.push_back(0);
    // Infinite bounds let the first value replace both.
    lo_.resize(lo_.size() + values_, std::numeric_limits<double>::infinity());
    hi_.resize(hi_.size() + values_, -std::numeric_limits<double>::infinity());
}

void Histogram::Add(int32_t v) {
    if (v < 0) v = 0;
    // Clamping caps the table at 1001 entries; clamped values still count.
    if (v > 1000) v = 1000;
    if (counts_.size() <= static_cast<size_t>(v)) counts_.resize(static_cast<size_t>(v) + 1, 0);
    ++counts_[static_cast<size_t>(v)];
    ++total_;
}

int32_t Histogram::Min() const {
    for (size_t v = 0; v < counts_.size(); ++v)
        if (counts_[v]) return static_cast<int32_t>(v);
    return 0;
}

int32_t Histogram::Max() const {
    for (size_t v = counts_.size(); v-- > 0;)
        if (counts_[v]) return static_cast<int32_t>(v);
    return 0;
}

int32_t Histogram::Median() const {
    uint64_t seen = 0;
    for (size_t v = 0; v < counts_.size(); ++v) {
        seen += counts_[v];
        // For 3, 5, 9, 9, seen is 2 at value 5 and 2 * 2 >= 4, giving 5.
        if (seen * 2 >= total_ && counts_[v]) return static_cast<int32_t>(v);
    }
    return 0;
}
