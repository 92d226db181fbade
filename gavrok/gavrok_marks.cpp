// SPDX-License-Identifier: MIT
// GPS mark entries: layout checks, counter arithmetic and the conversions
// between entry arrays and parallel arrays.
#include "gavrok_marks.h"

#include <stddef.h>
#include <string.h>

#include "gavrok_report_internal.h"
#include "gavrok_sentences_internal.h"

// Entries cross the program's edge as raw bytes, so these checks pin each offset at compile time.
// Reordering or widening a field stops the build instead of silently shifting every field behind
// it.
static_assert(sizeof(GpsPpsRecord) == GAVROK_PPS_RECORD_BYTES, "PPS entry size");
static_assert(offsetof(GpsPpsRecord, Flags) == 0, "PPS Flags");
static_assert(offsetof(GpsPpsRecord, PpsEvent) == 4, "PPS PpsEvent");
static_assert(offsetof(GpsPpsRecord, CountAtPpsLow) == 8, "PPS CountAtPps low");
static_assert(offsetof(GpsPpsRecord, CountAtPpsHigh) == 12, "PPS CountAtPps high");
static_assert(offsetof(GpsPpsRecord, CountAtDreadyLow) == 16, "PPS CountAtDready low");
static_assert(offsetof(GpsPpsRecord, CountAtDreadyHigh) == 20, "PPS CountAtDready high");

static_assert(sizeof(GpsSerialRecord) == GAVROK_SERIAL_RECORD_BYTES, "serial entry size");
static_assert(offsetof(GpsSerialRecord, Flags) == 0, "serial Flags");
static_assert(offsetof(GpsSerialRecord, PpsEvent) == 4, "serial PpsEvent");
static_assert(offsetof(GpsSerialRecord, NmeaCount) == 8, "serial NmeaCount");
static_assert(offsetof(GpsSerialRecord, NmeaStrings) == 12, "serial NmeaStrings");
// The operand of sizeof is not evaluated, so the null pointer is never dereferenced.
static_assert(sizeof(((GpsSerialRecord *)nullptr)->NmeaStrings) == GAVROK_SERIAL_TEXT_BYTES,
              "serial NmeaStrings size");
// The text ends at 12 + 7 * 83 = 593. Three padding bytes bring the entry to 596, a multiple of 4,
// so the 32-bit fields stay aligned in an array of entries.
static_assert(offsetof(GpsSerialRecord, Padding) == 593, "serial padding");

namespace {

const int32_t kTicksPerSecond = 1000000;

}  // namespace

extern "C" {

// The clamp comes from the slot walk, not from this function, which only adds the null check.
int32_t GavrokSerialSentenceCount(const GpsSerialRecord *entry) {
    if (!entry) return 0;
    return gavrok::NmeaSlotWalk(entry->NmeaStrings, entry->NmeaCount).Count();
}

int32_t GavrokCountDelta(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh,
                         int32_t counterType) {
    // Unsigned arithmetic wraps modulo 2^32; the result is then read as
    // signed, which is the wrapping signed 32-bit difference.
    uint32_t d;
    if (counterType == 0) {
        d = aLow - bLow;
    } else {
        // Each term may wrap on its own and the sum is still right modulo 2^32. For 11 s 100 us
        // minus 10 s 999900 us, 1000000 plus the wrapped -999800 gives 200.
        d = (aHigh - bHigh) * static_cast<uint32_t>(kTicksPerSecond) + (aLow - bLow);
    }
    return static_cast<int32_t>(d);
}

uint64_t GavrokCountAdvance(uint32_t low, uint32_t high, int32_t delta, int32_t counterType) {
    if (counterType == 0) {
        uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
        // A negative delta becomes a large unsigned value whose addition wraps into a subtraction.
        // Adding -1 to 0x100000000 gives 0xFFFFFFFF, borrow included.
        return value + static_cast<uint64_t>(static_cast<int64_t>(delta));
    }
    // Seconds in the high word, microseconds 0..999999 in the low word.
    // The loops run at most a few thousand times (|delta| < 2^31 and a low
    // word below 2^32) and keep the carry rules exact for any input,
    // including a low word that is already out of its range.
    uint32_t h = high;
    uint32_t l = low;
    if (delta >= 0) {
        // A remainder of exactly 1000000 is left to the low-word loop below, which carries it:
        // 999900 + 1000000 = 1999900 becomes one more second and 999900.
        while (delta > kTicksPerSecond) {
            h += 1;
            delta -= kTicksPerSecond;
        }
        l += static_cast<uint32_t>(delta);
        while (l >= static_cast<uint32_t>(kTicksPerSecond)) {
            h += 1;
            l -= kTicksPerSecond;
        }
    } else {
        // Whole seconds come off first, which also keeps the negation of delta below within range.
        // INT32_MIN takes 2147 rounds and leaves -483648.
        while (delta < -kTicksPerSecond) {
            h -= 1;
            delta += kTicksPerSecond;
        }
        // The borrow must come before the subtraction, or the unsigned low word would wrap below
        // zero. From 10 s 0 us with delta -1, the words become 9 and 1000000, then 9 and 999999.
        while (static_cast<int32_t>(l) < -delta) {
            h -= 1;
            l += kTicksPerSecond;
        }
        l += static_cast<uint32_t>(delta);
    }
    return (static_cast<uint64_t>(h) << 32) | l;
}

int GavrokRecordSizes(int32_t *ppsBytes, int32_t *serialBytes) {
    if (ppsBytes) *ppsBytes = GAVROK_PPS_RECORD_BYTES;
    if (serialBytes) *serialBytes = GAVROK_SERIAL_RECORD_BYTES;
    return 1;
}

int GavrokPpsArrays(int32_t direction, int32_t count, GpsPpsRecord *entries,
                    uint32_t *flags, uint32_t *ppsEvent,
                    uint32_t *countAtPpsHigh, uint32_t *countAtPpsLow,
                    uint32_t *countAtDreadyHigh, uint32_t *countAtDreadyLow,
                    GavrokError *error) {
    // Tested before the entries pointer, so an empty conversion succeeds even with null entries.
    if (count == 0) {
        GavrokReportError(error, GavrokErrorNone);
        return 1;
    }
    // A negative count cannot describe an array: refused like a missing one.
    if (!entries || count < 0) {
        GavrokReportError(error, GavrokErrorBadParameter);
        return 0;
    }
    if (direction == 0) {
        for (int32_t i = 0; i < count; ++i) {
            const GpsPpsRecord &e = entries[i];
            if (flags) flags[i] = e.Flags;
            if (ppsEvent) ppsEvent[i] = e.PpsEvent;
            if (countAtPpsHigh) countAtPpsHigh[i] = e.CountAtPpsHigh;
            if (countAtPpsLow) countAtPpsLow[i] = e.CountAtPpsLow;
            if (countAtDreadyHigh) countAtDreadyHigh[i] = e.CountAtDreadyHigh;
            if (countAtDreadyLow) countAtDreadyLow[i] = e.CountAtDreadyLow;
        }
        return 1;
    }
    // All six pointers are checked before the first store, so a refusal never leaves the entries
    // half written.
    if (!flags || !ppsEvent || !countAtPpsHigh || !countAtPpsLow || !countAtDreadyHigh ||
        !countAtDreadyLow) {
        GavrokReportError(error, GavrokErrorBadParameter);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        GpsPpsRecord &e = entries[i];
        e.Flags = flags[i];
        e.PpsEvent = ppsEvent[i];
        e.CountAtPpsHigh = countAtPpsHigh[i];
        e.CountAtPpsLow = countAtPpsLow[i];
        e.CountAtDreadyHigh = countAtDreadyHigh[i];
        e.CountAtDreadyLow = countAtDreadyLow[i];
    }
    return 1;
}

int GavrokSerialArrays(int32_t direction, int32_t count, GpsSerialRecord *entries,
                       uint32_t *flags, uint32_t *ppsEvent, int32_t *nmeaCount,
                       char *text, GavrokError *error) {
    // The return value alone does not tell an empty call from a failed one here; the error code
    // does.
    if (count == 0) {
        GavrokReportError(error, GavrokErrorNone);
        return 0;
    }
    if (!entries || count < 0) {
        GavrokReportError(error, GavrokErrorBadParameter);
        return 0;
    }
    if (direction == 0) {
        for (int32_t i = 0; i < count; ++i) {
            const GpsSerialRecord &e = entries[i];
            if (flags) flags[i] = e.Flags;
            if (ppsEvent) ppsEvent[i] = e.PpsEvent;
            if (nmeaCount) nmeaCount[i] = e.NmeaCount;
            if (text) {
                // The index is widened before the multiplication because a signed 32-bit product
                // would overflow from entry 3696186 on. All seven slots are copied whatever
                // NmeaCount says, so unused slots travel too.
                memcpy(text + static_cast<size_t>(i) * GAVROK_SERIAL_TEXT_BYTES, e.NmeaStrings,
                       GAVROK_SERIAL_TEXT_BYTES);
            }
        }
        return 1;
    }
    if (!flags || !ppsEvent || !nmeaCount || !text) {
        GavrokReportError(error, GavrokErrorBadParameter);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        GpsSerialRecord &e = entries[i];
        e.Flags = flags[i];
        e.PpsEvent = ppsEvent[i];
        // Stored as given, without a range check; GavrokSerialSentenceCount clamps it when the
        // entry is read.
        e.NmeaCount = nmeaCount[i];
        // Padding is not assigned, so a packed entry keeps the padding bytes it had before.
        memcpy(e.NmeaStrings, text + static_cast<size_t>(i) * GAVROK_SERIAL_TEXT_BYTES,
               GAVROK_SERIAL_TEXT_BYTES);
    }
    return 1;
}

}  // extern "C"
