// SPDX-License-Identifier: MIT
// stampfix: rewrites the start time of each recording file's header from
// the GPS marks recorded in the files. Pass 1 feeds every file's marks to
// the time-stamp merge and writes the time stamps to "STAMPFIX.TMP"; pass 2
// computes the time of each file's first sample point and writes it into
// the header's time point 1, in place. Record data are never written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "stampfix.h"

#include "qk_cli.h"
#include "qkdat_sys.h"
#include "qkrec_pass.h"
#include "read_ahead.h"

namespace {

constexpr int kLineWidth = 66;
#define STAMPFIX_REVISION "Rev {11/15/04}"
const char kBanner[] = "GAVROK stampfix: Header start time from GPS marks : " STAMPFIX_REVISION "\n";
const char kStampFile[] = "STAMPFIX.TMP";
const char kProgram[] = "stampfix";
constexpr int kMaxInputName = QKREC_MAX_INPUT_NAME;

const char kUsage[][67] = {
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
};

const char kNote[][67] = {
    "Note: Because the PPS and serial data arrive in a staggered",
    "manner, both types of data may not be available for the first",
    "few PPS events in the starting .DAT file.  Stampfix ignores this",
    "partial data and begins processing with the first complete data.",
    "",
};

// One run of the program.
struct StampfixRun {
    char inputName[kMaxInputName + 1] = {};
    char firstInputName[kMaxInputName + 1] = {};  // the first file as the command line named it
    char stem[kMaxInputName + 1] = {};
    bool sequenceMode = false;
    int32_t sequenceNumber = 0;
    int inputFd = -1;
    QkRecPass *pass = nullptr;  // "STAMPFIX.TMP": written in pass 1 and read back in pass 2
    bool damaged = false;     // pass 1 met a cut or damaged file
    DatHeader header{};
    QkRecTiming timing{};     // of the last file pass 1 read
    QkRecPair pair{};
    bool timeFailed = false;  // a file's time could not be computed in pass 2
    int32_t filesRead = 0;    // files whose records pass 1 read to their end

    ~StampfixRun() { Close(); }
    void Close() {
        if (inputFd >= 0) QkSys.close(inputFd);
        inputFd = -1;
        QkRecPassClose(pass);
        pass = nullptr;
    }
};

template <size_t N>
void PrintLines(const char (&lines)[N][67], std::FILE *out = stdout) {
    for (const char *line : lines) std::fprintf(out, "%-*s\n", kLineWidth, line);
}

void PrintUsage(std::FILE *out) { PrintLines(kUsage, out); }

// The usage text after its reason; false, as a usage error ends the run.
bool Usage(const char *message) {
    std::printf("\nERROR: %s\n", message);
    PrintLines(kUsage);
    return false;
}

bool ParseArguments(StampfixRun &g, int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        // The console messages name no argument: what was wrong goes to
        // standard error.
        std::fprintf(stderr, "stampfix: %d arguments given, 1 or 2 are taken\n", argc - 1);
        return Usage("Command line must have 1 or 2 arguments");
    }
    const char *fileName = nullptr;
    bool sequence = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/seq") == 0) {
            if (sequence) return Usage("Duplicate /seq argument");
            sequence = true;
        } else {
            if (fileName) {
                std::fprintf(stderr, "stampfix: a second file name \"%s\" after \"%s\"\n", argv[i], fileName);
                return Usage("Duplicate file name argument");
            }
            fileName = argv[i];
        }
    }
    // "/seq" alone names no file to work on.
    if (!fileName) return Usage("Command line must include a file name");
    // A longer name would be cut, and the cut name is another file.
    if (std::strlen(fileName) > static_cast<size_t>(kMaxInputName)) {
        std::fprintf(stderr, "stampfix: file name too long (%u characters, at most %d): %s\n",
                     static_cast<unsigned>(std::strlen(fileName)), kMaxInputName, fileName);
        return false;
    }
    std::snprintf(g.inputName, sizeof g.inputName, "%.*s", kMaxInputName, fileName);
    std::memcpy(g.firstInputName, g.inputName, sizeof g.inputName);
    g.sequenceMode = sequence;
    switch (QkRecParseInputName(g.inputName, sequence ? 1 : 0, g.stem, &g.sequenceNumber)) {
        case QkRecNameInvalid: {
            char message[kMaxInputName + 64];
            std::snprintf(message, sizeof message, "File name %.*s is invalid", kMaxInputName, g.inputName);
            return Usage(message);
        }
        case QkRecNameNotSequential:
            std::fprintf(stderr, "stampfix: with /seq the file name is eight hexadecimal digits and a suffix, not \"%s\"\n",
                         g.inputName);
            return Usage("Can't set sequential value from filename");
        default:
            return true;
    }
}

// Refuses a file without mark channel; the counter frequency of a header
// that leaves it unset is the nominal one (the pass's counter rule), said
// here.
int CheckGpsHeader(void *context, const char *name, const DatHeader *h, QkRecTiming *timing) {
    StampfixRun &g = *static_cast<StampfixRun *>(context);
    g.header = *h;
    if (h->ChannelMarkIndex == -1) {
        std::printf("ERROR: No GPS data in file %s so file header time can not be updated.\n", name);
        std::printf("GPS must be enabled when acquiring to get PPS and serial mark data.\n");
        return 0;
    }
    if (timing->CounterFreqAssumed) {
        std::printf("WARNING: Invalid GPS counter frequency.\n");
        std::printf("Assuming %ld.\n", static_cast<long>(timing->CounterFreq));
    }
    return 1;
}

// Pass 1 over the files; the run's own names stay at the first file.
bool Pass1(StampfixRun &g) {
    const bool ok = QkRecPassRun(g.pass) != 0;
    g.filesRead = QkRecPassFilesRead(g.pass);
    g.damaged = QkRecPassDamaged(g.pass) != 0;
    QkRecPassTiming(g.pass, &g.timing);
    return ok;
}

bool LoadFirstPair(StampfixRun &g) {
    if (QkRecPassLastEvent(g.pass) == 0) {
        std::printf("ERROR: No valid GPS time was found in any serial NMEA string.\n");
        std::printf("Header updates skipped\n");
        return false;
    }
    const bool entered = QkRecPassEnterFile(g.pass, 0, &g.pair) != 0;
    if (!entered || g.pair.Loaded < 2 || g.pair.Stamp0.Valid != GavrokStampComplete ||
        g.pair.Stamp1.Valid != GavrokStampComplete) {
        std::printf("ERROR: At least two GPS marks are required to update the headers\n");
        return false;
    }
    return true;
}

// The end of pass 2: a header that could not be given a time makes the run
// fail, so that a script sees that not every header was updated.
int EndPass2(StampfixRun &g) {
    g.Close();
    return g.timeFailed || g.damaged ? 1 : 0;
}

// The new header of the file open in pass 2, built and checked in memory
// before anything is written.
bool UpdateHeader(StampfixRun &g, int32_t fileIndex, int32_t n) {
    // A file whose sample-point numbering started again is timed by the
    // stamps of its own stretch only.
    QkRecPassEnterFile(g.pass, fileIndex, &g.pair);
    QkRecPassAdvance(g.pass, n, &g.pair);
    double t = 0.0;
    const int ok = QkRecPairTime(&g.pair, &g.timing, n, &t);
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
    if (ok) GavrokSecondsToDate(t, &year, &month, &day, &hour, &minute, &second, &microsecond);
    // A time the header's time point cannot hold (its years end with 2100,
    // the calendar's begin with 1970) is no time for it either.
    DatHeader updated = g.header;
    if (!ok || t < 0.0 || !QkDatSetTimeYmd(&updated, 1, year, month, day, g.pair.Stamp0.Ysrc)) {
        // No time was computed: this file's header stays as it is.
        std::printf("Error computing time for %s\n", g.inputName);
        if (ok) std::fprintf(stderr, "stampfix: %s: the time %.6f s lies outside the header's years\n", g.inputName, t);
        g.timeFailed = true;
        return true;
    }
    std::printf("Updating %s: New start time is %04d-%02d-%02d %02d:%02d:%02d.%06d\n", g.inputName, year,
                month, day, hour, minute, second, microsecond);
    if (!QkDatSetTimeType(&updated, 1, QkTimeFirstPoint, n, 0, 0)) {
        std::printf("ERROR: Could not set .DAT time type\n");
        return false;
    }
    if (!QkDatSetTimeHms(&updated, 1, hour, minute, second, microsecond, g.pair.Stamp0.Hsrc)) {
        std::printf("ERROR: Could not set .DAT time HMS\n");
        return false;
    }
    if (!QkDatSetTimeYmd(&updated, 1, year, month, day, g.pair.Stamp0.Ysrc)) {
        std::printf("ERROR: Could not set .DAT time YMD\n");
        return false;
    }
    if (QkSys.seek(g.inputFd, 0, QkSeekSet) != 0 || !QkDatWriteHeader(g.inputFd, &updated)) {
        // A rewrite that failed part of the way is undone: the header as it
        // was read goes back, so that the file holds either header whole.
        if (QkSys.seek(g.inputFd, 0, QkSeekSet) != 0 ||
            QkSys.write(g.inputFd, &g.header, sizeof g.header) != static_cast<int32_t>(sizeof g.header) ||
            QkDatCommit(g.inputFd) != 0)
            std::printf("ERROR: Header of %s may be damaged\n", g.inputName);
        std::printf("ERROR: Could not write .DAT header\n");
        return false;
    }
    return true;
}

int Pass2(StampfixRun &g) {
    for (int32_t file = 0;; ++file) {
        // Only the files whose marks pass 1 read are updated: the first one
        // it did not read ends the sequence, as a missing file does, even
        // when it has come into being since.
        if (file == g.filesRead) {
            std::printf("Can not open input file %s\n", g.inputName);
            return EndPass2(g);
        }
        // A file pass 1 read that cannot be opened for writing now keeps
        // its old header: the run fails.
        g.inputFd = QkSys.openReadWrite(g.inputName);
        if (g.inputFd < 0) {
            std::printf("Can not open input file %s\n", g.inputName);
            return 1;
        }
        if (!QkRecReadHeader(g.inputFd, &g.header)) {
            std::printf("ERROR: Could not read .DAT header\n");
            // A file pass 1 found cut or damaged: the files after it are
            // still updated.
            if (!g.damaged) return 1;
            g.timeFailed = true;
        } else if (QkRecPassFileStretch(g.pass, file) == -1) {
            // Pass 1 could not read this file's header: no stamp of it.
            std::printf("Error computing time for %s\n", g.inputName);
            g.timeFailed = true;
        } else if (!UpdateHeader(g, file, g.header.FileStartPtNum)) {
            return 1;
        }
        QkSys.close(g.inputFd);
        g.inputFd = -1;
        if (!g.sequenceMode) return EndPass2(g);
        QkRecNextSequenceName(&g.sequenceNumber, g.inputName, sizeof g.inputName);
    }
}


// The run after its command line; the exit code.
int Run(StampfixRun &g) {
    std::printf("\n");
    QkRecPassSetup setup{};
    setup.Program = kProgram;
    setup.StampFile = kStampFile;
    setup.FirstName = g.inputName;
    setup.Sequence = g.sequenceMode ? 1 : 0;
    setup.SequenceNumber = g.sequenceNumber;
    setup.CounterRule = QkRecCounterNominalWhenUnset;
    setup.OnHeader = CheckGpsHeader;
    setup.Context = &g;
    g.pass = QkRecPassOpen(&setup);
    if (!g.pass) return 1;
    if (!QkSys.exists(g.inputName)) {
        std::printf("ERROR: Can not open input file %s.\n", g.inputName);
        return 1;
    }
    if (g.sequenceNumber != 0) PrintLines(kNote);
    std::printf("Pass 1:\n");
    if (!Pass1(g) || !LoadFirstPair(g)) return 1;
    std::printf("\nPass 2:\n");
    return Pass2(g);
}

}  // namespace

int StampfixMain(int argc, char **argv) {
    // Before any file is opened: a closed standard descriptor would be
    // taken by the first file and receive the console text.
    QkSysOpenStandardDescriptors();
    const QkCliProgram cli = {"stampfix", kBanner, STAMPFIX_REVISION, PrintUsage};
    if (QkCliAnswer(argc, argv, stdout, &cli)) return 0;
    std::printf("%s", kBanner);
    QkSysUseReadAhead();
    std::unique_ptr<StampfixRun> run(new StampfixRun);
    if (!ParseArguments(*run, argc, argv)) return 1;
    return Run(*run);
}
