/* SPDX-License-Identifier: MIT */
/* The ground floor of the GPS timing library: the types and sizes that
 * every part of it shares, the system layer (gavrok/sys) included. It
 * includes nothing of the library, so that no part below the device
 * operations has to include them for a handle type.
 */
#ifndef GAVROK_GAVROK_BASE_H
#define GAVROK_GAVROK_BASE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The open driver: the system's handle. The caller owns it and gives it
 * back to GavrokClose. */
typedef void *GavrokHandle;

/* The handle every failed open returns (all bits set); every operation that
 * takes a handle refuses exactly this value. */
#define GAVROK_INVALID_HANDLE ((GavrokHandle)(intptr_t)-1)

/* The NMEA sentence slots of a serial mark entry and of the driver's
 * latest-mark block: seven slots of 83 bytes. */
#define GAVROK_NMEA_SLOTS 7
#define GAVROK_NMEA_SLOT_BYTES 83

#ifdef __cplusplus
}
#endif

#endif
