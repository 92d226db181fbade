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

#ifdef __cplusplus
}
#endif

#endif
