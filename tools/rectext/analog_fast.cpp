// SPDX-License-Identifier: MIT
// The fast analog writer: the same bytes as the format strings give,
// produced without printf and put straight into the listing's output
// blocks.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "analog_listing.h"
#include "gavrok.h"
#include "digit_pairs.h"
#include "listing_output.h"
#include "timecolumn.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digit words are laid out little-endian");

// How many lines a record lists (analog_listing.h); the plain writer
// counts with it too.
int64_t AnalogLineCount(const DatHeader *h, uint32_t tagBytes, bool wide) {
    if (h->Channels <= 0 || h->AtodWordSize <= 0) return 0;
    // A line is started while the budget is above 0, and a started line
    // takes all its channels, so the budget allows one line per started
    // Channels x AtodWordSize bytes (the last one may end below 0).
    const int64_t budgetPerLine = static_cast<int64_t>(h->Channels) * h->AtodWordSize;
    const int64_t byBudget = (tagBytes + budgetPerLine - 1) / budgetPerLine;
    const int64_t byData = tagBytes / (static_cast<int64_t>(h->Channels) * (wide ? 4 : 2));
    return byBudget < byData ? byBudget : byData;
}

namespace {

constexpr size_t kRoom = 64;  // the longest field written between checks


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
    char text[512] = {};
    constexpr HexPairs() {
        constexpr char kHex[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            text[2 * b] = kHex[b >> 4];
            text[2 * b + 1] = kHex[b & 15];
        }
    }
};

constexpr HexPairs kHexPairs;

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
    const char *t = kHexPairs.text;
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


}  // namespace

void WriteAnalogFast(ListingOutput &out, const AnalogRecord &r) {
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
            SampleTimeTexts(*r.time, h, r.timeMode, *r.point, left < kTimeTextBatch ? static_cast<int>(left) : kTimeTextBatch,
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
