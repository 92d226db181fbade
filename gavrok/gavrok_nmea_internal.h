/* SPDX-License-Identifier: MIT */
// The NMEA sentence table and the four extractors that read a split
// sentence through it. Internal to the library (C++ only): the live time
// and the per-sentence operations use them; applications use the
// GavrokNmea... operations of gavrok_nmea.h.
#ifndef GAVROK_GAVROK_NMEA_INTERNAL_H
#define GAVROK_GAVROK_NMEA_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "gavrok_nmea.h"

namespace gavrok {

// How a date is written in a sentence kind.
enum NmeaDateFormat : int32_t {
    kNmeaDateNone = 0,
    kNmeaDateDdmmyy = 1,     // one field ddmmyy, the year 2000 + yy
    kNmeaDateThreeFields = 3 // day, month, four-digit year in three fields
};

// Where the recording header says a date or time came from (its TimePoint
// source codes), as far as the library reports them.
enum HeaderSourceCode : int32_t {
    kHeaderSourceNone = 0,
    kHeaderSourceCalculation = 1,
    kHeaderSourcePc = 2,
    kHeaderSourceGps = 3
};

// The longest sentence name a row holds, with its NUL.
const size_t kNmeaNameBytes = 8;

// One row of the sentence table: which items a sentence kind carries and in
// which fields. A field number is 0 where its flag is 0. The name is held in
// the row itself (no pointer), so the table is read-only data.
struct NmeaSentenceInfo {
    int32_t Source;              // GpsSourceCode of every item of this kind
    char Name[kNmeaNameBytes];   // field 0 exactly; empty only in the last row
    int32_t HeaderSource;        // HeaderSourceCode the merge gives its items
    uint8_t HasTime;
    int32_t TimeField;           // hhmmss, optionally with a fraction
    uint8_t HasStatus;           // time and date count only with StatusChar
    int32_t StatusField;
    char StatusChar;
    uint8_t HasDate;
    int32_t DateField;
    int32_t DateFormat;          // NmeaDateFormat
    uint8_t HasPosition;
    int32_t PositionField;       // latitude; then N/S, longitude, E/W
    uint8_t HasAltitude;
    int32_t AltitudeField;
    uint8_t HasSatellites;
    int32_t SatellitesField;
};

// A row is written as its kind, with the header source of its items, and
// the items it carries, each with its field:
// NmeaKind(GpsSourceRmc, "GPRMC", kHeaderSourceGps).Time(1).Status(2, 'A')...;
// an item not named is absent (flag 0, field 0).
struct NmeaKind : NmeaSentenceInfo {
    constexpr NmeaKind(int32_t source, const char *name, HeaderSourceCode header)
        : NmeaSentenceInfo{} {
        Source = source;
        HeaderSource = header;
        for (size_t i = 0; i + 1 < kNmeaNameBytes && name[i]; ++i) Name[i] = name[i];
    }
    constexpr NmeaKind Time(int32_t field) const {
        NmeaKind r = *this;
        r.HasTime = 1;
        r.TimeField = field;
        return r;
    }
    constexpr NmeaKind Status(int32_t field, char required) const {
        NmeaKind r = *this;
        r.HasStatus = 1;
        r.StatusField = field;
        r.StatusChar = required;
        return r;
    }
    constexpr NmeaKind Date(int32_t field, NmeaDateFormat format) const {
        NmeaKind r = *this;
        r.HasDate = 1;
        r.DateField = field;
        r.DateFormat = format;
        return r;
    }
    constexpr NmeaKind Position(int32_t latitudeField) const {
        NmeaKind r = *this;
        r.HasPosition = 1;
        r.PositionField = latitudeField;
        return r;
    }
    constexpr NmeaKind Altitude(int32_t field) const {
        NmeaKind r = *this;
        r.HasAltitude = 1;
        r.AltitudeField = field;
        return r;
    }
    constexpr NmeaKind Satellites(int32_t field) const {
        NmeaKind r = *this;
        r.HasSatellites = 1;
        r.SatellitesField = field;
        return r;
    }
};

// The known sentence kinds, searched from the top; the last row, with an
// empty name and source GpsSourceNone, ends the search.
extern const NmeaSentenceInfo NmeaSentenceTable[];
// Rows of NmeaSentenceTable, the last one included.
extern const size_t NmeaSentenceRows;

// The row whose Name equals field 0 (case-sensitive), or null.
const NmeaSentenceInfo *NmeaLookup(const NmeaFields *fields);

// The row of the sentence kind with this GpsSourceCode, or null (codes of
// no sentence kind: GpsSourceNone, GpsSourcePc, GpsSourceCarried, ...).
const NmeaSentenceInfo *NmeaRowOfSource(int32_t source);

// The extractors. Each first sets every output (all required) to its empty
// value (0, or -1 for the source), then fills them from a split sentence.
// A time or date rejected by the kind's status fails, but keeps the values
// and the source already written.
int NmeaGetTime(const NmeaFields *fields, int32_t *hour, int32_t *minute, int32_t *second,
                int32_t *microsecond, int32_t *source);
int NmeaGetDate(const NmeaFields *fields, int32_t *year, int32_t *month, int32_t *day,
                int32_t *source);
int NmeaGetSatellites(const NmeaFields *fields, int32_t *count, int32_t *source);
int NmeaGetPosition(const NmeaFields *fields, double *latitude, double *longitude,
                    double *altitude, int32_t *source);

}  // namespace gavrok

#endif
