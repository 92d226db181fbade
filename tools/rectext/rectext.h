/* SPDX-License-Identifier: MIT */
// rectext: converts recording files to ASCII text listings.
#ifndef TOOLS_RECTEXT_RECTEXT_H
#define TOOLS_RECTEXT_RECTEXT_H

#include <cstdint>
#include <cstdio>

#include "analog_listing.h"
#include "listing_output.h"
#include "out_file.h"
#include "qkdat.h"
#include "timecolumn.h"
#include "qkrec_pass.h"

// The largest record data that is read into the data buffer (larger
// records are skipped).
constexpr uint32_t kDataBufferBytes = 10000;

// How a run lists: the fast listing, or the plain one that prints every
// field through its format string (the reference the fast one is held to).
// The plain one's analog writer (analog_plain.cpp) is in a library of its
// own, linked only into the benchmark's rectext_plain and the tests: the
// installed rectext carries the fast listing alone.
struct ListingStyle {
    AnalogWriter writeAnalog;
    bool plain;  // plain time texts, and no block output

    static ListingStyle Fast();   // rectext.cpp
    static ListingStyle Plain();  // analog_plain.cpp
};

// One run of the program: its command line, its open files and the state
// of the listing.
struct RectextRun {
    explicit RectextRun(ListingStyle style = ListingStyle::Fast());
    ~RectextRun();
    RectextRun(const RectextRun &) = delete;
    RectextRun &operator=(const RectextRun &) = delete;

    char inputName[QKREC_MAX_INPUT_NAME + 1] = {};
    char firstInputName[QKREC_MAX_INPUT_NAME + 1] = {};  // the first file as the command line named it
    char stem[QKREC_MAX_INPUT_NAME + 1] = {};
    char outputName[QKREC_MAX_INPUT_NAME + 8] = {};
    bool sequenceMode = false;
    int32_t sequenceNumber = 0;
    bool hexOutput = false;
    int timeMode = kTimeNone;
    int inputFd = -1;
    int32_t fileIndex = 0;  // of the file being converted, from the first
    std::FILE *output = nullptr;
    QkOutFile outFile;      // the listing, written whole under its final name
    DatHeader header{};
    DatTag tag{};
    alignas(8) unsigned char data[kDataBufferBytes];
    int32_t pointNumber16 = 0;
    int32_t pointNumber24 = 0;
    AnalogWriter writeAnalog;
    ListingOutput listing;
    TimeColumn time;
};

// Closes the input, the time-stamp file and the output, whichever are open;
// an output not yet complete is removed.
void CloseRectextFiles(RectextRun &run);

// 1 when a file of that name exists.
int FileExists(const char *name);

// The command line into the run. On a usage error (or "/?") the usage text
// is printed and the exit code returned; -1 when the run goes on.
int ParseCommandLine(RectextRun &run, int argc, char **argv);

// The usage text, as "/?" shows it after the banner.
void PrintUsage(std::FILE *out);

// Header listing of one file.
void WriteHeaderListing(ListingOutput &out, const DatHeader *header);

// Heading line of one record, named by the row of its kind (NULL: unknown).
void WriteRecordHeading(ListingOutput &out, const DatTag *tag, const QkRecKindRow *kind);

// Contents of one record whose data was read, listed as the run lists it
// (its header, number formats, time mode and point numbers).
void WriteRecordBody(RectextRun &run, const unsigned char *data, uint32_t tagId, uint32_t tagBytes);

// Whole program; returns its exit code.
int RectextMain(int argc, char **argv, ListingStyle style = ListingStyle::Fast());

#endif
