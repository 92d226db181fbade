/* SPDX-License-Identifier: MIT */
// Inside the time-stamp pass: the work file of fixed name (written through
// the file layer's table, read back in blocks), the mark-record reader and
// the stamp feeding shared with the value pass (QkRecStamps). Not
// installed; the library and its tests use it.
#ifndef QKREC_QKREC_PASS_INTERNAL_H
#define QKREC_QKREC_PASS_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gavrok.h"
#include "qkdat.h"
#include "qkrec_pass.h"
#include "text_writer.h"

namespace qkrec {

constexpr uint32_t kMaxAnalogWords = 1408;
constexpr uint32_t kMaxPpsEntries = 26;
constexpr uint32_t kMaxSerialEntries = 26;

// Where the pass's messages go.
struct Teller {
    void (*say)(void *context, int stream, const char *text) = nullptr;
    void *context = nullptr;
    void Say(int stream, const char *format, ...) const __attribute__((format(printf, 3, 4)));
};

// Record buffers of the pass. Each also takes the trailing bytes of a
// record that do not make a whole entry (less than one entry more).
struct MarkBuffers {
    int32_t analog[kMaxAnalogWords + 1];
    GpsPpsRecord pps[kMaxPpsEntries + 1];
    GpsSerialRecord serial[kMaxSerialEntries + 1];
};

// The serial feeder's state, kept across the files of a pass.
struct MergeState {
    uint32_t lastEvent;
    double lastTime;
};

// Hands each time stamp the merge (in the caller's ring) completed to take(context, stamp), as
// many attempts as it reported complete slots (an attempt may find the head
// incomplete); in the count-channel method a time of day from GPS is one
// from GPS and the on-board counter.
template <typename Take>
void TakeMergedStamps(GavrokCircBuff *ring, int32_t complete, int32_t method, Take take) {
    for (int32_t n = 0; n < complete; ++n) {
        TimeStamp stamp;
        if (!GavrokMergeNextIn(ring, &stamp)) continue;
        if (method == GavrokMethodCountChannel && stamp.Hsrc == QkSourceGps) stamp.Hsrc = QkSourceGpsCounter;
        take(stamp);
    }
}

// The time-stamp file being written: the column header line goes before
// the first stamp while headerFlag is set; stamps counts the stamp lines.
struct StampOutput {
    QkTextWriter *writer;
    int headerFlag;
    int64_t stamps;
};

// Writes one time stamp to the output and counts it.
void PutStamp(StampOutput *output, const TimeStamp &stamp);

// The work file of fixed name (the time-stamp file): its lines are written
// through the file layer's table, every write of them on every platform,
// then read back from its start in blocks through the same table.
constexpr size_t kWorkFileBlock = 8192;
struct WorkFile {
    int fd = -1;
    QkTextWriter writer;
    bool reading = false;  // once finished: its lines are read back
    bool ended = false;    // a read found the file's end; no more is read
    size_t at = 0, filled = 0;  // the unread part of block
    char block[kWorkFileBlock];
};

// The next line of a finished work file, without its line end (the
// platform's: "\r\n" on Windows), NUL-terminated into line: at most
// size - 1 characters of it, the rest dropped. False when nothing was left
// to read. A failed read ends the line there, as the file's end does, but
// the next line is read again from where the file stands.
bool ReadWorkLine(WorkFile *file, char *line, size_t size);

// Drops the rest of the current line of a finished work file.
void SkipWorkLine(WorkFile *file);

// Opens the work file for the run: locked, emptied, a link in its place
// replaced; refused when another run holds it or when it is one of the
// run's recordings (first and the sequence after it). False after a
// refusal or failure (the message said).
bool OpenWorkFile(WorkFile *file, const Teller &tell, const char *program, const char *name, const char *first,
                  bool sequence, int32_t sequenceNumber);

// Makes sure every stamp reached the work file and starts reading it from
// its start; false with the program's notice when a write failed.
bool FinishWorkFile(WorkFile *file, const Teller &tell, const char *program, const char *name);

// Closes the work file (its lock goes with it); nothing when none is open.
void CloseWorkFile(WorkFile *file);

// Stretches of a sequence: fileStretch[i] is the stretch of the pass's
// file i (-1: its header could not be read); firstStamp[s] the index of
// stretch s's first stamp line.
struct StampStretches {
    std::vector<int32_t> fileStretch;
    std::vector<int64_t> firstStamp;
};

// Reads the stamps of a time-stamp file forward, one stretch at a time.
struct StampReader {
    WorkFile *file = nullptr;
    int64_t next = 0;     // index of the next stamp line
    int64_t end = 0;      // the first stamp index past the current stretch
    int32_t stretch = -1;  // the current stretch; -1 before the first
};

// A reader at the first stamp of a finished time-stamp file: its column
// header line is passed over.
StampReader FirstStampReader(WorkFile *file);

// The next stamp of the current stretch; false past its end or the file's.
bool ReadStretchStamp(StampReader *reader, TimeStamp *stamp);

// Moves the reader to the stretch of the pass's file fileIndex (files past
// those the pass read keep the current stretch) and, when it changes,
// loads that stretch's first two stamps. True when the stretch changed;
// *loaded receives the number of stamps read (0 to 2).
bool EnterFileStretch(StampReader *reader, const StampStretches &stretches, int32_t fileIndex, TimeStamp *stamp0,
                      TimeStamp *stamp1, int *loaded);

// Reads the next record: "TA24" words, PPS or serial entries into the
// buffers (counts through the outputs); other kinds are skipped with a
// message. 0 at the "TEOF" record, 1 after a record; kRecordFatal after a
// record larger than the buffers, kRecordDamaged after a failed read (a
// cut or damaged file). *at (optional) advances past each whole record.
enum { kRecordFatal = -1, kRecordDamaged = -2 };
int ReadMarkRecord(const Teller &tell, int fd, MarkBuffers *buffers, uint32_t *words, uint32_t *ppsCount,
                   uint32_t *serialCount, int64_t *at = nullptr);

}  // namespace qkrec

#endif
