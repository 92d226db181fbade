/* SPDX-License-Identifier: MIT */
/* Time-stamp merge: joins the three traces of one PPS event (the analog mark
 * with its count-channel value, the PPS mark's counter values, the NMEA time
 * of the serial mark) into one TimeStamp and hands out complete TimeStamps
 * in event order.
 *
 * The merge keeps its state in a GavrokCircBuff, a ring of 100 slots with
 * one write position per stream and one read position (the head). The
 * caller may own rings of its own and pass one to the ...In operations;
 * the operations without a ring argument work on the process's ring
 * CircBuff, as one ...In call on &CircBuff would. Rings are independent:
 * merges of different recordings may be fed interleaved, each through its
 * own ring (one thread at a time: the feeders' messages all go to the one
 * GavrokErrorText).
 * Every operation returns 1 on success and 0 on failure. The feeders clear
 * GavrokErrorText when they start; a problem with a single item leaves its
 * message there (a later message replaces an earlier one) and the feeder
 * goes on with the next item. Optional outputs may be null.
 */
#ifndef GAVROK_GAVROK_MERGE_H
#define GAVROK_GAVROK_MERGE_H

#include <stdint.h>

#include "gavrok_marks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of TimeStamp.Valid: which contributions are present. */
enum {
    GavrokHasAnalog = 1,
    GavrokHasPps = 2,
    GavrokHasSerial = 4,
    GavrokHasSample = 8,
    GavrokStampComplete = 15
};

/* One PPS event with everything known about it. */
typedef struct TimeStamp {
    uint32_t Valid;         /* GavrokHas... bits; 15 = complete */
    uint32_t PpsEvent;      /* the event number */
    int32_t Sample;         /* number of the marked sample point in the run */
    int32_t CountObc;       /* count-channel ticks from pulse to marked point; -1 unknown */
    uint64_t CountAtPps;    /* on-board counter at the pulse */
    uint64_t CountAtDready; /* on-board counter at the marked point's data-ready */
    double SecSince1970;    /* UTC time of the pulse */
    int32_t Nsat;           /* satellites from the event's sentences, 0 when none */
    int32_t Hsrc;           /* header source code of the time of day */
    int32_t Ysrc;           /* header source code of the date */
} TimeStamp;

#define GAVROK_CIRCBUFF_SLOTS 100

/* The three streams, indexes of GavrokCircBuff.Write. */
enum { GavrokStreamAnalog = 0, GavrokStreamPps = 1, GavrokStreamSerial = 2, GavrokStreamCount = 3 };

/* The merge ring. Head and the write positions are running counts that only
 * grow; a position's slot is its count modulo 100. So "behind the head" is
 * a plain comparison of counts, exact however often the ring has wrapped.
 * Applications may read it; only the merge operations change it. */
typedef struct GavrokCircBuff {
    TimeStamp Slot[GAVROK_CIRCBUFF_SLOTS]; /* Valid 0: empty */
    uint64_t Head;                         /* read position */
    uint64_t Write[GavrokStreamCount];     /* write position of each stream */
    int32_t CatchUp;  /* set when the head dropped slots that can no longer complete,
                         cleared when a TimeStamp is taken */
    int32_t Complete; /* raised when a write completes a slot, lowered by GavrokMergeNext */
    /* The analog feeder's remembered count-channel value, kept with the run
     * number of the sample point where it was seen (not the position in its
     * block), so that a mark in a later block pairs with it correctly. */
    int32_t CountValue;  /* last non-zero count word */
    int32_t CountKnown;  /* 1 while the value waits for its mark */
    int64_t CountSample; /* run number of the point that carried it */
    /* Weeks the serial feeder added to sentence dates that lay a multiple
     * of 1024 weeks before the expected date (a receiver that lost its GPS
     * week count); 0 while none was. Set at the first such date, which is
     * also when the warning is given, once per merge. */
    int32_t WeekRollover;
} GavrokCircBuff;

/* The process's ring, used by the operations without a ring argument; all
 * zero at process start. */
extern GavrokCircBuff CircBuff;

/* The operations on a ring of the caller's: each does what the operation
 * of the same name without "In" does (below), on *merge instead of
 * CircBuff. A null merge fails (0) as refused input does. An all-zero
 * ring (static, or initialised with {0}) is an empty one, as after
 * GavrokMergeResetIn. */
int GavrokMergeResetIn(GavrokCircBuff *merge);
int GavrokMergeAnalogIn(GavrokCircBuff *merge, const int32_t *points, int32_t pointCount,
                        int32_t channels, int32_t firstSample, int32_t markChannel,
                        int32_t countChannel, double ticksPerPoint, uint32_t *lastMark,
                        int32_t *completeCount);
int GavrokMergePpsIn(GavrokCircBuff *merge, const GpsPpsRecord *entries, int32_t count,
                     uint32_t *lastValidEvent, int32_t *completeCount);
int GavrokMergeSerialIn(GavrokCircBuff *merge, const GpsSerialRecord *entries, int32_t count,
                        int32_t eventOffset, uint32_t *lastTimedEvent, double *lastTime,
                        uint32_t *lastEvent, int32_t *completeCount);
int GavrokMergeNextIn(GavrokCircBuff *merge, TimeStamp *stamp);

/* Empties every slot and returns the complete count, the head, the three
 * write positions, the catch-up flag and the analog feeder's remembered
 * count value to their starting values. Returns 1. */
int GavrokMergeReset(void);

/* Feeds a block of sample points (word i * channels + k is channel k of
 * point i; firstSample is the run number of point 0). Each non-zero word of
 * the mark channel writes the analog contribution of that event with the
 * point's number and, with a count channel (index -1: none), its CountObc.
 * Fails (0) for null points, pointCount <= 0, channels <= 0 or a mark
 * channel outside 0..channels-1; a count channel outside it counts as none.
 * Outputs: the last mark value met, the complete count after the call. */
int GavrokMergeAnalog(const int32_t *points, int32_t pointCount, int32_t channels,
                      int32_t firstSample, int32_t markChannel, int32_t countChannel,
                      double ticksPerPoint, uint32_t *lastMark, int32_t *completeCount);

/* Feeds PPS entries; an entry is written only when Flags has bits 0 and 1.
 * Fails for null entries or count <= 0. Outputs: the last valid PpsEvent,
 * the complete count after the call. */
int GavrokMergePps(const GpsPpsRecord *entries, int32_t count, uint32_t *lastValidEvent,
                   int32_t *completeCount);

/* Feeds serial entries: the time of each event from its NMEA sentences, or
 * extrapolated from the last timed event. A time of day without a date
 * takes the day that puts it nearest to the time the event is expected at
 * (*lastTime counted on by the events since *lastTimedEvent, or *lastTime
 * itself before any). A date a multiple of 1024 weeks (give or take a day)
 * before the expected one (a receiver that lost its GPS week count) is
 * moved on by those weeks; from then on the merge's dates have date source
 * 1 (from calculation), and the first such date is warned about on
 * standard error. eventOffset is added to every
 * PpsEvent and, as seconds, to every parsed time. *lastTimedEvent (0: none
 * yet) and *lastTime are the caller's feeder state and must not be null.
 * Fails for null entries or state, or count < 1. Outputs: the event of the
 * last entry, the complete count after the call. */
int GavrokMergeSerial(const GpsSerialRecord *entries, int32_t count, int32_t eventOffset,
                      uint32_t *lastTimedEvent, double *lastTime, uint32_t *lastEvent,
                      int32_t *completeCount);

/* Takes the head slot when it is complete: copies it to *stamp, empties it,
 * advances the head and returns 1. Otherwise (or for a null stamp) returns
 * 0 and leaves *stamp untouched. Slots at the head that can no longer
 * complete (a stream went past them without its contribution) are dropped
 * first; a complete slot is never dropped, so every event that got all
 * three contributions comes out. */
int GavrokMergeNext(TimeStamp *stamp);

/* Maps a date and a time GpsSourceCode onto header source codes: 7 gives 2
 * (from PC), 9 gives 0, other codes 0..9 give 3 (from GPS), anything else
 * 0. Returns 1. */
int GavrokSourceCodes(int32_t dateCode, int32_t timeCode, int32_t *dateSource,
                      int32_t *timeSource);

#ifdef __cplusplus
}
#endif

#endif
