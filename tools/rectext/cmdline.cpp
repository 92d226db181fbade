// SPDX-License-Identifier: MIT
// rectext's command line, file naming and usage text.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rectext.h"

namespace {

// Fixed-width rows: the table is read-only data, not pointers to relocate.
const char kUsage[][67] = {
    "USAGE: rectext filename.DAT [/seq] [/hex] [/tymd | /tsec] [/?]",
    "",
    "Rectext converts the specified .DAT file to ASCII text format.",
    "The output filename is the same as the input filename except the",
    "suffix is changed from .DAT to .ASC.  If the prefix of the input",
    "file contains a hex number, the optional /seq argument indicates",
    "the input file is the first of a sequence.  In this case, rectext",
    "will continue incrementing the file prefix and converting until",
    "the next file in the sequence can not be found.  The optional",
    "/hex argument causes the analog data to be written in hex instead",
    "of decimal format.  The /tymd and /tsec options add an extra",
    "column for each sample showing time as Y/M/D H:M:S or seconds",
    "since 1970 respectively.  Use /? to show this usage message.",
    "",
    "EXAMPLES: rectext RECORDER4CH.DAT",
    "          rectext 0000001F.DAT /seq /hex /tymd",
};
// One less than the row size of kUsage, which leaves a place for the terminating zero; a wider
// usage line needs both numbers raised.
constexpr int kUsageWidth = 66;

// The usage text after its reason; the exit code of the run.
int Usage(const char *message) {
    // "?" stands for help that was asked for: a blank line takes the place of the error line.
    if (std::strcmp(message, "?") == 0)
        std::printf("\n");
    else
        std::printf("\nERROR: Command line usage (%s).\n\n", message);
    PrintUsage(stdout);
    // Help that was asked for ends with 1 too, the same as a usage error.
    return 1;
}

}  // namespace

void PrintUsage(std::FILE *out) {
    for (const char *line : kUsage) std::fprintf(out, "%-*s\n", kUsageWidth, line);
}

// Returns -1 when the run can go on, else the exit code to end with. After an exit code s is only
// partly filled, so its names must not be used.
int ParseCommandLine(RectextRun &s, int argc, char **argv) {
    bool sequenceRequested = false;
    s.hexOutput = false;
    s.timeMode = kTimeNone;
    const char *fileArgument = nullptr;

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // Arguments are taken from left to right, so /? wins over whatever stands after it, but a
        // second file name before it is reported first.
        if (std::strcmp(a, "/?") == 0) return Usage("?");
        if (std::strcmp(a, "/seq") == 0) {
            sequenceRequested = true;
        } else if (std::strcmp(a, "/hex") == 0) {
            s.hexOutput = true;
        } else if (std::strcmp(a, "/tymd") == 0) {
            s.timeMode = kTimeYmd;
        } else if (std::strcmp(a, "/tsec") == 0) {
            // With both /tymd and /tsec given, the later one holds.
            s.timeMode = kTimeSec;
        } else if (!fileArgument) {
            // Switches match exactly, case included, so "/HEX" lands here as the file name, and
            // the real name after it is then refused as a second one.
            fileArgument = a;
        } else {
            // The console message names no argument: which one it was goes
            // to standard error.
            std::fprintf(stderr, "rectext: a second file name \"%s\" after \"%s\"\n", a, fileArgument);
            return Usage("Bad command line argument");
        }
    }
    if (!fileArgument) return Usage("Command line must include a file name");
    // The program name and four arguments make 5. Repeated switches count too: a file name with
    // four times /hex gives an argc of 6 and is refused.
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "rectext: %d arguments given, at most 4 are taken\n", argc - 1);
        return Usage("Wrong number of command line arguments");
    }
    // A longer name would be cut, and the cut name is another file.
    if (std::strlen(fileArgument) > static_cast<size_t>(QKREC_MAX_INPUT_NAME)) {
        std::fprintf(stderr, "rectext: file name too long (%u characters, at most %d): %s\n",
                     static_cast<unsigned>(std::strlen(fileArgument)), QKREC_MAX_INPUT_NAME, fileArgument);
        return 1;
    }

    std::snprintf(s.inputName, sizeof s.inputName, "%.*s", QKREC_MAX_INPUT_NAME, fileArgument);
    // Copies the whole array, so firstInputName must be at least as large as inputName.
    std::memcpy(s.firstInputName, s.inputName, sizeof s.inputName);
    s.sequenceMode = sequenceRequested;
    switch (QkRecParseInputName(s.inputName, sequenceRequested ? 1 : 0, s.stem, &s.sequenceNumber)) {
        case QkRecNameInvalid: {
            char message[QKREC_MAX_INPUT_NAME + 64];
            std::snprintf(message, sizeof message, "File name %.*s is invalid", QKREC_MAX_INPUT_NAME, s.inputName);
            return Usage(message);
        }
        case QkRecNameNotSequential:
            std::fprintf(stderr, "rectext: with /seq the file name is eight hexadecimal digits and a suffix, not \"%s\"\n",
                         s.inputName);
            return Usage("Can't set sequential value from filename");
        default:
            break;
    }
    // 0000001F.DAT gives 0000001F.ASC; the precision bounds how much of the stem is taken.
    std::snprintf(s.outputName, sizeof s.outputName, "%.*s.ASC", QKREC_MAX_STEM_DOT, s.stem);
    return -1;
}
