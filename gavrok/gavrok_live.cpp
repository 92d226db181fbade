// SPDX-License-Identifier: MIT
// Live GPS time: the latest PPS mark of a running device turned into the
// UTC time of its sample point, and the mark-column helper.
#include "gavrok_live.h"

#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "gavrok_calendar_internal.h"
#include "gavrok_live_internal.h"
#include "gavrok_nmea_internal.h"
#include "gavrok_report_internal.h"
#include "gavrok_sentences_internal.h"
#include "gavrok_time.h"

static_assert(sizeof(GavrokLatestMark) == GAVROK_LATEST_MARK_BYTES, "latest-mark size");
static_assert(offsetof(GavrokLatestMark, Flags) == 0, "Flags");
static_assert(offsetof(GavrokLatestMark, PpsEvent) == 4, "PpsEvent");
static_assert(offsetof(GavrokLatestMark, SerialPpsEvent) == 8, "SerialPpsEvent");
static_assert(offsetof(GavrokLatestMark, Spare) == 12, "Spare");
static_assert(offsetof(GavrokLatestMark, CountAtPps) == 16, "CountAtPps");
static_assert(offsetof(GavrokLatestMark, CountAtDready) == 24, "CountAtDready");
static_assert(offsetof(GavrokLatestMark, NmeaCount) == 32, "NmeaCount");
static_assert(offsetof(GavrokLatestMark, NmeaStrings) == 36, "NmeaStrings");
static_assert(offsetof(GavrokLatestMark, Spare2) == 617, "Spare2");
static_assert(sizeof(GpsTimeFields) == 11 * 4, "GpsTimeFields");
static_assert(sizeof(GpsTimeValues) == 4 * 8, "GpsTimeValues");

namespace {

using gavrok::NmeaGetDate;
using gavrok::NmeaGetPosition;
using gavrok::NmeaGetSatellites;
using gavrok::NmeaGetTime;
using gavrok::NmeaSlotWalk;

// The last PPS event whose time came from an NMEA time of day, and that
// time (seconds since 1970 at the pulse). Event 0: none yet.
uint32_t LastPpsEvent = 0;
double LastPpsTime = 0.0;

// What the sentences of one block gave; a source of -1 means not found.
struct SentenceFacts {
    int32_t hour = 0, minute = 0, second = 0;
    GpsSourceCode timeSource = GpsSourceNone;
    int32_t year = 0, month = 0, day = 0;
    GpsSourceCode dateSource = GpsSourceNone;
    int32_t satellites = 0;
    GpsSourceCode satellitesSource = GpsSourceNone;
    double latitude = 0.0, longitude = 0.0, altitude = 0.0;
    GpsSourceCode positionSource = GpsSourceNone;

    bool complete() const {
        return timeSource != GpsSourceNone && dateSource != GpsSourceNone &&
               satellitesSource != GpsSourceNone && positionSource != GpsSourceNone;
    }
};

// Offers each sentence in use to the extractors still without a result, in
// the order time, date, satellites, position; the first success of each
// counts. An extractor that fails may have written its outputs, so it
// writes into scratch places and only a success is kept.
SentenceFacts ScanSentences(const GavrokLatestMark &block) {
    SentenceFacts f;
    NmeaSlotWalk walk(block.NmeaStrings, block.NmeaCount);
    const char *sentence;
    while (!f.complete() && (sentence = walk.Next()) != nullptr) {
        NmeaFields fields;
        if (!GavrokNmeaSplit(sentence, &fields)) continue;
        int32_t a, b, c, d, source;
        if (f.timeSource == GpsSourceNone && NmeaGetTime(&fields, &a, &b, &c, &d, &source)) {
            f.hour = a;
            f.minute = b;
            f.second = c;
            f.timeSource = source;
        }
        if (f.dateSource == GpsSourceNone && NmeaGetDate(&fields, &a, &b, &c, &source)) {
            f.year = a;
            f.month = b;
            f.day = c;
            f.dateSource = source;
        }
        if (f.satellitesSource == GpsSourceNone && NmeaGetSatellites(&fields, &a, &source)) {
            f.satellites = a;
            f.satellitesSource = source;
        }
        double lat, lon, alt;
        if (f.positionSource == GpsSourceNone &&
            NmeaGetPosition(&fields, &lat, &lon, &alt, &source)) {
            f.latitude = lat;
            f.longitude = lon;
            f.altitude = alt;
            f.positionSource = source;
        }
    }
    return f;
}

template <typename T>
void Put(T *place, T value) {
    if (place) *place = value;
}

}  // namespace

extern "C" {

int GavrokLatestMarkTime(GavrokHandle handle, double *seconds, int32_t *year, int32_t *month,
                         int32_t *day, int32_t *hour, int32_t *minute, int32_t *second,
                         int32_t *microsecond, int32_t *satellites, double *latitude,
                         double *longitude, double *altitude, GpsSourceCode *dateSource,
                         GpsSourceCode *timeSource, GpsSourceCode *satellitesSource,
                         GpsSourceCode *positionSource, GavrokError *error) {
    GavrokReportError(error, GavrokErrorNone);
    Put(seconds, 0.0);
    Put(latitude, 0.0);
    Put(longitude, 0.0);
    Put(altitude, 0.0);
    for (int32_t *p : {year, month, day, hour, minute, second, microsecond, satellites}) Put(p, 0);
    for (GpsSourceCode *p : {dateSource, timeSource, satellitesSource, positionSource})
        Put(p, static_cast<GpsSourceCode>(GpsSourceNone));

    // The block is zeroed first: a driver that answers with fewer bytes
    // leaves the rest empty rather than undefined.
    GavrokLatestMark block;
    memset(&block, 0, sizeof block);
    if (!GavrokDeviceRequest(handle, IOCTL_GAVROK_GET_LATEST_MARK, nullptr, 0, &block,
                             sizeof block, nullptr)) {
        GavrokReportError(error, GavrokErrorDriverRequest);
        return 0;
    }
    if ((block.Flags & GAVROK_PPS_FLAGS_VALID) != GAVROK_PPS_FLAGS_VALID || block.PpsEvent == 0 ||
        block.SerialPpsEvent == 0) {
        GavrokReportError(error, GavrokErrorNone);
        return 0;
    }
    const uint32_t distance = block.PpsEvent - block.SerialPpsEvent;
    if (distance != ((block.Flags & GAVROK_LATEST_ONE_BEHIND) ? 1u : 2u)) {
        GavrokReportError(error, GavrokErrorBadParameter);
        return 0;
    }
    int32_t frequency = 0;
    if (!GavrokGetCounterFreq(handle, &frequency)) {
        GavrokReportError(error, GavrokErrorDriverRequest);
        return 0;
    }
    // A negative frequency would turn the delay after the pulse into one
    // before it; like 0, it is no usable counter.
    if (frequency <= 0) {
        GavrokReportError(error, GavrokErrorNotAvailable);
        return 0;
    }

    SentenceFacts f = ScanSentences(block);
    double t;
    if (f.timeSource != GpsSourceNone) {
        double base;
        if (f.dateSource != GpsSourceNone) {
            // A date and time outside 1970 to 2106 cannot be counted in
            // seconds since 1970: refused, and the saved pair stays.
            if (!GavrokDateToSeconds(f.year, f.month, f.day, f.hour, f.minute, f.second, 0,
                                     &base)) {
                GavrokReportError(error, GavrokErrorBadParameter);
                return 0;
            }
            // A receiver that lost its GPS week count sends dates a
            // multiple of 1024 weeks early: a date that far before the PC
            // clock's (give or take a day) is moved on by those weeks, and
            // its source is then the PC clock, whose date decided it.
            double now;
            GavrokPcTime(&now, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            const int32_t weeks = GavrokWeekRollover(base, now);
            if (weeks != 0) {
                base += weeks * GAVROK_SECONDS_PER_WEEK;
                f.dateSource = GpsSourcePc;
            }
        } else {
            // The PC clock's date, moved a day toward the PC clock when the
            // GPS time of day lies on the other side of midnight from it:
            // the day that puts the GPS time nearest to the PC clock. Only
            // moving it when the two are more than an hour apart gave the
            // wrong day for a PC clock 1 to 12 hours off (local time, not
            // set); now it takes a clock more than 12 hours off.
            f.dateSource = GpsSourcePc;
            double now;
            int32_t y, m, d;
            GavrokPcTime(&now, &y, &m, &d, nullptr, nullptr, nullptr);
            if (!GavrokDateToSeconds(y, m, d, f.hour, f.minute, f.second, 0, &base)) {
                GavrokReportError(error, GavrokErrorBadParameter);
                return 0;
            }
            base = GavrokNearestDay(base, now);
        }
        t = base + distance;
        LastPpsEvent = block.PpsEvent;
        LastPpsTime = t;
    } else if (LastPpsEvent == 0) {
        Put(satellites, f.satellitesSource != GpsSourceNone ? f.satellites : 0);
        GavrokReportError(error, GavrokErrorNone);
        return 0;
    } else {
        f.dateSource = GpsSourceCarried;
        f.timeSource = GpsSourceCarried;
        t = LastPpsTime + static_cast<int32_t>(block.PpsEvent - LastPpsEvent);
    }
    t += GavrokCounterDiff(block.CountAtDready, block.CountAtPps) / static_cast<double>(frequency);

    int32_t fields[7];
    GavrokSecondsToDate(t, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4], &fields[5],
                        &fields[6]);
    Put(seconds, t);
    Put(year, fields[0]);
    Put(month, fields[1]);
    Put(day, fields[2]);
    Put(hour, fields[3]);
    Put(minute, fields[4]);
    Put(second, fields[5]);
    Put(microsecond, fields[6]);
    Put(satellites, f.satellites);
    Put(latitude, f.latitude);
    Put(longitude, f.longitude);
    Put(altitude, f.altitude);
    Put(dateSource, f.dateSource);
    Put(timeSource, f.timeSource);
    Put(satellitesSource, f.satellitesSource);
    Put(positionSource, f.positionSource);
    return 1;
}

int GavrokLatestMarkTimeRecords(GavrokHandle handle, GpsTimeFields *fields, int32_t *microsecond,
                                GpsTimeValues *values, GavrokError *error) {
    GpsTimeFields f;
    GpsTimeValues v;
    int32_t us;
    const int ok = GavrokLatestMarkTime(
        handle, &v.Seconds, &f.Year, &f.Month, &f.Day, &f.Hour, &f.Minute, &f.Second, &us,
        &f.Satellites, &v.Latitude, &v.Longitude, &v.Altitude, &f.DateSource, &f.TimeSource,
        &f.SatellitesSource, &f.PositionSource, error);
    if (fields) *fields = f;
    if (microsecond) *microsecond = us;
    if (values) *values = v;
    return ok;
}

void GavrokLiveForget(void) {
    LastPpsEvent = 0;
    LastPpsTime = 0.0;
}

int GavrokSetNonZeroColumn(int32_t startColumn, int32_t rowLength, int32_t rowCount,
                           int32_t value, int32_t *array, GavrokError *error) {
    if (rowLength == 0 || rowCount == 0) {
        GavrokReportError(error, GavrokErrorNone);
        return 1;
    }
    if (!array || startColumn < 0 || startColumn >= rowLength) {
        GavrokReportError(error, GavrokErrorBadParameter);
        return 0;
    }
    for (int64_t r = 0; r < rowCount; ++r) {
        int32_t &element = array[startColumn + r * rowLength];
        if (element != 0) element = value;
    }
    return 1;
}

}  // extern "C"
