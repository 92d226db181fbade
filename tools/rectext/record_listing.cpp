// SPDX-License-Identifier: MIT
// Listing of the records of a recording: a heading for each record and the
// contents of the records whose data was read.
#include <cstdio>
#include <cstring>

#include "analog_listing.h"
#include "gavrok.h"
#include "listing_output.h"
#include "rectext.h"

namespace {

// Turns the bytes of a record into listing text. WriteRecordHeading prints the line that names the
// record, and WriteRecordBody chooses by tag id who lists the contents. Analog data goes to the
// run's writer, which moves the point number on through a pointer, so that numbering continues in
// the next record of that width. Pulse, serial and unknown data go to the helpers here, which copy
// each whole entry into a local structure first, because its place in the buffer need not suit the
// structure's alignment.
void WritePps(ListingOutput &out, const DatHeader *h, const unsigned char *data, uint32_t tagBytes) {
    // Whole entries only; trailing bytes are ignored.
    for (uint32_t at = 0; at + sizeof(GpsPpsRecord) <= tagBytes; at += sizeof(GpsPpsRecord)) {
        GpsPpsRecord r;
        std::memcpy(&r, data + at, sizeof r);
        int32_t delta = GavrokCountDelta(r.CountAtDreadyLow, r.CountAtDreadyHigh, r.CountAtPpsLow,
                                         r.CountAtPpsHigh, h->CounterType);
        // The high word is printed first and both have eight digits, so the two read as one 64-bit
        // count.
        out.Printf(
                     "PpsEvent=%u, Cnt @Pps=0x%08lX%08lX @Dready=0x%08lX%08lX (D-P=%ld)\n",
                     static_cast<unsigned>(r.PpsEvent), static_cast<unsigned long>(r.CountAtPpsHigh),
                     static_cast<unsigned long>(r.CountAtPpsLow),
                     static_cast<unsigned long>(r.CountAtDreadyHigh),
                     static_cast<unsigned long>(r.CountAtDreadyLow), static_cast<long>(delta));
    }
}

void WriteSerial(ListingOutput &out, const unsigned char *data, uint32_t tagBytes) {
    // Whole entries only. A sentence count outside 0..7 is held to that
    // range, and a slot without a zero byte prints up to its end.
    for (uint32_t at = 0; at + sizeof(GpsSerialRecord) <= tagBytes; at += sizeof(GpsSerialRecord)) {
        GpsSerialRecord r;
        std::memcpy(&r, data + at, sizeof r);
        // Prints the count as stored, before it is limited: a count of 9 is shown as 9 although
        // seven slots follow.
        out.Printf("Serial for PpsEvent = %u, NMEA string count = %d\n",
                     static_cast<unsigned>(r.PpsEvent), static_cast<int>(r.NmeaCount));
        int count = r.NmeaCount < 0 ? 0 : r.NmeaCount > 7 ? 7 : r.NmeaCount;
        for (int k = 0; k < count; ++k)
            out.Printf("%.*s", static_cast<int>(sizeof r.NmeaStrings[k]), r.NmeaStrings[k]);
    }
}

void WriteDump(ListingOutput &out, const unsigned char *data, uint32_t tagId, uint32_t tagBytes) {
    out.Printf("Unknown data type 0x%X\n", static_cast<unsigned>(tagId));
    for (uint32_t i = 0; i < tagBytes; ++i) {
        out.Printf("%02X ", data[i]);
        // Ten bytes to a line: 25 bytes break after 10 and 20, and the newline after the loop ends
        // the last five. A multiple of ten therefore ends in an empty line.
        if ((i + 1) % 10 == 0) out.Putc('\n');
    }
    out.Putc('\n');
}

}  // namespace

void WriteRecordHeading(ListingOutput &out, const DatTag *tag, const QkRecKindRow *kind) {
    // The tag is printed from the memory of its id. It has no zero byte at its end, so the
    // precision of 4 is what stops the output.
    out.Printf("\nRecord Type: %s,  Tag: %.4s,  Bytes: %lu\n", kind ? kind->Name : "Unknown",
                 reinterpret_cast<const char *>(&tag->TagId),
                 static_cast<unsigned long>(tag->TagBytes));
}

void WriteRecordBody(RectextRun &run, const unsigned char *data, uint32_t tagId, uint32_t tagBytes) {
    ListingOutput &out = run.listing;
    const DatHeader *header = &run.header;
    const int hexOutput = run.hexOutput ? 1 : 0;
    switch (tagId) {
        case QKDAT_TAG_TA16:
            // The time mode is fixed at 0 here: 16-bit records get no time column even when the
            // run has one.
            run.writeAnalog(out, {header, data, tagBytes, false, hexOutput, 0, &run.pointNumber16, &run.time});
            break;
        case QKDAT_TAG_TA24:
            run.writeAnalog(out, {header, data, tagBytes, true, hexOutput, run.timeMode, &run.pointNumber24,
                                  &run.time});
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
