/* SPDX-License-Identifier: MIT */
/* The saved pair of the live time, seen from inside the library. Not for
 * applications. */
#ifndef GAVROK_GAVROK_LIVE_INTERNAL_H
#define GAVROK_GAVROK_LIVE_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the last PPS event with a time from which GavrokLatestMarkTime
 * counts on, as when the library is loaded (for tests). */
void GavrokLiveForget(void);

#ifdef __cplusplus
}
#endif

#endif
