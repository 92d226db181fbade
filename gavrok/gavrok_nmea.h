/* NMEA 0183 sentences from the GPS receiver.
 *
 * A sentence is a NUL-terminated string as the receiver sent it:
 * "$", the address, comma-separated data fields, "*", two hexadecimal
 * checksum digits, CR LF; the standard allows 82 characters, and longer
 * sentences from receivers are split alike. The splitter checks the
 * frame and checksum and cuts it into fields; the sentence table says which
 * sentence kinds carry a time, date, position, altitude or satellite count.
 *
 * Every operation returns 1 on success and 0 on failure. In the five
 * per-sentence operations every output is optional (may be null); each
 * given output is first set to its empty value (0, 0.0, or -1 for a source)
 * and receives its result only on success (GavrokNmeaDateTime's sources:
 * see there). Nothing here keeps state, writes messages or sets the
 * library's error globals.
 */
#ifndef GAVROK_GAVROK_NMEA_H
#define GAVROK_GAVROK_NMEA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where a date, time, position or satellite count came from. */
typedef int32_t GpsSourceCode;
enum {
    GpsSourceNone = -1,  /* nothing found */
    GpsSourceZda = 0,    /* "GPZDA" */
    GpsSourceGga = 1,    /* "GPGGA" */
    GpsSourceGll = 2,    /* "GPGLL" */
    GpsSourceVtg = 3,    /* "GPVTG" */
    GpsSourceGsa = 4,    /* "GPGSA" */
    GpsSourceGsv = 5,    /* "GPGSV" */
    GpsSourceRmc = 6,    /* "GPRMC" */
    GpsSourcePc = 7,     /* date from the PC clock (live time) */
    GpsSourceCarried = 8 /* carried forward from an earlier PPS event */
};

#define GAVROK_NMEA_FIELD_SLOTS 17
#define GAVROK_NMEA_FIELD_CHARS 10

/* One sentence cut into fields. Field 0 is the address without "$"
 * ("GPGGA"), field 1 the first data field; the slot after the last data
 * field holds the checksum digits. */
typedef struct NmeaFields {
    int32_t FieldCount; /* delimiters (",", "*", CR) met */
    int32_t Checksum;   /* checksum read from the sentence, 0 when none */
    char Fields[GAVROK_NMEA_FIELD_SLOTS][GAVROK_NMEA_FIELD_CHARS + 1];
} NmeaFields;

/* Splits a sentence into *fields (required) and checks its frame and
 * checksum (the XOR of every character between "$" and "*"). Fails for a
 * null text, a first character other than "$", a second "$", 17 or more
 * delimiters, no delimiter, or a checksum mismatch. The text is read up to
 * its NUL or its first line feed, whatever its length; a field longer than
 * 10 characters keeps its first 10 in its slot. */
int GavrokNmeaSplit(const char *sentence, NmeaFields *fields);

/* The satellite count of a sentence ("GPGGA" in use, "GPGSV" in view). */
int GavrokNmeaSatellites(const char *sentence, int32_t *count, int32_t *source);

/* The sentence's date and time as seconds since 1970 ("GPZDA", "GPRMC").
 * The two sources start at 0 (not -1). After a successful split they
 * receive, whatever the result, the source of the date and of the time:
 * -1 for a kind without that item, the kind's source once the item was read
 * even when its status then rejected it. */
int GavrokNmeaDateTime(const char *sentence, double *seconds, int32_t *dateSource,
                       int32_t *timeSource);

/* The time of day (the fraction of a second is dropped: microsecond is
 * always 0) and the same as seconds since midnight. */
int GavrokNmeaTime(const char *sentence, double *seconds, int32_t *hour, int32_t *minute,
                   int32_t *second, int32_t *microsecond, int32_t *source);

/* The date and the seconds since 1970 at its 00:00:00 UTC. */
int GavrokNmeaDate(const char *sentence, double *seconds, int32_t *year, int32_t *month,
                   int32_t *day, int32_t *source);

/* Latitude and longitude as the NMEA numbers (ddmm.mmmm, dddmm.mmmm),
 * negative for south and west, and the altitude as written ("GPGGA";
 * 0.0 for kinds without one). No status applies. The numbers are read as
 * "%lf" reads them (exponents, hexadecimal numbers, infinities and NaNs
 * included), in the process's locale: the "C" locale unless the program
 * changes it. */
int GavrokNmeaPosition(const char *sentence, double *latitude, double *longitude,
                       double *altitude, int32_t *source);

/* hhmmss or ddmmyy: *first = value / 10000, *second = the next two digits,
 * *third = the last two (C division). Outputs required; returns 1 (0 when
 * an output is null). */
int GavrokSplitTriple(int32_t value, int32_t *first, int32_t *second, int32_t *third);

/* *out = first * 10000 + second * 100 + third (wrapping in 32 bits).
 * Output required; returns 1 (0 when it is null). */
int GavrokJoinTriple(int32_t first, int32_t second, int32_t third, int32_t *out);

#ifdef __cplusplus
}
#endif

#endif
