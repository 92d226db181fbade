/* SPDX-License-Identifier: MIT */
// rectext: converts recording files to ASCII text listings.
#ifndef TOOLS_RECTEXT_RECTEXT_H
#define TOOLS_RECTEXT_RECTEXT_H

#include <cstdint>
#include <cstdio>

#include "qkdat.h"
#include "timepass.h"

// Longest input name kept from the command line, and the largest record
// data that is read into the data buffer (larger records are skipped).
constexpr int kMaxInputName = 255;
constexpr uint32_t kDataBufferBytes = 10000;

enum TimeMode { kTimeNone = 0, kTimeYmd = 1, kTimeSec = 2 };

// Program state for the whole run.
struct RectextState {
    char inputName[kMaxInputName + 1];
    char firstInputName[kMaxInputName + 1];  // the first file as the command line named it
    char stem[kMaxInputName + 1];
    char outputName[kMaxInputName + 8];
    bool sequenceMode;
    int32_t sequenceNumber;
    bool hexOutput;
    int timeMode;
    int inputFd;
    std::FILE *output;
    std::FILE *stampStream;
    DatHeader header;
    DatTag tag;
    alignas(8) unsigned char data[kDataBufferBytes];
    int32_t pointNumber16;
    int32_t pointNumber24;
};

extern RectextState g_rectext;

// CleanupExit (timepass.h) closes the input, the output and the time-stamp
// stream, whichever are open, and ends the process.

// Closes those files without ending the process: what a harness that
// runs RectextMain in-process does after a fatal exit, which closes
// nothing itself (the process end would).
void CloseRectextFiles();

// Prints "RECTEXT ERROR: message" and ends with code 1.
[[noreturn]] void FatalExit(const char *message);

// 1 when a file of that name exists.
int FileExists(const char *name);

// The command line into the program state; usage errors end the process.
void ParseCommandLine(int argc, char **argv);

// The usage text, as "/?" shows it after the banner.
void PrintUsage(std::FILE *out);

// Header listing of one file.
void WriteHeaderListing(std::FILE *out, const DatHeader *header);

// Heading line of one record.
void WriteRecordHeading(std::FILE *out, const DatTag *tag);

// Contents of one record whose data was read.
void WriteRecordBody(std::FILE *out, const DatHeader *header, const unsigned char *data,
                     uint32_t tagId, uint32_t tagBytes, int hexOutput, int timeMode);

// Time text of a sample point; a 32-byte buffer. 1 with the text, 0 with
// "Time error".
int SampleTimeText(const DatHeader *header, int timeMode, int32_t sample, char *text);

// Prepares the time stamps of the whole sequence before the conversion.
int TimeStampPass();

// Whole program.
int RectextMain(int argc, char **argv);

#endif
