/* SPDX-License-Identifier: MIT */
// Time columns: the time-stamp pass of the middle floor over the whole
// sequence before the conversion, and the time of every listed 24-bit
// sample point from the pair of time stamps around it, read forward from
// "TIMESTMP.TMP".
#ifndef TOOLS_RECTEXT_TIMECOLUMN_H
#define TOOLS_RECTEXT_TIMECOLUMN_H

#include <cstdint>
#include <cstdio>

#include "gavrok.h"
#include "qkrec_pass.h"
#include "time_text.h"

// The listing's time modes.
enum TimeMode { kTimeNone = 0, kTimeYmd = 1, kTimeSec = 2 };

struct TimeColumn {
    QkRecPass *pass = nullptr;  // the time-stamp file, written and read back
    bool damaged = false;       // the pass met a cut or damaged file
    // The timing facts of the last file the pass read, with the rate and
    // counter type of the header being listed (a sequence's files may
    // differ in them while the stamps stay).
    QkRecTiming timing{};
    QkRecPair pair{};
    TimeTexts texts;
};

// Runs the pass over the files from firstName on (a sequence from its
// number when sequence is set) into "TIMESTMP.TMP" and loads the first
// pair of time stamps. False after a fatal error (its message printed).
bool TimeStampPass(TimeColumn &time, const char *firstName, bool sequence, int32_t sequenceNumber);

// Moves the time column to the stretch of the pass's file fileIndex (the
// files counted from the first, as the pass read them): a file whose
// sample-point numbering started again is timed by its own stretch's
// stamps only.
void EnterTimeFile(TimeColumn &time, int32_t fileIndex);

// Closes the time-stamp file.
void CloseTimeColumn(TimeColumn &time);

// The time texts of count (at most kTimeTextBatch) consecutive sample
// points from first, numbered on as the listing numbers its points: each
// text in its 32-byte slot, each length in lengths, minus the length of
// "Time error" where no time can be computed. The times of a batch are
// computed first and formatted after, so that the computations of
// neighbouring points overlap in the processor.
constexpr int kTimeTextBatch = 256;
void SampleTimeTexts(TimeColumn &time, const DatHeader *header, int timeMode, int32_t first, int count,
                     char (*texts)[32], int *lengths);

// The time text of one sample point (a 32-byte buffer): 1 with the text,
// 0 with "Time error".
int SampleTimeText(TimeColumn &time, const DatHeader *header, int timeMode, int32_t sample, char *text);

#endif
