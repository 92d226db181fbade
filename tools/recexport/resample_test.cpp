// SPDX-License-Identifier: MIT
// The interpolator of --resample on its own: sinusoids sampled at whole
// points, read back at fractional positions, keep their amplitude and
// their phase (no time shift) across the passband.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "resample.h"

namespace {

using recexport::Interpolator;
using recexport::kResampleHalfTaps;
using recexport::kResampleTaps;

constexpr double kTwoPi = 6.283185307179586;

// Frequency as a fraction of the sampling rate (0.4: 80 % of Nyquist).
class InterpolatorPassband : public ::testing::TestWithParam<double> {};

TEST_P(InterpolatorPassband, FlatAndWithoutDelay) {
    const double f = GetParam();
    const double phase = 0.7;
    std::vector<double> x(400);
    for (size_t n = 0; n < x.size(); ++n) x[n] = std::cos(kTwoPi * f * static_cast<double>(n) + phase);
    const Interpolator interpolator;
    double w[kResampleTaps];
    // Least squares of the interpolated values on cos and sin at their
    // positions: the amplitude and phase the interpolator gives the wave.
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0, worst = 0;
    for (int q = 0; q < 1000; ++q) {
        const int m = 100 + q / 5;
        const double frac = (q % 997) / 997.0;
        interpolator.Weights(frac, w);
        const double y = Interpolator::Apply(w, &x[static_cast<size_t>(m - kResampleHalfTaps + 1)]);
        const double arg = kTwoPi * f * (m + frac) + phase;
        const double c = std::cos(arg), s = std::sin(arg);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += y * c;
        ys += y * s;
        worst = std::max(worst, std::fabs(y - c));
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;  // y = a cos + b sin
    const double gainDb = 20 * std::log10(std::hypot(a, b));
    const double shift = std::atan2(-b, a) / (kTwoPi * f);  // in sample periods
    EXPECT_LT(std::fabs(gainDb), 0.001) << "f " << f;
    EXPECT_LT(std::fabs(shift), 1e-4) << "f " << f;
    EXPECT_LT(worst, 5e-5) << "f " << f;
}

INSTANTIATE_TEST_SUITE_P(UpTo80PercentOfNyquist, InterpolatorPassband,
                         ::testing::Values(0.0005, 0.01, 0.1, 0.25, 0.35, 0.4));

TEST(Interpolator, ConstantsAndWholePointsComeThroughExactly) {
    const Interpolator interpolator;
    double w[kResampleTaps];
    std::vector<double> v(kResampleTaps, 8388607.0);
    for (double frac : {0.0, 0.25, 0.5, 0.999}) {
        interpolator.Weights(frac, w);
        EXPECT_NEAR(Interpolator::Apply(w, v.data()), 8388607.0, 1e-6) << frac;
        double sum = 0;
        for (double x : w) sum += x;
        EXPECT_NEAR(sum, 1.0, 1e-14) << frac;
    }
    // At a whole point the point itself, and the weights are symmetric
    // about the middle: no delay.
    interpolator.Weights(0.0, w);
    for (int t = 0; t < kResampleTaps; ++t) EXPECT_EQ(w[t], t == kResampleHalfTaps - 1 ? 1.0 : 0.0) << t;
    interpolator.Weights(0.5, w);
    for (int t = 0; t < kResampleHalfTaps; ++t) EXPECT_NEAR(w[t], w[kResampleTaps - 1 - t], 1e-15) << t;
}

}  // namespace
