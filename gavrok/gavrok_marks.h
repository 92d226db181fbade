/* SPDX-License-Identifier: MIT */
/* GPS mark entries and the arithmetic on the device's on-board counter.
 *
 * The driver delivers, and recordings store, arrays of these entries
 * unchanged ("TPPS" and "TSER" record payloads): little-endian, packed one
 * after another, in exactly the layouts below. A 64-bit counter value is
 * two 32-bit words, the low word first.
 */
#ifndef GAVROK_GAVROK_MARKS_H
#define GAVROK_GAVROK_MARKS_H

#include <stdint.h>

#include "gavrok_base.h"
#include "gavrok_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GAVROK_PPS_RECORD_BYTES 24
#define GAVROK_SERIAL_RECORD_BYTES 596
/* GAVROK_NMEA_SLOTS, GAVROK_NMEA_SLOT_BYTES: gavrok_base.h. */
/* The seven sentence slots of one serial entry, as one block of text. */
#define GAVROK_SERIAL_TEXT_BYTES (GAVROK_NMEA_SLOTS * GAVROK_NMEA_SLOT_BYTES)

/* A PPS entry is usable for timing only when both of these Flags bits are
 * set; the other bits are not interpreted. */
#define GAVROK_PPS_FLAGS_VALID 3u

/* One PPS mark (24 bytes).
 *   0 Flags   4 PpsEvent   8 CountAtPps low   12 CountAtPps high
 *  16 CountAtDready low   20 CountAtDready high
 * CountAtPps: counter latched at the pulse edge. CountAtDready: counter
 * latched at the data-ready of the conversion that carries the pulse's mark. */
typedef struct GpsPpsRecord {
    uint32_t Flags;
    uint32_t PpsEvent;
    uint32_t CountAtPpsLow;
    uint32_t CountAtPpsHigh;
    uint32_t CountAtDreadyLow;
    uint32_t CountAtDreadyHigh;
} GpsPpsRecord;

/* The NMEA sentences of one PPS event (596 bytes).
 *   0 Flags (not interpreted)   4 PpsEvent   8 NmeaCount (0 to 7)
 *  12 NmeaStrings: 7 slots of 83 bytes, slot k at 12 + 83 k, each a
 *     NUL-terminated sentence with its CR LF ("$...*hh\r\n", at most 82
 *     characters by the standard; a slot filled to its last byte without
 *     a NUL is read as its 83 bytes); slots 0 to NmeaCount - 1 are in use
 * 593 Padding (3 bytes, not interpreted) */
typedef struct GpsSerialRecord {
    uint32_t Flags;
    uint32_t PpsEvent;
    int32_t NmeaCount;
    char NmeaStrings[GAVROK_NMEA_SLOTS][GAVROK_NMEA_SLOT_BYTES];
    uint8_t Padding[3];
} GpsSerialRecord;

/* The number of sentence slots of an entry that a reader may walk:
 * NmeaCount clamped to 0..7, so that a damaged count never leads past the
 * seventh slot. */
int32_t GavrokSerialSentenceCount(const GpsSerialRecord *entry);

/* Counter value a minus counter value b in ticks, as a wrapping signed
 * 32-bit value. CounterType 0: low words only (a low - b low). Any other
 * type (low word microseconds 0..999999, high word seconds):
 * (a high - b high) * 1000000 + (a low - b low). */
int32_t GavrokCountDelta(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh,
                         int32_t counterType);

/* The counter value (low, high) advanced by delta ticks, as a 64-bit value
 * (high word in the upper 32 bits). CounterType 0: plain 64-bit addition of
 * the sign-extended delta. Any other type: the low word carries into the
 * high word at 1000000, in both directions. */
uint64_t GavrokCountAdvance(uint32_t low, uint32_t high, int32_t delta, int32_t counterType);

/* Stores 24 (PPS entry size) and 596 (serial entry size) through the
 * pointers that are not null; returns 1. */
int GavrokRecordSizes(int32_t *ppsBytes, int32_t *serialBytes);

/* Converts between PPS entries and six parallel arrays (note: high word
 * before low word in both counter pairs).
 * direction 0: entries -> arrays; null arrays are skipped.
 * other:       arrays -> entries; every array must be given, else error 10,
 *              return 0 and the entries are untouched.
 * count 0: error 0, returns 1. Entries null or count negative: error 10,
 * returns 0. A success leaves *error unwritten. error may be null. */
int GavrokPpsArrays(int32_t direction, int32_t count, GpsPpsRecord *entries,
                    uint32_t *flags, uint32_t *ppsEvent,
                    uint32_t *countAtPpsHigh, uint32_t *countAtPpsLow,
                    uint32_t *countAtDreadyHigh, uint32_t *countAtDreadyLow,
                    GavrokError *error);

/* Converts between serial entries and three parallel arrays plus a text
 * block in which entry i occupies the 581 bytes at 581 i (the seven
 * sentence slots, byte for byte; the padding is not part of it).
 * direction 0: entries -> outputs; null outputs are skipped.
 * other:       outputs -> entries; all four must be given, else error 10,
 *              return 0 and the entries are untouched.
 * count 0: error 0, returns 0 (this one returns 0 there). Entries null or
 * count negative: error 10, returns 0. A success leaves *error unwritten.
 * error may be null. */
int GavrokSerialArrays(int32_t direction, int32_t count, GpsSerialRecord *entries,
                       uint32_t *flags, uint32_t *ppsEvent, int32_t *nmeaCount,
                       char *text, GavrokError *error);

#ifdef __cplusplus
}
#endif

#endif
