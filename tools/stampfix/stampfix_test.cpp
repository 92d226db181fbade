// SPDX-License-Identifier: MIT
// stampfix end to end: simulated sequences with known true instants, the
// rewritten headers read back byte by byte, and every failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_expect.h"
#include "recording.h"
#include "testsupport.h"

using qktest::TempDir;
namespace off = qktest::off;

namespace {

// Runs the datsim and stampfix programs in a fresh temporary folder for each case and checks exit
// codes, console text and file bytes. datsim writes the recordings and a truth.csv with the true
// start of each file, which FileTruth reads; TimePointSeconds turns a rewritten header's date
// fields back into seconds, so that the two can be subtracted. The expected console texts are
// spelled out here and not shared with the program, so a changed wording or padding makes a test
// fail.
const std::string kBanner = "GAVROK stampfix: Header start time from GPS marks : Rev {11/15/04}\n";

// Mirrors the program's "%-*s" output with width 66: an empty line becomes 66 blanks and a
// newline. Unlike that format, resize would also cut a longer line, so the lines given here must
// fit in 66 characters.
std::string Padded(const std::vector<std::string> &lines) {
    std::string s;
    for (std::string l : lines) {
        l.resize(66, ' ');
        s += l + "\n";
    }
    return s;
}

const std::string kUsage = Padded({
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
});

// Expected in runs without /seq too: the program prints the note whenever the number parsed from
// the file name is not 0.
const std::string kNote = Padded({
    "Note: Because the PPS and serial data arrive in a staggered",
    "manner, both types of data may not be available for the first",
    "few PPS events in the starting .DAT file.  Stampfix ignores this",
    "partial data and begins processing with the first complete data.",
    "",
});

// Reads four little-endian bytes, highest first, whatever the byte order of the host: 01 02 00 00
// gives 0x201, or 513. The shifts are done unsigned so that a set top bit is no signed overflow.
// The caller must see to it that bytes at to at + 3 exist.
int32_t I32(const std::string &bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<int32_t>(v);
}

// Seconds since 1970 of a time point's fields (days from civil date).
long double TimePointSeconds(const std::string &h, int index) {
    size_t at = off::TimePoint0 + off::TimePointSize * index;
    int64_t y = I32(h, at + off::TpYear), m = I32(h, at + off::TpMonth), d = I32(h, at + off::TpDay);
    // Years are counted from March, so that a leap day is the last day of its year: January and
    // February belong to the year before, while 2026-03-01 stays in 2026.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 first to land in the
    // 400-year era below it.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Day within the March-based year: March 1 gives (0 + 2) / 5 + 1 - 1 = 0, and January 1 gives
    // (153 * 10 + 2) / 5 + 1 - 1 = 306.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 2026-03-01 the era is 5 and the year in it 26, so 730485 + 9490 + 6 - 0 + 0 - 719468 = 20513
    // days.
    int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    // The sum is formed in long double because a double near 1.8e9 seconds has steps of about 0.24
    // microseconds, which matters against a limit of a few microseconds.
    return days * 86400.0L + I32(h, at + off::TpHour) * 3600.0L + I32(h, at + off::TpMinute) * 60.0L +
           I32(h, at + off::TpSecond) + I32(h, at + off::TpMicrosecond) / 1e6L;
}

// Maps each file name to its first sample number and its true time in seconds. The rows used read
// "file,name,sample,utc"; other rows are passed over, and a number that cannot be parsed throws,
// which fails the test.
std::map<std::string, std::pair<int64_t, long double>> FileTruth(const std::string &path) {
    std::map<std::string, std::pair<int64_t, long double>> files;
    std::istringstream in(qktest::PortableText(qktest::ReadFile(path)));
    std::string line;
    while (std::getline(in, line)) {
        // With start position 0, rfind can match only at the beginning of the line, so this is a
        // prefix test.
        if (line.rfind("file,", 0) != 0) continue;
        std::istringstream l(line.substr(5));
        std::string name, sample, utc;
        std::getline(l, name, ',');
        std::getline(l, sample, ',');
        std::getline(l, utc, ',');
        files[name] = {std::stoll(sample), std::stold(utc)};
    }
    return files;
}

// One way of timing the recording: the extra datsim options that produce it, and the source code
// stampfix must then store for hours, minutes and seconds.
struct Method {
    const char *name;
    std::vector<std::string> args;
    int32_t hmsSource;
};

}  // namespace

// Updates a sequence of three files per variant and checks that each start time is right to a few
// microseconds, that the other compared bytes are unchanged and that a repeated run changes
// nothing.
TEST(Stampfix, RewritesEachStartTimeFromTheMarks) {
    const Method methods[] = {
        {"pps counter type 0", {"--counter-type", "0"}, 3},
        {"pps counter type 1", {"--counter-type", "1"}, 3},
        {"count channel", {"--channels", "10", "--count-channel", "--rate", "500", "--file-points", "4000"}, 6},
        {"after 2038", {"--start", "2200000000"}, 3},
        // The second and third files start past 2^31.
        {"numbers across 2^31", {"--first-point", "2147483147"}, 3},
    };
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        // File number 31 is 0x1F, so the three files are 0000001F.DAT, 00000020.DAT and
        // 00000021.DAT, and the step from the first to the second carries into the next
        // hexadecimal digit.
        std::vector<std::string> args = {"--out", ".", "--first-file", "31", "--first-point", "500"};
        // The variant's options go last: the 2^31 case repeats --first-point and counts on the
        // later value taking the place of 500.
        args.insert(args.end(), m.args.begin(), m.args.end());
        ASSERT_EQ(qktest::RunProgram("datsim", args, dir.path()).exitCode, 0);
        auto truth = FileTruth(dir.file("truth.csv"));
        ASSERT_EQ(truth.size(), 3u);
        // A lower-case first name shows that stampfix uses and prints the name as it was typed,
        // while the names it counts up to itself are in upper case.
        std::filesystem::rename(dir.file("0000001F.DAT"), dir.file("0000001f.dat"));
        std::map<std::string, std::string> before;
        for (const char *name : {"0000001f.dat", "00000020.DAT", "00000021.DAT"})
            before[name] = qktest::ReadFile(dir.file(name));

        auto r = qktest::RunProgram("stampfix", {"/seq", "0000001f.dat"}, dir.path());
        r.out = qktest::PortableText(r.out);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::string head = kBanner + "\n" + kNote + "Pass 1:\nReading file 0000001f.dat ...\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        // A sequence ends normally at the first file that is not there, so this message goes
        // together with exit code 0.
        std::string tail = "Can not open input file 00000022.DAT\n";
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);

        double worst = 0;
        for (const auto &f : before) {
            std::string after = qktest::ReadFile(dir.file(f.first));
            // truth.csv was written before the rename and still lists 0000001F.DAT, so the lookup
            // needs the name in upper case.
            std::string upper = f.first.substr(0, 8) + ".DAT";
            for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_NE(r.out.find("Updating " + f.first + ": New start time is "), std::string::npos);
            // Only time point 1 of the header changes; the records never.
            ASSERT_EQ(after.size(), f.second.size());
            EXPECT_EQ(after.substr(4096), f.second.substr(4096));
            size_t tp1 = off::TimePoint0 + off::TimePointSize;
            EXPECT_EQ(after.substr(0, tp1), f.second.substr(0, tp1));
            // The second argument of substr is a length: what is left up to byte 1496 once time
            // point 1 and everything before it are taken off.
            EXPECT_EQ(after.substr(tp1 + off::TimePointSize, 1496 - tp1 - off::TimePointSize),
                      f.second.substr(tp1 + off::TimePointSize, 1496 - tp1 - off::TimePointSize));
            EXPECT_EQ(I32(after, tp1 + off::TpType), 1);
            // The header field has 32 bits while the true number has 64. Going through uint32_t
            // keeps the low 32 bits, so 2147483648 is expected as -2147483648.
            EXPECT_EQ(I32(after, tp1 + off::TpSampleFromRun),
                      static_cast<int32_t>(static_cast<uint32_t>(truth[upper].first)));
            EXPECT_EQ(I32(after, tp1 + off::TpSampleFromFile), 0);
            EXPECT_EQ(I32(after, tp1 + off::TpGpsMarkIndex), 0);
            EXPECT_EQ(I32(after, tp1 + off::TpYMDSource), 3);
            EXPECT_EQ(I32(after, tp1 + off::TpHMSSource), m.hmsSource);
            // The difference is taken in long double and narrowed only afterwards; narrowing the
            // two large times first would round away part of the error being measured.
            double error = std::fabs(static_cast<double>(TimePointSeconds(after, 1) - truth[upper].second)) * 1e6;
            worst = std::max(worst, error);
        }
        // The limit applies to the worst of the three files. EXPECT does not end the test, so the
        // measured error is printed even when it is too large.
        EXPECT_LT(worst, 3.0) << "worst error in microseconds";
        std::printf("[ %s ] worst start-time error %.3f us\n", m.name, worst);

        // A second run gives the same files.
        std::map<std::string, std::string> once;
        // The files as the first run left them are the reference, since the originals differ in
        // time point 1. The second run also swaps the arguments, as /seq may stand on either side
        // of the name.
        for (const auto &f : before) once[f.first] = qktest::ReadFile(dir.file(f.first));
        EXPECT_EQ(qktest::RunProgram("stampfix", {"0000001f.dat", "/seq"}, dir.path()).exitCode, 0);
        for (const auto &f : before) EXPECT_EQ(qktest::ReadFile(dir.file(f.first)), once[f.first]);
    }
}

// A start time the header's time point cannot hold (its years end with
// 2100) is no time: "Error computing time", that header unchanged, the run
// ends with 1. The file before the boundary gets its time; the one after
// it keeps its header byte for byte.
TEST(Stampfix, AStartTimePastTheHeadersYearsIsAnError) {
    TempDir dir;
    // Files of 10 s, the first starting 0.25 s into the last second of
    // 2100; the PC clock 20 s behind, so that datsim can still store it.
    ASSERT_EQ(qktest::RunProgram("datsim",
                                 {"--out", ".", "--files", "2", "--start", "4133980799", "--pc-error", "-20",
                                  "--sentences", "ZDA,GGA"},
                                 dir.path())
                  .exitCode,
              0);
    const std::string before = qktest::ReadFile(dir.file("00000002.DAT"));
    auto r = qktest::RunProgram("stampfix", {"00000001.DAT", "/seq"}, dir.path());
    r.out = qktest::PortableText(r.out);
    // One file without a time is enough for exit code 1, even though the other header was updated.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The match stops after the first decimal: the start is at .25 s, and the digits behind it may
    // be off by some microseconds.
    EXPECT_NE(r.out.find("Updating 00000001.DAT: New start time is 2100-12-31 23:59:59.2"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Error computing time for 00000002.DAT\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Updating 00000002.DAT"), std::string::npos) << r.out;
    EXPECT_EQ(qktest::ReadFile(dir.file("00000002.DAT")), before);
    // The second file starts 10 s after the first, at 4133980799 + 10 = 4133980809 s and a
    // fraction. The fraction is left out of the match for the same reason as above.
    EXPECT_NE(r.err.find("stampfix: 00000002.DAT: the time 4133980809."), std::string::npos) << r.err;
}

// A rejected command line with the reason printed on standard output and the full text expected on
// standard error; an empty err means that nothing may be written there.
struct UsageCase {
    std::vector<std::string> args;
    std::string message;
    std::string err;  // which argument, where the message names none
};

TEST(Stampfix, CommandLineErrors) {
    // The number of arguments is checked before their meaning: "a.dat /seq /seq" is refused for
    // having three, and only "/seq /seq" gets as far as the duplicate message.
    const UsageCase cases[] = {
        {{}, "Command line must have 1 or 2 arguments", "stampfix: 0 arguments given, 1 or 2 are taken\n"},
        {{"a.dat", "/seq", "/seq"},
         "Command line must have 1 or 2 arguments",
         "stampfix: 3 arguments given, 1 or 2 are taken\n"},
        {{"a.dat", "b.dat"}, "Duplicate file name argument", "stampfix: a second file name \"b.dat\" after \"a.dat\"\n"},
        {{"/seq", "/seq"}, "Duplicate /seq argument", ""},
        {{"/seq"}, "Command line must include a file name", ""},
        {{"nodot"}, "File name nodot is invalid", ""},
        {{"1F.DAT", "/seq"},
         "Can't set sequential value from filename",
         "stampfix: with /seq the file name is eight hexadecimal digits and a suffix, not \"1F.DAT\"\n"},
    };
    for (const UsageCase &c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        auto r = qktest::RunProgram("stampfix", c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\nERROR: " + c.message + "\n" + kUsage));
        EXPECT_EQ(r.err, qktest::NativeText(c.err));
        // Arguments are checked before the pass is opened, so a refused command line must not
        // leave the time-stamp file behind.
        EXPECT_FALSE(qktest::FileExists(dir.file("STAMPFIX.TMP")));
    }
}

// --help and --version answer wherever they stand, with exit code 0, and
// touch no file; the first of them decides.
TEST(Stampfix, HelpAndVersion) {
    const std::string help = kBanner + "\n" + kUsage + qktest::StandardOptionLines("stampfix");
    const std::string version = qktest::VersionText("stampfix", "Rev {11/15/04}");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, help},
        {{"0000001F.DAT", "/seq", "--help"}, help},
        {{"--version"}, version},
        {{"a.dat", "--version", "--help"}, version},
    };
    for (const auto &c : cases) {
        // The last argument labels the case, so a case added here needs at least one argument.
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        auto r = qktest::RunProgram("stampfix", c.args, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, qktest::NativeText(c.out));
        EXPECT_EQ(r.err, "");
        // The folder starts empty, so this also shows that the recordings named in the arguments
        // need not exist.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A recording that stampfix must refuse: the datsim options that make it, the exit code and the
// text that standard output must end with.
struct FailureCase {
    const char *name;
    std::vector<std::string> simulation;
    int exitCode;
    std::string expectedTail;
};

// These errors come up in pass 1 or right after it, before a header is opened for writing, so the
// file must stay the same byte for byte.
TEST(Stampfix, FailurePathsLeaveTheHeadersAlone) {
    // The three cases stop at successive points: the header check finds no mark channel, then no
    // event has a valid time, then fewer than two complete stamps are there to compute with.
    const FailureCase cases[] = {
        {"no mark channel", {"--no-mark"}, 1,
         "Reading file 00000001.DAT ...\n"
         "ERROR: No GPS data in file 00000001.DAT so file header time can not be updated.\n"
         "GPS must be enabled when acquiring to get PPS and serial mark data.\n"},
        {"no serial time", {"--no-time", "1"}, 1,
         "ERROR: No valid GPS time was found in any serial NMEA string.\nHeader updates skipped\n"},
        {"a single complete time stamp", {"--file-points", "150", "--files", "1"}, 1,
         "ERROR: At least two GPS marks are required to update the headers\n"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"--out", "."};
        args.insert(args.end(), c.simulation.begin(), c.simulation.end());
        ASSERT_EQ(qktest::RunProgram("datsim", args, dir.path()).exitCode, 0);
        std::string before = qktest::ReadFile(dir.file("00000001.DAT"));
        auto r = qktest::RunProgram("stampfix", {"00000001.DAT"}, dir.path());
        r.out = qktest::PortableText(r.out);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Without this check a shorter output would make the subtraction below wrap around, and
        // substr would throw instead of showing the text.
        ASSERT_GE(r.out.size(), c.expectedTail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.expectedTail.size()), c.expectedTail);
        EXPECT_EQ(qktest::ReadFile(dir.file("00000001.DAT")), before);
    }
}

TEST(Stampfix, UnsetCounterFrequencyIsAssumed) {
    TempDir dir;
    ASSERT_EQ(qktest::RunProgram("datsim", {"--out", ".", "--files", "1"}, dir.path()).exitCode, 0);
    std::string file = qktest::ReadFile(dir.file("00000001.DAT"));
    std::string unset = qktest::Bytes().i32(-12345).str();
    // Four bytes replace four bytes, so the file keeps its size and the fields behind this one
    // their offsets.
    file.replace(off::CounterFreq, 4, unset);
    qktest::WriteFile(dir.file("00000001.DAT"), file);
    auto r = qktest::RunProgram("stampfix", {"00000001.DAT"}, dir.path());
    r.out = qktest::PortableText(r.out);
    EXPECT_EQ(r.exitCode, 0);
    // Everything ahead of pass 2 is compared, which pins the warning to its place after the file's
    // "Reading" line and shows that the run carries on with 1193254.
    EXPECT_EQ(r.out.substr(0, r.out.find("\nPass 2:")),
              kBanner + "\n" + kNote +
                  "Pass 1:\nReading file 00000001.DAT ...\nWARNING: Invalid GPS counter frequency.\n"
                  "Assuming 1193254.\n");
    EXPECT_NE(r.out.find("Updating 00000001.DAT: New start time is 2026-03-01 12:00:00.25"), std::string::npos);
}

TEST(Stampfix, FailedTimeLeavesThatHeaderAndEndsWithOne) {
    // Counter type 2 is refused by the PPS time computation.
    TempDir dir;
    ASSERT_EQ(qktest::RunProgram("datsim", {"--out", ".", "--files", "2"}, dir.path()).exitCode, 0);
    std::map<std::string, std::string> before;
    for (const char *name : {"00000001.DAT", "00000002.DAT"}) {
        std::string f = qktest::ReadFile(dir.file(name));
        f.replace(off::CounterType, 4, qktest::Bytes().i32(2).str());
        qktest::WriteFile(dir.file(name), f);
        // The patched contents are the reference, as they are what stampfix finds and must leave
        // alone.
        before[name] = f;
    }
    auto r = qktest::RunProgram("stampfix", {"00000001.DAT", "/seq"}, dir.path());
    r.out = qktest::PortableText(r.out);
    EXPECT_EQ(r.exitCode, 1);
    // The second file is still tried after the first has failed, and the sequence ends at the
    // missing third one as usual; only the exit code tells that headers were left out.
    EXPECT_EQ(r.out.substr(r.out.find("\nPass 2:")),
              "\nPass 2:\nError computing time for 00000001.DAT\nError computing time for 00000002.DAT\n"
              "Can not open input file 00000003.DAT\n");
    for (const auto &f : before) EXPECT_EQ(qktest::ReadFile(dir.file(f.first)), f.second);
}
