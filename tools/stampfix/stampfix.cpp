// SPDX-License-Identifier: MIT
// stampfix: rewrites the start time of each recording file's header from
// the GPS marks recorded in the files. Pass 1 feeds every file's marks to
// the time-stamp merge and writes the time stamps to "STAMPFIX.TMP"; pass 2
// computes the time of each file's first sample point and writes it into
// the header's time point 1, in place. Record data are never written.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qk_cli.h"
#include "qkdat_sys.h"
#include "read_ahead.h"
#include "timepass.h"

namespace {

constexpr int kMaxInputName = 255;
constexpr int kLineWidth = 66;
#define STAMPFIX_REVISION "Rev {11/15/04}"
const char kBanner[] = "GAVROK stampfix: Header start time from GPS marks : " STAMPFIX_REVISION "\n";
const char kStampFile[] = "STAMPFIX.TMP";

const char *const kUsage[] = {
    "Command Line Usage: stampfix startfile.DAT [/seq]",
    "",
    "       examples: > stampfix 0000001F.DAT /seq",
    "",
    "Stampfix uses the GPS information recorded in the body of the",
    ".DAT file to update the file start time in the header.  Stampfix",
    "takes two arguments.  The first is the name of the first .DAT",
    "file to process.  The second /seq argument is optional and",
    "indicates the file is the first in a sequence.  In this case,",
    "the file prefix must be numeric as stampfix will increment the",
    "prefix and update the times until the next file in the sequence",
    "can not be found.",
    "",
    nullptr,
};

const char *const kNote[] = {
    "Note: Because the PPS and serial data arrive in a staggered",
    "manner, both types of data may not be available for the first",
    "few PPS events in the starting .DAT file.  Stampfix ignores this",
    "partial data and begins processing with the first complete data.",
    "",
    nullptr,
};

struct StampfixState {
    char inputName[kMaxInputName + 1];
    char firstInputName[kMaxInputName + 1];  // the first file as the command line named it
    char stem[kMaxInputName + 1];
    bool sequenceMode;
    int32_t sequenceNumber;
    int inputFd;
    std::FILE *stampStream;
    DatHeader header;
    int headerFlag;
    bool firstFile;
    PassFile file;  // of the last file pass 1 read
    int32_t counterType;
    MergeState merge;
    TimeStamp stamp0, stamp1;
    MarkBuffers buffers;
    bool timeFailed;  // a file's time could not be computed in pass 2
    int32_t filesRead;  // files whose records pass 1 read to their end
};

StampfixState g;

void PrintLines(const char *const *lines, std::FILE *out = stdout) {
    for (; *lines; ++lines) std::fprintf(out, "%-*s\n", kLineWidth, *lines);
}

void PrintUsage(std::FILE *out) { PrintLines(kUsage, out); }

const QkCliProgram kCliProgram = {"stampfix", kBanner, STAMPFIX_REVISION, PrintUsage};

[[noreturn]] void UsageExit(const char *message) {
    std::printf("\nERROR: %s\n", message);
    PrintLines(kUsage);
    ProgramExit(1);
}

int FileExists(const char *name) { return QkSys.exists(name); }

void NextSequenceName() {
    g.sequenceNumber = static_cast<int32_t>(static_cast<uint32_t>(g.sequenceNumber) + 1u);
    std::snprintf(g.inputName, sizeof g.inputName, "%08X.DAT", static_cast<uint32_t>(g.sequenceNumber));
}

void ParseArguments(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        // The console messages name no argument: what was wrong goes to
        // standard error.
        std::fprintf(stderr, "stampfix: %d arguments given, 1 or 2 are taken\n", argc - 1);
        UsageExit("Command line must have 1 or 2 arguments");
    }
    const char *fileName = nullptr;
    bool sequence = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/seq") == 0) {
            if (sequence) UsageExit("Duplicate /seq argument");
            sequence = true;
        } else {
            if (fileName) {
                std::fprintf(stderr, "stampfix: a second file name \"%s\" after \"%s\"\n", argv[i], fileName);
                UsageExit("Duplicate file name argument");
            }
            fileName = argv[i];
        }
    }
    // "/seq" alone names no file to work on.
    if (!fileName) UsageExit("Command line must include a file name");
    std::snprintf(g.inputName, sizeof g.inputName, "%.*s", kMaxInputName, fileName);
    std::memcpy(g.firstInputName, g.inputName, sizeof g.inputName);
    g.sequenceMode = sequence;
    switch (ParseInputName(g.inputName, sequence, g.stem, &g.sequenceNumber)) {
        case kNameInvalid: {
            char message[kMaxInputName + 64];
            std::snprintf(message, sizeof message, "File name %.*s is invalid", kMaxInputName, g.inputName);
            UsageExit(message);
        }
        case kNameNotSequential:
            std::fprintf(stderr, "stampfix: with /seq the file name is eight hexadecimal digits and a suffix, not \"%s\"\n",
                         g.inputName);
            UsageExit("Can't set sequential value from filename");
        default:
            break;
    }
}

// Refuses a file without mark channel, and supplies the counter frequency
// when the header leaves it unset.
void CheckGpsHeader() {
    if (g.header.ChannelMarkIndex == -1) {
        std::printf("ERROR: No GPS data in file %s so file header time can not be updated.\n", g.inputName);
        std::printf("GPS must be enabled when acquiring to get PPS and serial mark data.\n");
        CleanupExit(1);
    }
    if (g.header.CounterFreq == QkDatUnset) {
        long frequency = g.header.CounterType != 0 ? 1000000L : 1193254L;
        g.file.counterFreq = static_cast<double>(frequency);
        std::printf("WARNING: Invalid GPS counter frequency.\n");
        std::printf("Assuming %ld.\n", frequency);
    }
}

void Pass1() {
    for (;;) {
        if (!FileExists(g.inputName)) {
            std::printf("No more files to process.  Stopping at %s.\n", g.inputName);
            return;
        }
        std::printf("Reading file %s ...\n", g.inputName);
        g.inputFd = QkSys.openRead(g.inputName);
        if (g.inputFd < 0) {
            std::printf("ERROR: Can not open input file %s\n", g.inputName);
            return;
        }
        ReadPassHeader(g.inputFd, &g.header);
        g.file = PassFileOf(g.header);
        g.counterType = g.header.CounterType;
        CheckGpsHeader();
        if (g.firstFile) {
            const TimePoint &t = g.header.TimePoint[0];
            GavrokDateToSeconds(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Microsecond,
                                &g.merge.lastTime);
            g.firstFile = false;
        }
        FeedMarkRecords(g.inputFd, &g.buffers, &g.file, &g.merge, g.stampStream, &g.headerFlag);
        QkSys.close(g.inputFd);
        g.inputFd = -1;
        ++g.filesRead;
        if (!g.sequenceMode) return;
        NextSequenceName();
    }
}

void LoadFirstPair() {
    if (g.merge.lastEvent == 0) {
        std::printf("ERROR: No valid GPS time was found in any serial NMEA string.\n");
        std::printf("Header updates skipped\n");
        CleanupExit(1);
    }
    std::rewind(g.stampStream);
    int c;
    while ((c = std::fgetc(g.stampStream)) != EOF && c != '\n') {
    }
    if (GavrokReadTimeStamp(g.stampStream, &g.stamp0, 0) == 0 ||
        GavrokReadTimeStamp(g.stampStream, &g.stamp1, 0) == 0 || g.stamp0.Valid != 15 ||
        g.stamp1.Valid != 15) {
        std::printf("ERROR: At least two GPS marks are required to update the headers\n");
        CleanupExit(1);
    }
}

[[noreturn]] void EndPass2() {
    std::fclose(g.stampStream);
    g.stampStream = nullptr;
    // A header that could not be given a time makes the run fail, so that
    // a script sees that not every header was updated.
    ProgramExit(g.timeFailed ? 1 : 0);
}

// The new header of the file open in pass 2, built and checked in memory
// before anything is written.
void UpdateHeader(int32_t n) {
    while (g.stamp1.Sample < n) {
        TimeStamp next = g.stamp1;
        if (GavrokReadTimeStamp(g.stampStream, &next, 0) == 0) break;
        g.stamp0 = g.stamp1;
        g.stamp1 = next;
    }
    double t = 0.0;
    int ok = g.file.method == 3
                 ? GavrokTimeFromCountChannel(&g.stamp0, &g.stamp1, g.file.ticksPerPoint, n, &t)
                 : GavrokTimeFromPps(&g.stamp0, &g.stamp1, g.file.counterFreq, g.counterType, n, &t);
    if (!ok) {
        // No time was computed: this file's header stays as it is.
        std::printf("Error computing time for %s\n", g.inputName);
        g.timeFailed = true;
        return;
    }
    int32_t year, month, day, hour, minute, second, microsecond;
    GavrokSecondsToDate(t, &year, &month, &day, &hour, &minute, &second, &microsecond);
    std::printf("Updating %s: New start time is %04d-%02d-%02d %02d:%02d:%02d.%06d\n", g.inputName, year,
                month, day, hour, minute, second, microsecond);
    DatHeader updated = g.header;
    if (!QkDatSetTimeType(&updated, 1, QkTimeFirstPoint, n, 0, 0)) {
        std::printf("ERROR: Could not set .DAT time type\n");
        CleanupExit(1);
    }
    if (!QkDatSetTimeHms(&updated, 1, hour, minute, second, microsecond, g.stamp0.Hsrc)) {
        std::printf("ERROR: Could not set .DAT time HMS\n");
        CleanupExit(1);
    }
    if (!QkDatSetTimeYmd(&updated, 1, year, month, day, g.stamp0.Ysrc)) {
        std::printf("ERROR: Could not set .DAT time YMD\n");
        CleanupExit(1);
    }
    if (QkSys.seek(g.inputFd, 0, QkSeekSet) != 0 || !QkDatWriteHeader(g.inputFd, &updated)) {
        // A rewrite that failed part of the way is undone: the header as it
        // was read goes back, so that the file holds either header whole.
        if (QkSys.seek(g.inputFd, 0, QkSeekSet) != 0 ||
            QkSys.write(g.inputFd, &g.header, sizeof g.header) != static_cast<int32_t>(sizeof g.header) ||
            QkDatCommit(g.inputFd) != 0)
            std::printf("ERROR: Header of %s may be damaged\n", g.inputName);
        std::printf("ERROR: Could not write .DAT header\n");
        CleanupExit(1);
    }
}

[[noreturn]] void Pass2() {
    for (int32_t file = 0;; ++file) {
        // Only the files whose marks pass 1 read are updated: the first one
        // it did not read ends the sequence, as a missing file does, even
        // when it has come into being since.
        if (file == g.filesRead) {
            std::printf("Can not open input file %s\n", g.inputName);
            EndPass2();
        }
        // A file pass 1 read that cannot be opened for writing now keeps
        // its old header: the run fails.
        g.inputFd = QkSys.openReadWrite(g.inputName);
        if (g.inputFd < 0) {
            std::printf("Can not open input file %s\n", g.inputName);
            CleanupExit(1);
        }
        if (!QkDatReadHeader(g.inputFd, &g.header)) {
            std::printf("ERROR: Could not read .DAT header\n");
            CleanupExit(1);
        }
        UpdateHeader(g.header.FileStartPtNum);
        QkSys.close(g.inputFd);
        g.inputFd = -1;
        if (!g.sequenceMode) EndPass2();
        NextSequenceName();
    }
}

}  // namespace

void CleanupExit(int code) {
    if (g.inputFd >= 0) QkSys.close(g.inputFd);
    g.inputFd = -1;
    if (g.stampStream) std::fclose(g.stampStream);
    g.stampStream = nullptr;
    ProgramExit(code);
}

int StampfixMain(int argc, char **argv) {
    if (QkCliAnswer(argc, argv, stdout, &kCliProgram)) return 0;
    std::printf("%s", kBanner);
    UseReadAhead();
    g.firstFile = true;
    g.merge.lastTime = 0.0;
    g.merge.lastEvent = 0;
    g.inputFd = -1;
    g.stampStream = nullptr;
    g.timeFailed = false;
    g.filesRead = 0;
    ParseArguments(argc, argv);
    std::printf("\n");
    g.stampStream = std::fopen(kStampFile, "w+");
    if (!g.stampStream) {
        std::printf("ERROR: Can not open temporary file STAMPFIX.TMP\n");
        CleanupExit(1);
    }
    g.headerFlag = 1;
    if (!FileExists(g.inputName)) {
        std::printf("ERROR: Can not open input file %s.\n", g.inputName);
        CleanupExit(1);
    }
    if (g.sequenceNumber != 0) PrintLines(kNote);
    const int32_t sequenceNumber = g.sequenceNumber;
    GavrokMergeReset();
    std::printf("Pass 1:\n");
    Pass1();
    LoadFirstPair();
    // Pass 2 starts again at the first file under the name the command line
    // gave it (a lower-case name stays findable on case-sensitive systems).
    g.sequenceNumber = sequenceNumber;
    std::memcpy(g.inputName, g.firstInputName, sizeof g.inputName);
    std::printf("\nPass 2:\n");
    Pass2();
}
