// SPDX-License-Identifier: MIT
// The time-stamp pass's own parts: the time-stamp file's bytes, the work
// file's lines, and the timing facts and microseconds every program shares.
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fault_inject.h"
#include "gavrok.h"
#include "qkdat_sys.h"
#include "qkrec_pass.h"
#include "qkrec_pass_internal.h"
#include "recording.h"
#include "testsupport.h"

using qktest::TempDir;
using namespace qkrec;

// The time-stamp file is written through the file layer with a writer of
// its own: its bytes are those the timing library's stream writer gives for
// the same stamps in a text file of this platform, the column header line
// first, for ordinary and extreme field values (signed fields passing
// 2^31, wide counters, a time of hundreds of digits), and a whole file of a
// run reads back stamp by stamp to exactly its own bytes.
TEST(PassStampFile, BytesAreTheStreamWritersBytes) {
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
    return FinishWorkFile(file, Teller{}, "test", "work file");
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

// Every program's microsecond of a time is the one "%.6f" prints: ties to
// even on the exact value, times near a half microsecond, whole seconds,
// times before 1970 and beyond the fast range.
TEST(PassMicroseconds, AreThoseThePrintedTimeShows) {
    std::vector<double> values = {0.0, 1e-7, 0.0000005, 0.0000015, 0.4999995, 1.0, 1.5, 7.9999995,
                                  1772366401.123456, 1772366401.9999996, 1e11 - 0.25, 2e11 + 0.0000005,
                                  -0.0000005, -1.25, -1772366401.123457};
    // Times of a day's recording at 1000 sps on an odd rate: every
    // rounding near a half is met.
    for (int i = 0; i < 200000; ++i) values.push_back(1772366401.0 + i * 0.00100000127);
    for (double v : values) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", v);
        const int64_t us = QkRecMicroseconds(v);
        const int64_t a = us < 0 ? -us : us;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%s%" PRId64 ".%06" PRId64, us < 0 ? "-" : "", a / 1000000,
                      a % 1000000);
        // A negative time below half a microsecond prints as "-0.000000".
        if (std::string(text) == "-0.000000") std::snprintf(text, sizeof text, "0.000000");
        ASSERT_STREQ(expected, text) << "for " << v;
    }
}

// The timing facts of a header: the counter frequency as recorded or, when
// unset, as the counter type's nominal one by the second rule; the method
// and ticks per sample point from the channel layout and the rate.
TEST(PassTiming, CounterRuleDecidesAnUnsetFrequency) {
    struct Case {
        int32_t counterFreq, counterType, rule;
        double expected;
        int assumed;
    };
    const Case cases[] = {
        {QkDatUnset, 0, QkRecCounterAsRecorded, QkDatUnset, 0},
        {QkDatUnset, 0, QkRecCounterNominalWhenUnset, 1193254, 1},
        {QkDatUnset, 1, QkRecCounterNominalWhenUnset, 1000000, 1},
        {1193000, 0, QkRecCounterNominalWhenUnset, 1193000, 0},
        {999999, 1, QkRecCounterAsRecorded, 999999, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.counterFreq) + " type " + std::to_string(c.counterType) + " rule " +
                     std::to_string(c.rule));
        DatHeader h{};
        h.Channels = 4;
        h.ChannelMarkIndex = 3;
        h.AtodSamplingRate = 1000.0;
        h.CounterFreq = c.counterFreq;
        h.CounterType = c.counterType;
        QkRecTiming t;
        QkRecTimingOf(&h, c.rule, &t);
        EXPECT_EQ(t.Method, GavrokMethodPps);
        EXPECT_EQ(t.CountIndex, -1);
        EXPECT_EQ(t.CounterFreq, c.expected);
        EXPECT_EQ(t.CounterFreqAssumed, c.assumed);
        EXPECT_EQ(t.TicksPerPoint, 1250.5);
    }
}

// Every record kind is a row: the reader's item, the word or entry size and
// what the pass does with it; a tag of no row is no kind.
TEST(RecordKinds, OneRowPerKind) {
    struct Case {
        uint32_t tag;
        const char *name;
        int32_t item;
        uint32_t entry;
        int32_t passUse;
    };
    const Case cases[] = {
        {QKDAT_TAG_TA16, "16 bit analog data", QkRecAnalog, 2, QkRecPassUnexpected},
        {QKDAT_TAG_TA24, "24 bit analog data", QkRecAnalog, 4, QkRecPassAnalog},
        {QKDAT_TAG_TPPS, "GPS pps data", QkRecPps, 24, QkRecPassPps},
        {QKDAT_TAG_TSER, "GPS serial data", QkRecSerial, 596, QkRecPassSerial},
        {QKDAT_TAG_TEOF, "End of File", QkRecFileEnd, 0, QkRecPassEnd},
    };
    int32_t count = 0;
    const QkRecKindRow *table = QkRecKindTable(&count);
    ASSERT_EQ(count, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QkRecKindRow *k = QkRecKindOf(c.tag);
        ASSERT_NE(k, nullptr);
        EXPECT_GE(k, table);
        EXPECT_LT(k, table + count);
        EXPECT_STREQ(k->Name, c.name);
        EXPECT_EQ(k->Item, c.item);
        EXPECT_EQ(k->EntryBytes, c.entry);
        EXPECT_EQ(k->PassUse, c.passUse);
    }
    EXPECT_EQ(QkRecKindOf(0x5A595854u), nullptr);  // "TXYZ"
}

namespace {

struct Said {
    std::vector<std::pair<int, std::string>> lines;
};

void Collect(void *context, int stream, const char *text) {
    static_cast<Said *>(context)->lines.emplace_back(stream, text);
}

}  // namespace

// The pass prints nothing itself: its console lines and notices reach the
// caller's routine in order, byte for byte; kinds that carry no marks are
// stepped over ("TA16" and a kind of no row by name), and a cut file is
// named with the byte where its whole records end.
TEST(PassMessages, ComeThroughTheCallersRoutine) {
    TempDir dir;
    qktest::Bytes h = qktest::DefaultHeaderBytes();
    h.putF64At(qktest::off::AtodSamplingRate, 100.0).putI32At(qktest::off::Channels, 2);
    h.putI32At(qktest::off::ChannelMarkIndex, 1);
    qktest::Bytes file = qktest::HeaderArea(h);
    file.append(qktest::Record("TA16", qktest::Bytes().i16(1).i16(2)));
    file.append(qktest::Record("TXYZ", qktest::Bytes().i32(7)));
    const std::string cut = dir.file("CUT.DAT"), whole = dir.file("WHOLE.DAT");
    qktest::WriteFile(cut, file.str());
    file.append(qktest::Record("TEOF", qktest::Bytes()));
    qktest::WriteFile(whole, file.str());

    for (const std::string &name : {whole, cut}) {
        SCOPED_TRACE(name);
        Said said;
        QkRecPassSetup setup{};
        setup.Program = "test";
        const std::string stampFile = dir.file("STAMPS.TMP");
        setup.StampFile = stampFile.c_str();
        setup.FirstName = name.c_str();
        setup.Say = Collect;
        setup.Context = &said;
        QkRecPass *pass = QkRecPassOpen(&setup);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(QkRecPassRun(pass), 1);
        std::vector<std::pair<int, std::string>> expected = {
            {QkRecConsole, "Reading file " + name + " ...\n"},
            {QkRecConsole, "Unexpected tag TagId found 0x36314154\n"},
            {QkRecConsole, "Unexpected tag TagId found 0x5A595854\n"},
        };
        if (name == cut) {
            expected.emplace_back(QkRecConsole, "Could not read .DAT tag\n");
            expected.emplace_back(QkRecNotice, "test: " + name + " is cut or damaged at byte 4136: its time stamps end there\n");
        }
        EXPECT_EQ(said.lines, expected);
        EXPECT_EQ(QkRecPassDamaged(pass), name == cut ? 1 : 0);
        EXPECT_EQ(QkRecPassFilesRead(pass), 1);
        QkRecPassClose(pass);
    }
}
