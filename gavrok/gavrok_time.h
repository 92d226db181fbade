/* SPDX-License-Identifier: MIT */
/* UTC calendar arithmetic and the PC clock.
 *
 * A moment is either a double of seconds since 1970-01-01 00:00:00 UTC
 * (every day 86400 s, no leap seconds; used to the microsecond) or
 * broken-down UTC fields in the Gregorian calendar. The conversions are
 * pure arithmetic: no time zone, daylight-saving rule or host calendar
 * routine takes part. The supported range is 0 to 4294967295 whole
 * seconds, the unsigned 32-bit count: 1970-01-01 00:00:00 to 2106-02-07
 * 06:28:15 UTC, so that recordings made after 2038 are timed.
 */
#ifndef GAVROK_GAVROK_TIME_H
#define GAVROK_GAVROK_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GAVROK_SECONDS_MAX 4294967295

/* Modes of GavrokSetPcTime: which arguments give the new time. */
enum { GavrokSetFromSeconds = 0, GavrokSetFromFields = 1 };

/* The UTC fields of a moment; every output may be null. Returns 1.
 * The second is the seconds truncated toward zero; microsecond is the
 * fraction rounded half up to whole microseconds without carry, so a
 * fraction of 0.9999995 or more gives 1000000 with the second unchanged.
 * Outside the supported range the fields follow the same Gregorian
 * calendar backwards and forwards (for negative seconds the whole second
 * is taken toward minus infinity, so the microsecond stays 0..1000000:
 * -0.25 is 1969-12-31 23:59:59 and 750000); seconds beyond +-2^53 count
 * as +-2^53, and NaN as 0. */
int GavrokSecondsToDate(double seconds, int32_t *year, int32_t *month, int32_t *day,
                        int32_t *hour, int32_t *minute, int32_t *second,
                        int32_t *microsecond);

/* Seconds since 1970 of the given UTC fields, plus microsecond / 1000000
 * (added unchanged). Year 0 counts as 1970, month 0 as 1, day 0 as 1, so a
 * time of day alone gives the seconds since midnight. Fields outside their
 * ranges carry into the next larger unit in either direction: second 60 is
 * second 0 of the next minute, month 13 is January of the next year, day 32
 * of January is February 1, day -1 is two days before the 1st. Returns 0
 * and leaves *seconds untouched when the whole seconds fall outside
 * 0..4294967295; else stores them (when seconds is not null), returns 1. */
int GavrokDateToSeconds(int32_t year, int32_t month, int32_t day, int32_t hour,
                        int32_t minute, int32_t second, int32_t microsecond,
                        double *seconds);

/* The PC clock as whole seconds since 1970 (no fraction) and as its UTC
 * fields; every output may be null. Returns 1. */
int GavrokPcTime(double *seconds, int32_t *year, int32_t *month, int32_t *day,
                 int32_t *hour, int32_t *minute, int32_t *second);

/* Sets the PC clock to a UTC time, to the whole second (milliseconds 0).
 * mode GavrokSetFromFields (1): from the six fields; seconds is ignored.
 * Any other mode: from the seconds; its fraction is dropped, never rounded
 * up. Returns 1; 0 when the system refuses, with the system's error number
 * in GavrokLastError (left alone on success). */
int GavrokSetPcTime(double seconds, int32_t year, int32_t month, int32_t day, int32_t hour,
                    int32_t minute, int32_t second, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
