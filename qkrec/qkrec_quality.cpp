// SPDX-License-Identifier: MIT
// The timing quality of a sample point's time, in per cent, the figure the
// exports write beside every point.
#include <cmath>

#include "qkrec.h"

int QkRecTimingQuality(int32_t quality, double stampGap, double distance) {
    switch (quality) {
    case QkRecTimeInterpolated:
        // Between close stamps (at most one mark missing) the time is as
        // good as the receiver's pulse; across a wider gap it is as good as
        // an extrapolation over half of it.
        if (stampGap <= 2.5) return 100;
        distance = stampGap / 2;
        break;
    case QkRecTimeExtrapolated:
        break;
    default:
        return 0;
    }
    // A distance is a distance whichever way the stamps' times run (a
    // damaged recording's may run backwards); none that is not a number, or
    // too far to count, is any better than the floor.
    distance = std::fabs(distance);
    if (!(distance < 800.0)) return 10;
    const int q = 90 - static_cast<int>(std::floor(distance / 10));
    return q < 10 ? 10 : q;
}

extern "C" int QkRecTimeQuality(const QkRecTime *time) {
    if (!time) return 0;
    const int quality = QkRecTimingQuality(time->Quality, time->Stamp1Seconds - time->Stamp0Seconds, time->Distance);
    // A date moved on by whole GPS weeks is almost surely right, but it is
    // an inference from the PC's date, not what the receiver sent.
    const int kMendedDate = 50;
    return time->DateMended && quality > kMendedDate ? kMendedDate : quality;
}
