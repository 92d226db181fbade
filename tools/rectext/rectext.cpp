// SPDX-License-Identifier: MIT
// rectext's main loop: the sequence of input files, header checks, output
// creation and the record loop.
#include "rectext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qk_cli.h"
#include "qkdat_sys.h"
#include "read_ahead.h"

namespace {

#define RECTEXT_REVISION "Rev {11/15/04}"
const char kBanner[] = "RECTEXT [/?]: Recording file to ASCII text converter : " RECTEXT_REVISION "\n";

void CloseInput(RectextRun &run) {
    if (run.inputFd >= 0) QkSys.close(run.inputFd);
    run.inputFd = -1;
}

// Drops an output that is not complete: its temporary file goes.
void AbandonOutput(RectextRun &run) {
    run.listing.Close();
    QkOutAbandon(&run.outFile);
    run.output = nullptr;
}

// "rectext: cannot write NAME: reason" on standard error; false.
bool CannotWrite(const char *name, int error) {
    std::fprintf(stderr, "rectext: cannot write %s: %s\n", name, std::strerror(error ? error : EIO));
    return false;
}

// The listing complete (or, for a damaged recording, complete up to its
// last whole record): every byte is written out and the file takes its
// final name. False with the reason on standard error when a write, the
// flush, the close or the rename failed; nothing is left under the name.
bool FinishOutput(RectextRun &run) {
    if (!run.output) return true;
    const bool written = run.listing.Close();
    const int error = errno;
    if (!written) {
        AbandonOutput(run);
        return CannotWrite(run.outputName, error);
    }
    run.output = nullptr;
    if (QkOutCommit(&run.outFile) != 0) return CannotWrite(run.outputName, errno);
    return true;
}

// "RECTEXT ERROR: message"; the run ends with code 1.
bool Fatal(const char *message) {
    std::printf("RECTEXT ERROR: %s\n", message);
    return false;
}

// The output may never be the file that is being read (the name differs
// only in case on some file systems, or the input is itself an ".ASC").
bool OutputIsInput(const char *input, const char *output) {
    if (!QkSysSameFile(input, output)) return false;
    std::printf("RECTEXT ERROR: Output file %s is the input file %s.\n", output, input);
    return true;
}

bool ReadTag(RectextRun &run) {
    const QkRecKindRow *kind;
    if (!QkRecReadTag(run.inputFd, &run.tag, &kind)) return Fatal("Could not read .DAT tag");
    WriteRecordHeading(run.listing, &run.tag, kind);
    return true;
}

// Lists the file open as the input; false after a fatal error.
bool ConvertFile(RectextRun &run) {
    DatHeader &h = run.header;
    std::printf("Reading file %s ...\n", run.inputName);
    if (!QkRecReadHeader(run.inputFd, &h)) return Fatal("Could not read .DAT header");
    int otherVersion = 0;
    const int check = QkRecCheckHeader(&h, &otherVersion);
    if (check == QkRecHeaderNotRecording) return Fatal("This is not a valid .DAT file.");
    if (otherVersion) {
        std::printf("WARNING: Header version mismatch ");
        std::printf("(%d in file, %d in program)\n", h.DatRev, QKDAT_REV);
    }
    // A text field may fill its 32 bytes only when the byte after it is 0.
    if (check == QkRecHeaderBadStrings) return Fatal("Invalid strings in .DAT header.");
    if (!(h.AtodSamplingRate > 0.000001)) {
        std::printf("WARNING: Bad sampling rate.  Reset to 1 sps.\n");
        h.AtodSamplingRate = 1.0;
    }
    if (OutputIsInput(run.inputName, run.outputName)) return false;
    if (run.timeMode != kTimeNone) EnterTimeFile(run.time, run.fileIndex);
    run.output = QkOutOpen(&run.outFile, run.outputName);
    if (!run.output) {
        const int error = errno;
        std::printf("Can not open output file %s\n", run.outputName);
        std::fprintf(stderr, "rectext: cannot create %s: %s\n", run.outputName, std::strerror(error));
        return false;
    }
    std::printf("Writing file %s ...\n", run.outputName);
    run.listing.Open(run.output, run.outFile.fd);
    run.listing.Printf("Converted from file %s\n\n", run.inputName);
    WriteHeaderListing(run.listing, &h);
    run.pointNumber16 = run.pointNumber24 = h.FileStartPtNum;

    if (!ReadTag(run)) return false;
    while (run.tag.TagId != QKDAT_TAG_TEOF) {
        if (run.tag.TagBytes < kDataBufferBytes) {
            if (!QkRecReadData(run.inputFd, run.data, run.tag.TagBytes)) return Fatal("Could not read .DAT data");
            WriteRecordBody(run, run.data, run.tag.TagId, run.tag.TagBytes);
        } else {
            // A record that could not be stepped over leaves the position
            // inside its data, which the next tag read would take for tags.
            if (!QkRecSkipData(run.inputFd, run.tag.TagBytes)) return Fatal("Could not skip .DAT data");
            std::printf("Exceeded allocated buffer size with %lu\n", static_cast<unsigned long>(run.tag.TagBytes));
        }
        if (!ReadTag(run)) return false;
        // A full disk ends the listing at once, not after the whole file.
        if (run.listing.Failed()) return false;
    }
    CloseInput(run);
    return FinishOutput(run);
}

// The conversion of every file; the exit code.
int Convert(RectextRun &run) {
    if (OutputIsInput(run.inputName, run.outputName)) return 1;
    if (run.timeMode != kTimeNone &&
        !TimeStampPass(run.time, run.inputName, run.sequenceMode, run.sequenceNumber))
        return 1;
    std::printf("Converting to ASCII:\n");
    bool failed = run.time.damaged;
    for (;;) {
        if (!FileExists(run.inputName)) {
            std::printf("No more files to process.  Stopping at %s.\n", run.inputName);
            return failed ? 1 : 0;
        }
        run.inputFd = QkSys.openRead(run.inputName);
        if (run.inputFd < 0) {
            std::printf("Can not open input file %s\n", run.inputName);
            return 1;
        }
        if (!ConvertFile(run)) {
            // A listing that could not be written, or one of a damaged
            // recording, which keeps what was listed up to the damage.
            CloseInput(run);
            if (!FinishOutput(run)) return 1;
            // In a timed sequence a cut or damaged file does not stop the
            // conversion of the files after it; the run still fails.
            if (!(run.timeMode != kTimeNone && run.sequenceMode && run.time.damaged)) return 1;
            failed = true;
        }
        if (!run.sequenceMode) return failed ? 1 : 0;
        ++run.fileIndex;
        QkRecNextSequenceName(&run.sequenceNumber, run.inputName, sizeof run.inputName);
        std::snprintf(run.outputName, sizeof run.outputName, "%08X.ASC", static_cast<uint32_t>(run.sequenceNumber));
    }
}

}  // namespace

// The listing style is chosen here, once: the analog writer, the block
// output and the time texts follow it.
ListingStyle ListingStyle::Fast() { return ListingStyle{WriteAnalogFast, false}; }

RectextRun::RectextRun(ListingStyle style)
    : writeAnalog(style.writeAnalog), listing(!style.plain) {
    time.texts.UsePlain(style.plain);
    QkOutInit(&outFile);
}

RectextRun::~RectextRun() { CloseRectextFiles(*this); }

void CloseRectextFiles(RectextRun &run) {
    CloseInput(run);
    AbandonOutput(run);
    CloseTimeColumn(run.time);
}

int FileExists(const char *name) { return QkSys.exists(name); }

int RectextMain(int argc, char **argv, ListingStyle style) {
    // Before any file is opened: a closed standard descriptor would be
    // taken by the first file and receive the console text.
    QkSysOpenStandardDescriptors();
    const QkCliProgram cli = {"rectext", kBanner, RECTEXT_REVISION, PrintUsage};
    if (QkCliAnswer(argc, argv, stdout, &cli)) return 0;
    QkSysCatchInterrupts();
    std::printf("%s", kBanner);
    QkSysUseReadAhead();
    std::unique_ptr<RectextRun> run(new RectextRun(style));
    const int usage = ParseCommandLine(*run, argc, argv);
    if (usage >= 0) return usage;
    std::printf("\n");
    const int code = Convert(*run);
    CloseRectextFiles(*run);
    return code;
}
