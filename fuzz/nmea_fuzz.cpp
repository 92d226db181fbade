// The NMEA splitter and the five per-sentence operations on arbitrary text.
//
// Input: a control byte, then the text. With bit 0 set the text becomes
// the body of a framed sentence: "$", the text (without "$", "*", CR, LF
// and NUL), "*", its checksum in two hex digits (lower case with bit 1)
// and CR LF, so that the field extractors see many well-formed sentences.
//
// Properties: the splitter reads no further than the text's NUL (the text
// lies at the very end of its allocation, of any length); it
// succeeds exactly when the frame rules and the checksum say so (checked
// against a model written from those rules); every slot it fills stays
// terminated; each operation leaves its outputs empty when it fails and
// gives results consistent with each other when it succeeds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gavrok.h"
#include "harness.h"

namespace {

// The splitter's verdict from its rules: "$" first; the scan ends at NUL or
// LF, whatever the length; no second "$";
// fewer than 17 delimiters (",", "*", CR), at least one; the field closed
// by the last delimiter, read as "%X", equals the XOR of every character
// before "*" that is not "$" or "*".
bool ModelSplit(const std::string &text) {
    if (text.empty() || text[0] != '$') return false;
    int delimiters = 0;
    uint32_t running = 0, captured = 0;
    std::string field, lastClosed;  // the current field, the last one closed
    size_t i = 1;
    for (;; ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        if (c == '\0' || c == '\n') break;
        if (c == '$') return false;
        if (c == ',' || c == '*' || c == '\r') {
            if (++delimiters == 17) return false;
            if (c == '*')
                captured = running;
            else
                running ^= static_cast<unsigned char>(c);
            lastClosed = field;
            field.clear();
            continue;
        }
        field += c;
        running ^= static_cast<unsigned char>(c);
    }
    if (delimiters == 0) return false;
    // The slot holds at most 10 characters of the field; "%X" reads it:
    // blanks, a sign, an optional "0x" before a digit, then hex digits.
    const std::string slot = lastClosed.substr(0, 10);
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const std::string s = slot + std::string(3, '\0');  // room to look ahead
    size_t p = 0;
    while (s[p] == ' ' || (s[p] >= '\t' && s[p] <= '\r')) ++p;
    bool negative = false;
    if (s[p] == '+' || s[p] == '-') negative = s[p++] == '-';
    if (s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X') && hexValue(s[p + 2]) >= 0) p += 2;
    uint32_t checksum = 0;
    for (; p < slot.size() && hexValue(s[p]) >= 0; ++p)
        checksum = checksum * 16u + static_cast<uint32_t>(hexValue(s[p]));
    if (negative) checksum = 0u - checksum;
    return checksum == captured;
}

std::string Frame(const std::string &raw, bool lowerCase) {
    std::string body;
    for (char c : raw)
        if (c != '$' && c != '*' && c != '\r' && c != '\n' && c != '\0') body += c;
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, lowerCase ? "*%02x\r\n" : "*%02X\r\n", sum);
    return "$" + body + tail;
}

bool Terminated(const NmeaFields &f) {
    for (const auto &slot : f.Fields)
        if (std::memchr(slot, '\0', sizeof slot) == nullptr) return false;
    return true;
}

double Seconds(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
    double out = -1;
    return GavrokDateToSeconds(y, mo, d, h, mi, s, 0, &out) ? out : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    std::string text = in.rest();
    if (control & 1) text = Frame(text, control & 2);
    // The text as the splitter sees it: up to its first NUL, in an
    // allocation that ends with that NUL.
    const size_t length = strnlen(text.c_str(), text.size());
    std::unique_ptr<char[]> exact(new char[length + 1]);
    std::memcpy(exact.get(), text.c_str(), length + 1);
    const char *sentence = exact.get();
    const std::string seen(sentence, length);

    NmeaFields fields;
    const int split = GavrokNmeaSplit(sentence, &fields);
    FUZZ_CHECK(split == (ModelSplit(seen) ? 1 : 0), "splitter says %d for \"%s\"", split, seen.c_str());
    if (split) {
        FUZZ_CHECK(fields.FieldCount >= 1 && fields.FieldCount <= 16, "FieldCount %d", fields.FieldCount);
        FUZZ_CHECK(Terminated(fields), "a slot lost its terminator");
    }

    double secs = 1;
    int32_t h = 1, mi = 1, s = 1, us = 1, src = 1;
    const int timeOk = GavrokNmeaTime(sentence, &secs, &h, &mi, &s, &us, &src);
    if (timeOk) {
        FUZZ_CHECK(split, "a time from a sentence that does not split");
        FUZZ_CHECK(us == 0, "microsecond %d", us);
        FUZZ_CHECK(src == GpsSourceZda || src == GpsSourceRmc || src == GpsSourceGga ||
                       src == GpsSourceGll,
                   "time source %d", src);
        FUZZ_CHECK(secs == static_cast<double>(h) * 3600 + mi * 60.0 + s, "seconds %f for %d:%d:%d",
                   secs, h, mi, s);
    } else {
        FUZZ_CHECK(secs == 0 && h == 0 && mi == 0 && s == 0 && us == 0 && src == -1,
                   "failed time left outputs set");
    }

    double dateSecs = 1;
    int32_t y = 1, mo = 1, d = 1, dsrc = 1;
    const int dateOk = GavrokNmeaDate(sentence, &dateSecs, &y, &mo, &d, &dsrc);
    if (dateOk) {
        FUZZ_CHECK(split, "a date from a sentence that does not split");
        FUZZ_CHECK(dsrc == GpsSourceZda || dsrc == GpsSourceRmc, "date source %d", dsrc);
        FUZZ_CHECK(dateSecs == Seconds(y, mo, d, 0, 0, 0), "date seconds %f", dateSecs);
    } else {
        FUZZ_CHECK(dateSecs == 0 && y == 0 && mo == 0 && d == 0 && dsrc == -1,
                   "failed date left outputs set");
    }

    double both = 1;
    int32_t bothDate = 5, bothTime = 5;
    const int bothOk = GavrokNmeaDateTime(sentence, &both, &bothDate, &bothTime);
    if (!split) FUZZ_CHECK(!bothOk && bothDate == 0 && bothTime == 0 && both == 0, "no split");
    if (bothOk) {
        FUZZ_CHECK(bothDate == bothTime && (bothDate == GpsSourceZda || bothDate == GpsSourceRmc),
                   "sources %d and %d", bothDate, bothTime);
        FUZZ_CHECK(both >= 0 && both <= GAVROK_SECONDS_MAX && both == std::floor(both), "seconds %f", both);
        if (dateOk && timeOk)
            FUZZ_CHECK(both == dateSecs + secs, "%f is not %f + %f", both, dateSecs, secs);
    } else {
        FUZZ_CHECK(both == 0, "failed date and time left seconds %f", both);
    }

    double lat = 1, lon = 1, alt = 1;
    int32_t psrc = 1;
    if (GavrokNmeaPosition(sentence, &lat, &lon, &alt, &psrc)) {
        FUZZ_CHECK(split, "a position from a sentence that does not split");
        FUZZ_CHECK(psrc == GpsSourceRmc || psrc == GpsSourceGga || psrc == GpsSourceGll,
                   "position source %d", psrc);
        FUZZ_CHECK(psrc == GpsSourceGga || alt == 0, "altitude %f", alt);
    } else {
        FUZZ_CHECK(lat == 0 && lon == 0 && alt == 0 && psrc == -1, "failed position left outputs set");
    }

    int32_t sats = 1, ssrc = 1;
    if (GavrokNmeaSatellites(sentence, &sats, &ssrc)) {
        FUZZ_CHECK(split, "satellites from a sentence that does not split");
        FUZZ_CHECK(ssrc == GpsSourceGga || ssrc == GpsSourceGsv, "satellite source %d", ssrc);
    } else {
        FUZZ_CHECK(sats == 0 && ssrc == -1, "failed satellites left outputs set");
    }
    return 0;
}
