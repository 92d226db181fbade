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
#include "timepass.h"

using qktest::Bytes;
using qktest::TempDir;
namespace off = qktest::off;

namespace {

struct Truth {
    std::map<int64_t, long double> events;  // marked sample -> true instant
    std::map<std::string, std::pair<int64_t, long double>> files;
};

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
        if (line.rfind("Record Type:", 0) == 0) analog = line.find("Tag: TA24") != std::string::npos;
        if (!analog || line.size() < 15 || line[10] != ' ') continue;
        Line l;
        l.sample = std::stoll(line.substr(0, 10));
        size_t timeAt = 15 + 12 * static_cast<size_t>(channels) + 1;
        l.time = line.substr(timeAt, line.size() - 3 - timeAt);
        l.marked = line.compare(line.size() - 3, 3, " <<") == 0;
        lines.push_back(l);
    }
    return lines;
}

struct Method {
    const char *name;
    std::vector<std::string> args;
    int channels;
    double limitUs;  // worst allowed error of a marked line
};

}  // namespace

TEST(RectextTime, MarkedLinesCarryTheirTrueInstants) {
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
            std::string asc = f.first.substr(0, 8) + ".ASC";
            std::vector<Line> lines = TimedLines(qktest::ReadFile(dir.file(asc)), m.channels);
            ASSERT_FALSE(lines.empty()) << asc;
            for (const Line &l : lines) {
                auto e = truth.events.find(l.sample);
                bool first = l.sample == f.second.first;
                if (!l.marked && !first) continue;
                long double expected = first ? f.second.second : e->second;
                ASSERT_TRUE(first || e != truth.events.end());
                double error = std::fabs(static_cast<double>(std::stold(l.time) - expected)) * 1e6;
                worst = std::max(worst, error);
                marked += l.marked;
                firsts += first;
            }
        }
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
    EXPECT_EQ(lines[0].sample, 1000);
    EXPECT_EQ(lines[0].time, "2026/03/01 12:00:10.250000");
    EXPECT_EQ(lines[1].time, "2026/03/01 12:00:10.260000");
    // One time stamp per file, each from its own header.
    std::string stamps = qktest::PortableText(qktest::ReadFile(dir.file("TIMESTMP.TMP")));
    EXPECT_EQ(stamps.substr(0, stamps.find('\n') + 1),
              "Valid  PpsEvent      Sample    CountObc         CountAtPps      CountAtDready   SecSince1970"
              "     Nsat Ysrc Hsrc\n");
    EXPECT_EQ(std::count(stamps.begin(), stamps.end(), '\n'), 3);
}

TEST(RectextTime, FailuresShowInTheColumnsAndMessages) {
    {
        SCOPED_TRACE("no PPS entries: no time stamps");
        TempDir dir;
        qktest::RunProgram("datsim", {"--out", ".", "--files", "1", "--drop-pps", "1"}, dir.path());
        auto r = qktest::RunProgram("rectext", {"00000001.DAT", "/tsec"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(qktest::PortableText(r.out).find("Could not read time stamp 0\nConverting to ASCII:\n"), std::string::npos) << r.out;
        for (const Line &l : TimedLines(qktest::ReadFile(dir.file("00000001.ASC")), 4))
            EXPECT_EQ(l.time, "Time error");
    }
    {
        SCOPED_TRACE("27 PPS entries in one record");
        TempDir dir;
        Bytes h = qktest::DefaultHeaderBytes();
        h.putF64At(off::AtodSamplingRate, 100.0).putI32At(off::Channels, 2).putI32At(off::ChannelMarkIndex, 1);
        Bytes file = qktest::HeaderArea(h);
        file.append(qktest::Record("TA16", Bytes().i16(1).i16(2)));
        file.append(qktest::Record("TPPS", Bytes().zeros(27 * 24)));
        file.append(qktest::Record("TEOF", Bytes()));
        qktest::WriteFile(dir.file("P.DAT"), file.str());
        auto r = qktest::RunProgram("rectext", {"P.DAT", "/tymd"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        const std::string out = qktest::PortableText(r.out);
        EXPECT_EQ(out.substr(out.find("Initializing")),
                  "Initializing TimeStamps:\nReading file P.DAT ...\nUnexpected tag TagId found 0x36314154\n"
                  "Size of PPS data 27 exceeds maximum of 26.\nPlease recompile with larger maximum.\n");
        EXPECT_FALSE(qktest::FileExists(dir.file("P.ASC")));
        EXPECT_TRUE(qktest::FileExists(dir.file("TIMESTMP.TMP")));
    }
    {
        SCOPED_TRACE("sentences without time: sources 0");
        TempDir dir;
        qktest::RunProgram("datsim", {"--out", ".", "--files", "1", "--no-time", "1"}, dir.path());
        auto r = qktest::RunProgram("rectext", {"00000001.DAT", "/tsec"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        for (const Line &l : TimedLines(qktest::ReadFile(dir.file("00000001.ASC")), 4))
            EXPECT_EQ(l.time, "Time error");
    }
    {
        SCOPED_TRACE("missing first file");
        TempDir dir;
        auto r = qktest::RunProgram("rectext", {"absent.dat", "/tsec"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        const std::string out = qktest::PortableText(r.out);
        EXPECT_EQ(out.substr(out.find('\n') + 1), "\nERROR: Can not open input file absent.dat.\n");
    }
}

// The time-stamp file is written through the file layer with a writer of
// its own: its bytes are those the timing library's stream writer gives for
// the same stamps in a text file of this platform, the column header line
// first, for ordinary and extreme field values (signed fields passing
// 2^31, wide counters, a time of hundreds of digits), and a whole file of a
// run reads back stamp by stamp to exactly its own bytes.
TEST(RectextTime, TimeStampFileBytesAreTheStreamWritersBytes) {
    TempDir dir;
    auto streamBytes = [&](const std::vector<TimeStamp> &stamps) {
        const std::string path = dir.file("stream.txt");
        std::FILE *f = std::fopen(path.c_str(), "w");
        int header = 1;
        for (const TimeStamp &s : stamps) {
            EXPECT_EQ(GavrokWriteTimeStamp(f, &s, header), 1);
            header = 0;
        }
        std::fclose(f);
        return qktest::ReadFile(path);
    };
    TimeStamp ordinary{};
    ordinary.Valid = GavrokStampComplete;
    ordinary.PpsEvent = 1234;
    ordinary.Sample = 98765;
    ordinary.CountObc = 17;
    ordinary.CountAtPps = 0x00000012FFFFFF00ull;
    ordinary.CountAtDready = 0x0000001300000010ull;
    ordinary.SecSince1970 = 1772366401.123456;
    ordinary.Nsat = 9;
    ordinary.Ysrc = 3;
    ordinary.Hsrc = 6;
    TimeStamp extreme = ordinary;
    extreme.Valid = 0xF;
    extreme.PpsEvent = 0xFFFFFFFFu;
    extreme.Sample = INT32_MIN;
    extreme.CountObc = INT32_MAX;
    extreme.CountAtPps = ~0ull;
    extreme.SecSince1970 = -1.5e300;
    extreme.Nsat = -7;
    extreme.Ysrc = 123;
    const std::vector<TimeStamp> stamps = {ordinary, extreme, TimeStamp{}};
    {
        const std::string path = dir.file("writer.txt");
        const int fd = QkSys.create(path.c_str());
        ASSERT_GE(fd, 0);
        QkTextWriter writer;
        QkTextWriterInit(&writer, fd);
        StampOutput output = {&writer, 1, 0};
        for (const TimeStamp &s : stamps) PutStamp(&output, s);
        EXPECT_EQ(QkTextWriterFlush(&writer), 0);
        QkSys.close(fd);
        EXPECT_EQ(output.stamps, 3);
        EXPECT_EQ(qktest::ReadFile(path), streamBytes(stamps));
    }
    // The longest text there is fits the formatter's bound: every field at
    // its widest, the header line and the widest time.
    TimeStamp widest = extreme;
    widest.Valid = 0xFFFFFFFFu;
    widest.PpsEvent = 0x80000000u;
    widest.CountObc = INT32_MIN;
    widest.CountAtDready = ~0ull;
    widest.SecSince1970 = -DBL_MAX;
    widest.Nsat = widest.Ysrc = widest.Hsrc = INT32_MIN;
    char text[GAVROK_TIME_STAMP_TEXT_BYTES];
    const int n = GavrokFormatTimeStamp(&widest, 1, text, sizeof text);
    EXPECT_GT(n, 400);
    EXPECT_LT(n, GAVROK_TIME_STAMP_TEXT_BYTES);

    // A run's file: read back with the library's reader and written again.
    auto sim = qktest::RunProgram("datsim", {"--out", ".", "--files", "2"}, dir.path());
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    ASSERT_EQ(qktest::RunProgram("rectext", {"00000001.DAT", "/seq", "/tsec"}, dir.path()).exitCode, 0);
    const std::string file = qktest::ReadFile(dir.file("TIMESTMP.TMP"));
    std::FILE *in = std::fopen(dir.file("TIMESTMP.TMP").c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::vector<TimeStamp> read;
    TimeStamp s{};
    for (int skip = 1; GavrokReadTimeStamp(in, &s, skip) == 12; skip = 0) read.push_back(s);
    std::fclose(in);
    EXPECT_GT(read.size(), 10u);
    EXPECT_EQ(streamBytes(read), file);
}

namespace {

// A finished work file over the file at path, read back from its start.
bool OpenForReading(WorkFile *file, const std::string &path) {
    file->fd = QkSys.openRead(path.c_str());
    if (file->fd < 0) return false;
    QkTextWriterInit(&file->writer, file->fd);
    return FinishWorkFile(file, "test", "work file");
}

// The lines of a work file as the reader gives them, each as text.
std::vector<std::string> WorkLines(WorkFile *file) {
    std::vector<std::string> lines;
    char line[GAVROK_TIME_STAMP_LINE_BYTES];
    while (ReadWorkLine(file, line, sizeof line)) lines.push_back(line);
    return lines;
}

}  // namespace

// The work file's lines come out of its blocks as a text stream of this
// platform gives them, at most 1023 characters of each: lines across a
// block's end, a line far longer than a block, "\r\n" split by a block's
// end, carriage returns elsewhere, empty lines and a last line without its
// line feed.
TEST(WorkFileLines, AreTheTextStreamsLines) {
    TempDir dir;
    std::string text = "first line\n\n";
    while (text.size() < kWorkFileBlock - 40) text += "0xF  1  2  3  00000001 0000F000  tail\r\n";
    text.resize(kWorkFileBlock - 1, 'x');
    text += "\r\nnext\rline\r\r\n";  // "\r\n" across the first block's end
    text += std::string(3 * kWorkFileBlock, 'y') + "\n";
    text += std::string(1022, 'z') + "\r\n" + std::string(1023, 'w') + "\r\n";
    while (text.size() % kWorkFileBlock != kWorkFileBlock - 1) text += 'v';
    text += "\nend without a line feed";
    const std::string path = dir.file("WORK.TMP");
    qktest::WriteFile(path, text);

    // The reference: the platform's text stream, read character by character.
    std::vector<std::string> expected;
    std::FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
        std::string line;
        for (; c != EOF && c != '\n'; c = std::fgetc(f))
            if (line.size() < GAVROK_TIME_STAMP_LINE_BYTES - 1) line += static_cast<char>(c);
        expected.push_back(line);
    }
    std::fclose(f);

    WorkFile file;
    ASSERT_TRUE(OpenForReading(&file, path));
    EXPECT_EQ(WorkLines(&file), expected);
    char line[8] = "unused";
    EXPECT_FALSE(ReadWorkLine(&file, line, sizeof line));
    EXPECT_STREQ(line, "");
    CloseWorkFile(&file);
}

// A read that fails ends the line it was reading, as the file's end would;
// the next line is read on from where the file stands, and a skipped line
// is dropped whole.
TEST(WorkFileLines, AFailedReadEndsTheLineOnly) {
    TempDir dir;
    const std::string newline = QkSysTextNewline;
    std::string text = "header line" + newline;
    const size_t filler = kWorkFileBlock - text.size() - 3;  // "bc|" ends the first block
    text += std::string(filler, 'a') + "bc|de" + newline + "last" + newline;
    const std::string path = dir.file("WORK.TMP");
    qktest::WriteFile(path, text);
    WorkFile file;
    ASSERT_TRUE(OpenForReading(&file, path));
    SkipWorkLine(&file);
    std::vector<std::string> lines;
    {
        qkfault::Plan plan;
        plan.calls = qkfault::kRead;
        plan.at = 1;  // the read of the second block
        qkfault::Injector injector(plan);
        lines = WorkLines(&file);
        EXPECT_TRUE(injector.fired());
    }
    const std::string first = std::string(filler, 'a') + "bc|";
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], first.substr(0, GAVROK_TIME_STAMP_LINE_BYTES - 1));
    EXPECT_EQ(lines[1], "de");
    EXPECT_EQ(lines[2], "last");
    CloseWorkFile(&file);
}
