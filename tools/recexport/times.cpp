// SPDX-License-Identifier: MIT
// UTC calendar arithmetic on microseconds since 1970, without the host's
// time functions (they depend on the time zone and on the C library).
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "recexport.h"

namespace recexport {

namespace {

constexpr int64_t kUsPerDay = 86400000000LL;

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years).
int64_t DaysFromDate(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void DateFromDays(int64_t z, int64_t *y, int *m, int *d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void PutDigits(char *out, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Reads exactly n digits at *p.
bool Digits(const char **p, int n, int *value) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>((*p)[i]))) return false;
        v = v * 10 + ((*p)[i] - '0');
    }
    *p += n;
    *value = v;
    return true;
}

}  // namespace

int64_t DayStart(int64_t us) { return FloorDiv(us, kUsPerDay) * kUsPerDay; }

void YearAndDay(int64_t us, int *year, int *dayOfYear) {
    const int64_t days = FloorDiv(us, kUsPerDay);
    int64_t y;
    int m, d;
    DateFromDays(days, &y, &m, &d);
    *year = static_cast<int>(y);
    *dayOfYear = static_cast<int>(days - DaysFromDate(y, 1, 1) + 1);
}

int FormatIsoTime(int64_t us, char *out) {
    const int64_t days = FloorDiv(us, kUsPerDay);
    int64_t inDay = us - days * kUsPerDay;
    int64_t y;
    int m, d;
    DateFromDays(days, &y, &m, &d);
    if (y < 0 || y > 9999) y = 0;  // outside the format: never from a clock
    PutDigits(out, y, 4);
    out[4] = '-';
    PutDigits(out + 5, m, 2);
    out[7] = '-';
    PutDigits(out + 8, d, 2);
    out[10] = 'T';
    const int64_t sec = inDay / 1000000;
    PutDigits(out + 11, sec / 3600, 2);
    out[13] = ':';
    PutDigits(out + 14, sec / 60 % 60, 2);
    out[16] = ':';
    PutDigits(out + 17, sec % 60, 2);
    out[19] = '.';
    PutDigits(out + 20, inDay % 1000000, 6);
    out[26] = 'Z';
    out[27] = '\0';
    return 27;
}

namespace {

// The days that ended with a positive leap second, as year * 10000 +
// month * 100 + day (none after 2016).
constexpr int32_t kLeapSecondDays[] = {
    19720630, 19721231, 19731231, 19741231, 19751231, 19761231, 19771231, 19781231, 19791231,
    19810630, 19820630, 19830630, 19850630, 19871231, 19891231, 19901231, 19920630, 19930630,
    19940630, 19951231, 19970630, 19981231, 20051231, 20081231, 20120630, 20150630, 20161231};

bool LeapSecondAtEndOf(int y, int mo, int d) {
    const int32_t key = y * 10000 + mo * 100 + d;
    for (int32_t day : kLeapSecondDays)
        if (day == key) return true;
    return false;
}

}  // namespace

int ParseIsoTime(const char *text, int64_t *us) {
    const char *p = text;
    int y, mo, d, h = 0, mi = 0, s = 0;
    int64_t frac = 0;
    if (!Digits(&p, 4, &y) || *p++ != '-' || !Digits(&p, 2, &mo) || *p++ != '-' ||
        !Digits(&p, 2, &d))
        return 0;
    if (*p == 'T' || *p == ' ') {
        ++p;
        if (!Digits(&p, 2, &h) || *p++ != ':' || !Digits(&p, 2, &mi)) return 0;
        if (*p == ':') {
            ++p;
            if (!Digits(&p, 2, &s)) return 0;
            if (*p == '.') {
                ++p;
                int n = 0;
                while (std::isdigit(static_cast<unsigned char>(*p))) {
                    if (n < 6) frac = frac * 10 + (*p - '0');
                    ++n;
                    ++p;
                }
                if (n == 0) return 0;
                for (; n < 6; ++n) frac *= 10;
            }
        }
    }
    if (*p == 'Z') ++p;
    if (*p != '\0') return 0;
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] || h > 23 || mi > 59 || s > 60)
        return 0;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return 0;
    // Second 60 exists only in the last minute of a day that ended with a
    // leap second; it is taken as the instant after 23:59:59.999999, the
    // next day's first (times here run without leap seconds).
    if (s == 60 && !(h == 23 && mi == 59 && LeapSecondAtEndOf(y, mo, d))) return 0;
    *us = (DaysFromDate(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000000LL + frac;
    return 1;
}

int64_t CurrentTimeUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace recexport
