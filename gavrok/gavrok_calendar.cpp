// SPDX-License-Identifier: MIT
// UTC calendar arithmetic (proleptic Gregorian, days of 86400 s). Pure
// arithmetic on integers and doubles: no host time zone, calendar routine
// or clock takes part, so the NMEA parsing and the merge built on it never
// reach the system layer.
#include "gavrok_time.h"

#include <float.h>
#include <math.h>

#include "gavrok_calendar_internal.h"

// Every double operation must round to double precision as it goes, so that
// every build computes the same seconds and microseconds: 32-bit x86 builds
// use SSE2 arithmetic (-msse2 -mfpmath=sse, set by the i686 toolchain file),
// not the x87 unit, which keeps extended precision between operations. A
// build directory configured before that setting needs a fresh configure.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double precision (x86: -msse2 -mfpmath=sse)");

namespace {

const int64_t kSecondsPerDay = 86400;
// 2^53: beyond it a double no longer holds whole seconds exactly; inputs
// further out are treated as this bound.
const double kSecondsBound = 9007199254740992.0;

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 (negative before) to year, month, day. Eras of 400
// years (146097 days) make the leap rule a matter of counting.
void CivilFromDays(int64_t days, int64_t *year, int32_t *month, int32_t *day) {
    const int64_t z = days + 719468;  // days since 0000-03-01
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;                                  // 0..146096
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // 0..365, from March
    const int64_t mp = (5 * doy + 2) / 153;                                // 0 = March
    *day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

extern "C" {

int64_t GavrokDaysFromCivil(int64_t year, int32_t month, int64_t day) {
    // Years begin on March 1 here, so that the leap day ends the year.
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;                                      // 0..399
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + (day - 1);
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int GavrokSecondsToDate(double seconds, int32_t *year, int32_t *month, int32_t *day,
                        int32_t *hour, int32_t *minute, int32_t *second,
                        int32_t *microsecond) {
    // Within the supported range (seconds >= 0) floor is truncation toward
    // zero. Below it floor keeps the fraction, and so the microsecond, in
    // 0..1: the fields then describe the moment itself.
    if (isnan(seconds)) seconds = 0.0;
    if (seconds > kSecondsBound) seconds = kSecondsBound;
    if (seconds < -kSecondsBound) seconds = -kSecondsBound;
    const double whole = floor(seconds);
    const int64_t s = static_cast<int64_t>(whole);

    const int64_t days = FloorDiv(s, kSecondsPerDay);
    const int64_t ofDay = s - days * kSecondsPerDay;
    int64_t y;
    int32_t m, d;
    CivilFromDays(days, &y, &m, &d);

    // Rounded half up without carry into the second: 0.9999995 and above
    // give 1000000.
    const int32_t micro = static_cast<int32_t>(((seconds - whole) + 0.0000005) * 1000000.0);

    if (year) *year = static_cast<int32_t>(y);
    if (month) *month = m;
    if (day) *day = d;
    if (hour) *hour = static_cast<int32_t>(ofDay / 3600);
    if (minute) *minute = static_cast<int32_t>(ofDay / 60 % 60);
    if (second) *second = static_cast<int32_t>(ofDay % 60);
    if (microsecond) *microsecond = micro;
    return 1;
}

int GavrokDateToSeconds(int32_t year, int32_t month, int32_t day, int32_t hour,
                        int32_t minute, int32_t second, int32_t microsecond,
                        double *seconds) {
    // Zero year, month or day stand for 1970, January and the 1st, so that a
    // time of day alone converts to seconds since midnight.
    const int64_t y = year == 0 ? 1970 : year;
    const int64_t m = month == 0 ? 1 : month;
    const int64_t d = day == 0 ? 1 : day;

    // Months outside 1..12 carry into the year; days, hours, minutes and
    // seconds outside their ranges carry by plain addition. Every term fits
    // in 64 bits for any 32-bit input.
    const int64_t months = y * 12 + (m - 1);
    const int64_t ny = FloorDiv(months, 12);
    const int32_t nm = static_cast<int32_t>(months - ny * 12 + 1);
    const int64_t s = GavrokDaysFromCivil(ny, nm, d) * kSecondsPerDay +
                      static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 +
                      second;
    if (s < 0 || s > GAVROK_SECONDS_MAX) return 0;
    if (seconds) *seconds = static_cast<double>(s) + microsecond / 1000000.0;
    return 1;
}

double GavrokNearestDay(double seconds, double reference) {
    // Days to move by: the nearest whole number, a half rounded toward 0.
    const double q = (reference - seconds) / static_cast<double>(kSecondsPerDay);
    if (!isfinite(q)) return seconds;
    const double days = q > 0 ? ceil(q - 0.5) : floor(q + 0.5);
    return seconds + days * static_cast<double>(kSecondsPerDay);
}

int32_t GavrokWeekRollover(double seconds, double reference) {
    // Whole days of each, so that "a day" is a calendar day either way.
    const int64_t kDaysPerRollover = 1024 * 7;
    if (!(seconds >= -kSecondsBound && seconds <= kSecondsBound) ||
        !(reference >= -kSecondsBound && reference <= kSecondsBound))
        return 0;
    const int64_t days = FloorDiv(static_cast<int64_t>(floor(reference)), kSecondsPerDay) -
                         FloorDiv(static_cast<int64_t>(floor(seconds)), kSecondsPerDay);
    const int64_t k = (days + kDaysPerRollover / 2) / kDaysPerRollover;  // nearest, days >= 0
    if (days <= 0 || k < 1) return 0;
    const int64_t rest = days - k * kDaysPerRollover;
    if (rest < -1 || rest > 1) return 0;
    return static_cast<int32_t>(k * 1024);
}

}  // extern "C"
