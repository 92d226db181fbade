/* SPDX-License-Identifier: MIT */
// The time-stamp pass shared by rectext and stampfix: header checks of the
// pass, the mark-record reader and the record loop that feeds the
// time-stamp merge and writes every complete time stamp.
//
// Each program defines CleanupExit (close what is open, end the process);
// the fatal errors of these routines end through it with code 1.
#ifndef TOOLS_RECTEXT_TIMEPASS_H
#define TOOLS_RECTEXT_TIMEPASS_H

#include <cstdint>
#include <cstdio>

#include "gavrok.h"
#include "qkdat.h"

[[noreturn]] void CleanupExit(int code);

// Every end of rectext and stampfix goes through ProgramExit, which calls
// g_programExit: std::exit, unless a harness that runs a program's main
// routine in the same process puts in a function that does not return to
// its caller (one that throws, say) to get control back with the code.
extern void (*g_programExit)(int code);
[[noreturn]] void ProgramExit(int code);

constexpr uint32_t kMaxAnalogWords = 1408;
constexpr uint32_t kMaxPpsEntries = 26;
constexpr uint32_t kMaxSerialEntries = 26;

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
    int method;          // 1 header time, 2 PPS counter values, 3 count channel
    double ticksPerPoint;
    double counterFreq;
    int32_t sample;      // number of the next sample point fed
};

// The serial feeder's state, kept across the files of a pass.
struct MergeState {
    uint32_t lastEvent;
    double lastTime;
};

// Reads a hexadecimal number as the "%X" conversion does: leading blanks,
// an optional sign and "0x" prefix, then the longest run of hex digits; the
// value wraps modulo 2^32. False when no digit was read.
bool ScanHexNumber(const char *text, uint32_t *value);

// The stem of an input name (the part before its last ".", the file's own
// name upper-cased) into stem (room for the name), and in sequence mode the
// number the stem must spell as eight hex digits. kNameInvalid: no "." or
// one beyond position 252; kNameNotSequential: the stem is not the number.
constexpr int kMaxStemDot = 252;
enum { kNameOk = 0, kNameInvalid = 1, kNameNotSequential = 2 };
int ParseInputName(const char *inputName, bool sequence, char *stem, int32_t *sequenceNumber);

// Length of a text field up to its first zero byte, counting at most limit.
int FieldLength(const char *field, int limit);

// Reads and checks a header for the pass: unreadable, not a recording and
// invalid text fields end the process; another header version warns.
void ReadPassHeader(int fd, DatHeader *header);

// Timing method, count channel and ticks per sample point of a header.
PassFile PassFileOf(const DatHeader &header);

// Reads the next record: "TA24" words, PPS or serial entries into the
// buffers (counts through the outputs); other kinds are skipped with a
// message. 0 at the "TEOF" record, else 1. Read failures and records
// larger than the buffers end the process.
int ReadMarkRecord(int fd, MarkBuffers *buffers, uint32_t *words, uint32_t *ppsCount,
                   uint32_t *serialCount);

// The record loop of one file: every record up to "TEOF" is fed to the
// merge, and every time stamp it hands out is written to the stream (the
// first with the header line while *headerFlag is set).
void FeedMarkRecords(int fd, MarkBuffers *buffers, PassFile *file, MergeState *merge,
                     std::FILE *stampStream, int *headerFlag);

#endif
