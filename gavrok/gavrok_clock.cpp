// SPDX-License-Identifier: MIT
// The PC clock: read and set through the system layer, in the UTC fields of
// the calendar.
#include "gavrok_time.h"

#include "sys/gavrok_sys.h"

namespace {

// The fields the clock is set to. From the six fields as given, or from the
// seconds: their whole second (the fraction is dropped, never rounded up).
GavrokClockFields ClockFieldsFor(double seconds, int32_t year, int32_t month, int32_t day,
                                 int32_t hour, int32_t minute, int32_t second, int32_t mode) {
    GavrokClockFields f = {};
    if (mode == GavrokSetFromFields) {
        f.Year = year;
        f.Month = month;
        f.Day = day;
        f.Hour = hour;
        f.Minute = minute;
        f.Second = second;
    } else {
        GavrokSecondsToDate(seconds, &f.Year, &f.Month, &f.Day, &f.Hour, &f.Minute, &f.Second,
                            nullptr);
    }
    f.Millisecond = 0;
    return f;
}

}  // namespace

extern "C" {

int GavrokPcTime(double *seconds, int32_t *year, int32_t *month, int32_t *day,
                 int32_t *hour, int32_t *minute, int32_t *second) {
    const double now = static_cast<double>(GavrokSysClockSeconds());
    if (seconds) *seconds = now;
    GavrokSecondsToDate(now, year, month, day, hour, minute, second, nullptr);
    return 1;
}

int GavrokSetPcTime(double seconds, int32_t year, int32_t month, int32_t day, int32_t hour,
                    int32_t minute, int32_t second, int32_t mode) {
    const GavrokClockFields f = ClockFieldsFor(seconds, year, month, day, hour, minute, second, mode);
    return GavrokSysSetSystemTime(&f);
}

}  // extern "C"
