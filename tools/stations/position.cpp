// SPDX-License-Identifier: MIT
#include "position.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qkstations {

namespace {

// "ddmm.mmmm" (negative south or west) as degrees.
double NmeaDegrees(double v) {
    const double a = std::fabs(v);
    const double d = std::floor(a / 100.0);
    const double deg = d + (a - d * 100.0) / 60.0;
    return v < 0 ? -deg : deg;
}

}  // namespace

int GgaFix(const char *sentence, const NmeaFields &fields, double *latitude, double *longitude, double *altitude) {
    if (std::strlen(fields.Fields[0]) != 5 || std::strcmp(fields.Fields[0] + 2, "GGA") != 0 ||
        std::atoi(fields.Fields[6]) <= 0)
        return 0;
    double lat = 0, lon = 0, alt = 0;
    int32_t source = 0;
    // A fix in range only ("nan" or "inf" in a field is none).
    if (!GavrokNmeaPosition(sentence, &lat, &lon, &alt, &source) || !(std::fabs(lat) <= 9000) ||
        !(std::fabs(lon) <= 18000) || !(std::fabs(alt) < 1e6))
        return 0;
    *latitude = NmeaDegrees(lat);
    *longitude = NmeaDegrees(lon);
    *altitude = alt;
    return 1;
}

}  // namespace qkstations
