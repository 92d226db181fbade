// The lines of analog records: one line per sample point. Two writers give
// the same bytes: the fast one formats into a large buffer without printf;
// the plain one prints every field with the listing's format strings and
// serves as the reference that the fast one is checked against.
#ifndef TOOLS_RECTEXT_ANALOG_LISTING_H
#define TOOLS_RECTEXT_ANALOG_LISTING_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qkdat.h"

// One sample as stored: a "TA24" sample is a signed 32-bit word, a "TA16"
// sample a signed 16-bit word widened with its sign.
inline int32_t AnalogSample(const unsigned char *p, bool wide) {
    if (wide) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

class ListingOutput;
struct TimeColumn;

struct AnalogRecord {
    const DatHeader *header;
    const unsigned char *data;
    uint32_t tagBytes;
    bool wide;         // "TA24" (4-byte samples) or "TA16" (2-byte samples)
    int hexOutput;     // 1: hexadecimal samples
    int timeMode;      // 0 none, 1 calendar, 2 seconds ("TA24" only)
    int32_t *point;    // number of the next sample point of this width
    TimeColumn *time;  // the time column of a timed listing
};

// How many sample points a record lists. The byte budget starts at the
// record's TagBytes and falls by AtodWordSize per sample, and a line is
// started while it is above 0; the data moves by the record's own sample
// width (2 or 4 bytes). The listing stops before a line whose samples would
// lie past the record's data, so a partial last point is not listed and
// nothing past the data is read. For the usual records (sample width equal
// to AtodWordSize) this is the number of whole points. A channel count or
// word size of 0 or less lists no lines.
int64_t AnalogLineCount(const DatHeader *header, uint32_t tagBytes, bool wide);

// Whether a point's mark-channel sample is non-zero; a mark channel index
// outside the sample point marks nothing.
bool AnalogMarked(const DatHeader *header, const unsigned char *point, bool wide);

// The two writers of analog lines: the fast one needs block output.
using AnalogWriter = void (*)(ListingOutput &out, const AnalogRecord &record);
void WriteAnalogFast(ListingOutput &out, const AnalogRecord &record);
void WriteAnalogPlain(ListingOutput &out, const AnalogRecord &record);

#endif
