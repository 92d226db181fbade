/* SPDX-License-Identifier: MIT */
// Resampling onto the nominal rate: a stage between the driver and an
// output format that turns the recorded sample points, each at the sample
// clock's time, into samples at exactly the nominal rate, each at a whole
// number of sample periods from 1970-01-01 UTC (the UTC grid).
//
// Readers that join miniSEED records into one trace time every sample from
// the first record's start and rate; data whose records keep the free-
// running sample clock's own rate drift away from GPS time there. Data on
// the grid do not: start + i / rate is every sample's true time.
#ifndef TOOLS_RECEXPORT_RESAMPLE_H
#define TOOLS_RECEXPORT_RESAMPLE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "recexport.h"
#include "sink.h"

namespace recexport {

// The interpolator: a Kaiser-windowed sinc, cut off at the Nyquist
// frequency of the recording, kResampleHalfTaps input points on each side
// of the output instant (32 taps), Kaiser beta 10. Its weights come from a
// table of kResamplePhases + 1 fractional positions, linearly interpolated
// between neighbouring rows, each row scaled to sum to 1 (a constant comes
// through exactly). From 0 to 80 % of the Nyquist frequency the output of
// a sinusoid is within 1.5e-5 of it in amplitude and phase (1e-4 dB; a
// time shift below 1e-4 sample periods); at 90 % it is 0.9 dB down, at the
// Nyquist frequency 6 dB. The weights are symmetric
// about the output instant: no delay. The table is built with additions,
// multiplications, divisions and square roots only (a series for the sine
// and for the Bessel function of the window), so every platform computes
// the same bits.
constexpr int kResampleHalfTaps = 16;
constexpr int kResampleTaps = 2 * kResampleHalfTaps;
constexpr int kResamplePhases = 512;
constexpr double kResampleBeta = 10.0;

class Interpolator {
  public:
    Interpolator();
    // The weights of input points m - kResampleHalfTaps + 1 .. m +
    // kResampleHalfTaps for the position m + frac (0 <= frac < 1).
    void Weights(double frac, double *weights) const;
    // The interpolated value at m + frac of the points around it:
    // points[0] is point m - kResampleHalfTaps + 1.
    static double Apply(const double *weights, const double *points);

  private:
    std::vector<double> table_;  // kResamplePhases + 1 rows of kResampleTaps
};

// The resampling stage in front of an output format (inner): it takes the
// driver's points, breaks and rates, and gives the format the resampled
// samples. Its Finish fails ("nothing to export") when it gave none.
std::unique_ptr<Sink> MakeResampler(const Options &options, std::unique_ptr<Sink> inner);

}  // namespace recexport

#endif
