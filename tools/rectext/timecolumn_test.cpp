// SPDX-License-Identifier: MIT
// Time columns end to end: simulated recordings with known true instants
// are converted with "/tsec" and "/tymd", and every marked line's time is
// compared with the true instant of its sample point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fault_inject.h"
#include "gavrok.h"
#include "qkdat_sys.h"
#include "recording.h"
#include "testsupport.h"

using qktest::Bytes;
using qktest::TempDir;
namespace off = qktest::off;

namespace {

struct Truth {
    std::map<int64_t, long double> events;  // marked sample -> true instant
    // Keyed by the file's id, whose first eight characters are the stem of its listing; the pair
    // is the number of the file's first sample and its true instant.
    std::map<std::string, std::pair<int64_t, long double>> files;
};

// Parses comma-separated rows of kind, id, sample and instant after dropping the heading line. A
// row whose kind is not "event" is taken as a file's start. Instants stay long double because near
// 1.77e9 seconds a double's steps are about 0.24 us, too coarse beside a 3 us limit where long
// double is wider.
Truth ReadTruth(const std::string &path) {
    Truth t;
    std::istringstream in(qktest::PortableText(qktest::ReadFile(path)));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind, id, sample, utc;
        std::getline(l, kind, ',');
        std::getline(l, id, ',');
        std::getline(l, sample, ',');
        std::getline(l, utc, ',');
        if (kind == "event")
            t.events[std::stoll(sample)] = std::stold(utc);
        else
            t.files[id] = {std::stoll(sample), std::stold(utc)};
    }
    return t;
}

struct Line {
    int64_t sample;
    std::string time;  // the time column
    bool marked;
};

// The "TA24" lines of a listing whose last sample is followed by a time.
std::vector<Line> TimedLines(const std::string &listing, int channels) {
    std::vector<Line> lines;
    std::istringstream in(qktest::PortableText(listing));
    std::string line;
    bool analog = false;
    while (std::getline(in, line)) {
        // Each "Record Type:" line decides for the lines below it until the next one. It is never
        // taken for a sample line itself, since its character 10 is the "e" of "Type" and not a
        // space.
        if (line.rfind("Record Type:", 0) == 0) analog = line.find("Tag: TA24") != std::string::npos;
        if (!analog || line.size() < 15 || line[10] != ' ') continue;
        Line l;
        l.sample = std::stoll(line.substr(0, 10));
        // The channel count alone places the time column, so it must be the listing's own: with 4
        // channels the time starts at 15 + 48 + 1 = 64. The last three characters are the mark
        // field and are cut off whether or not the line is marked.
        size_t timeAt = 15 + 12 * static_cast<size_t>(channels) + 1;
        l.time = line.substr(timeAt, line.size() - 3 - timeAt);
        l.marked = line.compare(line.size() - 3, 3, " <<") == 0;
        lines.push_back(l);
    }
    return lines;
}

// One simulated recording. The args are added after the arguments common to all rows, and channels
// must agree with any "--channels" among them, because TimedLines finds the time column by it.
struct Method {
    const char *name;
    std::vector<std::string> args;
    int channels;
    double limitUs;  // worst allowed error of a marked line
};

}  // namespace

TEST(RectextTime, MarkedLinesCarryTheirTrueInstants) {
    // The last row starts at 1772409590, ten seconds before the UTC midnight at 1772409600, so the
    // date has to change within the recording although its sentences carry only a time of day.
    const Method methods[] = {
        {"pps counter type 0", {"--counter-type", "0"}, 4, 3.0},
        {"pps counter type 1", {"--counter-type", "1"}, 4, 3.0},
        {"count channel", {"--channels", "10", "--count-channel", "--rate", "500", "--file-points", "5000"}, 10, 3.0},
        {"count channel, word before the mark",
         {"--channels", "12", "--count-channel", "--count-lead", "3", "--rate", "200", "--record-points", "20"}, 12, 3.0},
        {"across midnight with time-only sentences",
         {"--start", "1772409590", "--gga-only", "--files", "4"}, 4, 3.0},
    };
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        // File number 31 is 0x1F, which gives the first file its name 0000001F.
        std::vector<std::string> args = {"--out", ".", "--first-file", "31", "--first-point", "1000"};
        args.insert(args.end(), m.args.begin(), m.args.end());
        ASSERT_EQ(qktest::RunProgram("datsim", args, dir.path()).exitCode, 0);
        Truth truth = ReadTruth(dir.file("truth.csv"));
        // A lower-case first file: the conversion must find it again after
        // the pass, and go on with the upper-case names.
        std::filesystem::rename(dir.file("0000001F.DAT"), dir.file("0000001f.dat"));
        auto r = qktest::RunProgram("rectext", {"0000001f.dat", "/seq", "/tsec"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        double worst = 0;
        size_t marked = 0, firsts = 0;
        for (const auto &f : truth.files) {
            // Listings are looked up in upper case, the first one too: ParseInputName upper-cases
            // the stem of the lower-case input name.
            std::string asc = f.first.substr(0, 8) + ".ASC";
            std::vector<Line> lines = TimedLines(qktest::ReadFile(dir.file(asc)), m.channels);
            ASSERT_FALSE(lines.empty()) << asc;
            for (const Line &l : lines) {
                auto e = truth.events.find(l.sample);
                // A file's first point is checked even when it is not marked, which also tests
                // times away from the marks. If it is marked as well, the file's start instant is
                // the one it is held to.
                bool first = l.sample == f.second.first;
                if (!l.marked && !first) continue;
                long double expected = first ? f.second.second : e->second;
                ASSERT_TRUE(first || e != truth.events.end());
                // The difference is taken in long double and only then narrowed, so the narrowing
                // costs nothing at the scale of microseconds.
                double error = std::fabs(static_cast<double>(std::stold(l.time) - expected)) * 1e6;
                worst = std::max(worst, error);
                marked += l.marked;
                firsts += first;
            }
        }
        // A worst error of 0 would also come from listings in which no line was compared, so the
        // counts are checked too: one first point for each file, and marked lines for all but at
        // most two events. The 2 is added on the left because size() - 2 would wrap round for
        // fewer than two events.
        EXPECT_EQ(firsts, truth.files.size());
        EXPECT_GE(marked + 2, truth.events.size());
        EXPECT_LT(worst, m.limitUs) << "worst error in microseconds";
        std::printf("[ %s ] worst error %.3f us over %zu marked lines\n", m.name, worst, marked);
    }
}

TEST(RectextTime, NoMarkChannelUsesTheHeaderTimeAndRate) {
    TempDir dir;
    ASSERT_EQ(qktest::RunProgram("datsim", {"--out", ".", "--no-mark", "--files", "2", "--pc-error", "0"}, dir.path())
                  .exitCode,
              0);
    auto r = qktest::RunProgram("rectext", {"00000001.DAT", "/seq", "/tymd"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    // The first file's start 2026-03-01 12:00:00.25 and 100 samples per
    // second, whatever file a point is in.
    std::vector<Line> lines = TimedLines(qktest::ReadFile(dir.file("00000002.ASC")), 4);
    ASSERT_FALSE(lines.empty());
    // Point 1000 at 100 samples per second is 10 s after the first file's start, hence
    // 12:00:10.25, and the next point is 0.01 s later. The second file continues the numbering, so
    // it opens no new stretch and the first file's stamp goes on timing it.
    EXPECT_EQ(lines[0].sample, 1000);
    EXPECT_EQ(lines[0].time, "2026/03/01 12:00:10.250000");
    EXPECT_EQ(lines[1].time, "2026/03/01 12:00:10.260000");
    // One time stamp per file, each from its own header.
    std::string stamps = qktest::PortableText(qktest::ReadFile(dir.file("TIMESTMP.TMP")));
    // Takes the first line with its line end. Without a line end, find gives npos, npos + 1 wraps
    // to 0, and the empty text fails the comparison.
    EXPECT_EQ(stamps.substr(0, stamps.find('\n') + 1),
              "Valid  PpsEvent      Sample    CountObc         CountAtPps      CountAtDready   SecSince1970"
              "     Nsat Ysrc Hsrc\n");
    // The column heading and two stamps.
    EXPECT_EQ(std::count(stamps.begin(), stamps.end(), '\n'), 3);
}

TEST(RectextTime, FailuresShowInTheColumnsAndMessages) {
    {
        SCOPED_TRACE("no PPS entries: no time stamps");
        TempDir dir;
        qktest::RunProgram("datsim", {"--out", ".", "--files", "1", "--drop-pps", "1"}, dir.path());
        auto r = qktest::RunProgram("rectext", {"00000001.DAT", "/tsec"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        // Having no stamp is not fatal: TimeStampPass prints the message and still returns true,
        // so the conversion follows directly and the exit code stays 0.
        EXPECT_NE(qktest::PortableText(r.out).find("Could not read time stamp 0\nConverting to ASCII:\n"), std::string::npos) << r.out;
        for (const Line &l : TimedLines(qktest::ReadFile(dir.file("00000001.ASC")), 4))
            EXPECT_EQ(l.time, "Time error");
    }
    {
        // One entry more than kMaxPpsEntries. ReadMarkRecord refuses the record by its size before
        // reading its data, and the pass ends as a fatal error, not as a damaged file it could
        // walk past.
        SCOPED_TRACE("27 PPS entries in one record");
        TempDir dir;
        Bytes h = qktest::DefaultHeaderBytes();
        h.putF64At(off::AtodSamplingRate, 100.0).putI32At(off::Channels, 2).putI32At(off::ChannelMarkIndex, 1);
        Bytes file = qktest::HeaderArea(h);
        // A kind of record the pass does not use: it is reported and skipped, and reading goes on
        // to the PPS record behind it.
        file.append(qktest::Record("TA16", Bytes().i16(1).i16(2)));
        file.append(qktest::Record("TPPS", Bytes().zeros(27 * 24)));
        file.append(qktest::Record("TEOF", Bytes()));
        qktest::WriteFile(dir.file("P.DAT"), file.str());
        auto r = qktest::RunProgram("rectext", {"P.DAT", "/tymd"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        const std::string out = qktest::PortableText(r.out);
        // Compares everything from the start of the pass to the end of the output, so any further
        // message after the refusal would fail the test.
        EXPECT_EQ(out.substr(out.find("Initializing")),
                  "Initializing TimeStamps:\nReading file P.DAT ...\nUnexpected tag TagId found 0x36314154\n"
                  "Size of PPS data 27 exceeds maximum of 26.\nPlease recompile with larger maximum.\n");
        // The pass runs before the conversion, so its failure leaves no listing, while the
        // time-stamp file it had already opened stays behind.
        EXPECT_FALSE(qktest::FileExists(dir.file("P.ASC")));
        EXPECT_TRUE(qktest::FileExists(dir.file("TIMESTMP.TMP")));
    }
    {
        SCOPED_TRACE("sentences without time: sources 0");
        TempDir dir;
        qktest::RunProgram("datsim", {"--out", ".", "--files", "1", "--no-time", "1"}, dir.path());
        auto r = qktest::RunProgram("rectext", {"00000001.DAT", "/tsec"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        // WalkPass seeds the serial feeder with the header's time; that seed alone must not make a
        // point count as timed.
        for (const Line &l : TimedLines(qktest::ReadFile(dir.file("00000001.ASC")), 4))
            EXPECT_EQ(l.time, "Time error");
    }
    {
        SCOPED_TRACE("missing first file");
        TempDir dir;
        auto r = qktest::RunProgram("rectext", {"absent.dat", "/tsec"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        const std::string out = qktest::PortableText(r.out);
        // The first output line is dropped and the rest compared whole. "Initializing TimeStamps:"
        // must not appear, because TimeStampPass looks for the first file before it announces the
        // pass; the name is printed as it was given, in lower case.
        EXPECT_EQ(out.substr(out.find('\n') + 1), "\nERROR: Can not open input file absent.dat.\n");
    }
}
