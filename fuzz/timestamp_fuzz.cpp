// SPDX-License-Identifier: MIT
// GavrokReadTimeStamp on arbitrary time-stamp text, the three time methods
// on the TimeStamps read, and the sample-time formats of the listing.
//
// Input: 32 bytes of parameters (sampling rate, counter frequency and ticks
// per sample point as doubles, CounterType and the sample number as 32-bit
// integers), then the text of a time-stamp file.
//
// Properties: a read gives 0 to 12 fields and leaves the fields after the
// ones it read as they were; a line written from a TimeStamp reads back to
// the same fields and the same text; a time method leaves its output alone
// when it fails; method 1 never goes back in time for a later sample; the
// listing's fast time formats give exactly the text of their format strings
// ("%18.6lf" and "%4d/%02d/%02d %02d:%02d:%02d.%06ld"), never more than the
// 31 characters of the time column.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analog_listing.h"
#include "gavrok.h"
#include "harness.h"
#include "time_text.h"

namespace {

const double kUntouched = -7777.25;

std::string Line(const TimeStamp &t) {
    char *text = nullptr;
    size_t size = 0;
    std::FILE *f = open_memstream(&text, &size);
    if (!f) std::abort();
    GavrokWriteTimeStamp(f, &t, 0);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

bool ReadLine(const std::string &line, TimeStamp *t) {
    std::FILE *f = fmemopen(const_cast<char *>(line.data()), line.size(), "r");
    if (!f) std::abort();
    const int n = GavrokReadTimeStamp(f, t, 0);
    std::fclose(f);
    return n == 12;
}

bool SameFields(const TimeStamp &a, const TimeStamp &b) {
    return a.Valid == b.Valid && a.PpsEvent == b.PpsEvent && a.Sample == b.Sample &&
           a.CountObc == b.CountObc && a.CountAtPps == b.CountAtPps &&
           a.CountAtDready == b.CountAtDready && a.Nsat == b.Nsat && a.Ysrc == b.Ysrc &&
           a.Hsrc == b.Hsrc;
}

// The fields of a TimeStamp in line order, as 64-bit patterns, so that the
// ones a partial read did not reach can be compared with what they were.
std::vector<uint64_t> FieldBits(const TimeStamp &t) {
    uint64_t sec;
    std::memcpy(&sec, &t.SecSince1970, 8);
    return {t.Valid,
            t.PpsEvent,
            static_cast<uint32_t>(t.Sample),
            static_cast<uint32_t>(t.CountObc),
            t.CountAtPps >> 32,
            t.CountAtPps & 0xFFFFFFFFu,
            t.CountAtDready >> 32,
            t.CountAtDready & 0xFFFFFFFFu,
            sec,
            static_cast<uint32_t>(t.Nsat),
            static_cast<uint32_t>(t.Ysrc),
            static_cast<uint32_t>(t.Hsrc)};
}

// The fast text is the format's, or "Time error" (length -10) exactly
// where the format's text does not fit the column's 31 characters or the
// calendar has no date of the time's own (beyond +-2^53 seconds, NaN).
void CheckFormat(int mode, double seconds, const char *fast, int n, const char *plain, int plainLength,
                 bool holds) {
    const bool fits = holds && plainLength >= 0 && plainLength <= 31;
    FUZZ_CHECK(fits ? n == plainLength && std::strlen(fast) == static_cast<size_t>(n) &&
                          std::strcmp(fast, plain) == 0
                    : n == -10 && std::strcmp(fast, "Time error") == 0,
               "mode %d, %a: fast \"%.40s\" (%d), plain \"%s\" (%d)", mode, seconds, fast, n, plain,
               plainLength);
}

void CheckFormats(double seconds) {
    TimeTexts texts;
    char fast[64], plain[64];
    std::memset(fast, 'x', sizeof fast);
    int n = texts.Format(2, seconds, fast);
    int plainLength = std::snprintf(plain, 32, "%18.6lf", seconds);
    CheckFormat(2, seconds, fast, n, plain, plainLength, true);

    int32_t y, mo, d, h, mi, s, us;
    GavrokSecondsToDate(seconds, &y, &mo, &d, &h, &mi, &s, &us);
    std::memset(fast, 'x', sizeof fast);
    n = texts.Format(1, seconds, fast);
    plainLength = std::snprintf(plain, 32, "%4d/%02d/%02d %02d:%02d:%02d.%06ld", y, mo, d, h, mi, s,
                                static_cast<long>(us));
    CheckFormat(1, seconds, fast, n, plain, plainLength, std::fabs(seconds) <= 9007199254740992.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const double rate = in.f64(), counterFreq = in.f64(), ticks = in.f64();
    const int32_t counterType = static_cast<int32_t>(in.u32() % 3);
    const int32_t sample = static_cast<int32_t>(in.u32());
    std::string text = in.rest();
    CheckFormats(rate);
    CheckFormats(counterFreq);

    std::FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (!f) return 0;  // an empty text
    std::vector<TimeStamp> stamps;
    for (int reads = 0; reads < 64; ++reads) {
        TimeStamp t;
        std::memset(&t, 0xA5, sizeof t);
        const std::vector<uint64_t> before = FieldBits(t);
        const int fields = GavrokReadTimeStamp(f, &t, reads % 5 == 4);
        FUZZ_CHECK(fields >= 0 && fields <= 12, "%d fields", fields);
        const std::vector<uint64_t> after = FieldBits(t);
        for (int i = fields; i < 12; ++i)
            FUZZ_CHECK(after[i] == before[i], "field %d changed after a read of %d fields", i, fields);
        if (fields == 0) {
            if (std::feof(f)) break;
            continue;
        }
        stamps.push_back(t);
        if (fields == 12) {
            const std::string line = Line(t);
            TimeStamp back;
            FUZZ_CHECK(ReadLine(line, &back), "written line reads back short: %s", line.c_str());
            FUZZ_CHECK(SameFields(t, back), "fields differ after reading back: %s", line.c_str());
            FUZZ_CHECK(Line(back) == line, "line differs after reading back: %s", line.c_str());
        }
    }
    std::fclose(f);

    for (size_t i = 0; i < stamps.size(); ++i) {
        const TimeStamp &a = stamps[i];
        const TimeStamp &b = i + 1 < stamps.size() ? stamps[i + 1] : stamps[i];
        CheckFormats(a.SecSince1970);
        double out = kUntouched;
        if (GavrokTimeFromRate(&a, &b, rate, sample, &out)) {
            CheckFormats(out);
            double later = kUntouched;
            // Sample points are counted from the stamp modulo 2^32: the
            // next one goes on unless that count wraps there.
            const bool onward = GavrokSampleDelta(sample + 1, a.Sample) > GavrokSampleDelta(sample, a.Sample);
            if (sample < INT32_MAX && onward && GavrokTimeFromRate(&a, &b, rate, sample + 1, &later))
                FUZZ_CHECK(!(later < out), "method 1 goes back: %a then %a", out, later);
        } else {
            FUZZ_CHECK(out == kUntouched, "method 1 failed and wrote %a", out);
        }
        out = kUntouched;
        if (GavrokTimeFromPps(&a, &b, counterFreq, counterType, sample, &out))
            CheckFormats(out);
        else
            FUZZ_CHECK(out == kUntouched, "method 2 failed and wrote %a", out);
        out = kUntouched;
        if (GavrokTimeFromCountChannel(&a, &b, ticks, sample, &out))
            CheckFormats(out);
        else
            FUZZ_CHECK(out == kUntouched, "method 3 failed and wrote %a", out);
    }
    return 0;
}
