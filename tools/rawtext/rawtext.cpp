// SPDX-License-Identifier: MIT
// rawtext: the ".HDR" + ".OUT" to ".ASC" converter.
#include "rawtext.h"

#include <inttypes.h>
#include <stdarg.h>
#include <string.h>

#include <errno.h>

#include "field_read.h"
#include "out_file.h"
#include "qk_cli.h"
#include "qkdat_sys.h"

namespace {

#define RAWTEXT_REVISION "Rev {09/30/04}"
const char kBanner[] = "RAWTEXT [/?]: Converts .HDR and .OUT recordings to ASCII text : " RAWTEXT_REVISION "\n";

// Help lines, padded with blanks to this width when printed.
const int kHelpWidth = 69;
const char kHelp[][kHelpWidth + 1] = {
    "USAGE: rawtext file.HDR file.OUT [/seq] [/hex]",
    "",
    "Rawtext converts the specified .HDR header and .OUT data files to",
    "ASCII text format.  The ASCII output filename is the same as the",
    "input data filename except the suffix is changed from .OUT to .ASC.",
    "If the prefix of the input data file contains a hex number, the",
    "optional /seq argument indicates the input file is the first of a",
    "sequence.  In this case, rawtext will continue incrementing the file",
    "prefix and converting until the next file in the sequence can not be",
    "found.  The optional /hex argument causes the analog data to be",
    "written in hex instead of decimal format.",
    "",
    "EXAMPLES: rawtext MONITOR.HDR MONITOR.OUT",
    "          rawtext RECORDER.HDR 0000001F.OUT /seq /hex",
};

// The recording file identifier at the start of a ".DAT" file.
const char kDatId[4] = {'Q', 'K', 'Q', 'K'};

// Bytes of the data file read at a time; any multiple of whole frames is
// carved out of it, a partial frame waits for the next read.
const uint32_t kDataChunk = 16384;

int32_t GetI32(const uint8_t *p) {
    uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                 ((uint32_t)p[3] << 24);
    return (int32_t)v;
}

double GetF64(const uint8_t *p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// Copies at most max characters of src and terminates the copy.
void CopyCut(char *dst, const char *src, size_t max) {
    size_t n = 0;
    while (n < max && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
}

// Reads until count bytes are in or the file ends; the number read, or -1
// when reading failed.
int32_t ReadUpTo(int fd, uint8_t *buffer, uint32_t count) {
    uint32_t got = 0;
    while (got < count) {
        int32_t n = QkSys.read(fd, buffer + got, count - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += (uint32_t)n;
    }
    return (int32_t)got;
}

// What one run holds open; closed by CleanupExit.
struct RunState {
    FILE *console;
    int dataFd;
    FILE *out;
    QkOutFile outFile;  // the listing, written whole under its final name
};

int CleanupExit(RunState *run, int code) {
    if (run->dataFd >= 0) QkSys.close(run->dataFd);
    run->dataFd = -1;
    // An output not complete leaves no file.
    QkOutAbandon(&run->outFile);
    run->out = NULL;
    fflush(run->console);
    return code;
}

// Prints "ERROR: " and the message, without a line end, and ends the run
// with exit code 1.
__attribute__((format(printf, 2, 3))) int ErrorExit(RunState *run, const char *format, ...) {
    fputs("ERROR: ", run->console);
    va_list args;
    va_start(args, format);
    vfprintf(run->console, format, args);
    va_end(args);
    return CleanupExit(run, 1);
}

// A usage error with its message, or the help asked for with "/?" when the
// message is null; both end the run with exit code 1.
int UsageExit(RunState *run, const char *message) {
    if (message)
        fprintf(run->console, "\nERROR: Command line usage (%s).\n\n", message);
    else
        fputs("\n", run->console);
    RawWriteHelp(run->console);
    return CleanupExit(run, 1);
}

}  // namespace

extern "C" {

int RawDecodeHeader(const uint8_t record[RawHeaderBytes], RawHeader *header) {
    memset(header, 0, sizeof *header);
    // The Id may run one byte into Channels, as long as a NUL ends it within
    // the first 33 bytes; a longer text makes the header invalid.
    int idEnds = memchr(record, 0, RawIdBytes + 1) != NULL;
    CopyCut(header->Id, (const char *)record, RawIdBytes + 1);
    header->Channels = GetI32(record + 32);
    header->RecordPts = GetI32(record + 36);
    header->WordSize = GetI32(record + 40);
    header->DataCoding = GetI32(record + 44);
    header->SamplingRate = GetF64(record + 48);
    header->Gain = GetF64(record + 56);
    header->FilterCoeff = GetF64(record + 64);
    header->FilterScale = GetF64(record + 72);
    // A name that fills all 12 bytes without a NUL is cut there rather than
    // running into the next entry (or past the record for the last one).
    for (int k = 0; k < RawMaxChannels; ++k) {
        header->Channel[k].Number = GetI32(record + 80 + 16 * k);
        CopyCut(header->Channel[k].Name, (const char *)record + 84 + 16 * k, RawNameBytes);
    }
    if (!idEnds) return 0;
    if (record[0] != 'Q' || record[1] != 'K') return 0;
    if (header->Channels < 0 || header->Channels > RawMaxChannels) return 0;
    return 1;
}

void RawFindSpecial(const RawHeader *header, RawSpecial *special) {
    special->Digital = -1;
    special->Mark = -1;
    special->AfterMark = -1;
    int channels = header->Channels;
    if (channels < 0) channels = 0;
    if (channels > RawMaxChannels) channels = RawMaxChannels;
    for (int k = 0; k < channels; ++k) {
        if (strcmp(header->Channel[k].Name, "DGTL") == 0) special->Digital = k;
        if (strcmp(header->Channel[k].Name, "MARK") == 0) special->Mark = k;
    }
    if (special->Mark >= 0) special->AfterMark = special->Mark + 1;
}

// The prefix read as a "%X" field (field_read.h): blanks skipped, an
// optional sign, an optional 0x or 0X, then hexadecimal digits. "0x" with
// no digit after it reads as the number 0. A number wider than 32 bits keeps
// its low 32 bits; a minus sign negates modulo 2^32.
int32_t RawParseSequence(const char *prefix) {
    uint32_t value = 0;
    if (!qkfield::ScanHex(prefix, &value)) return -1;
    return (int32_t)value;
}

int RawDeriveNames(const char *dataName, char *outName, int32_t *sequence) {
    char name[RawNameMax + 1];
    CopyCut(name, dataName, RawNameMax);
    const char *dot = strrchr(name, '.');
    if (!dot || dot - name > 252) return 0;
    char prefix[RawNameMax + 1];
    CopyCut(prefix, name, (size_t)(dot - name));
    snprintf(outName, RawNameMax + 5, "%s.ASC", prefix);
    *sequence = RawParseSequence(prefix);
    return 1;
}

void RawWriteHelp(FILE *out) {
    for (size_t i = 0; i < sizeof kHelp / sizeof kHelp[0]; ++i)
        fprintf(out, "%-*s\n", kHelpWidth, kHelp[i]);
}

void RawWriteListing(FILE *out, const RawHeader *header, int hex) {
    fprintf(out, "Header:\n");
    fprintf(out, "           Id = %s\n", header->Id);
    fprintf(out, "     Channels = %ld\n", (long)header->Channels);
    fprintf(out, "    RecordPts = %ld\n", (long)header->RecordPts);
    fprintf(out, "     WordSize = %ld\n", (long)header->WordSize);
    fprintf(out, "   DataCoding = %ld (%s)\n", (long)header->DataCoding,
            header->DataCoding == 1 ? "signed" : "offset");
    fprintf(out, " SamplingRate = %f\n", header->SamplingRate);
    fprintf(out, "         Gain = %f\n", header->Gain);
    fprintf(out, "  FilterCoeff = %f\n", header->FilterCoeff);
    fprintf(out, "  FilterScale = %f\n", header->FilterScale);
    for (int k = 0; k < header->Channels && k < RawMaxChannels; ++k)
        fprintf(out, "   Channel[%1ld] = %s\n", (long)header->Channel[k].Number,
                header->Channel[k].Name);
    fputs(hex ? "\nHex Data:\n" : "\nData:\n", out);
    for (int k = 0; k < header->Channels && k < RawMaxChannels; ++k)
        fprintf(out, "%8s ", header->Channel[k].Name);
    fputs("   Index\n", out);
}

int RawWriteData(FILE *out, int fd, const RawHeader *header, const RawSpecial *special, int hex) {
    int channels = header->Channels;
    // With no channels a frame has no bytes: the data section stays empty.
    if (channels <= 0 || channels > RawMaxChannels) return 1;
    const uint32_t frameBytes = 4u * (uint32_t)channels;
    // Signed coding extends a 24-bit two's-complement sample to 32 bits;
    // offset coding leaves the sample as it is.
    const uint32_t mask = header->DataCoding == 1 ? 0xFF000000u : 0u;
    uint8_t buffer[kDataChunk];
    uint32_t held = 0;
    int64_t index = 0;
    for (;;) {
        int32_t n = QkSys.read(fd, buffer + held, kDataChunk - held);
        if (n < 0) return 0;
        if (n == 0) return 1;  // a partial frame left at the end is ignored
        held += (uint32_t)n;
        uint32_t pos = 0;
        for (; held - pos >= frameBytes; pos += frameBytes, ++index) {
            const uint8_t *frame = buffer + pos;
            for (int k = 0; k < channels; ++k) {
                uint32_t sample = (uint32_t)GetI32(frame + 4 * k);
                if (k != special->Digital && k != special->Mark && k != special->AfterMark &&
                    (sample & 0x800000u))
                    sample |= mask;
                if (hex)
                    fprintf(out, "%08lX ", (unsigned long)sample);
                else
                    fprintf(out, "%8ld ", (long)(int32_t)sample);
            }
            int marked = special->Mark >= 0 && GetI32(frame + 4 * special->Mark) != 0;
            fprintf(out, "%8" PRId64 "  %c\n", index, marked ? '<' : ' ');
        }
        memmove(buffer, buffer + pos, held - pos);
        held -= pos;
    }
}

int RawtextMain(int argc, char **argv, FILE *console) {
    // Before any file is opened: a closed standard descriptor would be
    // taken by the first file and receive the console text.
    QkSysOpenStandardDescriptors();
    const QkCliProgram cli = {"rawtext", kBanner, RAWTEXT_REVISION, RawWriteHelp};
    if (QkCliAnswer(argc, argv, console, &cli)) return 0;
    QkSysCatchInterrupts();
    RunState run;
    run.console = console;
    run.dataFd = -1;
    run.out = NULL;
    QkOutInit(&run.outFile);
    fputs(kBanner, console);

    char headerName[RawNameMax + 1] = "";
    char dataName[RawNameMax + 1] = "";
    int haveHeader = 0, haveData = 0, sequenceWanted = 0, hex = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "/?") == 0) return UsageExit(&run, NULL);
        if (strcmp(arg, "/seq") == 0) {
            sequenceWanted = 1;
        } else if (strcmp(arg, "/hex") == 0) {
            hex = 1;
        } else if (strlen(arg) > RawNameMax) {
            // A longer name would be cut, and the cut name is another file.
            fprintf(stderr, "rawtext: file name too long (%u characters, at most %d): %s\n",
                    (unsigned)strlen(arg), (int)RawNameMax, arg);
            return CleanupExit(&run, 1);
        } else if (!haveHeader) {
            CopyCut(headerName, arg, RawNameMax);
            haveHeader = 1;
        } else if (!haveData) {
            CopyCut(dataName, arg, RawNameMax);
            haveData = 1;
        } else {
            // The console message names no argument: which one it was goes
            // to standard error.
            fprintf(stderr, "rawtext: a third file name \"%s\" after \"%s\" and \"%s\"\n", arg, headerName,
                    dataName);
            return UsageExit(&run, "Bad command line argument");
        }
    }
    if (!haveHeader) return UsageExit(&run, "Command line must include a header file name.");
    if (!haveData) return UsageExit(&run, "Command line must include a .out data file name.");
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "rawtext: %d arguments given\n", argc - 1);
        return UsageExit(&run, "Wrong number of command line arguments.  Must be 2 to 4.");
    }

    char outName[RawNameMax + 5];
    int32_t sequence = -1;
    if (!RawDeriveNames(dataName, outName, &sequence)) {
        char message[RawNameMax + 32];
        snprintf(message, sizeof message, "File name %s is invalid", dataName);
        return UsageExit(&run, message);
    }
    if (!sequenceWanted) sequence = -1;

    fputs("\n", console);

    if (!QkSys.exists(headerName))
        return ErrorExit(&run, "Input header file %s does not exist", headerName);
    int headerFd = QkSys.openRead(headerName);
    if (headerFd < 0) return ErrorExit(&run, "Can't open input header file %s", headerName);
    fprintf(console, "Reading file %s ...\n", headerName);
    // A short file is read as far as it goes and the rest counts as zero. A
    // read that fails is reported: the header is not taken from part of it.
    uint8_t record[RawHeaderBytes];
    memset(record, 0, sizeof record);
    uint32_t got = 0;
    while (got < RawHeaderBytes) {
        int32_t n = QkSys.read(headerFd, record + got, RawHeaderBytes - got);
        if (n < 0) {
            QkSys.close(headerFd);
            return ErrorExit(&run, "Can't read input header file %s", headerName);
        }
        if (n == 0) break;
        got += (uint32_t)n;
    }
    QkSys.close(headerFd);

    RawHeader header;
    if (!RawDecodeHeader(record, &header))
        return ErrorExit(&run, "Header file %s is invalid", headerName);
    RawSpecial special;
    RawFindSpecial(&header, &special);

    for (;;) {
        if (!QkSys.exists(dataName)) {
            fprintf(console, "\nNo more files to process.  Stopping at %s.\n", dataName);
            return CleanupExit(&run, 0);
        }
        // Creating the output must never destroy an input: refuse an output
        // name that is the data file or the header file itself (the files
        // are compared, so other spellings of the same file count too).
        if (QkSysSameFile(outName, dataName))
            return ErrorExit(&run, "Output ASCII file %s is the input file %s", outName,
                             dataName);
        if (QkSysSameFile(outName, headerName))
            return ErrorExit(&run, "Output ASCII file %s is the input file %s", outName,
                             headerName);

        run.dataFd = QkSys.openRead(dataName);
        if (run.dataFd < 0) return ErrorExit(&run, "Can't open input data file %s", dataName);
        // The ".DAT" check comes before the output is created, so that a
        // refused file leaves any earlier output of that name alone.
        uint8_t first[4] = {0, 0, 0, 0};
        int32_t n = ReadUpTo(run.dataFd, first, sizeof first);
        if (n < 0 || QkSys.seek(run.dataFd, 0, QkSeekSet) != 0)
            return ErrorExit(&run, "Can't read input data file %s", dataName);
        if (n == 4 && memcmp(first, kDatId, 4) == 0)
            return ErrorExit(&run, "Input file %s must be .OUT not .DAT format", dataName);

        run.out = QkOutOpen(&run.outFile, outName);
        if (!run.out) {
            const int error = errno;
            fprintf(stderr, "rawtext: cannot create %s: %s\n", outName, strerror(error));
            return ErrorExit(&run, "Can't open output ASCII file %s", outName);
        }

        fprintf(console, "\nWriting file %s ...\n", outName);
        fprintf(console, "Converting %s header info ...\n", headerName);
        RawWriteListing(run.out, &header, hex);
        fprintf(console, "Converting %s binary data ...\n", dataName);
        if (!RawWriteData(run.out, run.dataFd, &header, &special, hex))
            return ErrorExit(&run, "Can't read input data file %s", dataName);

        QkSys.close(run.dataFd);
        run.dataFd = -1;
        // A full disk may show only when the stream is flushed and closed;
        // the listing takes its name only when every byte is out.
        run.out = NULL;
        if (QkOutCommit(&run.outFile) != 0) {
            const int error = errno;
            fprintf(stderr, "rawtext: cannot write %s: %s\n", outName, strerror(error));
            return ErrorExit(&run, "Can't write output ASCII file %s", outName);
        }

        if (sequence == -1) return CleanupExit(&run, 0);
        // The next file of the sequence, in the current directory. Counted
        // unsigned so that the number wraps instead of overflowing; the step
        // to -1 (FFFFFFFF) is the last file converted.
        sequence = (int32_t)((uint32_t)sequence + 1u);
        snprintf(dataName, sizeof dataName, "%08lX.OUT", (unsigned long)(uint32_t)sequence);
        snprintf(outName, sizeof outName, "%08lX.ASC", (unsigned long)(uint32_t)sequence);
    }
}

}  // extern "C"
