// rectext's command line, file naming and usage text.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rectext.h"

namespace {

const char *const kUsage[] = {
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
constexpr int kUsageWidth = 66;

[[noreturn]] void UsageExit(const char *message) {
    if (std::strcmp(message, "?") == 0)
        std::printf("\n");
    else
        std::printf("\nERROR: Command line usage (%s).\n\n", message);
    for (const char *line : kUsage) std::printf("%-*s\n", kUsageWidth, line);
    std::exit(1);
}

// Reads a hexadecimal number as the "%X" conversion does: leading blanks,
// an optional sign and "0x" prefix, then the longest run of hex digits. The
// value wraps modulo 2^32. Returns false when no digit was read.
bool ScanHex(const char *s, uint32_t *value) {
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2])))
        s += 2;
    uint32_t v = 0;
    bool any = false;
    for (; std::isxdigit(static_cast<unsigned char>(*s)); ++s) {
        int c = std::toupper(static_cast<unsigned char>(*s));
        v = v * 16u + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        any = true;
    }
    if (!any) return false;
    *value = negative ? 0u - v : v;
    return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

}  // namespace

void ParseCommandLine(int argc, char **argv) {
    RectextState &s = g_rectext;
    bool sequenceRequested = false;
    s.hexOutput = false;
    s.timeMode = kTimeNone;
    const char *fileArgument = nullptr;

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "/?") == 0) UsageExit("?");
        if (std::strcmp(a, "/seq") == 0) {
            sequenceRequested = true;
        } else if (std::strcmp(a, "/hex") == 0) {
            s.hexOutput = true;
        } else if (std::strcmp(a, "/tymd") == 0) {
            s.timeMode = kTimeYmd;
        } else if (std::strcmp(a, "/tsec") == 0) {
            s.timeMode = kTimeSec;
        } else if (!fileArgument) {
            fileArgument = a;
        } else {
            UsageExit("Bad command line argument");
        }
    }
    if (!fileArgument) UsageExit("Command line must include a file name");
    if (argc < 2 || argc > 5) UsageExit("Wrong number of command line arguments");

    std::snprintf(s.inputName, sizeof s.inputName, "%.*s", kMaxInputName, fileArgument);
    std::memcpy(s.firstInputName, s.inputName, sizeof s.inputName);

    const char *dot = std::strrchr(s.inputName, '.');
    if (!dot || dot - s.inputName > kMaxStemDot) {
        char message[kMaxInputName + 64];
        std::snprintf(message, sizeof message, "File name %.*s is invalid", kMaxInputName, s.inputName);
        UsageExit(message);
    }
    size_t stemLength = static_cast<size_t>(dot - s.inputName);
    std::memcpy(s.stem, s.inputName, stemLength);
    s.stem[stemLength] = '\0';
    // Only the file's own name is upper-cased: a directory part keeps its
    // case, so the output lands beside the input on case-sensitive systems.
    size_t nameStart = 0;
    for (size_t i = 0; i < stemLength; ++i)
        if (IsSeparator(s.stem[i])) nameStart = i + 1;
    for (size_t i = nameStart; i < stemLength; ++i)
        s.stem[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s.stem[i])));

    s.sequenceMode = false;
    s.sequenceNumber = -1;
    if (sequenceRequested) {
        s.sequenceMode = true;
        uint32_t number;
        if (ScanHex(s.stem, &number)) s.sequenceNumber = static_cast<int32_t>(number);
        char formatted[16];
        std::snprintf(formatted, sizeof formatted, "%08X", static_cast<uint32_t>(s.sequenceNumber));
        if (std::strcmp(formatted, s.stem) != 0) UsageExit("Can't set sequential value from filename");
    }
    std::snprintf(s.outputName, sizeof s.outputName, "%.*s.ASC", kMaxStemDot, s.stem);
}
