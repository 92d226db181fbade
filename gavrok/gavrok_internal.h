/* SPDX-License-Identifier: MIT */
/* Declarations shared by the parts of the GPS timing library; not for
 * applications. */
#ifndef GAVROK_GAVROK_INTERNAL_H
#define GAVROK_GAVROK_INTERNAL_H

#include <stdint.h>

#include "gavrok_error.h"
#include "gavrok_nmea.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Formats a message into GavrokErrorText, replacing what it held; a
 * message longer than the buffer is cut (always NUL-terminated). */
void GavrokFormatError(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Empties GavrokErrorText. */
void GavrokClearError(void);

/* Stores code through error when it is not null. */
void GavrokReportError(GavrokError *error, GavrokError code);

/* Forgets the last PPS event with a time from which GavrokLatestMarkTime
 * counts on, as when the library is loaded (for tests). */
void GavrokLiveForget(void);

/* Days from 1970-01-01 to the given date of the Gregorian calendar,
 * extended to any year (negative before 1970); month 1 to 12, day counted
 * from the 1st of the month (any value, 1 is the 1st). */
int64_t GavrokDaysFromCivil(int64_t year, int32_t month, int64_t day);

/* One row of the sentence table: which items a sentence kind carries and
 * in which fields. A field number is 0 where its flag is 0. */
typedef struct NmeaSentenceInfo {
    int32_t Source;          /* GpsSourceCode of every item of this kind */
    const char *Name;        /* field 0 exactly; null ends the table */
    uint8_t HasTime;
    int32_t TimeField;       /* hhmmss, optionally with a fraction */
    uint8_t HasStatus;       /* time and date count only with StatusChar */
    int32_t StatusField;
    char StatusChar;
    uint8_t HasDate;
    int32_t DateField;
    int32_t DateFormat;      /* 1: ddmmyy; 3: day, month, year in 3 fields */
    uint8_t HasPosition;
    int32_t PositionField;   /* latitude; then N/S, longitude, E/W */
    uint8_t HasAltitude;
    int32_t AltitudeField;
    uint8_t HasSatellites;
    int32_t SatellitesField;
} NmeaSentenceInfo;

/* Eight rows, the last one with a null Name. */
extern const NmeaSentenceInfo NmeaSentenceTable[8];

/* The row whose Name equals field 0 (case-sensitive), or null. */
const NmeaSentenceInfo *NmeaLookup(const NmeaFields *fields);

/* The extractors. Each first sets every output (all required) to its empty
 * value (0, or -1 for the source), then fills them from a split sentence.
 * A time or date rejected by the kind's status fails, but keeps the values
 * and the source already written. */
int NmeaGetTime(const NmeaFields *fields, int32_t *hour, int32_t *minute, int32_t *second,
                int32_t *microsecond, int32_t *source);
int NmeaGetDate(const NmeaFields *fields, int32_t *year, int32_t *month, int32_t *day,
                int32_t *source);
int NmeaGetSatellites(const NmeaFields *fields, int32_t *count, int32_t *source);
int NmeaGetPosition(const NmeaFields *fields, double *latitude, double *longitude,
                    double *altitude, int32_t *source);

#ifdef __cplusplus
}
#endif

#endif
