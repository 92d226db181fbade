/* SPDX-License-Identifier: MIT */
// A station's position from its GPS sentences.
#ifndef TOOLS_STATIONS_POSITION_H
#define TOOLS_STATIONS_POSITION_H

#include "gavrok_nmea.h"

namespace qkstations {

// The fix of a position sentence already split into fields: 1 with the
// latitude and longitude in degrees (north and east positive) and the
// altitude in metres, for a GGA sentence of any talker whose fix quality
// (field 6) is above 0; else 0.
int GgaFix(const char *sentence, const NmeaFields &fields, double *latitude, double *longitude, double *altitude);

}  // namespace qkstations

#endif
