// SPDX-License-Identifier: MIT
// rectext's main loop: the sequence of input files, header checks, output
// creation and the record loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "listing_output.h"
#include "qk_cli.h"
#include "qkdat_sys.h"
#include "read_ahead.h"
#include "rectext.h"

RectextState g_rectext;

namespace {

#define RECTEXT_REVISION "Rev {11/15/04}"
const char kBanner[] = "RECTEXT [/?]: Recording file to ASCII text converter : " RECTEXT_REVISION "\n";
const QkCliProgram kCliProgram = {"rectext", kBanner, RECTEXT_REVISION, PrintUsage};

void CloseInput() {
    if (g_rectext.inputFd >= 0) QkSys.close(g_rectext.inputFd);
    g_rectext.inputFd = -1;
}

void CloseOutput() {
    ListingClose();
    if (g_rectext.output) std::fclose(g_rectext.output);
    g_rectext.output = nullptr;
}

// The output may never be the file that is being read (the name differs
// only in case on some file systems, or the input is itself an ".ASC").
void RefuseOutputOverInput(const char *input, const char *output) {
    if (QkSysSameFile(input, output)) {
        std::printf("RECTEXT ERROR: Output file %s is the input file %s.\n", output, input);
        CleanupExit(1);
    }
}

void ConvertFile() {
    RectextState &s = g_rectext;
    std::printf("Reading file %s ...\n", s.inputName);
    if (!QkDatReadHeader(s.inputFd, &s.header)) FatalExit("Could not read .DAT header");
    if (s.header.DatId != QKDAT_ID) FatalExit("This is not a valid .DAT file.");
    if (s.header.DatRev != QKDAT_REV) {
        std::printf("WARNING: Header version mismatch ");
        std::printf("(%d in file, %d in program)\n", s.header.DatRev, QKDAT_REV);
    }
    // A text field may fill its 32 bytes only when the byte after it is 0.
    if (FieldLength(s.header.DatProduct, 33) > 32 || FieldLength(s.header.DatApplication, 33) > 32 ||
        FieldLength(s.header.FileName, 33) > 32)
        FatalExit("Invalid strings in .DAT header.");
    if (!(s.header.AtodSamplingRate > 0.000001)) {
        std::printf("WARNING: Bad sampling rate.  Reset to 1 sps.\n");
        s.header.AtodSamplingRate = 1.0;
    }
    RefuseOutputOverInput(s.inputName, s.outputName);
    s.output = std::fopen(s.outputName, "w+");
    if (!s.output) {
        std::printf("Can not open output file %s\n", s.outputName);
        CleanupExit(1);
    }
    std::printf("Writing file %s ...\n", s.outputName);
    ListingOpen(s.output);
    ListingPrintf(s.output, "Converted from file %s\n\n", s.inputName);
    WriteHeaderListing(s.output, &s.header);
    s.pointNumber16 = s.pointNumber24 = s.header.FileStartPtNum;

    if (!QkDatReadTag(s.inputFd, &s.tag)) FatalExit("Could not read .DAT tag");
    WriteRecordHeading(s.output, &s.tag);
    while (s.tag.TagId != QKDAT_TAG_TEOF) {
        if (s.tag.TagBytes < kDataBufferBytes) {
            if (!QkDatReadData(s.inputFd, s.data, s.tag.TagBytes)) FatalExit("Could not read .DAT data");
            WriteRecordBody(s.output, &s.header, s.data, s.tag.TagId, s.tag.TagBytes, s.hexOutput ? 1 : 0,
                            s.timeMode);
        } else {
            // A record that could not be stepped over leaves the position
            // inside its data, which the next tag read would take for tags.
            if (!QkDatSkipData(s.inputFd, s.tag.TagBytes)) FatalExit("Could not skip .DAT data");
            std::printf("Exceeded allocated buffer size with %lu\n",
                        static_cast<unsigned long>(s.tag.TagBytes));
        }
        if (!QkDatReadTag(s.inputFd, &s.tag)) FatalExit("Could not read .DAT tag");
        WriteRecordHeading(s.output, &s.tag);
    }
    CloseInput();
    CloseOutput();
}

}  // namespace

void CloseRectextFiles() {
    CloseInput();
    CloseOutput();
    if (g_rectext.stampStream) std::fclose(g_rectext.stampStream);
    g_rectext.stampStream = nullptr;
}

void CleanupExit(int code) {
    CloseRectextFiles();
    ProgramExit(code);
}

void FatalExit(const char *message) {
    // What the listing holds goes to its file, as the process end would
    // write out a stream's buffer; the stream itself stays open.
    ListingClose();
    std::printf("RECTEXT ERROR: %s\n", message);
    ProgramExit(1);
}

int FileExists(const char *name) { return QkSys.exists(name); }

int RectextMain(int argc, char **argv) {
    RectextState &s = g_rectext;
    if (QkCliAnswer(argc, argv, stdout, &kCliProgram)) return 0;
    std::printf("%s", kBanner);
    UseReadAhead();
    ParseCommandLine(argc, argv);
    std::printf("\n");
    s.inputFd = -1;
    s.output = nullptr;
    s.stampStream = nullptr;
    RefuseOutputOverInput(s.inputName, s.outputName);
    if (s.timeMode != kTimeNone) TimeStampPass();
    std::printf("Converting to ASCII:\n");
    for (;;) {
        if (!FileExists(s.inputName)) {
            std::printf("No more files to process.  Stopping at %s.\n", s.inputName);
            CleanupExit(0);
        }
        s.inputFd = QkSys.openRead(s.inputName);
        if (s.inputFd < 0) {
            std::printf("Can not open input file %s\n", s.inputName);
            CleanupExit(1);
        }
        ConvertFile();
        if (!s.sequenceMode) CleanupExit(0);
        s.sequenceNumber = static_cast<int32_t>(static_cast<uint32_t>(s.sequenceNumber) + 1u);
        std::snprintf(s.inputName, sizeof s.inputName, "%08X.DAT", static_cast<uint32_t>(s.sequenceNumber));
        std::snprintf(s.outputName, sizeof s.outputName, "%08X.ASC", static_cast<uint32_t>(s.sequenceNumber));
    }
}
