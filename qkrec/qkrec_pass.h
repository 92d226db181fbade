/* SPDX-License-Identifier: MIT */
/* The middle floor as the converters use it: a file's timing facts, the
 * one rule that makes a time line of a stamp pair, the checks of a header,
 * the names of a sequence, the microseconds of a time, and the time-stamp
 * pass over a sequence into a time-stamp file ("TIMESTMP.TMP",
 * "STAMPFIX.TMP") that its caller then reads forward a stamp pair at a
 * time.
 *
 * C linkage; no operating-system types. The pass prints nothing itself:
 * its console lines and its notices go to the caller's message routine
 * (NULL: standard output and standard error).
 */
#ifndef QKREC_QKREC_PASS_H
#define QKREC_QKREC_PASS_H

#include <stddef.h>
#include <stdint.h>

#include <gavrok/gavrok.h>
#include <qkdat/qkdat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Timing facts of a file ------------------------------------------ */

/* What a header's CounterFreq of QkDatUnset becomes. AsRecorded keeps it
 * (the pulse-counter method then gives no time: the listing's rule);
 * NominalWhenUnset takes the nominal rate of the header's CounterType
 * (the header fixer's rule, and the exports' and the report's). */
enum QkRecCounterRule { QkRecCounterAsRecorded = 0, QkRecCounterNominalWhenUnset = 1 };

typedef struct QkRecTiming {
    int32_t Method;        /* GavrokMethodRate, GavrokMethodPps or GavrokMethodCountChannel */
    int32_t Channels;
    int32_t MarkIndex;     /* ChannelMarkIndex */
    int32_t CountIndex;    /* the count channel, or -1 */
    int32_t CounterType;
    double Rate;           /* AtodSamplingRate */
    double TicksPerPoint;  /* count-clock ticks per sample point: 1250000 / Rate + 0.5 */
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
 * program's time of a sample point is the same microsecond. 0 <= seconds
 * < 1e11 is computed without the C library; beyond that it is rounded by
 * the C library's own conversion. */
static inline int64_t QkRecMicrosecondsFast(double seconds, int *exact);
int64_t QkRecMicroseconds(double seconds);

/* ---- Headers and names ----------------------------------------------- */

/* Header checks of the converters. */
enum QkRecHeaderCheck {
    QkRecHeaderOk = 0,
    QkRecHeaderNotRecording = 1,  /* DatId is not the recording's */
    QkRecHeaderBadStrings = 2     /* DatProduct, DatApplication or FileName fills more than 32 bytes */
};
/* The check of a header; *otherVersion (optional) is 1 when DatRev is
 * not this library's. */
int QkRecCheckHeader(const DatHeader *header, int *otherVersion);

/* Length of a text field up to its first zero byte, counting at most limit. */
int QkRecFieldLength(const char *field, int limit);

/* Longest input name the converters keep from the command line, and the
 * last position of its "." */
#define QKREC_MAX_INPUT_NAME 255
#define QKREC_MAX_STEM_DOT 252

/* The stem of an input name (before its last "."; the file's own name
 * upper-cased, its folder as it is) into stem (room for the name), and in
 * sequence mode the number the stem spells ("%X") into *sequenceNumber
 * (-1 otherwise). */
enum QkRecNameCheck { QkRecNameOk = 0, QkRecNameInvalid = 1, QkRecNameNotSequential = 2 };
int QkRecParseInputName(const char *inputName, int sequence, char *stem, int32_t *sequenceNumber);

/* The next name of a sequence: "%08X.DAT" of the number after *number. */
void QkRecNextSequenceName(int32_t *number, char *name, size_t size);

/* ---- Time-stamp pass into a file ------------------------------------- */

typedef struct QkRecPass QkRecPass;

/* Where a message goes: the console (standard output: the programs'
 * fixed texts) or a notice (standard error: names the file and reason). */
enum QkRecStream { QkRecConsole = 0, QkRecNotice = 1 };

typedef struct QkRecPassSetup {
    const char *Program;     /* for notices: "rectext: ..." */
    const char *StampFile;   /* the time-stamp file's fixed name */
    const char *FirstName;   /* the first recording */
    int32_t Sequence;        /* read on through "%08X.DAT" names */
    int32_t SequenceNumber;  /* the first name's number in a sequence */
    int32_t CounterRule;     /* QkRecCounterRule */
    /* A file of the rate method (no mark channel) writes its header start
     * time as its stamp. */
    int32_t HeaderStamps;
    /* Called with each file's name, its checked header and its timing
     * facts (which it may change); 0 ends the pass as a failure. NULL:
     * every file is read. */
    int (*OnHeader)(void *context, const char *name, const DatHeader *header, QkRecTiming *timing);
    /* Every message of the pass; NULL: printed. */
    void (*Say)(void *context, int stream, const char *text);
    void *Context;
} QkRecPassSetup;

/* Opens the time-stamp file (locked, emptied): NULL, with the message
 * said, when another run holds it, when it is a recording of the run, or
 * when it cannot be made. */
QkRecPass *QkRecPassOpen(const QkRecPassSetup *setup);

/* Reads every file of the run from the first: each header checked, its
 * records fed to the time-stamp merge, every complete stamp written as a
 * line; then makes sure every line reached the file and loads it for
 * reading. A cut or damaged file keeps its stamps up to its last whole
 * record and the pass goes on with the next. 0 after a fatal error (its
 * message said). */
int QkRecPassRun(QkRecPass *pass);

/* After the run: files read (to their end or their damage), whether one
 * was damaged, the serial feeder's last event (0: no sentence gave a
 * time), and the timing facts of the last file read. */
int32_t QkRecPassFilesRead(const QkRecPass *pass);
int QkRecPassDamaged(const QkRecPass *pass);
uint32_t QkRecPassLastEvent(const QkRecPass *pass);
void QkRecPassTiming(const QkRecPass *pass, QkRecTiming *timing);

/* The stretch of file fileIndex (its sample numbering started again when
 * the stretch changes): -1 for a file whose header the pass could not
 * read, -2 for one past those it read. */
int32_t QkRecPassFileStretch(const QkRecPass *pass, int32_t fileIndex);

/* The stamp pair of the reading: the stamps in use and the line they make. */
typedef struct QkRecPair {
    TimeStamp Stamp0, Stamp1;
    int32_t Loaded;      /* stamps read for the stretch entered last, up to 2 */
    int32_t LineMade;    /* Line is that of Stamp0, Stamp1 */
    GavrokTimeLine Line;
} QkRecPair;

/* Moves the pair to the stretch of file fileIndex when that stretch is not
 * the current one, loading its first two stamps (a stamp not loaded gets
 * Valid 0). 1 when the stretch changed. */
int QkRecPassEnterFile(QkRecPass *pass, int32_t fileIndex, QkRecPair *pair);

/* While sample lies after Stamp1's sample point, the pair moves one stamp
 * on within its stretch; 0 when the stretch has no further stamp (the
 * pair stays its last two). */
int QkRecPassAdvance(QkRecPass *pass, int32_t sample, QkRecPair *pair);

/* The time of a sample point from the pair, its line made by timing when
 * not made yet. 0 when the pair gives no time. */
int QkRecPairTime(QkRecPair *pair, const QkRecTiming *timing, int32_t sample, double *seconds);

/* Closes the time-stamp file (its lock goes with it); NULL allowed. */
void QkRecPassClose(QkRecPass *pass);

/* ---- Inline ------------------------------------------------------------ */

/* The fast path of QkRecMicroseconds: *exact 0 when the value lies outside
 * it (the result is then 0). */
static inline int64_t QkRecMicrosecondsFast(double x, int *exact) {
    union {
        double d;
        uint64_t u;
    } v;
    v.d = x;
    const uint64_t bits = v.u;
    const int biased = (int)((bits >> 52) & 0x7FF);
    *exact = 0;
    if ((bits >> 63) != 0 || !(x < 1e11)) return 0;
    if (biased == 0) {
        *exact = 1; /* zero or below any microsecond */
        return 0;
    }
    const uint64_t mantissa = (bits & ((UINT64_C(1) << 52) - 1)) | (UINT64_C(1) << 52);
    const int shift = 1075 - biased; /* x = mantissa / 2^shift */
    uint64_t seconds, micro;
    if (shift <= 0) {
        seconds = mantissa << -shift;
        micro = 0;
    } else if (shift <= 49) {
        seconds = mantissa >> shift;
        const uint64_t fraction = mantissa & ((UINT64_C(1) << shift) - 1);
        /* fraction / 2^shift * 10^6 = fraction * 15625 / 2^(shift - 6) */
        if (shift <= 6) {
            micro = (fraction * 15625) << (6 - shift);
        } else {
            const uint64_t scaled = fraction * 15625;
            const int down = shift - 6;
            micro = scaled >> down;
            const uint64_t rest = scaled & ((UINT64_C(1) << down) - 1);
            const uint64_t half = UINT64_C(1) << (down - 1);
            if (rest > half || (rest == half && (micro & 1))) ++micro;
        }
    } else {
        return 0;
    }
    *exact = 1;
    return (int64_t)(seconds * 1000000u + micro);
}

#ifdef __cplusplus
}
#endif

#endif
