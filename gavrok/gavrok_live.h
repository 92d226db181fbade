/* SPDX-License-Identifier: MIT */
/* Live GPS time: the UTC time of the sample point that carries the latest
 * PPS mark of a running device, from the driver's latest-mark block and its
 * NMEA sentences, with position and satellite count.
 */
#ifndef GAVROK_GAVROK_LIVE_H
#define GAVROK_GAVROK_LIVE_H

#include <stdint.h>

#include "gavrok_device.h"
#include "gavrok_error.h"
#include "gavrok_marks.h"
#include "gavrok_nmea.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GAVROK_LATEST_MARK_BYTES 624

/* Flags bits of the latest-mark block: both of GAVROK_PPS_FLAGS_VALID must
 * be set; GAVROK_LATEST_ONE_BEHIND set means the sentences belong to the
 * event before PpsEvent, clear means to the one two before it. */
#define GAVROK_LATEST_ONE_BEHIND 4u

/* The block of IOCTL_GAVROK_GET_LATEST_MARK (624 bytes, little-endian):
 *   0 Flags   4 PpsEvent (0: none yet)   8 SerialPpsEvent (0: none yet)
 *  12 Spare (4 bytes)   16 CountAtPps (u64)   24 CountAtDready (u64)
 *  32 NmeaCount (0 to 7)   36 NmeaStrings: 7 slots of 83 bytes at 36 + 83 k
 * 617 Spare2 (7 bytes)
 * PpsEvent is the latest pulse, CountAtPps the counter at its edge,
 * CountAtDready at the data-ready of the sample point that carries its mark;
 * the sentences tell the time of event SerialPpsEvent. */
typedef struct GavrokLatestMark {
    uint32_t Flags;
    uint32_t PpsEvent;
    uint32_t SerialPpsEvent;
    uint8_t Spare[4];
    uint64_t CountAtPps;
    uint64_t CountAtDready;
    int32_t NmeaCount;
    char NmeaStrings[GAVROK_NMEA_SLOTS][GAVROK_NMEA_SLOT_BYTES];
    uint8_t Spare2[7];
} GavrokLatestMark;

/* The integer results of GavrokLatestMarkTime, in this order. */
typedef struct GpsTimeFields {
    int32_t Year;
    int32_t Month;
    int32_t Day;
    int32_t Hour;
    int32_t Minute;
    int32_t Second;
    int32_t Satellites;
    GpsSourceCode DateSource;
    GpsSourceCode TimeSource;
    GpsSourceCode SatellitesSource;
    GpsSourceCode PositionSource;
} GpsTimeFields;

/* Its real results, in this order. */
typedef struct GpsTimeValues {
    double Seconds; /* since 1970, UTC */
    double Latitude;
    double Longitude;
    double Altitude;
} GpsTimeValues;

/* The UTC time of the sample point that carries the latest PPS mark.
 * Every output is optional; each given one is first set to 0, 0.0 or -1
 * (sources). The time of the PPS event comes from the sentences' time and
 * date (sources as the sentences), or their time with the PC clock's date
 * moved to the nearer side of midnight (date source 7), or, without a time,
 * is counted on from the last event that had one (date and time source 8);
 * the counter delay from the pulse to the sample point is added. Latitude
 * and longitude are the NMEA numbers (ddmm.mmmm, negative south and west);
 * they, the altitude and the satellite count mean something only when their
 * source is not -1.
 * Returns 1 with error 0, or 0 with the error: 7 a request failed; 0 the
 * block has no valid latest mark, or no time and none to count from (the
 * satellite count is still given); 10 the event distance does not match
 * Flags, or the sentences' date and time lie outside 1970 to 2106 (the last
 * event with a time is then kept); 1 the counter frequency is not above 0.
 * The last event with a time is one per process, shared by all devices. */
int GavrokLatestMarkTime(GavrokHandle handle, double *seconds, int32_t *year, int32_t *month,
                         int32_t *day, int32_t *hour, int32_t *minute, int32_t *second,
                         int32_t *microsecond, int32_t *satellites, double *latitude,
                         double *longitude, double *altitude, GpsSourceCode *dateSource,
                         GpsSourceCode *timeSource, GpsSourceCode *satellitesSource,
                         GpsSourceCode *positionSource, GavrokError *error);

/* GavrokLatestMarkTime with its results packed into the two records (each
 * optional); they are filled whatever the result. */
int GavrokLatestMarkTimeRecords(GavrokHandle handle, GpsTimeFields *fields, int32_t *microsecond,
                                GpsTimeValues *values, GavrokError *error);

/* In rowCount rows of rowLength int32 values (rows one after another),
 * replaces every non-zero value of column startColumn with value. Row
 * length or count 0: error 0, returns 1, nothing changes. A null array or a
 * column outside 0..rowLength-1: error 10, returns 0. Otherwise returns 1
 * without writing *error. */
int GavrokSetNonZeroColumn(int32_t startColumn, int32_t rowLength, int32_t rowCount,
                           int32_t value, int32_t *array, GavrokError *error);

#ifdef __cplusplus
}
#endif

#endif
