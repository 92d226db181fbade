// The system layer on Windows: the clock through GetSystemTimeAsFileTime
// and SetSystemTime (both UTC).
#include <windows.h>

#include "gavrok_error.h"
#include "gavrok_sys.h"

namespace {

// 100-ns FILETIME ticks per second, and seconds from 1601-01-01 to
// 1970-01-01.
const int64_t kTicksPerSecond = 10000000;
const int64_t kEpochOffset = 11644473600LL;

bool FitsWord(int32_t v) { return v >= 0 && v <= 0xFFFF; }

}  // namespace

extern "C" {

int64_t GavrokSysClockSeconds(void) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return static_cast<int64_t>(t.QuadPart / kTicksPerSecond) - kEpochOffset;
}

int GavrokSysSetSystemTime(double seconds, int32_t year, int32_t month, int32_t day,
                           int32_t hour, int32_t minute, int32_t second, int32_t mode) {
    GavrokClockFields f;
    GavrokClockFieldsFor(seconds, year, month, day, hour, minute, second, mode, &f);
    // A field that does not fit the call's 16-bit words would wrap into
    // another valid-looking value; refuse it as the call refuses bad fields.
    if (!FitsWord(f.Year) || !FitsWord(f.Month) || !FitsWord(f.Day) || !FitsWord(f.Hour) ||
        !FitsWord(f.Minute) || !FitsWord(f.Second)) {
        GavrokLastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(f.Year);
    st.wMonth = static_cast<WORD>(f.Month);
    st.wDayOfWeek = 7;  // ignored by the call
    st.wDay = static_cast<WORD>(f.Day);
    st.wHour = static_cast<WORD>(f.Hour);
    st.wMinute = static_cast<WORD>(f.Minute);
    st.wSecond = static_cast<WORD>(f.Second);
    st.wMilliseconds = 0;
    if (!SetSystemTime(&st)) {
        GavrokLastError = GetLastError();
        return 0;
    }
    return 1;
}

}  // extern "C"
