// SPDX-License-Identifier: MIT
// Tests of the UTC calendar arithmetic and of the PC clock through the fake
// system layer (no test touches the machine's clock).
#include "gavrok_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>

#include "gavrok_calendar_internal.h"
#include "gavrok_error.h"
#include "sys/sys_fake.h"

namespace {

// One moment in UTC without its microsecond. The fields stand in the argument order of the
// conversions, so the tables below can be written as plain brace lists. Nothing is normalised or
// checked here: a Civil may hold day 0, month 13 or INT32_MIN as test input.
struct Civil {
    int32_t year, month, day, hour, minute, second;
};

// Compares field by field, so 12:00:60 and 12:01:00 differ although they name the same second.
// Tests that want moments compared convert both sides to seconds first.
bool operator==(const Civil &a, const Civil &b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// Lets gtest print a Civil in failure messages and SCOPED_TRACE lines instead of its raw bytes.
std::ostream &operator<<(std::ostream &os, const Civil &c) {
    // Ordinary dates take 19 characters. Six INT32_MIN fields would need 6 * 11 + 5 = 71, so
    // snprintf cuts that trace line to 63 characters and the NUL.
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
             c.minute, c.second);
    return os << buf;
}

// A second, deliberately simple calendar: count whole years, then whole
// months, from 1970.
bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Requires m in 1..12, since m - 1 indexes the table directly; callers must carry months
// beforehand.
int MonthDays(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[m - 1] + (m == 2 && Leap(y) ? 1 : 0);
}

// Requires s >= 0, because / and % truncate toward zero and would split a negative count wrongly.
// The loops strip whole years, then whole months; Leap(c.year++) tests the old year before
// stepping on. Example: 1078012800 is 12477 days; the 34 years 1970..2003 take 12418, January
// takes 31, and the 28 left are fewer than February's 29, giving 2004-02-29.
Civil SimpleCivil(int64_t s) {
    int64_t days = s / 86400, rest = s % 86400;
    Civil c{1970, 1, 1, static_cast<int32_t>(rest / 3600), static_cast<int32_t>(rest / 60 % 60),
            static_cast<int32_t>(rest % 60)};
    while (days >= (Leap(c.year) ? 366 : 365)) days -= Leap(c.year++) ? 366 : 365;
    while (days >= MonthDays(c.year, c.month)) days -= MonthDays(c.year, c.month++);
    // What remains counts from 0, while days of the month count from 1.
    c.day = static_cast<int32_t>(days) + 1;
    return c;
}

// The inverse of SimpleCivil, for year 1970 or later and month 1..12. An earlier year would add no
// days at all, as the loop starts at 1970. Example: 1970-01-02 23:59:59 is 1 * 86400 + 82800 +
// 3540 + 59 = 172799.
int64_t SimpleSeconds(const Civil &c) {
    int64_t days = 0;
    for (int y = 1970; y < c.year; ++y) days += Leap(y) ? 366 : 365;
    for (int m = 1; m < c.month; ++m) days += MonthDays(c.year, m);
    days += c.day - 1;
    // days is 64 bits wide because the product outgrows 32 signed bits: the 49710 days up to
    // 2106-02-07 make 4294944000 seconds.
    return days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

// Runs GavrokSecondsToDate with every output given and checks its return value on the way. The
// check is EXPECT, not ASSERT, because ASSERT returns without a value and cannot stand in a
// function that returns one.
Civil ToCivil(double seconds, int32_t *micro = nullptr) {
    // -1 is no valid month, day, hour, minute or second, so an output the conversion failed to
    // write shows up in the comparison.
    Civil c{-1, -1, -1, -1, -1, -1};
    int32_t us = -1;
    EXPECT_EQ(GavrokSecondsToDate(seconds, &c.year, &c.month, &c.day, &c.hour, &c.minute,
                                  &c.second, &us), 1);
    if (micro) *micro = us;
    return c;
}

// Sets or (null) removes TZ and makes the C library read it again.
void SetTz(const char *tz) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, which is how null is carried out here.
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
#else
    if (tz) {
        // The 1 makes setenv replace a TZ that is already set; with 0 the old zone would stay.
        setenv("TZ", tz, 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
#endif
}

// Sets TZ for the life of the object (the conversions must not care).
class ScopedTz {
  public:
    explicit ScopedTz(const char *tz) {
        const char *old = getenv("TZ");
        // Kept apart from the text so that the destructor can tell an unset TZ from an empty one.
        had_ = old != nullptr;
        // Copied before SetTz runs, because changing the environment may invalidate the pointer
        // getenv returned.
        if (had_) old_ = old;
        SetTz(tz);
    }
    // Runs also when a failed ASSERT leaves the test early, so the zone does not leak into later
    // tests.
    ~ScopedTz() { SetTz(had_ ? old_.c_str() : nullptr); }

  private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

// Pins the rounding rule by neighbouring inputs: a fraction of 0.4 microseconds gives 0, 0.5 gives
// 1, and 0.9999996 s gives 1000000 with second 10 kept. For -0.25 the whole second is -1 and the
// remaining fraction 0.75, hence 23:59:59 and 750000.
TEST(GavrokTime, SecondsToDateExamples) {
    const struct {
        double seconds;
        Civil civil;
        int32_t micro;
    } cases[] = {
        {0.0, {1970, 1, 1, 0, 0, 0}, 0},
        {1088942400.25, {2004, 7, 4, 12, 0, 0}, 250000},
        {10.0000004, {1970, 1, 1, 0, 0, 10}, 0},
        {10.0000005, {1970, 1, 1, 0, 0, 10}, 1},
        {10.9999994, {1970, 1, 1, 0, 0, 10}, 999999},
        {10.9999996, {1970, 1, 1, 0, 0, 10}, 1000000},  // no carry into the second
        {1078012800.0, {2004, 2, 29, 0, 0, 0}, 0},
        {951782400.0, {2000, 2, 29, 0, 0, 0}, 0},
        {2147483647.0, {2038, 1, 19, 3, 14, 7}, 0},
        {2147483647.5, {2038, 1, 19, 3, 14, 7}, 500000},
        // Outside the range: the same calendar continues, the microsecond
        // stays 0..1000000.
        {-1.0, {1969, 12, 31, 23, 59, 59}, 0},
        {-0.25, {1969, 12, 31, 23, 59, 59}, 750000},
        {-86400.0 * 365, {1969, 1, 1, 0, 0, 0}, 0},
        {2147483648.0, {2038, 1, 19, 3, 14, 8}, 0},
        {4102444800.0, {2100, 1, 1, 0, 0, 0}, 0},
        {4294967295.0, {2106, 2, 7, 6, 28, 15}, 0},
        {4294967296.0, {2106, 2, 7, 6, 28, 16}, 0},
        {std::numeric_limits<double>::quiet_NaN(), {1970, 1, 1, 0, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        // std::fixed prints the seconds with decimals; the default format would shorten
        // 1088942400.25 to an exponent form.
        SCOPED_TRACE(testing::Message() << std::fixed << c.seconds);
        int32_t micro;
        // Must come before the check of micro, which has no value until ToCivil fills it.
        EXPECT_EQ(ToCivil(c.seconds, &micro), c.civil);
        EXPECT_EQ(micro, c.micro);
    }
}

// These inputs are all clamped to +-2^53 seconds, roughly 285 million years, so the year still
// fits 32 bits. The bound is a whole number, hence microsecond 0. Apart from that, only the side
// of the range and a valid month are checked.
TEST(GavrokTime, SecondsToDateAtTheLimitsOfDoubles) {
    const double extremes[] = {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -1e300,
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max()};
    for (double x : extremes) {
        SCOPED_TRACE(x);
        int32_t micro;
        Civil c = ToCivil(x, &micro);
        EXPECT_EQ(micro, 0);
        EXPECT_GE(c.month, 1);
        EXPECT_LE(c.month, 12);
        if (x > 0) {
            EXPECT_GT(c.year, 2106);
        } else {
            EXPECT_LT(c.year, 1970);
        }
    }
    // Null outputs are skipped.
    EXPECT_EQ(GavrokSecondsToDate(1.5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr), 1);
}

// Covers the zero defaults, both ends of the range and fields at the int32_t limits, whose carries
// must be refused and not wrap round into a valid time. Example: year 0, July 4 is 184 days after
// 1970-01-01, so 184 * 86400 = 15897600.
TEST(GavrokTime, DateToSecondsExamples) {
    const struct {
        Civil civil;
        int32_t micro;
        int ok;
        double seconds;
    } cases[] = {
        {{2004, 7, 4, 12, 0, 0}, 0, 1, 1088942400.0},
        {{2004, 7, 4, 12, 0, 0}, 250000, 1, 1088942400.25},
        {{2004, 2, 29, 0, 0, 0}, 0, 1, 1078012800.0},
        {{0, 0, 0, 12, 0, 0}, 0, 1, 43200.0},       // time of day alone
        {{0, 0, 0, 0, 0, 0}, 0, 1, 0.0},
        {{2004, 7, 4, 0, 0, 0}, 0, 1, 1088899200.0}, // date alone
        {{0, 7, 4, 0, 0, 0}, 0, 1, 15897600.0},      // year 0 is 1970
        {{2004, 0, 0, 0, 0, 0}, 0, 1, 1072915200.0}, // month and day 0 are 1
        {{1969, 12, 31, 23, 59, 59}, 0, 0, 0.0},
        // The range is the unsigned 32-bit count of seconds: past 2038 up
        // to 2106-02-07 06:28:15.
        {{2038, 1, 19, 3, 14, 7}, 0, 1, 2147483647.0},
        {{2038, 1, 19, 3, 14, 8}, 0, 1, 2147483648.0},
        {{2038, 1, 20, 0, 0, 0}, 0, 1, 2147558400.0},
        {{2100, 3, 1, 0, 0, 0}, 0, 1, 4107542400.0},  // 2100 is no leap year
        {{2100, 2, 29, 0, 0, 0}, 0, 1, 4107542400.0}, // carried into March
        {{2106, 2, 7, 6, 28, 15}, 0, 1, 4294967295.0},
        {{2106, 2, 7, 6, 28, 16}, 0, 0, 0.0},
        {{2106, 2, 7, 6, 28, 15}, 2000000, 1, 4294967297.0},  // microsecond added unchecked
        {{-1, 1, 1, 0, 0, 0}, 0, 0, 0.0},
        {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, 0, 0, 0.0},
        {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, 0, 0, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.civil << " us " << c.micro);
        // No successful row yields -7, so the value tells an untouched output from a stored one.
        double out = -7.0;
        ASSERT_EQ(GavrokDateToSeconds(c.civil.year, c.civil.month, c.civil.day, c.civil.hour,
                                      c.civil.minute, c.civil.second, c.micro, &out), c.ok);
        EXPECT_EQ(out, c.ok ? c.seconds : -7.0);  // untouched on failure
        // The same call with a null output must reach the same verdict: the range check does not
        // depend on having somewhere to store the result.
        EXPECT_EQ(GavrokDateToSeconds(c.civil.year, c.civil.month, c.civil.day, c.civil.hour,
                                      c.civil.minute, c.civil.second, c.micro, nullptr), c.ok);
    }
}

// Each row pairs a date with out-of-range fields with the ordinary date it must equal. Day 400 of
// January 2004 is 399 days after the 1st; less the 366 of that leap year, 33 remain, giving
// 2005-02-03. Month -1 of 2005 is two months before January, so November 2004. Month 13 of 1969 is
// accepted because the range applies to the carried result, not to the year given.
TEST(GavrokTime, OutOfRangeFieldsCarryInBothDirections) {
    const struct {
        Civil given, same;
    } cases[] = {
        {{2004, 7, 4, 12, 0, 60}, {2004, 7, 4, 12, 1, 0}},
        {{2004, 7, 4, 12, 60, 0}, {2004, 7, 4, 13, 0, 0}},
        {{2004, 7, 4, 24, 0, 0}, {2004, 7, 5, 0, 0, 0}},
        {{2004, 12, 31, 23, 59, 60}, {2005, 1, 1, 0, 0, 0}},
        {{2004, 13, 1, 0, 0, 0}, {2005, 1, 1, 0, 0, 0}},
        {{2004, 25, 1, 0, 0, 0}, {2006, 1, 1, 0, 0, 0}},
        {{2004, 2, 30, 0, 0, 0}, {2004, 3, 1, 0, 0, 0}},
        {{2005, 2, 29, 0, 0, 0}, {2005, 3, 1, 0, 0, 0}},
        {{2004, 1, 32, 0, 0, 0}, {2004, 2, 1, 0, 0, 0}},
        {{2004, 1, 400, 0, 0, 0}, {2005, 2, 3, 0, 0, 0}},
        {{2004, 7, 4, 12, 0, -1}, {2004, 7, 4, 11, 59, 59}},
        {{2004, 7, 4, -1, 0, 0}, {2004, 7, 3, 23, 0, 0}},
        {{2004, 3, -1, 0, 0, 0}, {2004, 2, 28, 0, 0, 0}},  // two days before the 1st
        {{2005, -1, 1, 0, 0, 0}, {2004, 11, 1, 0, 0, 0}},
        {{2005, -12, 1, 0, 0, 0}, {2003, 12, 1, 0, 0, 0}},
        {{1969, 13, 1, 0, 0, 0}, {1970, 1, 1, 0, 0, 0}},
        {{0, 0, 0, 0, 0, 86399 + 86400}, {1970, 1, 2, 23, 59, 59}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.given << " vs " << c.same);
        // The two start values differ, so outputs that were never written could not compare equal.
        double a = -1, b = -2;
        ASSERT_EQ(GavrokDateToSeconds(c.given.year, c.given.month, c.given.day, c.given.hour,
                                      c.given.minute, c.given.second, 0, &a), 1);
        ASSERT_EQ(GavrokDateToSeconds(c.same.year, c.same.month, c.same.day, c.same.hour,
                                      c.same.minute, c.same.second, 0, &b), 1);
        EXPECT_EQ(a, b);
        // Comparing a with b alone would miss an error common to both calls; the simple calendar
        // gives an independent value.
        EXPECT_EQ(a, static_cast<double>(SimpleSeconds(c.same)));
    }
}

// The zones lie west and east of UTC, with and without daylight saving, one at a half-hour offset.
// A conversion through local time would show at once: 12:00 on 1970-01-01 in the first EST5EDT
// zone is 17:00 UTC, 61200 instead of 43200.
TEST(GavrokTime, IndependentOfTheTimeZone) {
    const char *zones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3",
                           "XYZ-5:30"};
    for (const char *tz : zones) {
        SCOPED_TRACE(tz);
        // Declared inside the loop, so the former TZ is back before the next zone is set.
        ScopedTz scoped(tz);
        double s = 0;
        ASSERT_EQ(GavrokDateToSeconds(0, 0, 0, 12, 0, 0, 0, &s), 1);
        EXPECT_EQ(s, 43200.0);
        ASSERT_EQ(GavrokDateToSeconds(2004, 7, 4, 12, 0, 0, 0, &s), 1);
        EXPECT_EQ(s, 1088942400.0);
        EXPECT_EQ(ToCivil(1088942400.0), (Civil{2004, 7, 4, 12, 0, 0}));
    }
}

// Both directions agree with the simple calendar over the whole range.
TEST(GavrokTime, AgreesWithASimpleCalendarOverTheRange) {
    // A fixed seed repeats the same values on each run with a given standard library; the
    // distributions may differ between libraries.
    std::mt19937_64 rng(20040704);
    std::uniform_int_distribution<int64_t> whole(0, GAVROK_SECONDS_MAX);
    // Stops at 999999 because 1000000 would be a whole second and change the expected fields.
    std::uniform_int_distribution<int32_t> micro(0, 999999);
    for (int i = 0; i < 300000; ++i) {
        // Random draws would hardly hit the ends of the range, so the first two rounds test 0 and
        // GAVROK_SECONDS_MAX themselves.
        const int64_t s = i < 2 ? (i == 0 ? 0 : GAVROK_SECONDS_MAX) : whole(rng);
        const Civil expected = SimpleCivil(s);
        int32_t us = 0;
        const int32_t m = micro(rng);
        // Just below 2^32 doubles lie 2^-21 s apart, about 0.48 microseconds, so the sum is off by
        // at most about 0.24 and rounding still returns exactly m.
        const Civil got = ToCivil(static_cast<double>(s) + m / 1000000.0, &us);
        ASSERT_EQ(got, expected) << "seconds " << s;
        ASSERT_EQ(us, m) << "seconds " << s;
        double back = -1;
        // Microsecond 0 is passed, so the way back must give the whole second s exactly.
        ASSERT_EQ(GavrokDateToSeconds(got.year, got.month, got.day, got.hour, got.minute,
                                      got.second, 0, &back), 1);
        ASSERT_EQ(back, static_cast<double>(s)) << expected;
    }
}

// Every month boundary of a leap year and of a common year (and the turn
// of the century's leap year 2000): the last second of a month and the
// first of the next.
TEST(GavrokTime, MonthBoundaries) {
    for (int year : {2000, 2004, 2005}) {
        for (int month = 1; month <= 12; ++month) {
            SCOPED_TRACE(testing::Message() << year << "-" << month);
            const Civil first{year, month, 1, 0, 0, 0};
            const int64_t s = SimpleSeconds(first);
            double got = -1;
            ASSERT_EQ(GavrokDateToSeconds(year, month, 1, 0, 0, 0, 0, &got), 1);
            EXPECT_EQ(got, static_cast<double>(s));
            EXPECT_EQ(ToCivil(static_cast<double>(s)), first);
            // January's predecessor is December of the year before, so the ends of 1999 and 2003
            // are tested as well.
            const int py = month == 1 ? year - 1 : year, pm = month == 1 ? 12 : month - 1;
            const Civil last{py, pm, MonthDays(py, pm), 23, 59, 59};
            // For March 2004, s is 1078099200 and s - 1 must be 2004-02-29 23:59:59; for March
            // 2005 the same step must land on the 28th.
            EXPECT_EQ(ToCivil(static_cast<double>(s - 1)), last);
            ASSERT_EQ(GavrokDateToSeconds(last.year, last.month, last.day, 23, 59, 59, 0, &got),
                      1);
            EXPECT_EQ(got, static_cast<double>(s - 1));
            // Day 0 is the 1st, not the last day of the month before.
            ASSERT_EQ(GavrokDateToSeconds(year, month, 0, 0, 0, 0, 0, &got), 1);
            EXPECT_EQ(got, static_cast<double>(s));
        }
    }
}

TEST(GavrokTime, PcTimeReadsTheClockWholeSeconds) {
    // The reset zeroes the whole fake state, so it has to come before the clock is set.
    GavrokFakeReset();
    GavrokFake.ClockSeconds = 1088942401;
    double s = -1;
    Civil c{-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(GavrokPcTime(&s, &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second), 1);
    EXPECT_EQ(s, 1088942401.0);
    EXPECT_EQ(c, (Civil{2004, 7, 4, 12, 0, 1}));
    EXPECT_EQ(GavrokPcTime(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // One read for each of the two calls: the seconds and the fields come from a single reading
    // and cannot straddle a tick, and the call with all outputs null still reads once.
    EXPECT_EQ(GavrokFake.ClockReads, 2);
}

// Each row gives seconds and fields that disagree, so the fields recorded by the fake show which
// source was used. Modes 2 and -1 stand for "any other mode" and must act like 0.
TEST(GavrokTime, SetPcTimeHandsTheWholeSecondToTheSystem) {
    const struct {
        double seconds;
        Civil fields;
        int32_t mode;
        Civil set;
    } cases[] = {
        // From the seconds: the fraction is dropped, never rounded up; the
        // fields are ignored.
        {1088942400.9, {1999, 1, 1, 1, 1, 1}, 0, {2004, 7, 4, 12, 0, 0}},
        {1088942400.9999, {0, 0, 0, 0, 0, 0}, 2, {2004, 7, 4, 12, 0, 0}},
        {0.0, {0, 0, 0, 0, 0, 0}, -1, {1970, 1, 1, 0, 0, 0}},
        // From the fields: taken as given, the seconds ignored.
        {1088942400.0, {2010, 12, 31, 23, 59, 58}, 1, {2010, 12, 31, 23, 59, 58}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::fixed << c.seconds << " mode " << c.mode);
        // Done for each row, so that SetTimeCalls counts this row's call alone.
        GavrokFakeReset();
        // A marker the library has to leave in place; starting from 0 would not reveal a success
        // path that clears the error.
        GavrokLastError = 4321;
        ASSERT_EQ(GavrokSetPcTime(c.seconds, c.fields.year, c.fields.month, c.fields.day,
                                  c.fields.hour, c.fields.minute, c.fields.second, c.mode), 1);
        EXPECT_EQ(GavrokFake.SetTimeCalls, 1);
        const GavrokClockFields &f = GavrokFake.SetTimeFields;
        EXPECT_EQ((Civil{f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second}), c.set);
        EXPECT_EQ(GavrokLastError, 4321u);  // untouched on success
    }
}

TEST(GavrokTime, SetPcTimeRefusedLeavesTheSystemError) {
    GavrokFakeReset();
    // Any nonzero value makes the fake refuse the call and copy that value to GavrokLastError.
    GavrokFake.SetTimeError = 1314;
    GavrokLastError = 0;
    EXPECT_EQ(GavrokSetPcTime(1088942400.0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(GavrokLastError, 1314u);
    // The request reached the system layer once and was not repeated after the refusal.
    EXPECT_EQ(GavrokFake.SetTimeCalls, 1);
    // The fake state and GavrokLastError are globals, so the refusal is undone here for the tests
    // that follow.
    GavrokFakeReset();
    GavrokLastError = 0;
}

// A time of day joined to another moment's date moves to the day nearest
// to that moment: within 12 hours either way, a tie staying put.
TEST(GavrokTime, NearestDayOfATimeOfDay) {
    const double kDay = 86400.0;
    const double kNoon = 1088942400.0;  // 2004-07-04 12:00:00
    const struct {
        double seconds, reference, expect;
    } cases[] = {
        {kNoon, kNoon, kNoon},
        {kNoon + 3600, kNoon, kNoon + 3600},
        {kNoon + 43200, kNoon, kNoon + 43200},            // a tie stays
        {kNoon - 43200, kNoon, kNoon - 43200},
        {kNoon + 43201, kNoon, kNoon + 43201 - kDay},
        {kNoon - 43201, kNoon, kNoon - 43201 + kDay},
        {kNoon + 43200.5, kNoon, kNoon + 43200.5 - kDay},
        {kNoon + 0.25 - 3 * kDay, kNoon, kNoon + 0.25},   // several days
        {kNoon + 11.5 * 3600 + 2 * kDay, kNoon, kNoon + 11.5 * 3600},
        {kNoon, std::numeric_limits<double>::infinity(), kNoon},
        {kNoon, std::nan(""), kNoon},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " near " + std::to_string(c.reference));
        // Exact equality is sound here, as all finite values are multiples of a quarter second and
        // doubles of this size hold them exactly.
        EXPECT_EQ(GavrokNearestDay(c.seconds, c.reference), c.expect);
    }
}

// Dates 1024 weeks (or a multiple) before the reference date, give or take
// a calendar day, count as a lost GPS week count.
TEST(GavrokTime, WeekRolloverOfADate) {
    const double kDay = 86400.0;
    // 619315200 seconds, the span after which a 10-bit GPS week number repeats.
    const double kWeeks1024 = 1024 * 7 * kDay;
    const double kRef = 1797573600.0;  // 2026-12-18 06:00:00
    const struct {
        double seconds;
        int32_t weeks;
    } cases[] = {
        {kRef, 0},
        {kRef - kWeeks1024, 1024},
        {kRef - kWeeks1024 - 5 * 3600, 1024},      // 01:00 the same day
        {kRef - kWeeks1024 - 7 * 3600, 1024},      // the day before
        {kRef - kWeeks1024 + 18 * 3600 - 1, 1024}, // 23:59:59 the same day
        {kRef - kWeeks1024 + 18 * 3600, 1024},     // the day after at 00:00
        {kRef - kWeeks1024 + 42 * 3600 - 1, 1024}, // the day after at 23:59:59
        {kRef - kWeeks1024 + 42 * 3600, 0},        // two days after
        {kRef - kWeeks1024 - 30 * 3600 - 1, 0},    // two days before at 23:59:59
        {kRef - 2 * kWeeks1024, 2048},
        {kRef - 512 * 7 * kDay, 0},
        {kRef + kWeeks1024, 0},                    // later: never moved back
        {kRef - kDay, 0},
        {std::nan(""), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds));
        // The result is the number of weeks lost, a multiple of 1024, not a corrected date. It is
        // 0 when the date is not near such a multiple, as at 512 weeks, when it lies after the
        // reference, or when it is NaN.
        EXPECT_EQ(GavrokWeekRollover(c.seconds, kRef), c.weeks);
    }
}
