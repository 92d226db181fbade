// SPDX-License-Identifier: MIT
// Tests of rawtext: decoding and naming in-process, whole runs of the built
// program in scratch directories with whole-output comparisons.
#include "rawtext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_expect.h"
#include "qkdat_sys.h"
#include "testsupport.h"

using qktest::Bytes;
using qktest::ReadFile;
using qktest::TempDir;
using qktest::WriteFile;

namespace {

// One entry of a header's channel table: each takes 16 bytes in the record, 4 for the number and
// 12 for the name.
struct Chan {
    // Only a label, printed in brackets as in "Channel[4] = A". Columns and the special channels
    // go by position in the table, so numbers may be in any order.
    int32_t number;
    std::string name;
};

// The 256-byte header record, field by field in file order.
Bytes HeaderRecord(const std::string &id, int32_t channels, int32_t recordPts, int32_t wordSize,
                   int32_t coding, double rate, double gain, double coeff, double scale,
                   const std::vector<Chan> &chans) {
    // Ids and channel counts are taken as given, so tests can build records that must be refused.
    // The channels argument is independent of chans.size(): a count of 11 with an empty list gives
    // eleven zeroed entries.
    Bytes b;
    // The Id fills bytes 0 to 31, so Channels lies at 32, RecordPts at 36, WordSize at 40 and the
    // coding at 44. The four doubles follow at 48, 56, 64 and 72, and the channel table starts at
    // 80.
    b.text(id, 32).i32(channels).i32(recordPts).i32(wordSize).i32(coding);
    b.f64(rate).f64(gain).f64(coeff).f64(scale);
    // All eleven slots are written whatever the list holds, which keeps the record at 80 + 11 * 16
    // = 256 bytes. Entries past the eleventh would be left out.
    for (size_t k = 0; k < 11; ++k) {
        if (k < chans.size())
            b.i32(chans[k].number).text(chans[k].name, 12);
        else
            b.zeros(16);
    }
    return b;
}

// Builds the contents of a data file, which has no header of its own: a frame is one 32-bit word
// per channel, in table order, so with three channels the words 0 to 2 are frame 0 and 3 to 5 are
// frame 1.
Bytes Words(const std::vector<uint32_t> &words) {
    Bytes b;
    for (uint32_t w : words) b.u32(w);
    return b;
}

// Opens the console output of every run except --version, so nearly all expected texts here start
// with it.
const std::string kBanner =
    "RAWTEXT [/?]: Converts .HDR and .OUT recordings to ASCII text : Rev {09/30/04}\n";

// The line must have at most 69 characters: the subtraction is unsigned, and a longer line would
// ask for an enormous run of spaces.
std::string Pad69(const std::string &line) { return line + std::string(69 - line.size(), ' ') + "\n"; }

// The help as /? prints it. Usage errors print it after their message, and --help adds the
// standard option lines to it.
const std::string kHelp =
    Pad69("USAGE: rawtext file.HDR file.OUT [/seq] [/hex]") + Pad69("") +
    Pad69("Rawtext converts the specified .HDR header and .OUT data files to") +
    Pad69("ASCII text format.  The ASCII output filename is the same as the") +
    Pad69("input data filename except the suffix is changed from .OUT to .ASC.") +
    Pad69("If the prefix of the input data file contains a hex number, the") +
    Pad69("optional /seq argument indicates the input file is the first of a") +
    Pad69("sequence.  In this case, rawtext will continue incrementing the file") +
    Pad69("prefix and converting until the next file in the sequence can not be") +
    Pad69("found.  The optional /hex argument causes the analog data to be") +
    Pad69("written in hex instead of decimal format.") + Pad69("") +
    Pad69("EXAMPLES: rawtext MONITOR.HDR MONITOR.OUT") +
    Pad69("          rawtext RECORDER.HDR 0000001F.OUT /seq /hex");

// A one-channel header "QK" with the channel "C" numbered 1, signed coding,
// and the listing it gives (up to the column titles).
Bytes OneChannelHeader() { return HeaderRecord("QK", 1, 0, 0, 1, 0, 0, 0, 0, {{1, "C"}}); }
// Ends after the titles, so that a test can append its data lines. Titles are right-aligned like
// the values below them: 8 places for the first column, 9 for each later one, Index included.
const std::string kOneChannelListing =
    "Header:\n"
    "           Id = QK\n"
    "     Channels = 1\n"
    "    RecordPts = 0\n"
    "     WordSize = 0\n"
    "   DataCoding = 1 (signed)\n"
    " SamplingRate = 0.000000\n"
    "         Gain = 0.000000\n"
    "  FilterCoeff = 0.000000\n"
    "  FilterScale = 0.000000\n"
    "   Channel[1] = C\n"
    "\n"
    "Data:\n"
    "       C    Index\n";

// Console text of one converted data file.
std::string Converted(const std::string &hdr, const std::string &out, const std::string &asc) {
    // This part comes once for each data file, and the header name appears in it again because
    // every listing repeats the header info. Tests of sequences join several of these after one
    // Start().
    return "\nWriting file " + asc + " ...\nConverting " + hdr + " header info ...\nConverting " +
           out + " binary data ...\n";
}

// Printed once per run, when the header file has been opened. A header that is missing or does not
// open is reported without the "Reading file" line.
std::string Start(const std::string &hdr) { return kBanner + "\nReading file " + hdr + " ...\n"; }

// ---------------------------------------------------------------- in-process

struct Ran {
    // The return value of RawtextMain, which stands for the exit code of a real run.
    int code;
    std::string console;
};

// Runs the program's main routine in dir with console output captured.
Ran RunHere(const std::string &dir, const std::vector<std::string> &args) {
    // The tests pass bare names such as "R.HDR", and the messages repeat them as given, so the
    // scratch directory has to be the current one during the call.
    qktest::ScopedCwd cwd(dir);
    // The first entry takes the place of the program name, as in a real argument vector.
    std::vector<std::string> storage = {"rawtext"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into storage, which must therefore neither grow nor go away before
    // RawtextMain returns. They point at writable characters because argv is not const.
    for (std::string &s : storage) argv.push_back(&s[0]);
    // Keeps the convention of main that argv[argc] is null. The count passed below leaves this
    // entry out.
    argv.push_back(nullptr);
    FILE *console = std::tmpfile();
    Ran r;
    r.code = RawtextMain(static_cast<int>(storage.size()), argv.data(), console);
    r.console = qktest::TakeStream(console);
    return r;
}

// File-layer faults for one named file: its open fails, or its reads fail
// after a number of successful ones. The table is restored afterwards.
std::string gFaultName;
// Descriptor of the named file once FaultOpenRead has opened it, and -1 until then. FaultRead sees
// only descriptors, so this is its link to the name.
int gFaultFd = -1;
// Reads of the named file that still succeed. 0 makes the very first one fail.
int gReadsAllowed = 0;
// Chooses the fault: true refuses the open, false lets it pass and leaves the failure to
// FaultRead.
bool gFailOpen = false;

int FaultOpenRead(const char *path) {
    // The comparison is on the exact text of the path, so the fault must be named just as the
    // program is given it: "R.OUT", not the full path in the scratch directory.
    if (gFaultName == path && gFailOpen) return -1;
    int fd = QkSysDefault.openRead(path);
    if (gFaultName == path) gFaultFd = fd;
    return fd;
}

int32_t FaultRead(int fd, void *buffer, uint32_t count) {
    // The count drops only for the faulted file, since && skips the decrement for other
    // descriptors. With 1 allowed, the first read tests 1 <= 0 and passes, the second tests 0 <= 0
    // and fails, and so do those after it.
    if (fd == gFaultFd && gReadsAllowed-- <= 0) return -1;
    return QkSysDefault.read(fd, buffer, count);
}

// Installs the two fault functions in the global table QkSys for the life of the object. This
// reaches only code running in this process, so it goes with RunHere and not with RunRawtext,
// which starts the built program.
struct FaultGuard {
    FaultGuard(const std::string &name, bool failOpen, int readsAllowed) {
        gFaultName = name;
        gFaultFd = -1;
        gFailOpen = failOpen;
        gReadsAllowed = readsAllowed;
        QkSys.openRead = FaultOpenRead;
        QkSys.read = FaultRead;
    }
    // Puts the whole table back, also when a failed assertion leaves the test early, so that later
    // tests get the real file functions. The flag and the read count may keep their values,
    // because the next constructor sets them again.
    ~FaultGuard() {
        QkSys = QkSysDefault;
        gFaultName.clear();
        gFaultFd = -1;
    }
};

// The rows fix these rules: leading blanks, a sign and 0x may come first, and digits are read up
// to the first character that is not hex. "DATA" stops at T and gives DA; "dir/00000020" stops at
// i and gives D. Without a digit the result is -1, but the 0 of "0x" counts as one. Only the low
// 32 bits stay, so "100000001F" gives 1F and "FFFFFFFF" gives -1, the same as no number.
TEST(RawtextSequence, ReadsAsAHexFieldAtTheStartOfThePrefix) {
    struct Case {
        const char *prefix;
        int32_t expected;
    } cases[] = {
        {"0000001F", 0x1F},    {"0000001f", 0x1F},   {"REC", -1},        {"DATA", 0xDA},
        {"  1f", 0x1F},        {"\t+1F", 0x1F},      {"-1F", -31},       {"0x1F", 0x1F},
        {"0X1g", 1},           {"-0x10", -16},       {"0x", 0},          {"0xZ", 0},
        {"+", -1},             {"", -1},             {" -", -1},         {"x1F", -1},
        {"100000001F", 0x1F},  {"FFFFFFFF", -1},     {"7FFFFFFF", 0x7FFFFFFF},
        {"dir/00000020", 0xD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("prefix \"") + c.prefix + "\"");
        EXPECT_EQ(RawParseSequence(c.prefix), c.expected);
    }
}

// The suffix is replaced from the last period of the whole name, even if that lies in a directory
// part: "sub.d/REC" becomes "sub.ASC". The number comes from the text before that period, so
// "a.b.OUT" gives A. A name without a period is refused.
TEST(RawtextNames, OutputNameAndSequenceFromTheDataName) {
    // These two names straddle the limit for the period. Cut to 255 characters, the first still
    // has its period at position 252 and is accepted; the second has it at 253 and is refused.
    const std::string dot252 = std::string(252, 'A') + ".OUT";
    const std::string dot253 = std::string(253, 'A') + ".OUT";
    // The name is cut to 255 characters first: its only period is then lost.
    const std::string longName = std::string(260, 'A') + ".OUT";
    struct Case {
        std::string data;
        int ok;
        std::string out;
        int32_t sequence;
    } cases[] = {
        {"0000001F.OUT", 1, "0000001F.ASC", 0x1F},
        {"r.out", 1, "r.ASC", -1},
        {"DATA.OUT", 1, "DATA.ASC", 0xDA},
        {"a.b.OUT", 1, "a.b.ASC", 0xA},
        {"sub.d/REC", 1, "sub.ASC", -1},
        {"sub/REC.OUT", 1, "sub/REC.ASC", -1},
        {"X.ASC", 1, "X.ASC", -1},
        {".OUT", 1, ".ASC", -1},
        {"b", 0, "", 0},
        {dot252, 1, std::string(252, 'A') + ".ASC", static_cast<int32_t>(0xAAAAAAAAu)},  // low 32 bits
        {dot253, 0, "", 0},
        {longName, 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("data name " + c.data);
        // The longest result in the table is 252 characters plus ".ASC", which needs 257 bytes
        // with the ending zero.
        char out[RawNameMax + 5] = "unchanged";
        // No row expects 12345, so a call that reports success without setting the number fails
        // the test.
        int32_t sequence = 12345;
        ASSERT_EQ(RawDeriveNames(c.data.c_str(), out, &sequence), c.ok);
        // After a refusal only the return value is checked; what the two outputs then hold is left
        // open.
        if (!c.ok) continue;
        EXPECT_EQ(std::string(out), c.out);
        EXPECT_EQ(sequence, c.sequence);
    }
}

// A header is valid with 0 to 11 channels and an Id that starts with "QK" and is ended by a zero
// byte no later than byte 32. Byte 32 belongs to Channels, so an Id of 32 characters passes with
// Channels 0 and fails with Channels 1, whose low byte makes it longer.
TEST(RawtextHeader, ValidityChecks) {
    const std::string id32(32, 'Q');
    struct Case {
        const char *what;
        Bytes record;
        int valid;
    } cases[] = {
        {"plain", HeaderRecord("QK", 3, 0, 0, 1, 0, 0, 0, 0, {}), 1},
        {"no channels", HeaderRecord("QKX", 0, 0, 0, 1, 0, 0, 0, 0, {}), 1},
        {"eleven channels", HeaderRecord("QK", 11, 0, 0, 1, 0, 0, 0, 0, {}), 1},
        {"twelve channels", HeaderRecord("QK", 12, 0, 0, 1, 0, 0, 0, 0, {}), 0},
        {"negative channels", HeaderRecord("QK", -1, 0, 0, 1, 0, 0, 0, 0, {}), 0},
        {"lower-case id", HeaderRecord("qk", 1, 0, 0, 1, 0, 0, 0, 0, {}), 0},
        {"id of one Q", HeaderRecord("Q", 1, 0, 0, 1, 0, 0, 0, 0, {}), 0},
        {"empty id", HeaderRecord("", 1, 0, 0, 1, 0, 0, 0, 0, {}), 0},
        // 32 characters end at byte 32, the low byte of Channels (0 here).
        {"id of 32, ended by Channels", HeaderRecord("QK" + id32.substr(2), 0, 0, 0, 1, 0, 0, 0, 0, {}), 1},
        {"id of 33 or more", HeaderRecord("QK" + id32.substr(2), 1, 0, 0, 1, 0, 0, 0, 0, {}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The decoder gets a bare pointer with no length, so the record must be complete before
        // the call.
        ASSERT_EQ(c.record.size(), 256u);
        RawHeader h;
        EXPECT_EQ(RawDecodeHeader(c.record.data().data(), &h), c.valid);
    }
}

// A name of 12 characters leaves no room for an ending zero in the record. The decoder has to stop
// at 12 and end the string itself, or it would run into the bytes that follow.
TEST(RawtextHeader, NamesFillingTheirTwelveBytesAreCut) {
    Bytes rec = HeaderRecord("QK", 11, 0, 0, 1, 0, 0, 0, 0, {});
    // Each name lies 4 bytes into its entry, behind the number, hence 84 and not 80. The last one
    // fills bytes 244 to 255 and so ends exactly with the record.
    for (size_t k = 0; k < 11; ++k) rec.putTextAt(84 + 16 * k, "NAME56789ABC", 12);
    // With a zero here a copy that ran too far would stop at once and go unnoticed. Nonzero bytes
    // at 96 to 99 would show up as "DDDD" behind channel 0's name.
    rec.putI32At(80 + 16 * 1, 0x44444444);  // "DDDD" right after channel 0's name
    RawHeader h;
    ASSERT_EQ(RawDecodeHeader(rec.data().data(), &h), 1);
    EXPECT_STREQ(h.Channel[0].Name, "NAME56789ABC");
    EXPECT_STREQ(h.Channel[10].Name, "NAME56789ABC");
    EXPECT_EQ(h.Channel[1].Number, 0x44444444);
}

// The results are positions in the channel table, not channel numbers, with -1 for none. AfterMark
// is the position behind MARK even if no channel stands there: with MARK last of two it is 2. It
// may also be the same channel as DGTL, as in the row "repeated".
TEST(RawtextSpecial, LastOfEachSpecialNameCountsAndCaseMatters) {
    struct Case {
        const char *what;
        std::vector<Chan> chans;
        int digital, mark, afterMark;
    } cases[] = {
        {"none", {{0, "A"}, {1, "B"}}, -1, -1, -1},
        {"other case", {{0, "dgtl"}, {1, "Mark"}, {2, "MARK "}}, -1, -1, -1},
        {"both", {{0, "MARK"}, {1, "X"}, {2, "DGTL"}}, 2, 0, 1},
        {"repeated", {{0, "MARK"}, {1, "DGTL"}, {2, "MARK"}, {3, "DGTL"}, {4, "Y"}}, 3, 2, 3},
        {"mark last", {{0, "A"}, {1, "MARK"}}, -1, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The count is taken from the list so that every listed channel is within Channels.
        Bytes rec = HeaderRecord("QK", static_cast<int32_t>(c.chans.size()), 0, 0, 1, 0, 0, 0, 0,
                                 c.chans);
        RawHeader h;
        ASSERT_EQ(RawDecodeHeader(rec.data().data(), &h), 1);
        RawSpecial s;
        RawFindSpecial(&h, &s);
        EXPECT_EQ(s.Digital, c.digital);
        EXPECT_EQ(s.Mark, c.mark);
        EXPECT_EQ(s.AfterMark, c.afterMark);
    }
}

// Both files exist, so these are failures to open and not missing files. The difference matters
// most for the data file: a missing one ends the run normally with "No more files to process" and
// code 0, while one that does not open is an error with code 1.
TEST(RawtextFaults, FilesThatDoNotOpen) {
    struct Case {
        const char *name;
        std::string console;
    } cases[] = {
        {"R.HDR", kBanner + "\nERROR: Can't open input header file R.HDR"},
        {"R.OUT", Start("R.HDR") + "ERROR: Can't open input data file R.OUT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
        WriteFile(dir.file("R.OUT"), Words({1}).str());
        // The read count has no effect here, since the named file never gets a descriptor. The
        // guard must be in place before RunHere and outlive it.
        FaultGuard fault(c.name, true, 0);
        Ran r = RunHere(dir.path(), {"R.HDR", "R.OUT"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.console, c.console);
        EXPECT_FALSE(qktest::FileExists(dir.file("R.ASC")));
    }
}

// A failed read has its own message. Taken for the end of the file, it would leave an empty header
// and be reported as an invalid one.
TEST(RawtextFaults, HeaderReadErrorIsReported) {
    TempDir dir;
    WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
    WriteFile(dir.file("R.OUT"), Words({1}).str());
    FaultGuard fault("R.HDR", false, 0);
    Ran r = RunHere(dir.path(), {"R.HDR", "R.OUT"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console, kBanner + "\nReading file R.HDR ...\nERROR: Can't read input header file R.HDR");
    EXPECT_FALSE(qktest::FileExists(dir.file("R.ASC")));
}

// The two blocks differ in how far the run gets. When the first read fails, the error comes before
// the "Writing file" text; with one read allowed, that text is already on the console when the
// next read fails.
TEST(RawtextFaults, DataReadErrorIsReportedNotTakenForTheEnd) {
    {
        SCOPED_TRACE("the first read fails: nothing is created");
        TempDir dir;
        WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
        WriteFile(dir.file("R.OUT"), Words({1, 2}).str());
        // With 0 allowed, the first read of R.OUT already fails. Reads of R.HDR are not counted,
        // so the header is still decoded as usual.
        FaultGuard fault("R.OUT", false, 0);
        Ran r = RunHere(dir.path(), {"R.HDR", "R.OUT"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.console, Start("R.HDR") + "ERROR: Can't read input data file R.OUT");
        EXPECT_FALSE(qktest::FileExists(dir.file("R.ASC")));
    }
    {
        SCOPED_TRACE("a read of the frames fails");
        TempDir dir;
        WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
        WriteFile(dir.file("R.OUT"), Words({1, 2}).str());
        // One read succeeds and the next one fails. Treating that failure as the end of the file
        // would give a shortened listing and code 0.
        FaultGuard fault("R.OUT", false, 1);
        Ran r = RunHere(dir.path(), {"R.HDR", "R.OUT", "/seq"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.console, Start("R.HDR") + Converted("R.HDR", "R.OUT", "R.ASC") +
                                 "ERROR: Can't read input data file R.OUT");
        // The listing is written whole or not at all.
        EXPECT_FALSE(qktest::FileExists(dir.file("R.ASC")));
        // The temporary file must be gone as well, not only the final name.
        EXPECT_FALSE(qktest::FileExists(dir.file("R.ASC.~0.tmp")));
    }
}

// Seven is a multiple of neither the 4-byte word nor the 20-byte frame, so reads end inside words
// as well as between them. A smaller request keeps its own size, because the buffer may have no
// room for more.
int32_t SevenByteRead(int fd, void *buffer, uint32_t count) {
    return QkSysDefault.read(fd, buffer, count < 7 ? count : 7);
}

// Pads on the left as a printf width does: text that is already wide enough stays whole and is
// never cut.
std::string RightAligned(const std::string &s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Frames are read in chunks: a frame split between two reads, by the chunk
// size or by short reads, must come out whole and in order.
TEST(RawtextData, FramesSplitBetweenReads) {
    const int frames = 1000;  // 20000 bytes of 5 channels, more than one chunk
    Bytes data;
    std::string expected;
    // Data and expected text are built side by side from k, so a frame that is lost, repeated or
    // out of order changes the result.
    for (int k = 0; k < frames; ++k) {
        data.u32(k).u32(0).u32(k % 7).u32(0x00800000).u32(100000 + k);
        expected += RightAligned(std::to_string(k), 8) + "        0 " +
                    RightAligned(std::to_string(k % 7), 8) + " -8388608 " +
                    RightAligned(std::to_string(100000 + k), 8) + " " +
                    RightAligned(std::to_string(k), 8) + "  " + (k % 7 ? "<" : " ") + "\n";
    }
    Bytes rec = HeaderRecord("QK", 5, 0, 0, 1, 0, 0, 0, 0,
                             {{0, "A"}, {1, "B"}, {2, "MARK"}, {3, "C"}, {4, "D"}});
    RawHeader h;
    ASSERT_EQ(RawDecodeHeader(rec.data().data(), &h), 1);
    RawSpecial s;
    RawFindSpecial(&h, &s);
    // C stands right behind MARK, so RawFindSpecial has set this to 3 and the value would print as
    // 8388608.
    s.AfterMark = -1;  // let channel C show the extension
    TempDir dir;
    WriteFile(dir.file("F.OUT"), data.str());
    for (bool shortReads : {false, true}) {
        SCOPED_TRACE(shortReads ? "seven-byte reads" : "whole reads");
        // Replaces only the read function; open and close stay the real ones.
        if (shortReads) QkSys.read = SevenByteRead;
        int fd = QkSys.openRead(dir.file("F.OUT").c_str());
        ASSERT_GE(fd, 0);
        FILE *out = std::tmpfile();
        EXPECT_EQ(RawWriteData(out, fd, &h, &s, 0), 1);
        QkSys.close(fd);
        // Undone in each pass, before the next one chooses its own read function.
        QkSys = QkSysDefault;
        // The stream was last written to, and C requires a repositioning before it may be read.
        std::rewind(out);
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
        std::fclose(out);
        EXPECT_EQ(text, expected);
    }
}

// ---------------------------------------------------------------- end to end

struct Outcome {
    // Exit code of the built program, run as a process of its own.
    int code;
    std::string out;
};

// Runs the built program in the scratch directory. The error text of a failing run is not passed
// on, so a test that compares it has to call RunProgram directly, as UsageErrorsAndHelp does.
Outcome RunRawtext(const TempDir &dir, const std::vector<std::string> &args) {
    qktest::RunResult r = qktest::RunProgram("rawtext", args, dir.path());
    // A failure gives its reason on standard error; a clean run says nothing there.
    if (r.exitCode == 0) {
        EXPECT_EQ(r.err, "");
    }
    return {r.exitCode, r.out};
}

// With coding 1, ordinary channels are extended from bit 23: 0x00FFFFFF prints as -1, and
// 0x12800000 becomes FF800000, its top byte replaced. DGTL, MARK and the channel behind MARK are
// exempt, so the same 0x00800000 gives -8388608 under A and 8388608 under DGTL and NEXT. With
// codings 0 and 2 nothing is extended, and 0x12800000 prints in full as 310378496.
TEST(RawtextRun, SignExtensionByCodingAndSpecialChannels) {
    // The numbers are out of order and differ from the positions, so a mix-up of the two would
    // show in the listing.
    const std::vector<Chan> chans = {{4, "A"}, {0, "DGTL"}, {9, "MARK"}, {12, "NEXT"}, {5, "B"}};
    Bytes data = Words({0x00800000, 0x00800000, 0x00000001, 0x00800000, 0x00FFFFFF,   //
                        0x007FFFFF, 0x00FFFFFF, 0x00000000, 0x00800001, 0x12800000});
    // Five channels make frames of 20 bytes, so the file holds two frames and 3 bytes over. Those
    // must give no line and no error.
    data.raw("xyz");  // a partial frame at the end
    // The header text is split around the DataCoding line, the only one of its lines that differs
    // between the cases.
    const std::string fixed =
        "Header:\n"
        "           Id = QK-LEGACY\n"
        "     Channels = 5\n"
        "    RecordPts = 512\n"
        "     WordSize = 3\n";
    const std::string rest =
        " SamplingRate = 250.000000\n"
        "         Gain = 2.500000\n"
        "  FilterCoeff = 0.125000\n"
        "  FilterScale = -1.000000\n"
        "   Channel[4] = A\n"
        "   Channel[0] = DGTL\n"
        "   Channel[9] = MARK\n"
        "   Channel[12] = NEXT\n"
        "   Channel[5] = B\n";
    const std::string titles = "       A     DGTL     MARK     NEXT        B    Index\n";
    struct Case {
        const char *what;
        int32_t coding;
        bool hex;
        std::string expected;
    } cases[] = {
        {"signed, decimal", 1, false,
         fixed + "   DataCoding = 1 (signed)\n" + rest + "\nData:\n" + titles +
             "-8388608  8388608        1  8388608       -1        0  <\n"
             " 8388607 16777215        0  8388609 -8388608        1   \n"},
        {"signed, hex", 1, true,
         fixed + "   DataCoding = 1 (signed)\n" + rest + "\nHex Data:\n" + titles +
             "FF800000 00800000 00000001 00800000 FFFFFFFF        0  <\n"
             "007FFFFF 00FFFFFF 00000000 00800001 FF800000        1   \n"},
        {"offset, decimal", 2, false,
         fixed + "   DataCoding = 2 (offset)\n" + rest + "\nData:\n" + titles +
             " 8388608  8388608        1  8388608 16777215        0  <\n"
             " 8388607 16777215        0  8388609 310378496        1   \n"},
        {"offset, hex", 0, true,
         fixed + "   DataCoding = 0 (offset)\n" + rest + "\nHex Data:\n" + titles +
             "00800000 00800000 00000001 00800000 00FFFFFF        0  <\n"
             "007FFFFF 00FFFFFF 00000000 00800001 12800000        1   \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir.file("LEG.HDR"),
                  HeaderRecord("QK-LEGACY", 5, 512, 3, c.coding, 250.0, 2.5, 0.125, -1.0, chans).str());
        WriteFile(dir.file("LEG.OUT"), data.str());
        std::vector<std::string> args = {"LEG.HDR", "LEG.OUT"};
        // Put in front of the file names to show that options need not come last.
        if (c.hex) args.insert(args.begin(), "/hex");
        Outcome r = RunRawtext(dir, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, qktest::NativeText(Start("LEG.HDR") + Converted("LEG.HDR", "LEG.OUT", "LEG.ASC")));
        EXPECT_EQ(ReadFile(dir.file("LEG.ASC")), qktest::NativeText(c.expected));
    }
}

// Three channels make 12-byte frames: 100 bytes are 8 frames and one word over, which is dropped.
// Any nonzero MARK sets "<", also 0x00800000, which prints unextended as 8388608. 0xFFFFFFFF
// prints as -1 because decimal values are written as signed 32-bit numbers.
TEST(RawtextRun, HundredBytesOfThreeChannelsGiveEightLinesWithMarkFlags) {
    TempDir dir;
    WriteFile(dir.file("M.HDR"),
              HeaderRecord("QK", 3, 0, 0, 1, 0, 0, 0, 0, {{1, "S1"}, {2, "S2"}, {3, "MARK"}}).str());
    Bytes data = Words({0, 0x00FFFFF0, 7,           //
                        1, 0x00FFFFF1, 0,           //
                        2, 0x00FFFFF2, 0,           //
                        3, 0x00FFFFF3, 0x00800000,  //
                        4, 0x00FFFFF4, 0,           //
                        5, 0x00FFFFF5, 1,           //
                        6, 0x00FFFFF6, 0,           //
                        7, 0x00FFFFF7, 0xFFFFFFFF,  //
                        0x11111111});
    // Guards the number in the test's name: an edit to the words above could otherwise lose the
    // leftover word unnoticed.
    ASSERT_EQ(data.size(), 100u);
    WriteFile(dir.file("M.OUT"), data.str());
    Outcome r = RunRawtext(dir, {"M.HDR", "M.OUT"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, qktest::NativeText(Start("M.HDR") + Converted("M.HDR", "M.OUT", "M.ASC")));
    EXPECT_EQ(ReadFile(dir.file("M.ASC")),
              qktest::NativeText("Header:\n"
              "           Id = QK\n"
              "     Channels = 3\n"
              "    RecordPts = 0\n"
              "     WordSize = 0\n"
              "   DataCoding = 1 (signed)\n"
              " SamplingRate = 0.000000\n"
              "         Gain = 0.000000\n"
              "  FilterCoeff = 0.000000\n"
              "  FilterScale = 0.000000\n"
              "   Channel[1] = S1\n"
              "   Channel[2] = S2\n"
              "   Channel[3] = MARK\n"
              "\n"
              "Data:\n"
              "      S1       S2     MARK    Index\n"
              "       0      -16        7        0  <\n"
              "       1      -15        0        1   \n"
              "       2      -14        0        2   \n"
              "       3      -13  8388608        3  <\n"
              "       4      -12        0        4   \n"
              "       5      -11        1        5  <\n"
              "       6      -10        0        6   \n"
              "       7       -9       -1        7  <\n"));
}

TEST(RawtextRun, NoChannelsGiveTheListingAndTitlesOnly) {
    // A header file of only 36 bytes: the Id and Channels 0, the rest zero.
    TempDir dir;
    // A short header file is accepted if what it holds is valid. The coding is then zero and
    // listed as offset.
    WriteFile(dir.file("Z.HDR"), Bytes().text("QKZERO", 32).i32(0).str());
    // A frame of no channels has no bytes, so these three words must give no lines, and the run
    // must still come to an end.
    WriteFile(dir.file("Z.OUT"), Words({1, 2, 3}).str());
    Outcome r = RunRawtext(dir, {"Z.HDR", "Z.OUT", "/hex"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, qktest::NativeText(Start("Z.HDR") + Converted("Z.HDR", "Z.OUT", "Z.ASC")));
    EXPECT_EQ(ReadFile(dir.file("Z.ASC")),
              qktest::NativeText("Header:\n"
              "           Id = QKZERO\n"
              "     Channels = 0\n"
              "    RecordPts = 0\n"
              "     WordSize = 0\n"
              "   DataCoding = 0 (offset)\n"
              " SamplingRate = 0.000000\n"
              "         Gain = 0.000000\n"
              "  FilterCoeff = 0.000000\n"
              "  FilterScale = 0.000000\n"
              "\n"
              "Hex Data:\n"
              "   Index\n"));
}

// Thirty-two characters leave no zero inside the Id field, so this works only with Channels 0,
// whose first byte ends the text.
TEST(RawtextRun, IdOfThirtyTwoCharactersIsListedWhole) {
    TempDir dir;
    const std::string id = "QK" + std::string(30, 'z');
    WriteFile(dir.file("I.HDR"), HeaderRecord(id, 0, 0, 0, 1, 0, 0, 0, 0, {}).str());
    // An empty data file is no error: the listing is written with the header and titles alone.
    WriteFile(dir.file("I.OUT"), "");
    Outcome r = RunRawtext(dir, {"I.HDR", "I.OUT"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(ReadFile(dir.file("I.ASC")),
              qktest::NativeText("Header:\n"
              "           Id = QKzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\n"
              "     Channels = 0\n"
              "    RecordPts = 0\n"
              "     WordSize = 0\n"
              "   DataCoding = 1 (signed)\n"
              " SamplingRate = 0.000000\n"
              "         Gain = 0.000000\n"
              "  FilterCoeff = 0.000000\n"
              "  FilterScale = 0.000000\n"
              "\n"
              "Data:\n"
              "   Index\n"));
}

TEST(RawtextRun, DataFileSequences) {
    // One frame per file, its value tells the files apart.
    const std::string line1F = "      31        0   \n";
    // Each file holds its own number as its only sample, 0x20 here, which prints as 32. The index
    // is 0 in each line because it starts again with every file.
    const std::string line20 = "      32        0   \n";
    const std::string lineDA = "     218        0   \n";
    const std::string lineDB = "     219        0   \n";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string console;
        std::vector<std::pair<std::string, std::string>> outputs;  // name, whole text
        // Outputs that would exist if the run had gone too far or had named a file wrongly.
        std::vector<std::string> absent;
    } cases[] = {
        {"numbered, /seq",
         {"R.HDR", "0000001F.OUT", "/seq"},
         Start("R.HDR") + Converted("R.HDR", "0000001F.OUT", "0000001F.ASC") +
             Converted("R.HDR", "00000020.OUT", "00000020.ASC") +
             "\nNo more files to process.  Stopping at 00000021.OUT.\n",
         {{"0000001F.ASC", kOneChannelListing + line1F}, {"00000020.ASC", kOneChannelListing + line20}},
         {"00000021.ASC"}},
        {"numbered, no /seq",
         {"R.HDR", "0000001F.OUT"},
         Start("R.HDR") + Converted("R.HDR", "0000001F.OUT", "0000001F.ASC"),
         {{"0000001F.ASC", kOneChannelListing + line1F}},
         {"00000020.ASC"}},
        {"REC has no number",
         {"/seq", "R.HDR", "REC.OUT"},
         Start("R.HDR") + Converted("R.HDR", "REC.OUT", "REC.ASC"),
         {{"REC.ASC", kOneChannelListing + lineDA}},
         {"00000000.ASC", "00000001.ASC"}},
        {"DATA is number DA",
         {"R.HDR", "/seq", "DATA.OUT"},
         Start("R.HDR") + Converted("R.HDR", "DATA.OUT", "DATA.ASC") +
             Converted("R.HDR", "000000DB.OUT", "000000DB.ASC") +
             "\nNo more files to process.  Stopping at 000000DC.OUT.\n",
         {{"DATA.ASC", kOneChannelListing + lineDA}, {"000000DB.ASC", kOneChannelListing + lineDB}},
         {"000000DA.ASC"}},
        {"first data file missing",
         {"R.HDR", "NONE.OUT", "/seq"},
         Start("R.HDR") + "\nNo more files to process.  Stopping at NONE.OUT.\n",
         {},
         {"NONE.ASC"}},
    };
    // Every case starts from the same set of files in a fresh directory, so what is converted
    // depends on the arguments alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
        WriteFile(dir.file("0000001F.OUT"), Words({0x1F}).str());
        WriteFile(dir.file("00000020.OUT"), Words({0x20}).str());
        WriteFile(dir.file("REC.OUT"), Words({0xDA}).str());
        // REC gives -1 for no number. If that were counted on from, the next names would be
        // 00000000 and 00000001, so both exist here to be converted by mistake.
        WriteFile(dir.file("00000000.OUT"), Words({0}).str());
        WriteFile(dir.file("00000001.OUT"), Words({1}).str());
        WriteFile(dir.file("DATA.OUT"), Words({0xDA}).str());
        // DATA.OUT itself counts as number DA, so the sequence must go on with DB. This file, with
        // a different value, must stay unconverted.
        WriteFile(dir.file("000000DA.OUT"), Words({0}).str());
        WriteFile(dir.file("000000DB.OUT"), Words({0xDB}).str());
        Outcome r = RunRawtext(dir, c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, qktest::NativeText(c.console));
        for (const auto &o : c.outputs) {
            SCOPED_TRACE(o.first);
            EXPECT_EQ(ReadFile(dir.file(o.first)), qktest::NativeText(o.second));
        }
        for (const std::string &a : c.absent) EXPECT_FALSE(qktest::FileExists(dir.file(a))) << a;
    }
}

TEST(RawtextRun, SequenceGoesOnInTheCurrentDirectory) {
    // The prefix "ab/00000005" reads as the number AB; the next files have
    // no directory part.
    TempDir dir;
    std::filesystem::create_directory(dir.file("ab"));
    WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
    WriteFile(dir.file("ab/00000005.OUT"), Words({5}).str());
    // Holds 0 and lies where the sequence would go on if it kept the directory. The file of the
    // same name in the current directory holds AC, or 172, so the listing shows which one was
    // read.
    WriteFile(dir.file("ab/000000AC.OUT"), Words({0}).str());
    WriteFile(dir.file("000000AC.OUT"), Words({0xAC}).str());
    Outcome r = RunRawtext(dir, {"R.HDR", "ab/00000005.OUT", "/seq"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, qktest::NativeText(Start("R.HDR") + Converted("R.HDR", "ab/00000005.OUT", "ab/00000005.ASC") +
                         Converted("R.HDR", "000000AC.OUT", "000000AC.ASC") +
                         "\nNo more files to process.  Stopping at 000000AD.OUT.\n"));
    EXPECT_EQ(ReadFile(dir.file("ab/00000005.ASC")), qktest::NativeText(kOneChannelListing + "       5        0   \n"));
    EXPECT_EQ(ReadFile(dir.file("000000AC.ASC")), qktest::NativeText(kOneChannelListing + "     172        0   \n"));
    EXPECT_FALSE(qktest::FileExists(dir.file("ab/000000AC.ASC")));
}

// Arguments are taken in order: /? after one file name gives the help, but behind a third file
// name the error comes first. Options are case-sensitive, so "/SEQ" counts as a file name. The
// name of 255 characters passes the length check and is refused because its period stands too far
// back.
TEST(RawtextRun, UsageErrorsAndHelp) {
    // 255 characters whose last period stands at position 253.
    const std::string long1 = std::string(253, 'L') + ".O";
    struct Case {
        std::vector<std::string> args;
        std::string console;
        std::string err = "";  // which argument, where the message names none
    } cases[] = {
        {{}, kBanner + "\nERROR: Command line usage (Command line must include a header file name.).\n\n" + kHelp},
        {{"/seq", "/hex"},
         kBanner + "\nERROR: Command line usage (Command line must include a header file name.).\n\n" + kHelp},
        {{"a.HDR"},
         kBanner + "\nERROR: Command line usage (Command line must include a .out data file name.).\n\n" + kHelp},
        {{"a.HDR", "b.OUT", "c.OUT"},
         kBanner + "\nERROR: Command line usage (Bad command line argument).\n\n" + kHelp,
         "rawtext: a third file name \"c.OUT\" after \"a.HDR\" and \"b.OUT\"\n"},
        {{"a.HDR", "b.OUT", "/SEQ"},
         kBanner + "\nERROR: Command line usage (Bad command line argument).\n\n" + kHelp,
         "rawtext: a third file name \"/SEQ\" after \"a.HDR\" and \"b.OUT\"\n"},
        {{"a.HDR", "b.OUT", "c", "/?"},
         kBanner + "\nERROR: Command line usage (Bad command line argument).\n\n" + kHelp,
         "rawtext: a third file name \"c\" after \"a.HDR\" and \"b.OUT\"\n"},
        {{"a.HDR", "b.OUT", "/seq", "/hex", "/hex"},
         kBanner + "\nERROR: Command line usage (Wrong number of command line arguments.  Must be 2 to 4.).\n\n" +
             kHelp,
         "rawtext: 5 arguments given\n"},
        {{"a.HDR", "b"}, kBanner + "\nERROR: Command line usage (File name b is invalid).\n\n" + kHelp},
        {{"a.HDR", long1}, kBanner + "\nERROR: Command line usage (File name " + long1 + " is invalid).\n\n" + kHelp},
        // Longer than 255 characters: refused (on standard error), never cut.
        {{"a.HDR", long1 + "UT"}, kBanner,
         "rawtext: file name too long (257 characters, at most 255): " + long1 + "UT\n"},
        {{"/?"}, kBanner + "\n" + kHelp},
        {{"a.HDR", "/?", "x", "y"}, kBanner + "\n" + kHelp},
    };
    for (const Case &c : cases) {
        // Brackets around each argument show where one ends and the next begins when a case fails.
        std::string joined;
        for (const std::string &a : c.args) joined += " [" + a + "]";
        SCOPED_TRACE("arguments" + joined);
        TempDir dir;
        // Called directly because the error text is compared too, which RunRawtext does not
        // return.
        qktest::RunResult r = qktest::RunProgram("rawtext", c.args, dir.path());
        // Even the help asked for with /? ends with code 1, unlike --help, which gives 0.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, qktest::NativeText(c.console));
        EXPECT_EQ(r.err, qktest::NativeText(c.err));
    }
}

// --help and --version answer wherever they stand, with exit code 0; the
// first of them decides.
TEST(RawtextRun, HelpAndVersion) {
    // The second case has a third file name in front of --help. That would be a usage error by
    // itself, so the option is looked for before the other arguments are judged.
    const std::string help = kBanner + "\n" + kHelp + qktest::StandardOptionLines("rawtext");
    const std::string version = qktest::VersionText("rawtext", "Rev {09/30/04}");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, help},
        {{"a.HDR", "b.OUT", "c.OUT", "--help"}, help},
        {{"--version"}, version},
        {{"a.HDR", "--version", "--help"}, version},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        Outcome r = RunRawtext(dir, c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, qktest::NativeText(c.out));
        // Neither named file exists in the directory, and the run must neither complain about that
        // nor create anything.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// Checks the expected text itself; that the program prints the same is left to the tests that
// compare whole outputs.
TEST(RawtextRun, HelpLinesAreSixtyNineWide) {
    size_t lines = 0;
    for (size_t at = 0; at < kHelp.size(); ++lines) {
        // The text must end with a newline, as Pad69 ensures. Without one, find would give npos
        // and the step below would wrap around to 0 and start over.
        size_t end = kHelp.find('\n', at);
        EXPECT_EQ(end - at, 69u);
        at = end + 1;
    }
    EXPECT_EQ(lines, 14u);
}

// A missing header is reported before the "Reading file" line, an invalid one after it. An empty
// file falls under invalid because its Id is empty. The last case has 32 characters, and Channels
// 1 behind them makes the Id too long.
TEST(RawtextRun, HeaderErrors) {
    struct Case {
        const char *what;
        bool present;
        std::string header;
        std::string console;
    } cases[] = {
        {"missing", false, "", kBanner + "\nERROR: Input header file R.HDR does not exist"},
        {"empty file", true, "", Start("R.HDR") + "ERROR: Header file R.HDR is invalid"},
        {"twelve channels", true, HeaderRecord("QK", 12, 0, 0, 1, 0, 0, 0, 0, {}).str(),
         Start("R.HDR") + "ERROR: Header file R.HDR is invalid"},
        {"id without QK", true, HeaderRecord("KQ", 1, 0, 0, 1, 0, 0, 0, 0, {}).str(),
         Start("R.HDR") + "ERROR: Header file R.HDR is invalid"},
        {"id longer than 32", true, HeaderRecord("QK" + std::string(30, 'x'), 1, 0, 0, 1, 0, 0, 0, 0, {}).str(),
         Start("R.HDR") + "ERROR: Header file R.HDR is invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.present) WriteFile(dir.file("R.HDR"), c.header);
        // The data file is in order in every case, so only the header can be the cause of the
        // error.
        WriteFile(dir.file("R.OUT"), Words({1}).str());
        Outcome r = RunRawtext(dir, {"R.HDR", "R.OUT"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, qktest::NativeText(c.console));
        EXPECT_FALSE(qktest::FileExists(dir.file("R.ASC")));
    }
}

// A data file that starts with "QKQK" is taken for the .DAT format and refused. The check comes
// before the output is touched: the listing of the file before it stays, and so does an older
// 00000002.ASC.
TEST(RawtextRun, RefusedDatFileLeavesAnEarlierOutputAlone) {
    TempDir dir;
    WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
    WriteFile(dir.file("00000001.OUT"), Words({1}).str());
    WriteFile(dir.file("00000002.OUT"), Bytes().raw("QKQK").u32(105).str());
    WriteFile(dir.file("00000002.ASC"), "earlier\n");
    Outcome r = RunRawtext(dir, {"R.HDR", "00000001.OUT", "/seq"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, qktest::NativeText(Start("R.HDR") + Converted("R.HDR", "00000001.OUT", "00000001.ASC") +
                         "ERROR: Input file 00000002.OUT must be .OUT not .DAT format"));
    EXPECT_EQ(ReadFile(dir.file("00000001.ASC")), qktest::NativeText(kOneChannelListing + "       1        0   \n"));
    // Compared without NativeText, since the bytes must be just those written above.
    EXPECT_EQ(ReadFile(dir.file("00000002.ASC")), "earlier\n");
}

TEST(RawtextRun, ShortDataFilesAreNoRecordings) {
    // Fewer than four bytes: not "QKQK", and no whole frame.
    TempDir dir;
    WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
    WriteFile(dir.file("R.OUT"), "QKQ");
    Outcome r = RunRawtext(dir, {"R.HDR", "R.OUT"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(ReadFile(dir.file("R.ASC")), qktest::NativeText(kOneChannelListing));
}

// The output may be neither the data file nor the header file. The header case counts even though
// the header has been read by then, because writing would destroy it.
TEST(RawtextRun, OutputThatIsAnInputIsRefused) {
    const std::string data = Words({1, 2}).str();
    const std::string header = OneChannelHeader().str();
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string console;
    } cases[] = {
        {"data named .ASC", {"R.HDR", "X.ASC"},
         Start("R.HDR") + "ERROR: Output ASCII file X.ASC is the input file X.ASC"},
        {"output linked to the data", {"R.HDR", "D.OUT"},
         Start("R.HDR") + "ERROR: Output ASCII file D.ASC is the input file D.OUT"},
        {"header named .ASC", {"H.ASC", "H.OUT"},
         Start("H.ASC") + "ERROR: Output ASCII file H.ASC is the input file H.ASC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir.file("R.HDR"), header);
        WriteFile(dir.file("X.ASC"), data);
        WriteFile(dir.file("D.OUT"), data);
        // Two names for one file, so comparing names would not find the clash; the files
        // themselves have to be compared.
        std::filesystem::create_hard_link(dir.file("D.OUT"), dir.file("D.ASC"));
        WriteFile(dir.file("H.ASC"), header);
        WriteFile(dir.file("H.OUT"), data);
        Outcome r = RunRawtext(dir, c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, qktest::NativeText(c.console));
        // All the inputs are checked in every case, whichever of them the arguments name.
        EXPECT_EQ(ReadFile(dir.file("X.ASC")), data);
        EXPECT_EQ(ReadFile(dir.file("D.OUT")), data);
        EXPECT_EQ(ReadFile(dir.file("H.ASC")), header);
    }
}

TEST(RawtextRun, OutputThatCannotBeCreated) {
    TempDir dir;
    WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
    WriteFile(dir.file("R.OUT"), Words({1}).str());
    // A directory under the output name stands in the way. The error comes without the "Writing
    // file" text, so the name is found unusable before the conversion is announced.
    std::filesystem::create_directory(dir.file("R.ASC"));
    Outcome r = RunRawtext(dir, {"R.HDR", "R.OUT"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, qktest::NativeText(Start("R.HDR") + "ERROR: Can't open output ASCII file R.ASC"));
}

// An output name that is a link (here to a device that is always full) is
// replaced by the listing, never written through.
TEST(RawtextRun, OutputNameThatIsALinkIsReplaced) {
    // With an error code passed in, the filesystem calls report failure through it instead of
    // throwing, and the test can skip where the device or links are not available.
    std::error_code ec;
    if (!std::filesystem::exists("/dev/full", ec)) GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    WriteFile(dir.file("R.HDR"), OneChannelHeader().str());
    WriteFile(dir.file("R.OUT"), Words({1}).str());
    std::filesystem::create_symlink("/dev/full", dir.file("R.ASC"), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here";
    Outcome r = RunRawtext(dir, {"R.HDR", "R.OUT"});
    // Writing through the link would fail for lack of space, so code 0 already shows that the
    // listing went elsewhere.
    EXPECT_EQ(r.code, 0);
    // The name must now be a file of its own. The beginning of its text is enough to show that the
    // listing is in it.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("R.ASC")));
    EXPECT_EQ(ReadFile(dir.file("R.ASC")).substr(0, 7), "Header:");
}

}  // namespace
