// The system layer on POSIX systems: the clock through clock_gettime and
// clock_settime (CLOCK_REALTIME, UTC).
#include <errno.h>
#include <time.h>

#include "gavrok_error.h"
#include "gavrok_internal.h"
#include "gavrok_sys.h"

namespace {

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The fields the Windows clock call accepts; anything else is refused with
// EINVAL here too, so both platforms take the same inputs.
bool FieldsValid(const GavrokClockFields &f) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.Year < 1601 || f.Year > 30827 || f.Month < 1 || f.Month > 12) return false;
    const int32_t days = kDays[f.Month - 1] + (f.Month == 2 && IsLeap(f.Year) ? 1 : 0);
    return f.Day >= 1 && f.Day <= days && f.Hour >= 0 && f.Hour <= 23 && f.Minute >= 0 &&
           f.Minute <= 59 && f.Second >= 0 && f.Second <= 59;
}

}  // namespace

extern "C" {

int64_t GavrokSysClockSeconds(void) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    return static_cast<int64_t>(now.tv_sec);
}

int GavrokSysSetSystemTime(double seconds, int32_t year, int32_t month, int32_t day,
                           int32_t hour, int32_t minute, int32_t second, int32_t mode) {
    GavrokClockFields f;
    GavrokClockFieldsFor(seconds, year, month, day, hour, minute, second, mode, &f);
    if (!FieldsValid(f)) {
        GavrokLastError = EINVAL;
        return 0;
    }
    const int64_t s = GavrokDaysFromCivil(f.Year, f.Month, f.Day) * 86400 +
                      static_cast<int64_t>(f.Hour) * 3600 + f.Minute * 60 + f.Second;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(s);
    ts.tv_nsec = 0;
    if (static_cast<int64_t>(ts.tv_sec) != s) {  // a 32-bit time_t cannot hold it
        GavrokLastError = EOVERFLOW;
        return 0;
    }
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        GavrokLastError = static_cast<uint32_t>(errno);
        return 0;
    }
    return 1;
}

}  // extern "C"
