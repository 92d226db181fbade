/* SPDX-License-Identifier: MIT */
/* The day count under the UTC calendar of gavrok_time.h. Pure arithmetic:
 * nothing here reads or sets a clock. Not for applications. */
#ifndef GAVROK_GAVROK_CALENDAR_INTERNAL_H
#define GAVROK_GAVROK_CALENDAR_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Days from 1970-01-01 to the given date of the Gregorian calendar,
 * extended to any year (negative before 1970); month 1 to 12, day counted
 * from the 1st of the month (any value, 1 is the 1st). */
int64_t GavrokDaysFromCivil(int64_t year, int32_t month, int64_t day);

/* A time of day joined to a date taken from elsewhere (the PC clock, the
 * time of an earlier event) may land a day off when the two lie on
 * different sides of midnight. Returns seconds moved by a whole day toward
 * reference when that brings them closer: the result is the moment with the
 * same time of day nearest to reference (within 12 hours of it; a tie
 * stays where it is). Within an hour of reference nothing moves, as a
 * plain day-boundary check would give; a reference hours off (a PC clock
 * kept in local time or never set, a long gap between fixes) still gets
 * the right day as long as it is within 12 hours of the true time. */
double GavrokNearestDay(double seconds, double reference);

/* Weeks a GPS week count wrapped by: GPS sends its week modulo 1024, and a
 * receiver that lost track reports dates a multiple of 1024 weeks early.
 * Returns k * 1024 (k >= 1) when the date of seconds lies k * 1024 weeks
 * before the date of reference, give or take a day; else 0. */
int32_t GavrokWeekRollover(double seconds, double reference);

/* Seconds in one GPS week. */
#define GAVROK_SECONDS_PER_WEEK 604800.0

#ifdef __cplusplus
}
#endif

#endif
