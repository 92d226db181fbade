// Listing of the records of a recording: a heading for each record and the
// contents of the records whose data was read.
#include <cstdio>
#include <cstring>

#include "gavrok.h"
#include "rectext.h"

namespace {

struct KindName {
    uint32_t tagId;
    const char *name;
};

const KindName kKinds[] = {
    {QKDAT_TAG_TA16, "16 bit analog data"}, {QKDAT_TAG_TA24, "24 bit analog data"},
    {QKDAT_TAG_TPPS, "GPS pps data"},       {QKDAT_TAG_TSER, "GPS serial data"},
    {QKDAT_TAG_TEOF, "End of File"},
};

int32_t Load32(const unsigned char *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t Load16(const unsigned char *p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Point numbers count on modulo 2^32 instead of overflowing.
int32_t Next(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u); }

// Analog samples, one line per sample point. Only whole sample points are
// listed: a point is listed when both the byte budget (counted in
// AtodWordSize steps) and the data left (counted in the record's own sample
// width) still hold all its samples; a partial last point ends the listing.
// A channel count or word size of 0 or less lists no lines. A mark channel
// index outside the sample point marks no line.
void WriteAnalog(std::FILE *out, const DatHeader *h, const unsigned char *data, uint32_t tagBytes,
                 bool wide, int hexOutput, int timeMode) {
    if (h->Channels <= 0 || h->AtodWordSize <= 0) return;
    const int64_t channels = h->Channels;
    const int64_t width = wide ? 4 : 2;
    const int64_t budgetPerPoint = channels * h->AtodWordSize;
    const int64_t bytesPerPoint = channels * width;
    const int32_t markIndex = h->ChannelMarkIndex;
    const bool hasMark = markIndex >= 0 && markIndex < h->Channels;
    int32_t &point = wide ? g_rectext.pointNumber24 : g_rectext.pointNumber16;

    int64_t budget = tagBytes;
    int64_t offset = 0;
    for (int line = 0; budget >= budgetPerPoint && offset + bytesPerPoint <= tagBytes; ++line) {
        const unsigned char *p = data + offset;
        char mark = ' ';
        if (hasMark) {
            const unsigned char *m = p + width * markIndex;
            if ((wide ? Load32(m) : Load16(m)) != 0) mark = '<';
        }
        std::fprintf(out, "%010d  %03d", point, line);
        for (int64_t k = 0; k < channels; ++k, p += width) {
            if (wide) {
                int32_t v = Load32(p);
                if (hexOutput == 1)
                    std::fprintf(out, "  0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(v)));
                else
                    std::fprintf(out, "   %+9ld", static_cast<long>(v));
            } else {
                int32_t v = Load16(p);
                if (hexOutput == 1)
                    std::fprintf(out, "  0x%04X", static_cast<unsigned>(v));
                else
                    std::fprintf(out, "  %+6d", v);
            }
        }
        if (wide && timeMode != 0) {
            char text[32];
            SampleTimeText(h, timeMode, point, text);
            std::fprintf(out, " %s", text);
        }
        std::fprintf(out, " %c%c\n", mark, mark);
        budget -= budgetPerPoint;
        offset += bytesPerPoint;
        point = Next(point);
    }
}

void WritePps(std::FILE *out, const DatHeader *h, const unsigned char *data, uint32_t tagBytes) {
    // Whole entries only; trailing bytes are ignored.
    for (uint32_t at = 0; at + sizeof(GpsPpsRecord) <= tagBytes; at += sizeof(GpsPpsRecord)) {
        GpsPpsRecord r;
        std::memcpy(&r, data + at, sizeof r);
        int32_t delta = GavrokCountDelta(r.CountAtDreadyLow, r.CountAtDreadyHigh, r.CountAtPpsLow,
                                         r.CountAtPpsHigh, h->CounterType);
        std::fprintf(out,
                     "PpsEvent=%u, Cnt @Pps=0x%08lX%08lX @Dready=0x%08lX%08lX (D-P=%ld)\n",
                     static_cast<unsigned>(r.PpsEvent), static_cast<unsigned long>(r.CountAtPpsHigh),
                     static_cast<unsigned long>(r.CountAtPpsLow),
                     static_cast<unsigned long>(r.CountAtDreadyHigh),
                     static_cast<unsigned long>(r.CountAtDreadyLow), static_cast<long>(delta));
    }
}

void WriteSerial(std::FILE *out, const unsigned char *data, uint32_t tagBytes) {
    // Whole entries only. A sentence count outside 0..7 is held to that
    // range, and a slot without a zero byte prints up to its end.
    for (uint32_t at = 0; at + sizeof(GpsSerialRecord) <= tagBytes; at += sizeof(GpsSerialRecord)) {
        GpsSerialRecord r;
        std::memcpy(&r, data + at, sizeof r);
        std::fprintf(out, "Serial for PpsEvent = %u, NMEA string count = %d\n",
                     static_cast<unsigned>(r.PpsEvent), static_cast<int>(r.NmeaCount));
        int count = r.NmeaCount < 0 ? 0 : r.NmeaCount > 7 ? 7 : r.NmeaCount;
        for (int k = 0; k < count; ++k)
            std::fprintf(out, "%.*s", static_cast<int>(sizeof r.NmeaStrings[k]), r.NmeaStrings[k]);
    }
}

void WriteDump(std::FILE *out, const unsigned char *data, uint32_t tagId, uint32_t tagBytes) {
    std::fprintf(out, "Unknown data type 0x%X\n", static_cast<unsigned>(tagId));
    for (uint32_t i = 0; i < tagBytes; ++i) {
        std::fprintf(out, "%02X ", data[i]);
        if ((i + 1) % 10 == 0) std::fputc('\n', out);
    }
    std::fputc('\n', out);
}

}  // namespace

void WriteRecordHeading(std::FILE *out, const DatTag *tag) {
    const char *kind = "Unknown";
    for (const KindName &k : kKinds)
        if (k.tagId == tag->TagId) kind = k.name;
    std::fprintf(out, "\nRecord Type: %s,  Tag: %.4s,  Bytes: %lu\n", kind,
                 reinterpret_cast<const char *>(&tag->TagId),
                 static_cast<unsigned long>(tag->TagBytes));
}

void WriteRecordBody(std::FILE *out, const DatHeader *header, const unsigned char *data,
                     uint32_t tagId, uint32_t tagBytes, int hexOutput, int timeMode) {
    switch (tagId) {
        case QKDAT_TAG_TA16:
            WriteAnalog(out, header, data, tagBytes, false, hexOutput, timeMode);
            break;
        case QKDAT_TAG_TA24:
            WriteAnalog(out, header, data, tagBytes, true, hexOutput, timeMode);
            break;
        case QKDAT_TAG_TPPS:
            WritePps(out, header, data, tagBytes);
            break;
        case QKDAT_TAG_TSER:
            WriteSerial(out, data, tagBytes);
            break;
        default:
            WriteDump(out, data, tagId, tagBytes);
            break;
    }
}
