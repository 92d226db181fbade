// SPDX-License-Identifier: MIT
// NMEA 0183 sentences: the splitter, the sentence table, the extractors and
// the per-sentence operations built on them.
#include "gavrok_nmea.h"

#include <string.h>

#include "field_read.h"
#include "gavrok_nmea_internal.h"
#include "gavrok_time.h"

namespace gavrok {

// Which items each sentence kind carries, and where. Samples:
//   $GPZDA,hhmmss.ss,dd,mm,yyyy,zh,zm*hh
//   $GPRMC,hhmmss,A,llll.ll,N,yyyyy.yy,E,knots,course,ddmmyy,var,E*hh
//   $GPGGA,hhmmss,llll.ll,N,yyyyy.yy,E,quality,sats,hdop,alt,M,geoid,M,age,station*hh
//   $GPGLL,llll.ll,N,yyyyy.yy,E,hhmmss,A*hh
//   $GPGSV,msgs,msg,inview,(prn,elev,azim,snr) x up to 4*hh
// "GPVTG" and "GPGSA" are known but carry nothing used here. Any other
// name (other talkers such as GN included) is not in the table. A new kind
// is one row here, with its GpsSourceCode and the header source the merge
// gives its items; every reader of sentence kinds finds it through this
// table.
extern const NmeaSentenceInfo NmeaSentenceTable[] = {
    NmeaKind(GpsSourceZda, "GPZDA", kHeaderSourceGps).Time(1).Date(2, kNmeaDateThreeFields),
    NmeaKind(GpsSourceRmc, "GPRMC", kHeaderSourceGps).Time(1).Status(2, 'A').Date(9, kNmeaDateDdmmyy).Position(3),
    NmeaKind(GpsSourceGga, "GPGGA", kHeaderSourceGps).Time(1).Status(6, '1').Position(2).Altitude(9).Satellites(7),
    NmeaKind(GpsSourceGll, "GPGLL", kHeaderSourceGps).Time(5).Status(6, 'A').Position(1),
    NmeaKind(GpsSourceVtg, "GPVTG", kHeaderSourceGps),
    NmeaKind(GpsSourceGsa, "GPGSA", kHeaderSourceGps),
    NmeaKind(GpsSourceGsv, "GPGSV", kHeaderSourceGps).Satellites(3),
    NmeaKind(GpsSourceNone, "", kHeaderSourceNone),
};
extern const size_t NmeaSentenceRows = sizeof NmeaSentenceTable / sizeof NmeaSentenceTable[0];

}  // namespace gavrok

namespace {

using gavrok::NmeaSentenceInfo;

// The field readers, as the C conversions named in the sentence rules read
// a field (field_read.h says where they differ from them).

// "%X" (the checksum): wraps modulo 2^32.
bool ReadHex(const char *field, int32_t *out) {
    uint32_t v = 0;
    if (!qkfield::ScanHex(field, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// "%d": the digits before any decimal point. A field holds at most 10
// characters, so a number may not fit in 32 bits; it is then held at the
// nearest limit, which no time, date or count takes for valid.
bool ReadInt(const char *field, int32_t *out) {
    int64_t v = 0;
    if (!qkfield::ScanDecimal(field, &v)) return false;
    *out = qkfield::Clamp32(v);
    return true;
}

// "%lf": exponents ("1E2" is 100), hexadecimal numbers ("0x10" is 16),
// infinities and NaNs read as that conversion reads them. The output is
// written only when a number was read.
bool ReadReal(const char *field, double *out) { return qkfield::ScanReal(field, out); }

// The status check: the first character of the status field (NUL when
// empty) must be the kind's status character.
bool StatusOk(const NmeaFields *fields, const NmeaSentenceInfo *row) {
    if (!row->HasStatus) return true;
    return fields->Fields[row->StatusField][0] == row->StatusChar;
}

}  // namespace

extern "C" {

int GavrokNmeaSplit(const char *sentence, NmeaFields *fields) {
    if (!sentence || !fields || sentence[0] != '$') return 0;
    memset(fields, 0, sizeof *fields);

    // A field longer than GAVROK_NMEA_FIELD_CHARS keeps its first 10
    // characters in its slot and the sentence is split on: receivers send
    // such fields (five-decimal longitudes have 11 characters), and cutting
    // them costs only the last digit. The checksum still covers every
    // character, and nothing is ever written past a slot.
    //
    // A sentence may have any length: receivers send longer ones than the
    // 82 characters of the standard (seven- and eight-decimal positions),
    // and the delimiter limit and the cut fields bound everything stored.
    // The text must end with a NUL or a line feed; the readers of the
    // 83-byte sentence slots end each slot before handing it over.
    int32_t count = 0;
    int32_t length = 0;  // characters in the current slot
    uint32_t running = 0;
    uint32_t captured = 0;
    for (int i = 1;; ++i) {
        const char ch = sentence[i];
        if (ch == '\0' || ch == '\n') break;
        if (ch == '$') return 0;
        const uint32_t byte = static_cast<unsigned char>(ch);
        if (ch == ',' || ch == '*' || ch == '\r') {
            ++count;
            if (count == GAVROK_NMEA_FIELD_SLOTS) return 0;
            length = 0;
            if (ch == '*') {
                captured = running;
            } else {
                running ^= byte;
            }
            continue;
        }
        if (length < GAVROK_NMEA_FIELD_CHARS) fields->Fields[count][length++] = ch;
        running ^= byte;
    }
    // Slots were zeroed, so every slot is terminated already.
    fields->FieldCount = count;
    if (count == 0) return 0;
    int32_t checksum = 0;
    if (ReadHex(fields->Fields[count - 1], &checksum)) fields->Checksum = checksum;
    return static_cast<uint32_t>(fields->Checksum) == captured ? 1 : 0;
}

}  // extern "C"

namespace gavrok {

const NmeaSentenceInfo *NmeaLookup(const NmeaFields *fields) {
    for (const NmeaSentenceInfo *row = NmeaSentenceTable; row->Name[0]; ++row) {
        if (strcmp(fields->Fields[0], row->Name) == 0) return row;
    }
    return nullptr;
}

const NmeaSentenceInfo *NmeaRowOfSource(int32_t source) {
    for (const NmeaSentenceInfo *row = NmeaSentenceTable; row->Name[0]; ++row) {
        if (row->Source == source) return row;
    }
    return nullptr;
}

int NmeaGetTime(const NmeaFields *fields, int32_t *hour, int32_t *minute, int32_t *second,
                int32_t *microsecond, int32_t *source) {
    *hour = *minute = *second = *microsecond = 0;
    *source = GpsSourceNone;
    const NmeaSentenceInfo *row = NmeaLookup(fields);
    if (!row || !row->HasTime) return 0;
    int32_t hhmmss;
    if (!ReadInt(fields->Fields[row->TimeField], &hhmmss)) return 0;
    GavrokSplitTriple(hhmmss, hour, minute, second);
    *microsecond = 0;  // the fraction of the time field is dropped
    *source = row->Source;
    return StatusOk(fields, row) ? 1 : 0;
}

int NmeaGetDate(const NmeaFields *fields, int32_t *year, int32_t *month, int32_t *day,
                int32_t *source) {
    *year = *month = *day = 0;
    *source = GpsSourceNone;
    const NmeaSentenceInfo *row = NmeaLookup(fields);
    if (!row || !row->HasDate) return 0;
    if (row->DateFormat == kNmeaDateDdmmyy) {
        int32_t ddmmyy;
        if (!ReadInt(fields->Fields[row->DateField], &ddmmyy)) return 0;
        int32_t yy;
        GavrokSplitTriple(ddmmyy, day, month, &yy);
        *year = 2000 + yy;
    } else if (row->DateFormat == kNmeaDateThreeFields) {
        if (!ReadInt(fields->Fields[row->DateField], day)) return 0;
        if (!ReadInt(fields->Fields[row->DateField + 1], month)) return 0;
        if (!ReadInt(fields->Fields[row->DateField + 2], year)) return 0;
    } else {
        return 0;
    }
    *source = row->Source;
    return StatusOk(fields, row) ? 1 : 0;
}

int NmeaGetSatellites(const NmeaFields *fields, int32_t *count, int32_t *source) {
    *count = 0;
    *source = GpsSourceNone;
    const NmeaSentenceInfo *row = NmeaLookup(fields);
    if (!row || !row->HasSatellites) return 0;
    if (!ReadInt(fields->Fields[row->SatellitesField], count)) return 0;
    *source = row->Source;
    return 1;
}

int NmeaGetPosition(const NmeaFields *fields, double *latitude, double *longitude,
                    double *altitude, int32_t *source) {
    *latitude = *longitude = *altitude = 0.0;
    *source = GpsSourceNone;
    const NmeaSentenceInfo *row = NmeaLookup(fields);
    if (!row || !row->HasPosition) return 0;
    const int32_t f = row->PositionField;
    double lat = 0.0, lon = 0.0;
    ReadReal(fields->Fields[f], &lat);
    ReadReal(fields->Fields[f + 2], &lon);
    const char latLetter = fields->Fields[f + 1][0];
    const char lonLetter = fields->Fields[f + 3][0];
    if (latLetter == 'S') {
        lat = -lat;
    } else if (latLetter != 'N') {
        return 0;
    }
    if (lonLetter == 'W') {
        lon = -lon;
    } else if (lonLetter != 'E') {
        return 0;
    }
    *latitude = lat;
    *longitude = lon;
    if (row->HasAltitude) ReadReal(fields->Fields[row->AltitudeField], altitude);
    *source = row->Source;
    return 1;
}

}  // namespace gavrok

using namespace gavrok;

extern "C" {

int GavrokNmeaSatellites(const char *sentence, int32_t *count, int32_t *source) {
    if (count) *count = 0;
    if (source) *source = GpsSourceNone;
    NmeaFields fields;
    if (!GavrokNmeaSplit(sentence, &fields)) return 0;
    int32_t n, src;
    if (!NmeaGetSatellites(&fields, &n, &src)) return 0;
    if (count) *count = n;
    if (source) *source = src;
    return 1;
}

int GavrokNmeaDateTime(const char *sentence, double *seconds, int32_t *dateSource,
                       int32_t *timeSource) {
    // The sources start at 0, not -1; after a good split they tell what was
    // read, whatever the result.
    if (seconds) *seconds = 0.0;
    if (dateSource) *dateSource = 0;
    if (timeSource) *timeSource = 0;
    NmeaFields fields;
    if (!GavrokNmeaSplit(sentence, &fields)) return 0;
    int32_t year, month, day, dsrc;
    int32_t hour, minute, second, micro, tsrc;
    const int dateOk = NmeaGetDate(&fields, &year, &month, &day, &dsrc);
    const int timeOk = NmeaGetTime(&fields, &hour, &minute, &second, &micro, &tsrc);
    if (dateSource) *dateSource = dsrc;
    if (timeSource) *timeSource = tsrc;
    if (!dateOk || !timeOk) return 0;
    double s;
    if (!GavrokDateToSeconds(year, month, day, hour, minute, second, micro, &s)) return 0;
    if (seconds) *seconds = s;
    return 1;
}

int GavrokNmeaTime(const char *sentence, double *seconds, int32_t *hour, int32_t *minute,
                   int32_t *second, int32_t *microsecond, int32_t *source) {
    if (seconds) *seconds = 0.0;
    if (hour) *hour = 0;
    if (minute) *minute = 0;
    if (second) *second = 0;
    if (microsecond) *microsecond = 0;
    if (source) *source = GpsSourceNone;
    NmeaFields fields;
    if (!GavrokNmeaSplit(sentence, &fields)) return 0;
    int32_t h, m, s, us, src;
    if (!NmeaGetTime(&fields, &h, &m, &s, &us, &src)) return 0;
    double secs;
    if (!GavrokDateToSeconds(0, 0, 0, h, m, s, us, &secs)) return 0;
    if (seconds) *seconds = secs;
    if (hour) *hour = h;
    if (minute) *minute = m;
    if (second) *second = s;
    if (microsecond) *microsecond = us;
    if (source) *source = src;
    return 1;
}

int GavrokNmeaDate(const char *sentence, double *seconds, int32_t *year, int32_t *month,
                   int32_t *day, int32_t *source) {
    if (seconds) *seconds = 0.0;
    if (year) *year = 0;
    if (month) *month = 0;
    if (day) *day = 0;
    if (source) *source = GpsSourceNone;
    NmeaFields fields;
    if (!GavrokNmeaSplit(sentence, &fields)) return 0;
    int32_t y, m, d, src;
    if (!NmeaGetDate(&fields, &y, &m, &d, &src)) return 0;
    double secs;
    if (!GavrokDateToSeconds(y, m, d, 0, 0, 0, 0, &secs)) return 0;
    if (seconds) *seconds = secs;
    if (year) *year = y;
    if (month) *month = m;
    if (day) *day = d;
    if (source) *source = src;
    return 1;
}

int GavrokNmeaPosition(const char *sentence, double *latitude, double *longitude,
                       double *altitude, int32_t *source) {
    if (latitude) *latitude = 0.0;
    if (longitude) *longitude = 0.0;
    if (altitude) *altitude = 0.0;
    if (source) *source = GpsSourceNone;
    NmeaFields fields;
    if (!GavrokNmeaSplit(sentence, &fields)) return 0;
    double lat, lon, alt;
    int32_t src;
    if (!NmeaGetPosition(&fields, &lat, &lon, &alt, &src)) return 0;
    if (latitude) *latitude = lat;
    if (longitude) *longitude = lon;
    if (altitude) *altitude = alt;
    if (source) *source = src;
    return 1;
}

int GavrokSplitTriple(int32_t value, int32_t *first, int32_t *second, int32_t *third) {
    if (!first || !second || !third) return 0;
    const int32_t a = value / 10000;
    const int32_t b = (value - a * 10000) / 100;
    *first = a;
    *second = b;
    *third = value - a * 10000 - b * 100;
    return 1;
}

int GavrokJoinTriple(int32_t first, int32_t second, int32_t third, int32_t *out) {
    if (!out) return 0;
    const uint32_t v = static_cast<uint32_t>(first) * 10000u +
                       static_cast<uint32_t>(second) * 100u + static_cast<uint32_t>(third);
    *out = static_cast<int32_t>(v);
    return 1;
}

}  // extern "C"
