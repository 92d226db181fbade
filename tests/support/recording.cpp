// SPDX-License-Identifier: MIT
#include "recording.h"

namespace qktest {

// Builds test recordings as plain bytes: a 1496-byte header, its zero fill and tagged records. The
// order of the appends is the header's layout, so a field added or resized here moves everything
// after it away from the offsets in off, by which SetChannel patches a finished header.
Bytes DefaultHeaderBytes() {
    const int32_t U = -12345;
    Bytes b;
    b.raw("QKQK").i32(105).text("QK", 32).text("QK", 32).i32(U).i32(U).text("*.DAT", 32);
    b.i32(U).i32(U).i32(U).i32(U);
    for (int i = 0; i < 4; ++i) {
        b.i32(0).i32(U).i32(U).i32(U);     // Type, SampleFromRun, SampleFromFile, GpsMarkIndex
        b.i32(U).i32(U).i32(U).i32(0);     // Year, Month, Day, YMDSource
        b.i32(U).i32(U).i32(U).i32(U);     // Hour, Minute, Second, Microsecond
        b.i32(0).i32(U);                   // HMSSource, Unused1
    }
    b.i32(0).i32(U).i32(U).i32(U);         // Channels, mark index, pts/record, pts/file
    b.zeros(65 * 16);                      // channel table
    b.i32(4).i32(0);                       // AtodWordSize, AtodDataCoding
    b.f64(U).f64(U).f64(1.0).f64(0.0).f64(1.0);
    b.i32(0).i32(U);                       // CounterType, CounterFreq
    b.f64(U).f64(U).f64(U).i32(0).i32(0);  // location
    return b;
}

// With a 1496-byte header the area is 4096 bytes long.
Bytes HeaderArea(const Bytes &header1496) {
    Bytes b;
    b.append(header1496).zeros(2600);
    return b;
}

// The count is written as given, so it can differ from the size of data.
Bytes RecordWithCount(const std::string &tag4, uint32_t tagBytes, const Bytes &data) {
    Bytes b;
    b.text(tag4, 4).u32(tagBytes).u32(0).u32(0).append(data);
    return b;
}

Bytes Record(const std::string &tag4, const Bytes &data) {
    return RecordWithCount(tag4, static_cast<uint32_t>(data.size()), data);
}

// j runs from 0 to 64. Entry 2 has its number at 368 + 32 = 400 and its name at 404.
void SetChannel(Bytes &header, int j, int32_t number, const std::string &name) {
    size_t at = off::Channel0 + 16 * static_cast<size_t>(j);
    header.putI32At(at, number);
    header.putTextAt(at + 4, name, 12);
}

}  // namespace qktest
