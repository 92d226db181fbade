// SPDX-License-Identifier: MIT
// Tests of time-stamp files and sample times.
#include "gavrok.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// 2004-07-04 12:00:00 UTC.
const double kNoon = 1088942400.0;

// The header exactly as it should stand in a file. The file tests compare it byte for byte and
// also feed it to the reader as a line that yields no fields, so a change in column spacing shows
// up here first.
const char kHeader[] = "Valid  PpsEvent      Sample    CountObc         CountAtPps      "
                       "CountAtDready   SecSince1970     Nsat Ysrc Hsrc\n";

// The cast comes before the shift: moving a 32-bit value by 32 bits would be undefined. A type 0
// counter uses the result as one 64-bit tick count, a type 1 counter as seconds in the high half
// and microseconds in the low half, so Counter(11, 500) is then 11.000500 s.
uint64_t Counter(uint32_t high, uint32_t low) { return (uint64_t)high << 32 | low; }

// Builds a stamp that the timing functions accept. Valid is 15 and both Ysrc and Hsrc are non-zero
// because the refusal tests expect 14 or a zero source to be turned down. Each stamp gets the same
// SecSince1970, so tests that need elapsed time must get it from PpsEvent, the counters or the
// sample numbers, or set the field themselves.
TimeStamp Stamp(uint32_t event, int32_t sample, uint64_t atPps, uint64_t atDready,
                int32_t countObc = 0) {
    TimeStamp t;
    // Clears the fields not set below, such as Nsat, so that no comparison sees leftover stack
    // contents.
    std::memset(&t, 0, sizeof t);
    t.Valid = 15;
    t.PpsEvent = event;
    t.Sample = sample;
    t.CountObc = countObc;
    t.CountAtPps = atPps;
    t.CountAtDready = atDready;
    t.SecSince1970 = kNoon;
    t.Ysrc = 3;
    t.Hsrc = 3;
    return t;
}

// A stream on a file in a scratch directory.
class StampFile : public ::testing::Test {
  protected:
    // Binary mode hands the reader the bytes as written, which matters for tests with control
    // characters and NULs. A failed ASSERT leaves just this helper, not the calling test, so the
    // test body would go on with a null stream.
    void Open(const std::string &content) {
        qktest::WriteFile(path_, content);
        f_ = std::fopen(path_.c_str(), "rb");
        ASSERT_NE(f_, nullptr);
    }
    // Mode "w+b" starts from an empty file and also permits reading, so a test can rewind the
    // stream and read back what it has just written.
    void OpenForWriting() {
        f_ = std::fopen(path_.c_str(), "w+b");
        ASSERT_NE(f_, nullptr);
    }
    // The file is read through its path, not through f_, so lines still sitting in the stream's
    // buffer must be flushed first or they would be absent from the result.
    std::string Content() {
        std::fflush(f_);
        return qktest::ReadFile(path_);
    }
    // Runs before the members are destroyed, so the stream is closed while the scratch directory
    // still exists. f_ is null if a test opened nothing or the open failed.
    void TearDown() override {
        if (f_) std::fclose(f_);
    }

    // Must be declared before path_, whose initializer calls dir_.file(): members are initialized
    // in order of declaration.
    qktest::TempDir dir_;
    std::string path_ = dir_.file("TIMESTMP.TMP");
    FILE *f_ = nullptr;
};

// Compares field by field, since the time cannot survive the text exactly: it is printed with six
// decimals. Half a unit of the last decimal is allowed, so a fraction of 0.1234567 that comes back
// as 0.123457 passes. The other fields must match exactly.
void ExpectSameStamp(const TimeStamp &got, const TimeStamp &want) {
    EXPECT_EQ(got.Valid, want.Valid);
    EXPECT_EQ(got.PpsEvent, want.PpsEvent);
    EXPECT_EQ(got.Sample, want.Sample);
    EXPECT_EQ(got.CountObc, want.CountObc);
    EXPECT_EQ(got.CountAtPps, want.CountAtPps);
    EXPECT_EQ(got.CountAtDready, want.CountAtDready);
    EXPECT_NEAR(got.SecSince1970, want.SecSince1970, 0.5e-6);
    EXPECT_EQ(got.Nsat, want.Nsat);
    EXPECT_EQ(got.Ysrc, want.Ysrc);
    EXPECT_EQ(got.Hsrc, want.Hsrc);
}

// One stamp with the exact text it must produce, line feed included; the same pair serves for
// writing and for reading back.
struct LineCase {
    const char *name;
    TimeStamp stamp;
    const char *line;
};

// Sample lines for the round trip. In the expected text each literal is one column with its
// leading separator, so a wrong width can be traced to its field: the event 7 takes two separating
// blanks plus ten places, twelve characters in all.
std::vector<LineCase> LineCases() {
    TimeStamp typical = Stamp(7, 1000, Counter(1, 0xF000), Counter(1, 0x10000), 1250);
    typical.SecSince1970 = kNoon + 0.25;
    typical.Nsat = 8;
    typical.Ysrc = 3;
    typical.Hsrc = 6;

    // PpsEvent is unsigned in the record but printed as a signed 32-bit number, so 0xFFFFFFFF
    // appears as -1 and must read back to the same bits.
    TimeStamp negative = Stamp(0xFFFFFFFF, -5, 0, Counter(0xFFFFFFFF, 0xFFFFFFFF), -1);
    negative.SecSince1970 = 0.0;
    negative.Nsat = 12;
    negative.Ysrc = 0;
    negative.Hsrc = 0;

    // Wider than the columns: the numbers push the line out.
    TimeStamp wide = Stamp(0x80000000u, -1000000000, Counter(0x12345678, 0x9ABCDEF0),
                           Counter(0x0FEDCBA9, 0x87654321), 2147483647);
    // The seventh decimal forces rounding: .1234567 is printed as .123457, and the comparison
    // after reading allows for the difference.
    wide.SecSince1970 = kNoon + 0.1234567;
    wide.Nsat = 123;
    wide.Ysrc = -1;
    wide.Hsrc = 10;

    return {
        {"typical", typical,
         "0xF" "           7" "        1000" "        1250" "  00000001 0000F000"
         "  00000001 00010000" "   1088942400.250000" "   8" "   3" "   6\n"},
        {"negative", negative,
         "0xF" "          -1" "          -5" "          -1" "  00000000 00000000"
         "  FFFFFFFF FFFFFFFF" "            0.000000" "  12" "   0" "   0\n"},
        {"wide", wide,
         "0xF" "  -2147483648" "  -1000000000" "  2147483647" "  12345678 9ABCDEF0"
         "  0FEDCBA9 87654321" "   1088942400.123457" "  123" "  -1" "  10\n"},
    };
}

}  // namespace

// --- Time-stamp lines -------------------------------------------------------

TEST_F(StampFile, LinesFollowTheFormatAndReadBack) {
    std::vector<LineCase> cases = LineCases();
    OpenForWriting();
    std::string expected = kHeader;
    for (size_t i = 0; i < cases.size(); ++i) {
        // The last argument asks for the header, so it is set for the first record alone and the
        // file holds one header followed by one line per stamp.
        ASSERT_EQ(GavrokWriteTimeStamp(f_, &cases[i].stamp, i == 0), 1);
        expected += cases[i].line;
    }
    EXPECT_EQ(Content(), expected);

    // Besides going back to the start, this is the positioning call that C requires between
    // writing and reading on the same update stream.
    std::rewind(f_);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        TimeStamp got;
        // Filled with a pattern so that a field the reader fails to set shows up as a mismatch and
        // does not pass by chance.
        std::memset(&got, 0x5A, sizeof got);
        // The first read skips one line, which drops the header. Twelve is the count for a
        // complete line: each of the two counters is read as two separate 32-bit halves, next to
        // eight other fields.
        ASSERT_EQ(GavrokReadTimeStamp(f_, &got, i == 0), 12);
        ExpectSameStamp(got, cases[i].stamp);
    }
    // After the last line the reader reports zero fields, the same result as for a line that does
    // not match.
    TimeStamp end;
    EXPECT_EQ(GavrokReadTimeStamp(f_, &end, 0), 0);
}

// The formatter puts the line together itself: it gives the bytes of the
// format string through snprintf, for times with and without a fraction,
// every field at its ends, random values, and buffers of every size up to
// past the text (cut as snprintf cuts).
TEST(StampLine, FormatterGivesTheFormatsBytes) {
    // Builds the wanted text with two snprintf calls, header then line, and returns the full
    // length of both however little fits. size must be at least 1, because a size of 0 would make
    // the size - 1 below wrap around.
    auto reference = [](const TimeStamp &t, int header, char *out, size_t size) {
        const int h = header ? std::snprintf(out, size, "%s", kHeader) : 0;
        // If the header alone fills the buffer, the line is given the last byte, where snprintf
        // can put just the NUL. With size 1, used is 0 and the text stays empty, yet the returned
        // length is still that of the complete text.
        const size_t used = (size_t)h < size ? (size_t)h : size - 1;
        const int n = std::snprintf(out + used, size - used,
                                    "0x%1X  %10ld  %10ld  %10ld  %08lX %08lX  %08lX %08lX  %18lf  %2d  %2d  %2d\n",
                                    (unsigned)t.Valid, (long)(int32_t)t.PpsEvent, (long)t.Sample, (long)t.CountObc,
                                    (unsigned long)(t.CountAtPps >> 32), (unsigned long)(uint32_t)t.CountAtPps,
                                    (unsigned long)(t.CountAtDready >> 32), (unsigned long)(uint32_t)t.CountAtDready,
                                    t.SecSince1970, (int)t.Nsat, (int)t.Ysrc, (int)t.Hsrc);
        return h + n;
    };
    // Covers signed zero, fractions that need rounding, whole numbers around 2^53 where doubles
    // stop holding every integer, values hundreds of digits long, and infinities and NaN, which
    // print as words.
    const double times[] = {kNoon, 0.0, -0.0, 1.0, -1.0, 0.25, -0.5, kNoon + 0.0000005, kNoon + 0.1234567,
                            4294967296.0, 9007199254740991.0, 9007199254740992.0, -9007199254740993.0, 1e17,
                            1e300, -DBL_MAX, 123456789012.0, 1e-7, HUGE_VAL, -HUGE_VAL, NAN};
    // Values on both sides of a change in digit count, plus the two ends of the range. The 14 in
    // the indices below is the length of this array and has to change with it.
    const int32_t ints[] = {0, 1, -1, 9, 10, 99, 100, -9, -10, 999999999, 1000000000, -999999999,
                            INT32_MAX, INT32_MIN};
    std::vector<TimeStamp> stamps;
    // There are 21 times and 14 integers, so the index runs through the whole integer table for
    // each field that uses it, while the different offsets keep the fields from holding the same
    // value in one stamp.
    for (size_t i = 0; i < sizeof times / sizeof times[0]; ++i) {
        TimeStamp t = Stamp((uint32_t)ints[i % 14], ints[(i + 3) % 14], Counter(0, 0xF000),
                            Counter(0xFFFFFFFF, 0x10), ints[(i + 7) % 14]);
        t.Valid = i % 3 == 0 ? 0xFFFFFFFFu : (uint32_t)i;
        t.SecSince1970 = times[i];
        t.Nsat = ints[(i + 1) % 14];
        t.Ysrc = ints[(i + 5) % 14];
        t.Hsrc = ints[(i + 9) % 14];
        stamps.push_back(t);
    }
    // State of a small xorshift generator. The fixed start value gives the same stamps on each
    // run, so a failure can be repeated by its index; a start value of zero would yield nothing
    // but zeros.
    uint64_t x = 88172645463325252ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < 2000; ++i) {
        TimeStamp t;
        // Shifting by a random amount spreads the values over all lengths. Unshifted 32-bit
        // numbers would nearly all have nine or ten digits and hardly test the padding.
        t.Valid = (uint32_t)next() >> (next() % 32);
        t.PpsEvent = (uint32_t)next() >> (next() % 32);
        t.Sample = (int32_t)((uint32_t)next() >> (next() % 32));
        t.CountObc = (int32_t)next();
        t.CountAtPps = next();
        t.CountAtDready = next() >> (next() % 64);
        const double whole = (double)(int64_t)(next() >> (next() % 64));
        // Every fourth stamp gets a time with thousandths; of the rest, odd indices keep the whole
        // number and even ones negate it, so both the fraction path and the whole-number path see
        // many magnitudes.
        t.SecSince1970 = i % 4 == 0 ? whole / 1000.0 : i % 2 ? whole : -whole;
        t.Nsat = (int32_t)(next() % 200) - 50;
        t.Ysrc = (int32_t)(next() % 20) - 10;
        t.Hsrc = (int32_t)next();
        stamps.push_back(t);
    }
    for (size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE(i);
        for (int header = 0; header < 2; ++header) {
            // The spare bytes leave room to look behind the text: sizes up to n + 2 are tried
            // below, and the byte after the NUL is inspected.
            char want[GAVROK_TIME_STAMP_TEXT_BYTES + 8], got[GAVROK_TIME_STAMP_TEXT_BYTES + 8];
            const int n = reference(stamps[i], header, want, sizeof want);
            // Checks the public constant itself: header, longest line and NUL must fit in a buffer
            // of that size.
            ASSERT_LT(n, GAVROK_TIME_STAMP_TEXT_BYTES);
            ASSERT_EQ(GavrokFormatTimeStamp(&stamps[i], header, got, sizeof got), n);
            ASSERT_STREQ(got, want);
            // Every size for a few stamps; the cut text and its length.
            if (i % 200 != 0) continue;
            // Size n + 1 is the exact fit for text and NUL, n + 2 has one byte to spare, and
            // smaller sizes cut the text. Trying all of them is slow, hence the restriction to one
            // stamp in 200.
            for (size_t size = 1; size <= (size_t)n + 2; ++size) {
                // The two buffers get different filler, so bytes that neither formatter wrote
                // cannot compare equal.
                std::memset(want, 'w', sizeof want);
                std::memset(got, 'g', sizeof got);
                // Both must return the length of the uncut text whatever size is given, so a
                // caller can detect truncation as with snprintf.
                ASSERT_EQ(GavrokFormatTimeStamp(&stamps[i], header, got, size), reference(stamps[i], header, want, size));
                // The text and its NUL; nothing after them is written.
                const size_t written = std::min(size, (size_t)n + 1);
                // The strings are built with an explicit length so that the NUL is part of the
                // comparison. With size 10 and a longer text, that is nine characters and the NUL.
                ASSERT_EQ(std::string(got, written), std::string(want, written)) << "size " << size;
                ASSERT_EQ(got[written], 'g');
            }
        }
    }
}

TEST_F(StampFile, NullStreamOrRecord) {
    TimeStamp t = Stamp(1, 0, 0, 0);
    OpenForWriting();
    EXPECT_EQ(GavrokWriteTimeStamp(nullptr, &t, 1), 0);
    // The header is requested here as well: together with the empty-file check at the end, this
    // shows that the record is tested before the header goes out.
    EXPECT_EQ(GavrokWriteTimeStamp(f_, nullptr, 1), 0);
    EXPECT_EQ(GavrokReadTimeStamp(nullptr, &t, 0), 0);
    EXPECT_EQ(GavrokReadTimeStamp(f_, nullptr, 0), 0);
    EXPECT_EQ(Content(), "");
}

// A line that matches in part gives the fields read so far; the rest of the
// record keeps its values.
TEST(StampLine, PartialLinesCountTheFieldsRead) {
    // The expected count follows scanf matching: the literal 0x skips no blanks and is
    // case-sensitive, so a leading space or 0X gives 0. Later fields accept any white space and
    // signs, as the row with tabs shows. A count of 5 means that the high half of the first
    // counter was read but not its low half.
    struct Case {
        const char *line;
        int fields;
    } cases[] = {
        {"", 0},
        {kHeader, 0},
        {" 0xF  7", 0},
        {"0x", 0},
        {"0xG", 0},
        {"0XF  7", 0},
        {"0xF", 1},
        {"0xF  7  1000 junk", 3},
        {"0xF 7 1000 1250 00000001 zz", 5},
        {"0xF  7  1000  1250  00000001 0000F000  00000001 00010000  abc", 8},
        {"0xF  7  1000  1250  00000001 0000F000  00000001 00010000  5.5  x", 9},
        {"0xA\t+9\t-3\t4\t1 2\t3 4\t5.5\t6\t7\t8\r", 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        qktest::TempDir dir;
        std::string path = dir.file("T.TMP");
        qktest::WriteFile(path, std::string(c.line) + "\n");
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Recognizable old values, with different halves in each counter, reveal a field that was
        // overwritten although the line never reached it.
        TimeStamp before = Stamp(99, 99, Counter(0xAAAAAAAA, 0xBBBBBBBB), Counter(0xCCCCCCCC, 0xDDDDDDDD), 99);
        TimeStamp got = before;
        EXPECT_EQ(GavrokReadTimeStamp(f, &got, 0), c.fields);
        std::fclose(f);
        // The first eight fields in the order they are scanned, so index k is field k + 1 and a
        // count of c.fields is also the index of the first field that must be unchanged.
        uint32_t fields[] = {got.Valid, got.PpsEvent, (uint32_t)got.Sample, (uint32_t)got.CountObc,
                             (uint32_t)(got.CountAtPps >> 32), (uint32_t)got.CountAtPps,
                             (uint32_t)(got.CountAtDready >> 32), (uint32_t)got.CountAtDready};
        uint32_t old[] = {before.Valid, before.PpsEvent, (uint32_t)before.Sample, (uint32_t)before.CountObc,
                          0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD};
        // After a count of 5, fields[4] is the new high half while fields[5] must still be
        // 0xBBBBBBBB. With eight or more fields the loop has nothing to check, and the time, field
        // nine, is checked separately below.
        for (int k = c.fields; k < 8; ++k) EXPECT_EQ(fields[k], old[k]) << "field " << k + 1;
        if (c.fields >= 5) {
            EXPECT_EQ(fields[4], 1u);
        }
        if (c.fields == 12) {
            EXPECT_EQ(got.Valid, 10u);
            EXPECT_EQ(got.Sample, -3);
            EXPECT_EQ(got.CountAtDready, Counter(3, 4));
            EXPECT_EQ(got.SecSince1970, 5.5);
            EXPECT_EQ(got.Hsrc, 8);
        } else if (c.fields < 9) {
            EXPECT_EQ(got.SecSince1970, kNoon);
        }
    }
}

// Any text: lines of any length, control and NUL bytes, a last line without
// its line feed. Each call consumes one line.
TEST_F(StampFile, ArbitraryTextIsReadLineByLine) {
    // A complete line; in the content it is followed by 3000 blanks, so it is longer than a modest
    // line buffer but must still count as one line with twelve fields. The third line needs an
    // explicit length of 5 because it begins with a NUL, and its literal is split so that the 0 is
    // not taken as part of the hex escape.
    std::string good = "0xF  1  2  3  4 5  6 7  8.5  9  10  11";
    std::string content = std::string(5000, 'x') + "\n" + good + std::string(3000, ' ') + "\n" +
                          std::string("\0\xff" "0x\x01", 5) + "\n" + "\n" +
                          "0xE  99999999999\n" + "0xF  7";
    Open(content);
    TimeStamp t;
    std::memset(&t, 0, sizeof t);
    // The 5000 characters without a match must be consumed up to their line feed; otherwise the
    // next call would start inside them and not find the good line.
    EXPECT_EQ(GavrokReadTimeStamp(f_, &t, 0), 0);
    EXPECT_EQ(GavrokReadTimeStamp(f_, &t, 0), 12);
    EXPECT_EQ(t.Hsrc, 11);
    // Two calls give zero in a row: one for the line with the NUL, one for the empty line. Neither
    // stops the reading.
    EXPECT_EQ(GavrokReadTimeStamp(f_, &t, 0), 0);
    EXPECT_EQ(GavrokReadTimeStamp(f_, &t, 0), 0);
    // A number beyond 32 bits keeps its low 32 bits.
    EXPECT_EQ(GavrokReadTimeStamp(f_, &t, 0), 2);
    // 99999999999 less 23 times 2^32 leaves 1215752191.
    EXPECT_EQ(t.PpsEvent, (uint32_t)(99999999999ull & 0xFFFFFFFF));
    // The last line has no line feed and is still read in full before the end of the file is
    // reported.
    EXPECT_EQ(GavrokReadTimeStamp(f_, &t, 0), 2);
    EXPECT_EQ(t.PpsEvent, 7u);
    EXPECT_EQ(GavrokReadTimeStamp(f_, &t, 0), 0);
    // At the end of the file there is nothing to skip, and asking for it gives zero like an
    // ordinary read.
    EXPECT_EQ(GavrokReadTimeStamp(f_, &t, 1), 0);
}

TEST_F(StampFile, SkipDropsTheRestOfTheCurrentLine) {
    Open("0xF 1\n0xE 2\n0xD 3\n");
    TimeStamp t;
    ASSERT_EQ(GavrokReadTimeStamp(f_, &t, 0), 2);
    EXPECT_EQ(t.PpsEvent, 1u);
    // The first read has already consumed its line feed, so the current line is now the second
    // one. Skipping drops 0xE 2 as a whole and the fields come from 0xD 3.
    ASSERT_EQ(GavrokReadTimeStamp(f_, &t, 1), 2);
    EXPECT_EQ(t.PpsEvent, 3u);
    EXPECT_EQ(t.Valid, 13u);
}

// --- Timing method -------------------------------------------------------------

TEST(StampMethod, ChosenFromChannelsAndMarkChannel) {
    // Without a mark channel (-1) the method is 1. Method 3 appears in the rows with more than
    // eight channels where the channel after the mark exists, and count is then mark + 1: 16
    // channels with mark 3 give 4. With 9 channels, mark 8 has no channel after it, so the result
    // falls back to method 2 and count -1.
    struct Case {
        int32_t channels, mark, method, count;
    } cases[] = {
        {4, -1, 1, -1},  {16, -1, 1, -1}, {4, 0, 2, -1},    {8, 3, 2, -1},
        {9, 0, 3, 1},    {16, 3, 3, 4},   {9, 8, 2, -1},    {16, -12345, 2, -1},
        {16, -5, 2, -1}, {16, 20, 2, -1}, {0, 0, 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, mark " << c.mark);
        // Starts at a value that no row expects, so the call has to store -1 itself when there is
        // no count channel.
        int32_t count = 77;
        EXPECT_EQ(GavrokTimingMethod(c.channels, c.mark, &count), c.method);
        EXPECT_EQ(count, c.count);
    }
    // The count output is optional; a caller interested in just the method may pass null.
    EXPECT_EQ(GavrokTimingMethod(16, 3, nullptr), 3);
}

// --- Sample times ----------------------------------------------------------------

struct TimeCase {
    // A pair of stamps, a sample point and its expected offset. Offsets are relative to the first
    // stamp so that the tables show small numbers, not ones near 1.09e9.
    const char *name;
    TimeStamp s0, s1;
    int32_t sample;
    double expected; // seconds after s0's time
};

// Runs a table of successful conversions through one timing method. The callable supplies the
// arguments that are particular to the method, such as rate, frequency or counter type.
void CheckTimes(const std::vector<TimeCase> &cases,
                const std::function<int(const TimeStamp *, const TimeStamp *, int32_t, double *)> &f) {
    for (const TimeCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", sample " << c.sample);
        // Old text is planted so that the empty string expected below proves that a successful
        // call clears it.
        std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "old");
        double out = 0;
        ASSERT_EQ(f(&c.s0, &c.s1, c.sample, &out), 1);
        // Doubles of this size lie about 2.4e-7 s apart, so the tolerance of 5e-7 is close to the
        // best that can be demanded of an absolute time.
        EXPECT_NEAR(out - c.s0.SecSince1970, c.expected, 5e-7);
        EXPECT_STREQ(GavrokErrorText, "");
    }
}

TEST(StampTime, FromRate) {
    // The time is that of the stamp plus the sample distance over the rate: (1150 - 1000) / 100
    // gives 1.5 s, and sample 0 lies 10 s before the stamp.
    TimeStamp s0 = Stamp(0, 1000, 0, 0);
    TimeStamp ignored = Stamp(1, -1, 0, 0);
    CheckTimes({{"after", s0, ignored, 1150, 1.5}, {"before", s0, ignored, 0, -10.0},
                {"at", s0, ignored, 1000, 0.0}},
               [](const TimeStamp *a, const TimeStamp *b, int32_t n, double *out) {
                   return GavrokTimeFromRate(a, b, 100.0, n, out);
               });
    double out = 0;
    // The second stamp may be null for this method. The result is compared exactly because the
    // noon value plus 1.5 is representable as a double.
    ASSERT_EQ(GavrokTimeFromRate(&s0, nullptr, 100.0, 1150, &out), 1);
    EXPECT_EQ(out, 1088942401.5);
}

TEST(StampTime, FromPps) {
    // The marked point comes 500 ticks after its pulse and is expected at 458 ticks, 42 less,
    // which gives 0.000458 s at 1 MHz. From there the 500 points between the stamps span one
    // second, 0.002 s each: point 350 is half a second on, and point 0 lies 0.2 s before point
    // 100, at -0.199542.
    TimeStamp a = Stamp(7, 100, 0, 500), b = Stamp(8, 600, 1000000, 1000500);
    // The same counters in seconds and microseconds.
    TimeStamp a1 = Stamp(7, 100, Counter(10, 0), Counter(10, 500));
    TimeStamp b1 = Stamp(8, 600, Counter(11, 0), Counter(11, 500));
    // The counter ran 100 ppm fast between the pulses.
    TimeStamp fast = Stamp(8, 600, 1000100, 1000600);
    // Two seconds between the stamps.
    TimeStamp later = Stamp(9, 1100, 2000000, 2000500);
    // The ticks per second are those measured between the pulses, not the nominal frequency, hence
    // the division by 1000100 for the fast counter. The number of seconds is the difference in
    // PpsEvent: events 7 and 9 make 2000000 ticks two seconds.
    std::vector<TimeCase> cases = {
        {"marked point 0", a, b, 100, 0.000458},
        {"between", a, b, 350, 0.500458},
        {"marked point 1", a, b, 600, 1.000458},
        {"before the first", a, b, 0, -0.199542},
        {"after the last", a, b, 1100, 2.000458},
        {"fast counter, point 0", a, fast, 100, 458.0 / 1000100.0},
        {"fast counter, point 1", a, fast, 600, 1000558.0 / 1000100.0},
        {"two seconds apart", a, later, 600, 1.000458},
    };
    CheckTimes(cases, [](const TimeStamp *s0, const TimeStamp *s1, int32_t n, double *out) {
        return GavrokTimeFromPps(s0, s1, 1000000.0, 0, n, out);
    });
    // For counter type 1 the halves are seconds and microseconds, and the same moments must give
    // the same times as the plain tick counts above.
    CheckTimes({{"type 1, point 0", a1, b1, 100, 0.000458}, {"type 1, between", a1, b1, 350, 0.500458}},
               [](const TimeStamp *s0, const TimeStamp *s1, int32_t n, double *out) {
                   return GavrokTimeFromPps(s0, s1, 1000000.0, 1, n, out);
               });

    // Both marked points on one sample: the line has no slope.
    TimeStamp same = Stamp(8, 100, 1000000, 1000500);
    // An unusable pair of valid stamps differs from a refused argument: the call returns 0 and
    // leaves the output alone, but the error text is emptied and holds no message.
    std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "old");
    double out = 5;
    EXPECT_EQ(GavrokTimeFromPps(&a, &same, 1000000.0, 0, 100, &out), 0);
    EXPECT_EQ(out, 5);
    EXPECT_STREQ(GavrokErrorText, "");
}

TEST(StampTime, FromCountChannel) {
    // Counter ticks per sample point. The 500 points between the stamps make 500 * 2500.5 =
    // 1250250 ticks, the divisor in most of the expected values below.
    const double t = 2500.5;
    TimeStamp a = Stamp(1, 0, 0, 0, 1250), b = Stamp(2, 500, 0, 0, 1250);
    TimeStamp a100 = Stamp(1, 100, 0, 0, 1250), b600 = Stamp(2, 600, 0, 0, 1250);
    TimeStamp c1000 = Stamp(1, 0, 0, 0, 1000), c2000 = Stamp(2, 500, 0, 0, 2000);
    TimeStamp far = Stamp(3, 1000, 0, 0, 1250);
    // Marked point 0 lies CountObc ticks after its pulse. The ticks between the pulses are the
    // ticks between the points plus the first count less the second: counts of 1000 and 2000 give
    // 1250250 - 1000 = 1249250. With stamps two events apart, the span of 2500500 ticks stands for
    // two seconds, hence the factor 2.
    std::vector<TimeCase> cases = {
        {"marked point 0", a, b, 0, 1250.0 / 1250250.0},
        {"marked point 1", a, b, 500, 1251500.0 / 1250250.0},
        {"after the last", a, b, 1000, 2501750.0 / 1250250.0},
        {"before the first", a100, b600, 0, (1250.0 - 250050.0) / 1250250.0},
        {"different counts", c1000, c2000, 0, 1000.0 / 1249250.0},
        {"two seconds apart", a, far, 250, 2.0 * (625125.0 + 1250.0) / (2500500.0)},
    };
    CheckTimes(cases, [t](const TimeStamp *s0, const TimeStamp *s1, int32_t n, double *out) {
        return GavrokTimeFromCountChannel(s0, s1, t, n, out);
    });

    // Zero points between the stamps and equal counts leave no ticks to divide by, so the call
    // fails without touching the output.
    TimeStamp same = Stamp(2, 0, 0, 0, 1250);
    double out = 5;
    EXPECT_EQ(GavrokTimeFromCountChannel(&a, &same, t, 0, &out), 0);
    EXPECT_EQ(out, 5);
    EXPECT_STREQ(GavrokErrorText, "");
}

// Lines across a leap second at the end of 2016 (M = 2017-01-01), one
// pulse per 100 sample points, the counter at 1 MHz: times never go back,
// are right on both sides, and the points inside an inserted second hold
// the ending day's last microsecond and say so.
TEST(StampTime, LinesAcrossALeapSecond) {
    const double M = 1483228800.0, held = M - 0.000001;
    // Pulse k has its marked point at sample 100 * k. Counter and event number run on evenly
    // through the leap second; just the time is supplied by the caller, so the disagreement
    // between times and pulse count is what reveals the leap.
    auto pulse = [](uint32_t k, double seconds) {
        TimeStamp t = Stamp(100 + k, static_cast<int32_t>(100 * k), 1000000ull * k, 1000000ull * k + 500);
        t.SecSince1970 = seconds;
        return t;
    };
    // The pulse that opens the inserted second carries the held time, one microsecond before M.
    // The inserted second therefore covers samples 100 to 199, and sample 200 starts the new day.
    const TimeStamp t59 = pulse(0, M - 1), t60 = pulse(1, held), t00 = pulse(2, M), t01 = pulse(3, M + 1);
    // A second left out: 23:59:58 is followed by 00:00:00.
    const TimeStamp n58 = pulse(0, M - 2), n00 = pulse(1, M);
    struct Case {
        const char *name;
        TimeStamp a, b;
        int32_t sample;
        double seconds;  // the time the line gives the point
        int leap;
    };
    // With its pulse lost, the pair is two pulses apart but its times differ by one second, which
    // marks an inserted second. Sample 99 is still M - 1 + 0.99 + 0.000458, samples 100 to 199 are
    // held, and 200 is past it. With a second left out, one pulse spans two seconds of time, and
    // sample 100 must land on M, not on M - 1.
    const Case cases[] = {
        {"before the inserted second", t59, t60, 50, M - 0.5 + 0.000458, 0},
        {"its pulse's point, from the pair before", t59, t60, 100, held, 1},
        {"inside it", t60, t00, 150, held, 1},
        {"its last point", t60, t00, 199, held, 1},
        {"after it", t60, t00, 200, M + 0.000458, 0},
        {"next pair", t00, t01, 250, M + 0.5 + 0.000458, 0},
        {"its pulse lost: inside", t59, t00, 150, held, 1},
        {"its pulse lost: after", t59, t00, 200, M + 0.000458, 0},
        {"its pulse lost: before", t59, t00, 99, M - 0.01 + 0.000458, 0},
        {"a second left out: before", n58, n00, 50, M - 2 + 0.5 + 0.000458, 0},
        {"a second left out: after", n58, n00, 100, M + 0.000458, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GavrokTimeLine line;
        ASSERT_EQ(GavrokTimeLinePps(&c.a, &c.b, 1000000.0, 0, &line), 1);
        double seconds = 0;
        ASSERT_EQ(GavrokTimeLineAt(&line, c.sample, &seconds), 1);
        EXPECT_NEAR(seconds, c.seconds, 1e-6);
        // The flag is checked beside the time because the held value and M are only about a
        // microsecond apart, within the tolerance above.
        EXPECT_EQ(GavrokTimeLineLeap(&line, c.sample), c.leap);
    }
    // A midnight that begins no month is no leap second: two stamps whose
    // times differ by a second less than their pulses are left as they are.
    TimeStamp a = pulse(0, M - 86400 * 5 - 1), b = pulse(2, M - 86400 * 5);
    GavrokTimeLine line;
    ASSERT_EQ(GavrokTimeLinePps(&a, &b, 1000000.0, 0, &line), 1);
    EXPECT_EQ(line.Leap, 0);
}

// Sample numbers count on modulo 2^32: stamps and sample points moved so
// that the numbers pass 2147483647 (and read negative) keep exactly the
// times they have below the wrap, in every method and on both sides.
TEST(StampTime, SampleNumbersAcrossTheWrapKeepTheirTimes) {
    // The first shift puts point 350 on 2147483647 and the second does so with point 99, just
    // before a marked point. The last two place the step from -1 to 0 at points 600 and 50.
    const int64_t shifts[] = {2147483647 - 350, 2147483647 - 99, 4294967296 - 600, 4294967296 - 50};
    // Adds in 64 bits and keeps the low 32, since adding in int32_t would overflow, which is
    // undefined for signed numbers.
    auto at = [](int64_t n, int64_t shift) { return (int32_t)(uint32_t)(uint64_t)(n + shift); };
    for (int64_t shift : shifts) {
        // Points before, on, between and after the marked points 100 and 600, with 350 and 351 on
        // either side of the first shift's wrap.
        for (int64_t n : {0, 100, 349, 350, 351, 600, 1100}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << ", point " << n);
            // The two start values differ, so outputs that were left unset could not pass as
            // equal.
            double plain = 0, moved = 1;
            TimeStamp r = Stamp(0, 1000, 0, 0), rm = Stamp(0, at(1000, shift), 0, 0);
            ASSERT_EQ(GavrokTimeFromRate(&r, nullptr, 100.0, (int32_t)n, &plain), 1);
            ASSERT_EQ(GavrokTimeFromRate(&rm, nullptr, 100.0, at(n, shift), &moved), 1);
            // Exact equality is required: the distance to the stamp is the same integer before and
            // after the shift, so the arithmetic on doubles must be identical too.
            EXPECT_EQ(plain, moved);
            TimeStamp a = Stamp(7, 100, 0, 500), b = Stamp(8, 600, 1000000, 1000500);
            TimeStamp am = Stamp(7, at(100, shift), 0, 500), bm = Stamp(8, at(600, shift), 1000000, 1000500);
            ASSERT_EQ(GavrokTimeFromPps(&a, &b, 1e6, 0, (int32_t)n, &plain), 1);
            ASSERT_EQ(GavrokTimeFromPps(&am, &bm, 1e6, 0, at(n, shift), &moved), 1);
            EXPECT_EQ(plain, moved);
            TimeStamp c = Stamp(1, 100, 0, 0, 1250), d = Stamp(2, 600, 0, 0, 1250);
            TimeStamp cm = Stamp(1, at(100, shift), 0, 0, 1250), dm = Stamp(2, at(600, shift), 0, 0, 1250);
            ASSERT_EQ(GavrokTimeFromCountChannel(&c, &d, 2500.5, (int32_t)n, &plain), 1);
            ASSERT_EQ(GavrokTimeFromCountChannel(&cm, &dm, 2500.5, at(n, shift), &moved), 1);
            EXPECT_EQ(plain, moved);
        }
    }
}

TEST(StampTime, SampleOrderModulo2To32) {
    // The delta is a - b reduced to a signed 32-bit number. The true difference of INT32_MIN and
    // INT32_MAX is 1 - 2^32, which reduces to 1, so the sample after the wrap counts as later.
    // Equal numbers are not after one another.
    const struct {
        int32_t a, b, delta;
    } cases[] = {{5, 3, 2},
                 {3, 5, -2},
                 {INT32_MIN, INT32_MAX, 1},  // the wrap: -2147483648 follows 2147483647
                 {INT32_MAX, INT32_MIN, -1},
                 {-1, 0, -1},
                 {0, -1, 1},
                 {7, 7, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " - " << c.b);
        EXPECT_EQ(GavrokSampleDelta(c.a, c.b), c.delta);
        EXPECT_EQ(GavrokSampleAfter(c.a, c.b), c.delta > 0 ? 1 : 0);
    }
}

// Every refused argument leaves "Invalid parameter\n" and the output as it was.
TEST(StampTime, RefusedArguments) {
    TimeStamp good = Stamp(1, 0, 0, 500), next = Stamp(2, 500, 1000000, 1000500, 1250);
    // Copies of the good stamp with one field spoiled each, so a refusal can be put down to that
    // field.
    TimeStamp v14 = good, y0 = good, h0 = good;
    v14.Valid = 14;
    y0.Ysrc = 0;
    h0.Hsrc = 0;
    double out = 123.0;
    struct Case {
        const char *name;
        // The calls are wrapped and run later in the loop, after the error text has been reset.
        // They capture by reference and share out, which must keep its first value through the
        // whole table.
        std::function<int()> call;
    } cases[] = {
        {"rate: no stamp", [&] { return GavrokTimeFromRate(nullptr, &next, 100, 0, &out); }},
        {"rate: incomplete", [&] { return GavrokTimeFromRate(&v14, &next, 100, 0, &out); }},
        {"rate: Ysrc 0", [&] { return GavrokTimeFromRate(&y0, &next, 100, 0, &out); }},
        {"rate: Hsrc 0", [&] { return GavrokTimeFromRate(&h0, &next, 100, 0, &out); }},
        {"rate: rate too small", [&] { return GavrokTimeFromRate(&good, &next, 0.0000009, 0, &out); }},
        {"rate: rate NaN", [&] { return GavrokTimeFromRate(&good, &next, std::nan(""), 0, &out); }},
        {"rate: no output", [&] { return GavrokTimeFromRate(&good, &next, 100, 0, nullptr); }},
        {"pps: no stamp 1", [&] { return GavrokTimeFromPps(&good, nullptr, 1e6, 0, 0, &out); }},
        {"pps: Ysrc 0", [&] { return GavrokTimeFromPps(&y0, &next, 1e6, 0, 0, &out); }},
        {"pps: Hsrc 0 in stamp 1", [&] { return GavrokTimeFromPps(&good, &h0, 1e6, 0, 0, &out); }},
        {"pps: frequency too small", [&] { return GavrokTimeFromPps(&good, &next, 0.000009, 0, 0, &out); }},
        {"pps: counter type 2", [&] { return GavrokTimeFromPps(&good, &next, 1e6, 2, 0, &out); }},
        {"pps: counter type -1", [&] { return GavrokTimeFromPps(&good, &next, 1e6, -1, 0, &out); }},
        {"pps: no output", [&] { return GavrokTimeFromPps(&good, &next, 1e6, 0, 0, nullptr); }},
        {"count: ticks too small", [&] { return GavrokTimeFromCountChannel(&good, &next, 0.000009, 0, &out); }},
        {"count: incomplete", [&] { return GavrokTimeFromCountChannel(&good, &v14, 2500.5, 0, &out); }},
        {"count: Ysrc 0", [&] { return GavrokTimeFromCountChannel(&good, &y0, 2500.5, 0, &out); }},
        {"count: no output", [&] { return GavrokTimeFromCountChannel(&good, &next, 2500.5, 0, nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each call has to set the message itself; one left from the previous row is overwritten
        // here.
        std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "old");
        EXPECT_EQ(c.call(), 0);
        EXPECT_STREQ(GavrokErrorText, "Invalid parameter\n");
        EXPECT_EQ(out, 123.0);
    }
}

// A line made once per pair of stamps gives every sample point the same
// double as the operation; where the operation fails the line gives no
// time, and reading a line never touches the error text.
TEST(StampTime, LinesGiveTheOperationsTimes) {
    // No expected times are stated for these stamps: line and operation get the same input and
    // just have to agree. That also holds for type 1, which takes the same counters as seconds and
    // microseconds.
    TimeStamp a = Stamp(7, 100, 0x00FFFFF0u, 0x00FFFFF0u + 458), b = Stamp(8, 1100, 0x00FFFFF0u + 1000123,
                                                                          0x00FFFFF0u + 1000123 + 470, 1250);
    a.CountObc = 1190;
    a.SecSince1970 = 1772366400.25;
    struct Case {
        const char *name;
        // Both callables of a row must pass the same rate, frequency or ticks; a difference
        // between them would look like a fault in the line.
        std::function<int(GavrokTimeLine *)> make;
        std::function<int(int32_t, double *)> operation;
    } cases[] = {
        {"rate", [&](GavrokTimeLine *l) { return GavrokTimeLineRate(&a, 999.9, l); },
         [&](int32_t n, double *out) { return GavrokTimeFromRate(&a, &b, 999.9, n, out); }},
        {"pps type 0", [&](GavrokTimeLine *l) { return GavrokTimeLinePps(&a, &b, 1000123.0, 0, l); },
         [&](int32_t n, double *out) { return GavrokTimeFromPps(&a, &b, 1000123.0, 0, n, out); }},
        {"pps type 1", [&](GavrokTimeLine *l) { return GavrokTimeLinePps(&a, &b, 1000123.0, 1, l); },
         [&](int32_t n, double *out) { return GavrokTimeFromPps(&a, &b, 1000123.0, 1, n, out); }},
        {"count channel", [&](GavrokTimeLine *l) { return GavrokTimeLineCountChannel(&a, &b, 1250.3, l); },
         [&](int32_t n, double *out) { return GavrokTimeFromCountChannel(&a, &b, 1250.3, n, out); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GavrokTimeLine line;
        std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "old");
        ASSERT_EQ(c.make(&line), 1);
        EXPECT_STREQ(GavrokErrorText, "");
        std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "kept");
        for (int32_t n = 0; n < 3000; n += 7) {
            double fromLine = 0, fromOperation = 1;
            ASSERT_EQ(GavrokTimeLineAt(&line, n, &fromLine), 1);
            ASSERT_EQ(c.operation(n, &fromOperation), 1);
            // Compares the bytes, which is stricter than a tolerance: replacing the operation by a
            // prepared line must not change even the last bit of a time.
            ASSERT_EQ(std::memcmp(&fromLine, &fromOperation, sizeof fromLine), 0) << n;
            // The operation empties the error text when it succeeds, so the marker is put back.
            // After the last pass it must outlive the line reads that follow, up to the check at
            // the end of this case.
            std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "kept");
        }
        // A run gives each of its points the line's time, also where the
        // sample numbers wrap past 2^32 and where their distance from the
        // first stamp passes 2^31.
        for (int32_t from : {-5, 2990, INT32_MAX - 40, INT32_MIN + 50}) {
            // From INT32_MAX - 40 the numbers wrap between elements 40 and 41. From INT32_MIN + 50
            // they do not wrap, but the distance from the first stamp's sample 100 does: it is
            // INT32_MAX at element 49 and INT32_MIN at element 50.
            double run[100];
            ASSERT_EQ(GavrokTimeLineRun(&line, from, 100, run), 100) << from;
            for (int i = 0; i < 100; ++i) {
                double fromLine = 0;
                // Adds as unsigned numbers, where wrapping is defined, to get the sample number
                // the run must have used for element i.
                const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(i));
                ASSERT_EQ(GavrokTimeLineAt(&line, n, &fromLine), 1);
                ASSERT_EQ(std::memcmp(&run[i], &fromLine, sizeof fromLine), 0) << from << "+" << i;
            }
        }
        double out = 5;
        // A refused read returns 0 and reports nothing through the error text, unlike the
        // operations. An empty run also returns 0, the number of points filled.
        EXPECT_EQ(GavrokTimeLineAt(&line, 0, nullptr), 0);
        EXPECT_EQ(GavrokTimeLineAt(nullptr, 0, &out), 0);
        EXPECT_EQ(GavrokTimeLineRun(&line, 0, 0, &out), 0);
        EXPECT_EQ(GavrokTimeLineRun(&line, 0, 1, nullptr), 0);
        EXPECT_EQ(out, 5);
        EXPECT_STREQ(GavrokErrorText, "kept");
    }

    // Failures: refused arguments as the operations refuse them, spans too
    // short without error text; the line gives no time after either.
    TimeStamp incomplete = b, sameSample = Stamp(8, 100, 1000000, 1000500);
    incomplete.Valid = 14;
    // The error column separates the two kinds of failure: a refused argument leaves a message,
    // while two valid stamps on one sample point leave the text empty.
    struct Failure {
        const char *name;
        std::function<int(GavrokTimeLine *)> make;
        const char *error;
    } failures[] = {
        {"rate: rate too small", [&](GavrokTimeLine *l) { return GavrokTimeLineRate(&a, 0.0, l); },
         "Invalid parameter\n"},
        {"pps: incomplete stamp 1",
         [&](GavrokTimeLine *l) { return GavrokTimeLinePps(&a, &incomplete, 1e6, 0, l); }, "Invalid parameter\n"},
        {"pps: counter type 2", [&](GavrokTimeLine *l) { return GavrokTimeLinePps(&a, &b, 1e6, 2, l); },
         "Invalid parameter\n"},
        {"pps: one sample point", [&](GavrokTimeLine *l) { return GavrokTimeLinePps(&a, &sameSample, 1e6, 0, l); },
         ""},
        {"count: no stamp 0",
         [&](GavrokTimeLine *l) { return GavrokTimeLineCountChannel(nullptr, &b, 1250.0, l); },
         "Invalid parameter\n"},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        GavrokTimeLine line;
        // The line is valid before the failing call, so the zero results below show that a failed
        // make disables it and does not leave the earlier line in use.
        ASSERT_EQ(GavrokTimeLineRate(&a, 100.0, &line), 1);
        std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "old");
        EXPECT_EQ(f.make(&line), 0);
        EXPECT_STREQ(GavrokErrorText, f.error);
        double out = 5;
        EXPECT_EQ(GavrokTimeLineAt(&line, 500, &out), 0);
        EXPECT_EQ(GavrokTimeLineRun(&line, 500, 1, &out), 0);
        EXPECT_EQ(out, 5);
    }
}

// The value lies on the straight line through the two points, also outside them: x = 15 on the
// line from (0, 0) to (10, 100) gives 150. Points whose x values are closer than about 0.00001 are
// refused; the distance counts by size, so x1 may be below x0.
TEST(StampTime, InterpolateAndScale) {
    struct Case {
        double x0, y0, x1, y1, x;
        int ok;
        double expected;
    } cases[] = {
        {0, 0, 10, 100, 5, 1, 50},          {0, 0, 10, 100, 15, 1, 150},
        {0, 0, 10, 100, -5, 1, -50},        {0, 0, -10, 100, 5, 1, -50},
        {2, 1, 4, 5, 3, 1, 3},              {0, 0, 0.00001, 1, 0.00001, 1, 1},
        {1, 2, 1.000009, 3, 1, 0, 0},       {5, 2, 5, 3, 5, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x0 << ", " << c.y0 << ") (" << c.x1 << ", " << c.y1
                                          << ") at " << c.x);
        double out = -7;
        EXPECT_EQ(GavrokInterpolate(c.x0, c.y0, c.x1, c.y1, c.x, &out), c.ok);
        // On failure the output must keep the -7 it was given.
        EXPECT_DOUBLE_EQ(out, c.ok ? c.expected : -7);
    }
    EXPECT_EQ(GavrokInterpolate(0, 0, 10, 100, 5, nullptr), 0);
    double out = 0;
    EXPECT_EQ(GavrokScale(2, 3, 4, 10, &out), 1);
    EXPECT_EQ(out, 18);
    EXPECT_EQ(GavrokScale(2, 3, 4, 10, nullptr), 0);
}

// --- Checking and repairing counter values ----------------------------------------

TEST(StampCheck, Outliers) {
    // The reference stamps for the table: event 7 at sample 100. The checks below expect 100
    // points and 1000000 ticks per pulse, with a tolerance of 5 ticks for the pulse and 5 for
    // data-ready.
    TimeStamp a = Stamp(7, 100, 0, 500);
    TimeStamp a1 = Stamp(7, 100, Counter(10, 999990), Counter(10, 500));
    // p and d are the measured spans in ticks for pulse and data-ready, and each deviation is the
    // span less its nominal value, so early arrivals are negative. A deviation of exactly 5 passes
    // and 6 does not. For type 1 the span runs across the seconds: from 10 s 999990 to 12 s 0 is
    // 1000010 microseconds.
    struct Case {
        const char *name;
        TimeStamp s0, s1;
        int32_t counterType;
        int result;
        double p, ppsDev, d, dreadyDev;
    } cases[] = {
        {"on time", a, Stamp(8, 200, 1000000, 1000500), 0, 0, 1000000, 0, 1000000, 0},
        {"pulse late", a, Stamp(8, 200, 1000010, 1000500), 0, 1, 1000010, 10, 1000000, 0},
        {"pulse early", a, Stamp(8, 200, 999990, 1000500), 0, 1, 999990, -10, 1000000, 0},
        {"pulse at tolerance", a, Stamp(8, 200, 1000005, 1000500), 0, 0, 1000005, 5, 1000000, 0},
        {"data-ready late", a, Stamp(8, 200, 1000000, 1000506), 0, 1, 1000000, 0, 1000006, 6},
        {"data-ready early", a, Stamp(8, 200, 1000000, 1000494), 0, 1, 1000000, 0, 999994, -6},
        // Two points missing: the marked point came 2 points (20000 ticks)
        // early, and the correction puts them back.
        {"missing points", a, Stamp(8, 198, 1000000, 980500), 0, 0, 1000000, 0, 1000000, 0},
        {"seconds and microseconds", a1, Stamp(8, 200, Counter(12, 0), Counter(11, 500)), 1, 1,
         1000010, 10, 1000000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double p = -1, pd = -1, d = -1, dd = -1;
        EXPECT_EQ(GavrokStampOutlier(&c.s0, &c.s1, 100, c.counterType, 1e6, 5, 1e6, 5, &p, &pd, &d, &dd),
                  c.result);
        EXPECT_DOUBLE_EQ(p, c.p);
        EXPECT_DOUBLE_EQ(pd, c.ppsDev);
        EXPECT_DOUBLE_EQ(d, c.d);
        EXPECT_DOUBLE_EQ(dd, c.dreadyDev);
    }
    double p = -1;
    // Has the same event number as the first stamp, so no pulse interval lies between them. The
    // result is -1, distinct from 0 and 1, and no output is written.
    TimeStamp same = Stamp(7, 200, 1000010, 1000500);
    // The outputs may be null one by one; the next call passes none at all.
    EXPECT_EQ(GavrokStampOutlier(&a, &same, 100, 0, 1e6, 5, 1e6, 5, &p, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(GavrokStampOutlier(&a, &same, 100, 0, 1e6, 5, 1e6, 5, nullptr, nullptr, nullptr, nullptr), -1);
}

// Two good stamps one pulse and 100 points apart. Their spans are 1000005 ticks for the pulse and
// 1000000 for data-ready, and a replacement is carried forward from them.
TEST(StampCheck, Repair) {
    TimeStamp a = Stamp(5, 0, 1000000, 1000500), b = Stamp(6, 100, 2000005, 2000500);
    TimeStamp incomplete_a = a, incomplete_b = b;
    incomplete_a.Valid = 7;
    incomplete_b.Valid = 0;
    TimeStamp a1 = Stamp(5, 0, Counter(1, 999990), Counter(1, 999990));
    TimeStamp b1 = Stamp(6, 100, Counter(2, 999995), Counter(2, 999995));
    struct Case {
        const char *name;
        TimeStamp a, b;
        uint32_t event;
        int32_t sample, counterType;
        uint64_t atPps, atDready;
    } cases[] = {
        {"measured spans", a, b, 8, 300, 0, 4000015, 4000500},
        {"one point missing", a, b, 8, 299, 0, 4000015, 3995500},
        {"seconds and microseconds", a1, b1, 7, 200, 1, Counter(4, 0), Counter(4, 0)},
        {"only b complete: nominal spans from b", incomplete_a, b, 8, 300, 0, 4000005, 4000500},
        {"only a complete: nominal spans from a", a, incomplete_b, 8, 300, 0, 4000000, 4000500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counters that match no expected result, plus a count and a time that the repair must
        // leave alone: it replaces the two counters and nothing else.
        TimeStamp fix = Stamp(c.event, c.sample, 0xDEAD, 0xBEEF, 42);
        fix.SecSince1970 = 12.5;
        std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "old");
        // The nominal spans are cut to whole ticks before they are multiplied. Three spans of
        // 1000000.9 add 3000000 ticks, not 3000002.
        ASSERT_EQ(GavrokStampRepair(&c.a, &c.b, &fix, 100, c.counterType, 1000000.9, 1000000.9), 1);
        EXPECT_EQ(fix.CountAtPps, c.atPps);
        EXPECT_EQ(fix.CountAtDready, c.atDready);
        EXPECT_EQ(fix.PpsEvent, c.event);
        EXPECT_EQ(fix.Sample, c.sample);
        EXPECT_EQ(fix.CountObc, 42);
        EXPECT_EQ(fix.SecSince1970, 12.5);
        EXPECT_STREQ(GavrokErrorText, "");
    }
    // With no complete stamp there is nothing to extrapolate from. The call returns 0 with a
    // message, null stamps give 0 as well, and the record keeps the counters it came with.
    TimeStamp fix = Stamp(8, 300, 0xDEAD, 0xBEEF);
    EXPECT_EQ(GavrokStampRepair(&incomplete_a, &incomplete_b, &fix, 100, 0, 1e6, 1e6), 0);
    EXPECT_STREQ(GavrokErrorText, "No timestamps valid, can't compute outlier replacement\n");
    EXPECT_EQ(GavrokStampRepair(nullptr, nullptr, &fix, 100, 0, 1e6, 1e6), 0);
    EXPECT_EQ(fix.CountAtPps, 0xDEADu);
    EXPECT_EQ(fix.CountAtDready, 0xBEEFu);
}
