/* SPDX-License-Identifier: MIT */
// The time-stamp pass shared by rectext and stampfix: the walk over the
// files of a sequence, the header checks of the pass, the mark-record
// reader and the record loop that feeds the time-stamp merge and writes
// every complete time stamp.
//
// A routine that meets a fatal error prints its message and returns a
// failure; the program then closes what it has open and ends with code 1.
#ifndef TOOLS_RECTEXT_TIMEPASS_H
#define TOOLS_RECTEXT_TIMEPASS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gavrok.h"
#include "qkdat.h"
#include "text_writer.h"

constexpr uint32_t kMaxAnalogWords = 1408;
constexpr uint32_t kMaxPpsEntries = 26;
constexpr uint32_t kMaxSerialEntries = 26;

// Longest input name kept from the command line.
constexpr int kMaxInputName = 255;

// Nominal on-board counter rates: counter type 0 counts the PC timer clock,
// counter type 1 microseconds.
constexpr double kCounterHzType0 = GAVROK_COUNTER_HZ_TYPE0;
constexpr double kCounterHzType1 = GAVROK_COUNTER_HZ_TYPE1;

// Record buffers of the pass. Each also takes the trailing bytes of a
// record that do not make a whole entry (less than one entry more).
struct MarkBuffers {
    int32_t analog[kMaxAnalogWords + 1];
    GpsPpsRecord pps[kMaxPpsEntries + 1];
    GpsSerialRecord serial[kMaxSerialEntries + 1];
};

// What the pass takes from a file's header.
struct PassFile {
    int32_t channels;
    int32_t markIndex;
    int32_t countIndex;  // -1: no count channel
    int method;          // GavrokMethodRate, GavrokMethodPps or GavrokMethodCountChannel
    double ticksPerPoint;
    double counterFreq;
    int32_t sample;      // number of the next sample point fed
};

// The serial feeder's state, kept across the files of a pass.
struct MergeState {
    uint32_t lastEvent;
    double lastTime;
};

// The time-stamp file being written: the column header line goes before
// the first stamp while headerFlag is set; stamps counts the stamp lines.
struct StampOutput {
    QkTextWriter *writer;
    int headerFlag;
    int64_t stamps;
};

// Writes one time stamp to the output and counts it.
void PutStamp(StampOutput *output, const TimeStamp &stamp);

// The shared work file of fixed name (the time-stamp file): its lines are
// written through the file layer's table, every write of them on every
// platform, then read back from its start in blocks through the same table.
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

// Stretches of a sequence: the sample-point numbering starts again when a
// file begins at or below the number the previous file ended at (the
// acquisition was stopped and started again), and the time stamps of one
// stretch never time the sample points of another. fileStretch[i] is the
// stretch of the pass's file i; firstStamp[s] the index of stretch s's
// first stamp line. A file whose header the pass could not read has
// stretch -1: no stamp is its own.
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

// Opens the work file for the run: locked, emptied, a link in its place
// replaced; refused when another run holds it or when it is one of the
// run's recordings (first and the sequence after it), with the program's
// message on standard error. False after a refusal or failure (the message
// printed).
bool OpenWorkFile(WorkFile *file, const char *program, const char *name, const char *first, bool sequence,
                  int32_t sequenceNumber);

// Makes sure every stamp reached the work file and starts reading it from
// its start; false with the program's message on standard error when a write
// failed.
bool FinishWorkFile(WorkFile *file, const char *program, const char *name);

// Closes the work file (its lock goes with it); nothing when none is open.
void CloseWorkFile(WorkFile *file);

// The stem of an input name (the part before its last ".", the file's own
// name upper-cased) into stem (room for the name), and in sequence mode the
// number the stem must spell as eight hex digits. kNameInvalid: no "." or
// one beyond position 252; kNameNotSequential: the stem is not the number.
constexpr int kMaxStemDot = 252;
enum { kNameOk = 0, kNameInvalid = 1, kNameNotSequential = 2 };
int ParseInputName(const char *inputName, bool sequence, char *stem, int32_t *sequenceNumber);

// Length of a text field up to its first zero byte, counting at most limit.
int FieldLength(const char *field, int limit);

// Checks a header the pass read: not a recording and invalid text fields
// are fatal; another header version warns.
bool ReadPassHeader(const DatHeader *header);

// Timing method, count channel and ticks per sample point of a header.
PassFile PassFileOf(const DatHeader &header);

// Reads the next record: "TA24" words, PPS or serial entries into the
// buffers (counts through the outputs); other kinds are skipped with a
// message. 0 at the "TEOF" record, 1 after a record; kRecordFatal after a
// record larger than the buffers, kRecordDamaged after a failed read (a
// cut or damaged file). *at (optional) advances past each whole record.
enum { kRecordFatal = -1, kRecordDamaged = -2 };
int ReadMarkRecord(int fd, MarkBuffers *buffers, uint32_t *words, uint32_t *ppsCount,
                   uint32_t *serialCount, int64_t *at = nullptr);

// The record loop of one file: every record up to "TEOF" is fed to the
// merge, and every time stamp it hands out is written to the output. 1 at
// the end of the file, kRecordFatal or kRecordDamaged (*damagedAt receives
// the byte where the last whole record ends).
int FeedMarkRecords(int fd, MarkBuffers *buffers, PassFile *file, MergeState *merge, StampOutput *output,
                    int64_t *damagedAt);

// The next name of a sequence, "%08X.DAT" of the number after *number.
void NextSequenceName(int32_t *number, char *name, size_t size);

// The files of a pass, from the first on: each file that exists is read
// (its header checked, its records fed to the merge) until one is missing,
// or after the first when the walk is no sequence. The walk's own name and
// number advance; a program's names stay as they are. A cut or damaged
// file (a header or record that cannot be read) keeps the stamps up to its
// last whole record, is named on standard error with the byte where its
// records end, and the walk goes on with the next file.
struct PassWalk {
    const char *program;  // for messages on standard error
    StampStretches *stretches;  // optional
    bool damaged;         // a file was cut or damaged
    char name[kMaxInputName + 1];
    bool sequence;
    int32_t number;
    int32_t filesRead;  // files whose records were read (to their end, or a damaged one to its damage)
    // Called with each file's name, its checked header and what the pass
    // took from it; false ends the pass as a failure (its message printed).
    bool (*onHeader)(void *context, const char *name, const DatHeader &header, PassFile *file);
    void *context;
};

// Runs the walk. The serial feeder's time starts at the first file's
// header time. False after a fatal error; a file that cannot be opened
// ends the walk as a missing one does, with its message.
bool WalkPass(PassWalk *walk, MarkBuffers *buffers, PassFile *file, MergeState *merge, StampOutput *output);

#endif
