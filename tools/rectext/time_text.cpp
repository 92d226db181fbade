// SPDX-License-Identifier: MIT
// The sample-time texts: the fast forms give exactly the bytes of the
// format strings.
#include "time_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "digit_pairs.h"
#include "gavrok.h"
#include "qkrec_pass.h"

enum { kCalendarMode = 1 };

namespace {

// The column's text of a time it cannot hold, and its length as the
// listing takes it (negative: no time).
int TimeError(char *text) {
    std::memcpy(text, "Time error", 11);
    return -10;
}

// A time text through its format string into the 32-byte buffer. A text
// longer than the 31 characters of the time column (a time far outside
// any recording's years) does not fit: cut, it would read as another
// time, so the column says "Time error" instead.
__attribute__((format(printf, 2, 3))) int FormatTimeText(char *text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, 32, format, args);
    va_end(args);
    if (n < 0 || n > 31) return TimeError(text);
    return n;
}

// Whether the calendar gives a time its own date: beyond +-2^53 seconds
// (and for NaN) it gives that of a stand-in value.
bool CalendarHolds(double seconds) { return std::fabs(seconds) <= 9007199254740992.0; }

// The six digits of a microsecond count below 1000000.
void PutMicroseconds(char *p, uint32_t us) {
    std::memcpy(p, kPairs + 2 * (us / 10000), 2);
    std::memcpy(p + 2, kPairs + 2 * (us / 100 % 100), 2);
    std::memcpy(p + 4, kPairs + 2 * (us % 100), 2);
}

// The plain texts: the format strings themselves.
int PlainText(int timeMode, double seconds, char *text) {
    if (timeMode == kCalendarMode) {
        if (!CalendarHolds(seconds)) return TimeError(text);
        int32_t y, mo, d, h, mi, s, us;
        GavrokSecondsToDate(seconds, &y, &mo, &d, &h, &mi, &s, &us);
        return FormatTimeText(text, "%4d/%02d/%02d %02d:%02d:%02d.%06ld", y, mo, d, h, mi, s,
                              static_cast<long>(us));
    }
    return FormatTimeText(text, "%18.6lf", seconds);
}

}  // namespace

TimeTexts::TimeTexts(bool plain) : plain_(plain) {
    for (int32_t &f : calendar_.fields) f = -1;
    calendar_.whole = std::nan("");
    std::memset(calendar_.prefix, 0, sizeof calendar_.prefix);
    seconds_.value = ~uint64_t{0};
    std::memset(seconds_.head, 0, sizeof seconds_.head);
    seconds_.length = 0;
}

int TimeTexts::Calendar(double seconds, char *text) {
    int32_t f[6], us;
    const double whole = calendar_.whole;
    if (seconds >= whole && seconds < whole + 1.0) {
        // The same second as the last call: only the microsecond is new,
        // rounded as the calendar conversion rounds it (half up, no carry
        // into the second; the plain listing, which calls the conversion
        // every time, is the reference the tests hold this to).
        us = static_cast<int32_t>(((seconds - whole) + 0.0000005) * 1000000.0);
        if (us <= 999999) {
            std::memcpy(text, calendar_.prefix, 20);
            PutMicroseconds(text + 20, static_cast<uint32_t>(us));
            text[26] = '\0';
            return 26;
        }
    }
    if (!CalendarHolds(seconds)) return TimeError(text);
    GavrokSecondsToDate(seconds, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &us);
    calendar_.whole = std::nan("");
    const bool plainRange = f[0] >= 1000 && f[0] <= 9999 && us >= 0 && us <= 999999;
    bool twoDigits = true;
    for (int i = 1; i < 6; ++i) twoDigits = twoDigits && f[i] >= 0 && f[i] <= 99;
    if (!plainRange || !twoDigits)
        return FormatTimeText(text, "%4d/%02d/%02d %02d:%02d:%02d.%06ld", f[0], f[1], f[2], f[3], f[4],
                              f[5], static_cast<long>(us));
    if (seconds >= 0.0) calendar_.whole = std::floor(seconds);
    if (std::memcmp(f, calendar_.fields, sizeof f) != 0) {
        std::memcpy(calendar_.fields, f, sizeof f);
        char *p = calendar_.prefix;
        int32_t y = f[0];
        for (int i = 3; i >= 0; --i, y /= 10) p[i] = static_cast<char>('0' + y % 10);
        const char separators[] = "// ::.";
        for (int i = 1; i < 6; ++i) {
            p[4 + 3 * (i - 1)] = separators[i - 1];
            p[5 + 3 * (i - 1)] = static_cast<char>('0' + f[i] / 10);
            p[6 + 3 * (i - 1)] = static_cast<char>('0' + f[i] % 10);
        }
        p[19] = '.';
    }
    std::memcpy(text, calendar_.prefix, 20);
    PutMicroseconds(text + 20, static_cast<uint32_t>(us));
    text[26] = '\0';
    return 26;
}

int TimeTexts::Seconds(double x, char *text) {
    // The microsecond every program gives this time (qkrec_pass.h), as
    // printf rounds it; values outside the fast range go to printf itself.
    uint64_t seconds;
    uint32_t micro;
    if (QkRecMicrosecondParts(x, &seconds, &micro)) {
        // The whole seconds' text, padded to the field width, changes once
        // a second: it is kept from the last call.
        char *const head = seconds_.head;
        if (seconds != seconds_.value) {
            char digits[24];
            char *end = digits + sizeof digits;
            char *p = end;
            uint64_t v = seconds;
            do {
                *--p = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v);
            const int count = static_cast<int>(end - p);
            const int pad = count + 7 < 18 ? 18 - (count + 7) : 0;
            std::memset(head, ' ', static_cast<size_t>(pad));
            std::memcpy(head + pad, p, static_cast<size_t>(count));
            head[pad + count] = '.';
            seconds_.length = pad + count + 1;
            seconds_.value = seconds;
        }
        std::memcpy(text, head, sizeof seconds_.head);
        char *m = text + seconds_.length;
        PutMicroseconds(m, micro);
        m[6] = '\0';
        return seconds_.length + 6;
    }
    return FormatTimeText(text, "%18.6lf", x);
}

int TimeTexts::Format(int timeMode, double seconds, char *text) {
    if (plain_) return PlainText(timeMode, seconds, text);
    return timeMode == kCalendarMode ? Calendar(seconds, text) : Seconds(seconds, text);
}

void TimeTexts::FormatMany(int timeMode, const double *seconds, const unsigned char *timed, int count,
                           char (*texts)[32], int *lengths) {
    for (int i = 0; i < count; ++i) {
        if (!timed[i]) {
            lengths[i] = TimeError(texts[i]);
        } else {
            lengths[i] = Format(timeMode, seconds[i], texts[i]);
        }
    }
}
