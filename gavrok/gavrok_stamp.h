/* SPDX-License-Identifier: MIT */
/* Time-stamp files and sample times: the text line of a TimeStamp, the
 * choice of timing method from a recording's channel layout, the UTC time
 * of a sample point from a pair of TimeStamps, and the check and repair of
 * a TimeStamp's counter values.
 *
 * Operations return 1 on success and 0 on failure unless said otherwise.
 * Where a check fails with "Invalid parameter\n" that text is left in
 * GavrokErrorText; an operation that passes its checks clears it first.
 */
#ifndef GAVROK_GAVROK_STAMP_H
#define GAVROK_GAVROK_STAMP_H

#include <stdint.h>
#include <stddef.h>
#include <stdio.h>

#include "gavrok_merge.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Timing methods. */
enum {
    GavrokMethodRate = 1,        /* no mark channel: header start time and sampling rate */
    GavrokMethodPps = 2,         /* mark channel: PPS counter values */
    GavrokMethodCountChannel = 3 /* mark and count channel: count-channel ticks */
};

/* Ticks of the count channel's clock per second. */
#define GAVROK_COUNT_CLOCK_HZ 1250000

/* Nominal rates of the on-board counter, by the header's CounterType, for
 * a recording whose CounterFreq is unset: type 0 counts a plain 1193254 Hz
 * clock, type 1 (low word 0 to 999999) microseconds. */
#define GAVROK_COUNTER_HZ_TYPE0 1193254
#define GAVROK_COUNTER_HZ_TYPE1 1000000

/* Writes the column header line first when header is not 0, then the
 * TimeStamp's line. Returns 0 for a null stream or stamp, or when the
 * stream refuses the text; else 1. */
int GavrokWriteTimeStamp(FILE *stream, const TimeStamp *stamp, int32_t header);

/* The text GavrokWriteTimeStamp writes, formatted into out as snprintf
 * does (at most size bytes with the NUL), for a caller that writes it
 * itself. Returns its length (size - 1 or more means it was cut), or -1
 * for a null argument or a size of 0. GAVROK_TIME_STAMP_TEXT_BYTES holds
 * every such text, the header line and a time of 300 digits included. */
#define GAVROK_TIME_STAMP_TEXT_BYTES 640
int GavrokFormatTimeStamp(const TimeStamp *stamp, int32_t header, char *out, size_t size);

/* Reads one line into *stamp; with skip not 0 it first drops the rest of
 * the current line. Returns the number of fields read (0..12), in line
 * order; fields after the first that does not match keep their values.
 * Returns 0 at end of file and for a null stream or stamp. Only the first
 * GAVROK_TIME_STAMP_LINE_BYTES - 1 characters of a line are looked at. */
#define GAVROK_TIME_STAMP_LINE_BYTES 1024
int GavrokReadTimeStamp(FILE *stream, TimeStamp *stamp, int32_t skip);

/* Reads the fields of one line, given without its line end and
 * NUL-terminated, into *stamp as GavrokReadTimeStamp reads a line of that
 * text: for a caller that reads the lines itself. 0 for a null argument. */
int GavrokScanTimeStamp(const char *line, TimeStamp *stamp);

/* The timing method of a recording from its Channels and ChannelMarkIndex;
 * *countChannel (optional) receives the count channel index or -1. */
int GavrokTimingMethod(int32_t channels, int32_t markChannel, int32_t *countChannel);

/* Method 1: (sample - Sample0) / rate + SecSince1970 of stamp0. stamp1 is
 * not used. */
int GavrokTimeFromRate(const TimeStamp *stamp0, const TimeStamp *stamp1, double rate,
                       int32_t sample, double *seconds);

/* Method 2: the sample point's data-ready on the line through the two
 * marked points' counter values, less 42 microseconds, in seconds at the
 * counter rate measured between the two pulses. counterType 0 or 1. */
int GavrokTimeFromPps(const TimeStamp *stamp0, const TimeStamp *stamp1, double counterFreq,
                      int32_t counterType, int32_t sample, double *seconds);

/* Method 3: the sample point's distance from pulse 0 in count-channel
 * ticks, in seconds at the rate measured between the two pulses. */
int GavrokTimeFromCountChannel(const TimeStamp *stamp0, const TimeStamp *stamp1,
                               double ticksPerPoint, int32_t sample, double *seconds);

/* Sample-point numbers count modulo 2^32, as the counter values do: a run
 * longer than 2^31 points (24.8 days at 1000 samples per second) goes on
 * past 2147483647 to -2147483648. Two numbers are compared by their
 * difference taken modulo 2^32 and read as signed, so the numbers within
 * 2^31 points of each other compare in their true order across the wrap.
 * GavrokSampleDelta gives a - b so taken; GavrokSampleAfter is 1 when a
 * lies after b, else 0. */
int32_t GavrokSampleDelta(int32_t a, int32_t b);
int GavrokSampleAfter(int32_t a, int32_t b);

/* The times of many sample points between the same pair of TimeStamps.
 * Making the line does the checks and every step that does not depend on
 * the sample point, once; GavrokTimeLineAt then gives each sample point
 * exactly the seconds that GavrokTimeFromRate, GavrokTimeFromPps or
 * GavrokTimeFromCountChannel give it, with the same arithmetic in the same
 * order. A listing of every sample point uses it instead of repeating the
 * whole computation per point. */
typedef struct GavrokTimeLine {
    int32_t Method;  /* 0 when the stamps give no time, else the timing method */
    int32_t Sample0; /* stamp0's sample point; method 1: with the rate */
    double Rate;
    double X0, Dx, Y0, Dy;  /* method 2: the data-ready line, in points from Sample0;
                               method 3: the pulse line */
    double Allowance;       /* method 2: data-ready allowance in ticks */
    double N, D;            /* method 2: pulses and ticks between the stamps */
    double TicksPerPoint;   /* method 3 */
    double Base;            /* SecSince1970 of stamp0 */
    /* A leap second on the line (methods 2 and 3), see GavrokTimeLineLeap:
     * +1 for an inserted second ("23:59:60"), -1 for a second left out, 0
     * for none. LeapAt is the time the pulses count (from stamp0) where
     * the inserted second begins or the left-out one would have; Midnight
     * the UTC midnight, the first of a month, that it precedes. */
    int32_t Leap;
    double LeapAt, Midnight;
} GavrokTimeLine;

/* Make a line with the checks and results of the matching GavrokTimeFrom
 * operation (without its sample point). On failure the line gives no time. */
int GavrokTimeLineRate(const TimeStamp *stamp0, double rate, GavrokTimeLine *line);
int GavrokTimeLinePps(const TimeStamp *stamp0, const TimeStamp *stamp1, double counterFreq,
                      int32_t counterType, GavrokTimeLine *line);
int GavrokTimeLineCountChannel(const TimeStamp *stamp0, const TimeStamp *stamp1,
                               double ticksPerPoint, GavrokTimeLine *line);

/* The time of a sample point on a line: 1 with *seconds, 0 for a null
 * argument or a line that gives no time. The sample point is counted from
 * the line's first stamp modulo 2^32 (GavrokSampleDelta).
 * GavrokErrorText is left alone. */
int GavrokTimeLineAt(const GavrokTimeLine *line, int32_t sample, double *seconds);

/* The times of count consecutive sample points from sample on:
 * seconds[i] is GavrokTimeLineAt's time of sample + i (modulo 2^32), in
 * one loop. count, or 0 for a null argument, a count below 1 or a line that
 * gives no time. GavrokErrorText is left alone. */
int GavrokTimeLineRun(const GavrokTimeLine *line, int32_t sample, int count, double *seconds);

/* Seconds since 1970 have 86400-second days and cannot name an inserted
 * leap second. The merge gives the pulse of "23:59:60" the ending day's
 * last microsecond (midnight - 0.000001). A line sees a leap second when
 * one of its stamps is such a pulse, or when the pulses between its stamps
 * count one second more (inserted) or less (left out) than their times
 * differ and the first of a month begins between them. On such a line a
 * point inside the inserted second gets the ending day's last microsecond
 * and every later point the time the pulses count less the inserted
 * second, so that times never go back and are right on both sides; after
 * a second left out, the points are one second on. 1 when the sample
 * point lies inside an inserted second (its time held), else 0. */
int GavrokTimeLineLeap(const GavrokTimeLine *line, int32_t sample);

/* *out = (y1 - y0) * (x - x0) / (x1 - x0) + y0. Fails for a null output or
 * |x1 - x0| < 0.00001. */
int GavrokInterpolate(double x0, double y0, double x1, double y1, double x, double *out);

/* *out = (d - b) * a + c. Fails for a null output. */
int GavrokScale(double a, double b, double c, double d, double *out);

/* Compares the counter spans between two TimeStamps with their nominal
 * values. Returns 1 for an outlier, 0 for none (or null stamps, with
 * "Invalid parameter\n"), -1 when both have the same event (outputs not
 * written). Outputs: PPS ticks, PPS deviation per second, data-ready ticks
 * corrected for missing points, data-ready deviation. */
int GavrokStampOutlier(const TimeStamp *stamp0, const TimeStamp *stamp1,
                       int32_t samplesPerSecond, int32_t counterType, double nominalPpsTicks,
                       double ppsTolerance, double nominalDreadyTicks, double dreadyTolerance,
                       double *ppsTicks, double *ppsDeviation, double *dreadyTicks,
                       double *dreadyDeviation);

/* Replaces the counter values of c, extrapolated from the two TimeStamps a
 * and b before it. Fails when neither a nor b is complete. */
int GavrokStampRepair(const TimeStamp *a, const TimeStamp *b, TimeStamp *c,
                      int32_t samplesPerSecond, int32_t counterType, double nominalPpsTicks,
                      double nominalDreadyTicks);

#ifdef __cplusplus
}
#endif

#endif
