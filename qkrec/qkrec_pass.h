/* SPDX-License-Identifier: MIT */
/* The middle floor as the converters use it: the checks of a header, the
 * names of a sequence, and the time-stamp pass over a sequence into a
 * time-stamp file ("TIMESTMP.TMP",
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

#include "qkrec.h"

#ifdef __cplusplus
extern "C" {
#endif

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
 * when it cannot be made. The setup is copied; its Program and StampFile
 * texts must stay while the pass is open (FirstName is copied). */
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

/* The times of count consecutive sample points from first (numbered on
 * modulo 2^32): the pair moves on (not with the rate method, whose pair
 * never moves) and makes its line as QkRecPassAdvance and QkRecPairTime
 * do; timed[i] is 1 with seconds[i], 0 where the pair gives no time. */
void QkRecPassTimes(QkRecPass *pass, QkRecPair *pair, const QkRecTiming *timing, int32_t first, int count,
                    double *seconds, unsigned char *timed);

/* Closes the time-stamp file (its lock goes with it); NULL allowed. */
void QkRecPassClose(QkRecPass *pass);

#ifdef __cplusplus
}
#endif

#endif
