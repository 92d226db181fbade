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
 * Open call and ended by its Close call; nothing is kept between objects,
 * except that the time-stamp merge below the stamps and the clock is the
 * timing library's one ring: one stamps or clock object at a time reads
 * through it.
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

void QkRecClockClose(QkRecClock *clock);

#ifdef __cplusplus
}
#endif

#endif
