/* SPDX-License-Identifier: MIT */
/* Recording library of stages: what every program that works on recordings
 * is built from.
 *
 *   reader   opens one recording or a "%08X" sequence from its first name
 *            and hands out its files and records one at a time, in bounded
 *            buffers, with the run's sample numbering and where a file is
 *            damaged;
 *   stamps   the time-stamp pass as values: the reader's marks fed to the
 *            time-stamp merge, every complete time stamp handed out in
 *            order, with no file of its own;
 *   clock    the UTC time of any sample point of the sequence and how that
 *            time was obtained.
 *
 * C linkage; no operating-system types. Each stage is an object made by its
 * Open call and ended by its Close call; nothing is kept between objects:
 * each pass, stamps and clock object merges its marks in a ring of its own,
 * so any number of them may be open and read in turn on one thread (the
 * timing library's message buffer is still one per process, so not from
 * several threads at once).
 */
#ifndef QKREC_QKREC_H
#define QKREC_QKREC_H

#include <stddef.h>
#include <stdint.h>

#include <gavrok/gavrok.h>
#include <qkdat/qkdat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest file name (with its folder) a reader takes. */
#define QKREC_MAX_NAME 1023

/* Largest record whose data a reader reads; a larger one is damage. */
#define QKREC_MAX_RECORD_BYTES (16u * 1024u * 1024u)

/* ---- Record kinds ---------------------------------------------------- */

/* What the time-stamp pass into a file does with a record kind. */
enum QkRecPassUse {
    QkRecPassSkips = 0,       /* stepped over quietly */
    QkRecPassUnexpected = 1,  /* stepped over with "Unexpected tag TagId found 0x%X" */
    QkRecPassAnalog = 2,      /* 32-bit sample words fed to the merge */
    QkRecPassPps = 3,         /* PPS entries fed to the merge */
    QkRecPassSerial = 4,      /* serial entries fed to the merge */
    QkRecPassEnd = 5          /* the file's end record */
};

/* One row of the record-kind table: every reader of records (the reader
 * below, the time-stamp pass, the listing) looks a tag up here, so a new
 * kind is one row and its parse. */
typedef struct QkRecKindRow {
    uint32_t TagId;
    char Name[24];        /* the listing's name of the kind */
    int32_t Item;         /* the reader's item: QkRecAnalog, QkRecPps, QkRecSerial, QkRecFileEnd; 0 skipped */
    uint32_t EntryBytes;  /* one sample word (2 or 4) or one mark entry (24, 596); 0 none */
    int32_t PassUse;      /* QkRecPassUse */
} QkRecKindRow;

/* The row of a tag, or NULL for a kind this library does not know. */
const QkRecKindRow *QkRecKindOf(uint32_t tagId);

/* The rows, in their order, and how many. */
const QkRecKindRow *QkRecKindTable(int32_t *count);

/* Records of an open recording, read one at a time as the converters
 * list them (rectext; the time-stamp pass reads the same way): the header
 * at the file's start, each tag with the row of its kind (NULL: unknown),
 * then its data read into a buffer or stepped over. 1 on success; 0 when
 * the read or the step failed (the file is cut or damaged). */
int QkRecReadHeader(int fd, DatHeader *header);
int QkRecReadTag(int fd, DatTag *tag, const QkRecKindRow **kind);
int QkRecReadData(int fd, void *buffer, uint32_t byteCount);
int QkRecSkipData(int fd, uint32_t byteCount);

/* ---- Reader ---------------------------------------------------------- */

typedef struct QkRecReader QkRecReader;

/* Kinds of the items a reader hands out. */
enum QkRecKind {
    QkRecEnd = 0,     /* no more files: the next name of the sequence is missing */
    QkRecFile = 1,    /* a file was opened and its header read */
    QkRecAnalog = 2,  /* the sample points of a "TA16" or "TA24" record */
    QkRecPps = 3,     /* PPS mark entries of a "TPPS" record */
    QkRecSerial = 4,  /* serial mark entries of a "TSER" record */
    QkRecFileEnd = 5  /* the file ended: at its "TEOF" record or at damage */
};

/* One item. Pointers stay valid until the next call on the reader. */
typedef struct QkRecItem {
    int32_t Kind;
    int32_t FileIndex;        /* 0 for the first file of the sequence */
    const char *FileName;
    const DatHeader *Header;  /* the current file's header (QkRecFile on) */
    /* The sample numbering restarted (a file began at or below the sample
     * number the previous file ended at): 0 for the first stretch, one more
     * at each restart. Time stamps of one stretch never time another. */
    int32_t Stretch;

    /* QkRecAnalog: Points sample points of Channels values each, point
     * after point; "TA16" values are widened to 32 bits with their sign.
     * FirstSample is the run's number of point 0 (the header's
     * FileStartPtNum plus the points of the file's earlier records, modulo
     * 2^32). A trailing part of a point is not handed out. */
    int32_t FirstSample;
    int32_t Points;
    int32_t Channels;
    int32_t Width;            /* the record's own sample width: 2 or 4 bytes */
    const int32_t *Samples;

    /* QkRecPps, QkRecSerial: the whole entries of the record. */
    const GpsPpsRecord *Pps;
    int32_t PpsCount;
    const GpsSerialRecord *Serial;
    int32_t SerialCount;

    /* QkRecFileEnd: Damaged 0 after "TEOF"; else 1, with the byte offset of
     * the first byte that could not be used (the start of the header, tag
     * or record that is not whole) and what was wrong. Everything before
     * that offset was handed out. */
    int32_t Damaged;
    int64_t DamageOffset;
    const char *Problem;
} QkRecItem;

/* Opens the recording named (sequence 0) or the sequence it starts
 * (sequence not 0: its name's stem must be eight hexadecimal digits; the
 * next files have the following numbers, upper-case, with the first name's
 * folder and extension, until a number has no file). Returns NULL when the
 * first file does not exist, cannot be opened, or (in a sequence) its name
 * is not a sequence number, with the reason in error (errorSize bytes, may
 * be 0). */
QkRecReader *QkRecOpen(const char *firstName, int sequence, char *error, size_t errorSize);

/* The next item into *item; returns its kind (QkRecEnd at the end, and on
 * every call after it). A file whose header is unreadable or not a
 * recording is handed out as QkRecFile with a NULL Header followed by a
 * damaged QkRecFileEnd; the sequence goes on with the next number. Unknown
 * record kinds are skipped. */
int QkRecNext(QkRecReader *reader, QkRecItem *item);

/* Ends the reader; closes its file. NULL is allowed. */
void QkRecClose(QkRecReader *reader);

/* 1 when path names one of the files a reader of firstName (and sequence)
 * reads, the same file under any name (compared through the file layer,
 * not as strings), with that file's name in which (size bytes); else 0.
 * A program refuses such a path as an output: it would replace the
 * recording it reads. */
int QkRecIsRunFile(const char *firstName, int sequence, const char *path, char *which, size_t size);

/* ---- Time stamps ----------------------------------------------------- */

typedef struct QkRecStamps QkRecStamps;

/* One time stamp of the pass, as the time-stamp file would hold it (its
 * seconds rounded to the microsecond), with where it belongs. */
typedef struct QkRecStamp {
    TimeStamp Stamp;
    int32_t Stretch;
    int32_t Method;     /* GavrokMethodRate, GavrokMethodPps or GavrokMethodCountChannel */
    int32_t FileIndex;  /* the file whose records completed it */
    /* 1 when the merge had moved sentence dates on by whole GPS weeks (a
     * receiver that lost its week count): the date is inferred, not sent. */
    int32_t DateMended;
} QkRecStamp;

/* Opens the pass over a recording or sequence, as QkRecOpen does; resets
 * the time-stamp merge. */
QkRecStamps *QkRecStampsOpen(const char *firstName, int sequence, char *error, size_t errorSize);

/* The next time stamp: 1 with *stamp, 0 at the end. With the rate method
 * (no mark channel) each stretch has one stamp: its first file's header
 * start time at its first sample point. */
int QkRecStampsNext(QkRecStamps *stamps, QkRecStamp *stamp);

/* Files read by the pass so far, and those of them that were damaged. */
int32_t QkRecStampsFiles(const QkRecStamps *stamps, int32_t *damaged);

void QkRecStampsClose(QkRecStamps *stamps);

/* ---- Timing facts of a file ------------------------------------------ */

/* What a header's CounterFreq of QkDatUnset becomes. AsRecorded keeps it
 * (the pulse-counter method then gives no time: the listing's rule);
 * NominalWhenUnset takes the nominal rate of the header's CounterType
 * (the header fixer's rule, and the clock's). */
enum QkRecCounterRule { QkRecCounterAsRecorded = 0, QkRecCounterNominalWhenUnset = 1 };

typedef struct QkRecTiming {
    int32_t Method;        /* GavrokMethodRate, GavrokMethodPps or GavrokMethodCountChannel */
    int32_t Channels;
    int32_t MarkIndex;     /* ChannelMarkIndex */
    int32_t CountIndex;    /* the count channel, or -1 */
    int32_t CounterType;
    double Rate;           /* AtodSamplingRate; 1.0 when the header's is not
                              above 0.000001 (or not a number), as readers take it */
    double TicksPerPoint;  /* count-clock ticks per sample point: 1250000 / Rate + 0.5;
                              0 when the header's rate is no rate: the count
                              channel's lines then take it from their own stamps */
    double CounterFreq;    /* the counter frequency the lines use, by the rule */
    int32_t CounterFreqAssumed;  /* 1: the header left it unset and the nominal one is used */
} QkRecTiming;

/* The timing facts of a header by the counter rule. */
void QkRecTimingOf(const DatHeader *header, int counterRule, QkRecTiming *timing);

/* The time line of a stamp pair by the timing's method: the count channel,
 * the pulse counter (CounterFreq, CounterType), or the rate (stamp0 and
 * Rate; stamp1 not used). 0 when the line gives no time. */
int QkRecTimeLineOf(const QkRecTiming *timing, const TimeStamp *stamp0, const TimeStamp *stamp1,
                    GavrokTimeLine *line);

/* A time to whole microseconds since 1970, rounded to nearest (ties to
 * even on the exact binary value) exactly as "%.6f" rounds it: every
 * program's time of a sample point is the same microsecond. From 0 up to
 * 1e11 seconds QkRecMicrosecondParts computes it without the C library
 * (1 with the whole seconds and the microseconds below 1000000; 0 outside,
 * and for times within 8 seconds of 1970 that are not whole
 * microseconds); QkRecMicroseconds rounds every other time by the C
 * library's own conversion. */
static inline int QkRecMicrosecondParts(double seconds, uint64_t *whole, uint32_t *micro);
int64_t QkRecMicroseconds(double seconds);

/* ---- Sample clock ---------------------------------------------------- */

typedef struct QkRecClock QkRecClock;

/* How a sample point's time was obtained, best last. */
enum QkRecQuality {
    QkRecTimeNone = 0,          /* no time: the stamps around it give none */
    QkRecTimePc = 1,            /* the header's start time and nominal rate, or
                                   stamps whose time came from the PC clock */
    QkRecTimeExtrapolated = 2,  /* on the line of the nearest GPS stamp pair,
                                   outside it (before the first, after the last) */
    QkRecTimeInterpolated = 3   /* between two GPS stamps */
};

typedef struct QkRecTime {
    double Seconds;     /* UTC seconds since 1970, to the microsecond */
    int32_t Quality;    /* QkRecQuality */
    /* Extrapolated: seconds from the nearest stamp of the pair used;
     * otherwise 0. */
    double Distance;
    /* Stamp times: the pair's (or with one stamp its own) seconds and
     * events; 0 when none was used. */
    double Stamp0Seconds, Stamp1Seconds;
    uint32_t Event0, Event1;
    int32_t Nsat;       /* satellites of the first stamp used */
    /* The marked sample points of that pair (or of the one stamp), and the
     * line the time came from: every sample point s of the stretch with
     * Sample0 < s <= Sample1 is timed from this same line and pair, so a
     * caller may time a block of them with GavrokTimeLineAt. */
    int32_t Sample0, Sample1;
    GavrokTimeLine Line;
    /* 1 when a stamp used had its date moved on by whole GPS weeks
     * (QkRecStamp.DateMended): QkRecTimeQuality then gives at most 50. */
    int32_t DateMended;
    /* 1 when the point lies inside an inserted leap second ("23:59:60"):
     * Seconds then holds the ending day's last microsecond, so that times
     * never go back (GavrokTimeLineLeap). */
    int32_t Leap;
} QkRecTime;

/* Opens the clock of a recording or sequence (it reads the files itself,
 * ahead of the caller, keeping only the stamps around the latest asked
 * sample point). */
QkRecClock *QkRecClockOpen(const char *firstName, int sequence, char *error, size_t errorSize);

/* The time of sample point `sample` of stretch `stretch` (the numbering of
 * QkRecItem). Asking in increasing order is cheapest; asking behind the
 * kept stamps reads the files again. Returns 1 with a time, 0 with
 * Quality QkRecTimeNone (or for null arguments). A sample point between
 * two stamps is timed from that pair; before the first stamp from the
 * first pair, after the last from the last pair: exactly as the listing's
 * time column. */
int QkRecClockAt(QkRecClock *clock, int32_t stretch, int32_t sample, QkRecTime *time);

/* The times of count consecutive sample points from sample on (modulo
 * 2^32) on the line of a clock's answer, in UTC microseconds rounded as
 * QkRecMicroseconds rounds them, so that every program
 * gives a sample point the same microsecond. Meant for the points the
 * answer covers (Sample0 < s <= Sample1). Returns count, or 0 for a null
 * argument, a count below 1 or an answer whose line gives no time. */
int QkRecLineMicroseconds(const QkRecTime *time, int32_t sample, int count, int64_t *microseconds);

/* A caller's place on the clock for timing sample points in runs, in
 * increasing order (QkRecClockRun); start it with QkRecRunInit. */
typedef struct QkRecRun {
    QkRecTime Last;     /* the clock's latest answer, which timed the run */
    int32_t Stretch;    /* its stretch; -1 before the first answer */
    int32_t Percent;    /* the timing quality in per cent of the run's points */
    int32_t Asked;      /* 1 when the run came from a new answer of the clock */
} QkRecRun;

void QkRecRunInit(QkRecRun *run);

/* The UTC microseconds of up to count consecutive sample points from
 * sample on, all from one answer of the clock: the points between the
 * stamps of the last answer from its line, any other point asked of the
 * clock alone. Every program times its points through this call, so all
 * give a point the same microsecond and quality (run->Percent). Returns
 * how many points were timed: 0 when sample has no time (microseconds[0]
 * and run->Last still say what the clock answered). */
int QkRecClockRun(QkRecClock *clock, QkRecRun *run, int32_t stretch, int32_t sample, int count,
                  int64_t *microseconds);

void QkRecClockClose(QkRecClock *clock);

/* The timing quality in per cent (0..100) of a sample point's time: 100
 * between GPS stamps at most 2.5 s apart; between stamps further apart 90
 * less one per 20 s of their gap; extrapolated 90 less one per 10 s of its
 * distance from the nearest stamp; never below 10 for a GPS time; 0 for a
 * PC or header time and for no time. quality is the QkRecTime's Quality,
 * stampGap its Stamp1Seconds - Stamp0Seconds, distance its Distance. */
int QkRecTimingQuality(int32_t quality, double stampGap, double distance);

/* The timing quality in per cent of a clock's answer: QkRecTimingQuality
 * of its class, stamp gap and distance, and at most 50 when its date was
 * inferred after a GPS week rollover (DateMended). The quality every
 * program gives a point (QkRecRun.Percent). */
int QkRecTimeQuality(const QkRecTime *time);

/* ---- Measured rate --------------------------------------------------- */

/* The measured sampling rate of a recording: the sample intervals of its
 * continuous runs of GPS-timed sample points over the seconds the clock
 * gives them, summed over the runs (a run ends where a stretch ends, the
 * time's quality changes or the clock's time jumps). Points timed by the
 * PC clock or the nominal rate measure nothing. Every program's measured
 * rate is this one. Start with a zeroed QkRecRate. */
typedef struct QkRecRate {
    double Intervals;
    double Seconds;
} QkRecRate;

/* Adds a run of intervals + 1 sample points of one quality (QkRecQuality)
 * whose first and last points the clock puts seconds apart; a run of one
 * point, or one not timed from GPS stamps, adds nothing. */
void QkRecRateAdd(QkRecRate *rate, int32_t quality, double intervals, double seconds);

/* 1 with the measured rate in samples per second, 0 when no run spanned
 * any time. */
int QkRecRateOf(const QkRecRate *rate, double *samplesPerSecond);

/* ---- Inline ---------------------------------------------------------- */

static inline int QkRecMicrosecondParts(double x, uint64_t *whole, uint32_t *micro) {
    union {
        double d;
        uint64_t u;
    } v;
    v.d = x;
    const uint64_t bits = v.u;
    const int biased = (int)((bits >> 52) & 0x7FF);
    if ((bits >> 63) != 0 || biased == 0 || !(x < 1e11)) return 0;
    const uint64_t mantissa = (bits & ((UINT64_C(1) << 52) - 1)) | (UINT64_C(1) << 52);
    const int shift = 1075 - biased; /* x = mantissa / 2^shift */
    uint64_t seconds, us;
    if (shift <= 0) {
        seconds = mantissa << -shift;
        us = 0;
    } else if (shift <= 49) {
        seconds = mantissa >> shift;
        const uint64_t fraction = mantissa & ((UINT64_C(1) << shift) - 1);
        /* fraction / 2^shift * 10^6 = fraction * 15625 / 2^(shift - 6) */
        if (shift <= 6) {
            us = (fraction * 15625) << (6 - shift);
        } else {
            const uint64_t scaled = fraction * 15625;
            const int down = shift - 6;
            us = scaled >> down;
            const uint64_t rest = scaled & ((UINT64_C(1) << down) - 1);
            const uint64_t half = UINT64_C(1) << (down - 1);
            if (rest > half || (rest == half && (us & 1))) ++us;
        }
    } else {
        return 0;
    }
    if (us == 1000000) {
        us = 0;
        ++seconds;
    }
    *whole = seconds;
    *micro = (uint32_t)us;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
