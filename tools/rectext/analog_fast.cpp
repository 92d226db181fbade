// SPDX-License-Identifier: MIT
// The fast analog writer and the sample-time formats: the same bytes as
// the format strings give, produced without printf on the hot path and
// put straight into the listing's output blocks.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "analog_listing.h"
#include "gavrok.h"
#include "listing_output.h"
#include "rectext.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digit words are laid out little-endian");

namespace {

constexpr size_t kRoom = 64;  // the longest field written between checks

// A time text through its format string into the 32-byte buffer. A text
// longer than the 31 characters of the time column (a time far outside
// any recording's years) is cut there, and the length returned is that of
// the text kept: the listing copies exactly that many bytes.
__attribute__((format(printf, 2, 3))) int FormatTimeText(char *text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, 32, format, args);
    va_end(args);
    if (n < 0) {
        text[0] = '\0';
        return 0;
    }
    return n < 32 ? n : 31;
}

const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of a magnitude, written backwards from end; returns the start.
char *Digits(uint32_t v, char *end) {
    while (v >= 100) {
        const uint32_t pair = v % 100;
        v /= 100;
        end -= 2;
        std::memcpy(end, kPairs + 2 * pair, 2);
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// Two decimal digits per byte pair, 00 to 99.
uint16_t PairOf(uint32_t v) {
    uint16_t pair;
    std::memcpy(&pair, kPairs + 2 * v, 2);
    return pair;
}

// The eight-digit zero-padded text of a number below 100000000, as the
// bytes of a word in memory order: four independent pair lookups.
uint64_t EightDigits(uint32_t v) {
    const uint32_t high = v / 10000, low = v % 10000;
    return uint64_t{PairOf(high / 100)} | uint64_t{PairOf(high % 100)} << 16 |
           uint64_t{PairOf(low / 100)} << 32 | uint64_t{PairOf(low % 100)} << 48;
}

uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// "%0<width>d"
char *PutZeroPadded(char *o, int32_t v, int width) {
    char buf[32];  // digits end at the middle: a 16-byte copy stays inside
    char *end = buf + 16;
    char *start = Digits(Magnitude(v), end);
    int digits = static_cast<int>(end - start);
    if (v < 0) {
        *o++ = '-';
        --width;
    }
    for (int i = digits; i < width; ++i) *o++ = '0';
    std::memcpy(o, start, 16);  // the block always has room; only digits count
    return o + digits;
}

// "%+<width>d"
char *PutSigned(char *o, int32_t v, int width) {
    char buf[32];
    char *end = buf + 16;
    char *start = Digits(Magnitude(v), end);
    *--start = v < 0 ? '-' : '+';
    int length = static_cast<int>(end - start);
    for (int i = length; i < width; ++i) *o++ = ' ';
    std::memcpy(o, start, 16);
    return o + length;
}

// Two upper-case hex digits of every byte value.
struct HexPairs {
    char text[512];
    HexPairs() {
        static const char kHex[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            text[2 * b] = kHex[b >> 4];
            text[2 * b + 1] = kHex[b & 15];
        }
    }
};

const HexPairs g_hexPairs;

// "<lead blanks>%+<width>d" written in place: the field is first filled
// with blanks and the digits are written backwards from its end; a number
// too long for the field goes through PutSigned.
char *PutSignedField(char *o, int32_t v, int lead, int width) {
    static const char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const uint32_t magnitude = Magnitude(v);
    std::memcpy(o, kBlanks, 16);
    if (magnitude >= 100000000u || (width < 9 && magnitude >= 100000u)) return PutSigned(o + lead, v, width);
    char *end = o + lead + width;
    char *start = Digits(magnitude, end);
    start[-1] = v < 0 ? '-' : '+';
    return end;
}

// "%0<digits>X" of a 32-bit word (4 or 8 digits asked for).
char *PutHex(char *o, uint32_t v, int digits) {
    const char *t = g_hexPairs.text;
    if (digits == 8 || v > 0xFFFF) {
        std::memcpy(o, t + 2 * (v >> 24), 2);
        std::memcpy(o + 2, t + 2 * ((v >> 16) & 255), 2);
        o += 4;
    }
    std::memcpy(o, t + 2 * ((v >> 8) & 255), 2);
    std::memcpy(o + 2, t + 2 * (v & 255), 2);
    return o + 4;
}

// The "%010d" text of a point number that counts up by one per line (for
// numbers 0 and up: always ten digits), kept in registers: the first eight
// digits as a word, renewed every hundred lines, and the last two.
struct PointText {
    uint64_t head;
    uint32_t hundreds;
    uint32_t last;  // 0..99
    bool valid = false;
    void Set(int32_t v) {
        valid = v >= 0;
        const uint32_t u = static_cast<uint32_t>(v);
        hundreds = u / 100;
        last = u % 100;
        head = EightDigits(hundreds);
    }
    char *Put(char *o) const {
        std::memcpy(o, &head, 8);
        std::memcpy(o + 8, kPairs + 2 * last, 2);
        return o + 10;
    }
    void Increment() {
        if (++last == 100) {
            last = 0;
            head = EightDigits(++hundreds);
        }
    }
};

// The six digits of a microsecond count below 1000000.
void PutMicroseconds(char *p, uint32_t us) {
    std::memcpy(p, kPairs + 2 * (us / 10000), 2);
    std::memcpy(p + 2, kPairs + 2 * (us / 100 % 100), 2);
    std::memcpy(p + 4, kPairs + 2 * (us % 100), 2);
}

// Calendar text of the last whole second formatted, reused while the
// second stays the same (the date changes once a day, the rest once a
// second). The cache holds only seconds from 0 on; NaN when it is empty.
struct CalendarCache {
    int32_t fields[6] = {-1, -1, -1, -1, -1, -1};
    double whole = std::nan("");
    char prefix[24];
};

CalendarCache g_calendar;

int FormatCalendar(double seconds, char *text) {
    int32_t f[6], us;
    const double whole = g_calendar.whole;
    if (seconds >= whole && seconds < whole + 1.0) {
        // The same second as the last call: only the microsecond is new,
        // rounded as the calendar conversion rounds it (half up, no carry
        // into the second; the plain listing, which calls the conversion
        // every time, is the reference the tests hold this to).
        us = static_cast<int32_t>(((seconds - whole) + 0.0000005) * 1000000.0);
        if (us <= 999999) {
            std::memcpy(text, g_calendar.prefix, 20);
            PutMicroseconds(text + 20, static_cast<uint32_t>(us));
            text[26] = '\0';
            return 26;
        }
    }
    GavrokSecondsToDate(seconds, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &us);
    g_calendar.whole = std::nan("");
    const bool plainRange = f[0] >= 1000 && f[0] <= 9999 && us >= 0 && us <= 999999;
    bool twoDigits = true;
    for (int i = 1; i < 6; ++i) twoDigits = twoDigits && f[i] >= 0 && f[i] <= 99;
    if (!plainRange || !twoDigits)
        return FormatTimeText(text, "%4d/%02d/%02d %02d:%02d:%02d.%06ld", f[0], f[1], f[2], f[3], f[4],
                              f[5], static_cast<long>(us));
    if (seconds >= 0.0) g_calendar.whole = std::floor(seconds);
    if (std::memcmp(f, g_calendar.fields, sizeof f) != 0) {
        std::memcpy(g_calendar.fields, f, sizeof f);
        char *p = g_calendar.prefix;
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
    std::memcpy(text, g_calendar.prefix, 20);
    PutMicroseconds(text + 20, static_cast<uint32_t>(us));
    text[26] = '\0';
    return 26;
}

}  // namespace

int FormatSeconds(double x, char *text) {
    // x = mantissa * 2^exponent exactly. The fraction's microseconds are
    // rounded to nearest, ties to even, as the C library's printf does;
    // values outside the fast range go to printf itself.
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if ((bits >> 63) == 0 && biased != 0 && biased != 0x7FF && x < 1e11) {
        const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
        const int shift = 1075 - biased;  // x = mantissa / 2^shift
        uint64_t seconds, micro;
        if (shift <= 0) {
            seconds = mantissa << -shift;
            micro = 0;
        } else if (shift <= 52) {
            seconds = mantissa >> shift;
            const uint64_t fraction = mantissa & ((uint64_t{1} << shift) - 1);
            // fraction / 2^shift * 10^6 = fraction * 15625 / 2^(shift - 6)
            if (shift <= 6) {
                micro = (fraction * 15625) << (6 - shift);
            } else {
                const uint64_t scaled = fraction * 15625;  // below 2^66 only when shift > 49
                if (shift > 49) return FormatTimeText(text, "%18.6lf", x);
                const int down = shift - 6;
                micro = scaled >> down;
                const uint64_t rest = scaled & ((uint64_t{1} << down) - 1);
                const uint64_t half = uint64_t{1} << (down - 1);
                if (rest > half || (rest == half && (micro & 1))) ++micro;
            }
        } else {
            return FormatTimeText(text, "%18.6lf", x);
        }
        if (micro == 1000000) {
            micro = 0;
            ++seconds;
        }
        // The whole seconds' text, padded to the field width, changes once
        // a second: it is kept from the last call.
        static uint64_t cachedSeconds = ~uint64_t{0};
        static char head[24];
        static int headLength = 0;
        if (seconds != cachedSeconds) {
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
            headLength = pad + count + 1;
            cachedSeconds = seconds;
        }
        std::memcpy(text, head, sizeof head);
        char *m = text + headLength;
        PutMicroseconds(m, static_cast<uint32_t>(micro));
        m[6] = '\0';
        return headLength + 6;
    }
    return FormatTimeText(text, "%18.6lf", x);
}

int FormatSampleTimeLength(int timeMode, double seconds, char *text) {
    if (timeMode == kTimeYmd) {
        if (!PlainListing()) return FormatCalendar(seconds, text);
        int32_t y, mo, d, h, mi, s, us;
        GavrokSecondsToDate(seconds, &y, &mo, &d, &h, &mi, &s, &us);
        return FormatTimeText(text, "%4d/%02d/%02d %02d:%02d:%02d.%06ld", y, mo, d, h, mi, s,
                              static_cast<long>(us));
    }
    if (PlainListing()) return FormatTimeText(text, "%18.6lf", seconds);
    return FormatSeconds(seconds, text);
}

void FormatSampleTimes(int timeMode, const double *seconds, const bool *timed, int count, char (*texts)[32],
                       int *lengths) {
    const bool plain = PlainListing();
    for (int i = 0; i < count; ++i) {
        if (!timed[i]) {
            std::memcpy(texts[i], "Time error", 11);
            lengths[i] = -10;
        } else if (plain) {
            lengths[i] = FormatSampleTimeLength(timeMode, seconds[i], texts[i]);
        } else if (timeMode == kTimeYmd) {
            lengths[i] = FormatCalendar(seconds[i], texts[i]);
        } else {
            lengths[i] = FormatSeconds(seconds[i], texts[i]);
        }
    }
}

int FormatSampleTime(int timeMode, double seconds, char *text) {
    if (!text || (timeMode != kTimeYmd && timeMode != kTimeSec)) return 0;
    FormatSampleTimeLength(timeMode, seconds, text);
    return 1;
}

void WriteAnalogFast(std::FILE *out, const AnalogRecord &r) {
    const DatHeader *h = r.header;
    const int64_t lines = AnalogLineCount(h, r.tagBytes, r.wide);
    const int width = r.wide ? 4 : 2;
    const bool hex = r.hexOutput == 1;
    const bool timed = r.wide && r.timeMode != 0;
    const unsigned char *p = r.data;
    ListingFill fill(out, kRoom);
    char *o = fill.at;
    PointText pointText;
    pointText.Set(*r.point);
    char times[kTimeTextBatch][32];
    int timeLengths[kTimeTextBatch];
    const int32_t markIndex = h->ChannelMarkIndex;
    const bool hasMark = markIndex >= 0 && markIndex < h->Channels;
    const int64_t markOffset = hasMark ? static_cast<int64_t>(markIndex) * width : 0;
    for (int64_t line = 0; line < lines; ++line) {
        const int batchLine = static_cast<int>(line % kTimeTextBatch);
        if (timed && batchLine == 0) {
            const int64_t left = lines - line;
            SampleTimeTexts(h, r.timeMode, *r.point, left < kTimeTextBatch ? static_cast<int>(left) : kTimeTextBatch,
                            times, timeLengths);
        }
        const char mark = hasMark && AnalogSample(p + markOffset, r.wide) != 0 ? '<' : ' ';
        if (o > fill.limit) o = fill.Flush(o);
        if (pointText.valid) {
            o = pointText.Put(o);
        } else {
            o = PutZeroPadded(o, *r.point, 10);
        }
        *o++ = ' ';
        *o++ = ' ';
        if (line < 1000) {
            o[0] = static_cast<char>('0' + line / 100);
            std::memcpy(o + 1, kPairs + 2 * (line % 100), 2);
            o += 3;
        } else {
            o = PutZeroPadded(o, static_cast<int32_t>(line), 3);
        }
        for (int32_t k = 0; k < h->Channels; ++k, p += width) {
            if (o > fill.limit) o = fill.Flush(o);
            const int32_t v = AnalogSample(p, r.wide);
            if (hex) {
                std::memcpy(o, "  0x", 4);
                o = PutHex(o + 4, static_cast<uint32_t>(v), r.wide ? 8 : 4);
            } else if (r.wide) {
                o = PutSignedField(o, v, 3, 9);
            } else {
                o = PutSignedField(o, v, 2, 6);
            }
        }
        if (o > fill.limit) o = fill.Flush(o);
        if (timed) {
            // The time text (at most 31 characters) goes into the block whole.
            *o++ = ' ';
            std::memcpy(o, times[batchLine], 32);
            const int length = timeLengths[batchLine];
            o += length < 0 ? -length : length;
        }
        o[0] = ' ';
        o[1] = mark;
        o[2] = mark;
        o[3] = '\n';
        o += 4;
        *r.point = static_cast<int32_t>(static_cast<uint32_t>(*r.point) + 1u);
        if (*r.point <= 0)
            pointText.Set(*r.point);  // the text counts up from 0, never across the sign
        else if (pointText.valid)
            pointText.Increment();
    }
    fill.at = o;
}
