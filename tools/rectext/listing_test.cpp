// SPDX-License-Identifier: MIT
// The record listing called in-process on data buffers of exactly the
// record's size, so that any read past a record's data is caught.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analog_listing.h"
#include "gavrok.h"
#include "recording.h"
#include "rectext.h"
#include "testsupport.h"

using qktest::Bytes;
namespace off = qktest::off;

namespace {

// Tests the record listing at two levels: single records go through WriteRecordBody or directly
// through an analog writer, and whole recordings go through the built programs. At the first level
// the text lands in a temporary file and comes back as a string, after the output object has been
// closed or destroyed. Expected text is spelled out, built with snprintf, or taken from the plain
// listing, so the fast formatting is held to what printf gives. Pseudo-random values come from
// fixed seeds, which makes a failing round repeatable.
DatHeader Header(int32_t channels, int32_t markIndex, int32_t wordSize) {
    DatHeader h;
    QkDatInitHeader(&h);
    h.Channels = channels;
    h.ChannelMarkIndex = markIndex;
    h.AtodWordSize = wordSize;
    h.AtodSamplingRate = 100.0;
    return h;
}

// Lists one record body from a heap buffer of exactly its bytes; *next
// (optional) receives the number of the next point of the record's width.
std::string Body(const DatHeader &h, const std::string &tag4, const Bytes &data, int hex = 0,
                 int32_t start = 0, ListingStyle style = ListingStyle::Fast(), int32_t *next = nullptr) {
    // The run embeds the kDataBufferBytes array, so a local RectextRun would put 10000 bytes and
    // more on the stack for each call.
    std::unique_ptr<RectextRun> run(new RectextRun(style));
    run->header = h;
    run->hexOutput = hex != 0;
    // Both counters get the start value because WriteRecordBody advances only the one that belongs
    // to the tag's width.
    run->pointNumber16 = run->pointNumber24 = start;
    // A vector built from a range is allocated for exactly that many bytes, while the builder's
    // own buffer may have spare room at its end in which an overread would go unnoticed.
    std::vector<unsigned char> exact(data.data().begin(), data.data().end());
    // The four tag characters are taken over in memory order and tag4 must hold at least four. On
    // a little-endian machine "WXYZ" becomes 0x5A595857, the number that the dump of an unknown
    // record prints.
    uint32_t tagId;
    std::memcpy(&tagId, tag4.data(), 4);
    std::FILE *f = std::tmpfile();
    run->listing.Open(f);
    // An empty record is passed as a null pointer with length 0, so a writer that touched the data
    // before checking the length would crash here.
    WriteRecordBody(*run, exact.empty() ? nullptr : exact.data(), tagId, static_cast<uint32_t>(exact.size()));
    // Has to come before ftell: in block mode the text may still be held in the listing's own
    // buffer. The stream itself stays open and is closed below.
    run->listing.Close();
    if (next) *next = tag4 == "TA24" ? run->pointNumber24 : run->pointNumber16;
    // Only writing has happened so far, so the file position equals the length of the text.
    // tmpfile opens in binary mode, so newlines are counted as written. Nothing listed gives
    // length 0 and an empty string.
    std::string out(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    size_t n = std::fread(&out[0], 1, out.size(), f);
    out.resize(n);
    std::fclose(f);
    return out;
}

}  // namespace

// One record and its whole expected body. The record heading is not part of it, because
// WriteRecordBody does not write one. Rows fill the fields in this order.
struct BodyCase {
    const char *name;
    DatHeader header;
    std::string tag;
    Bytes data;
    std::string expected;
};

TEST(RecordListing, OpenCasesStayInsideTheRecord) {
    Bytes sentence;
    // A complete serial entry: three 4-byte fields, seven slots of 83 bytes (581) and 3 bytes of
    // padding make 596. The last slot is filled to its end and has no zero byte.
    sentence.u32(0).u32(9).i32(9);  // NmeaCount 9 lists the seven slots
    for (int k = 0; k < 7; ++k) sentence.text(k == 6 ? std::string(83, 'Z') : "$S" + std::to_string(k) + "\r\n", 83);
    sentence.zeros(3);
    Bytes negative;
    // Also a full 596-byte entry, so it is the count of -1, and not a short length, that leaves
    // the sentences out.
    negative.u32(0).u32(4).i32(-1).zeros(581 + 3);
    // With word size 8 the budget of 12 falls to 4 and then to -4, so two lines appear although
    // three samples exist. With word size 2 the budget of 8 would last four lines, but the data
    // ends after two. Zero or negative channels and word size 0 give no line at all. The unknown
    // record without data still gets its title line and the closing newline.
    const BodyCase cases[] = {
        {"partial last point", Header(2, -1, 4), "TA24", Bytes().i32(1).i32(2).i32(3),
         "0000000000  000          +1          +2   \n"},
        {"partial 16-bit point", Header(3, -1, 2), "TA16", Bytes().i16(1).i16(2).i16(3).i16(4),
         "0000000000  000      +1      +2      +3   \n"},
        {"word size larger than the sample", Header(1, -1, 8), "TA24", Bytes().i32(1).i32(2).i32(3),
         "0000000000  000          +1   \n0000000001  001          +2   \n"},
        {"word size smaller than the sample", Header(1, -1, 2), "TA24", Bytes().i32(1).i32(2),
         "0000000000  000          +1   \n0000000001  001          +2   \n"},
        {"no channels", Header(0, -1, 4), "TA24", Bytes().i32(1), ""},
        {"negative channels", Header(-2, -1, 4), "TA16", Bytes().i16(1), ""},
        {"word size 0", Header(1, -1, 0), "TA24", Bytes().i32(1), ""},
        {"unset mark index", Header(1, QkDatUnset, 4), "TA24", Bytes().i32(5),
         "0000000000  000          +5   \n"},
        {"mark index past the point", Header(1, 1, 4), "TA24", Bytes().i32(5).i32(6),
         "0000000000  000          +5   \n0000000001  001          +6   \n"},
        {"PPS bytes short of an entry", Header(1, -1, 4), "TPPS", Bytes().zeros(23), ""},
        {"serial bytes short of an entry", Header(1, -1, 4), "TSER", Bytes().zeros(595), ""},
        {"sentence count above 7, slot without zero", Header(1, -1, 4), "TSER", sentence,
         "Serial for PpsEvent = 9, NMEA string count = 9\n$S0\r\n$S1\r\n$S2\r\n$S3\r\n$S4\r\n$S5\r\n" +
             std::string(83, 'Z')},
        {"negative sentence count", Header(1, -1, 4), "TSER", negative,
         "Serial for PpsEvent = 4, NMEA string count = -1\n"},
        {"empty unknown record", Header(1, -1, 4), "WXYZ", Bytes(), "Unknown data type 0x5A595857\n\n"},
    };
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Body(c.header, c.tag, c.data), c.expected);
    }
}

// The byte budget starts at TagBytes and falls by AtodWordSize per sample
// while the data moves by the record's own sample width; a line is started
// while the budget is above 0, and none whose samples would lie past the
// data. Both writers, and the point number goes on from the lines listed.
TEST(RecordListing, AnalogLinesFollowTheWordSizeBudget) {
    // The lines column is the smaller of two counts: tagBytes / (channels * wordSize) rounded up,
    // and tagBytes / (channels * sample width) rounded down. For 3 channels of 24-bit data with
    // word size 5 and 20 bytes the first is 20 / 15, so 2, and the second is 20 / 12, so 1: one
    // line.
    const struct {
        const char *what;
        const char *tag;
        int32_t channels, wordSize;
        uint32_t tagBytes;
        int lines;
    } cases[] = {
        {"16-bit, word size 4, one point in budget", "TA16", 2, 4, 4, 1},
        {"16-bit, word size 4, two points in budget", "TA16", 4, 4, 20, 2},
        {"16-bit, word size 4, budget ends inside a point", "TA16", 3, 4, 20, 2},
        {"16-bit, word size 8, budget ends inside the first point", "TA16", 1, 8, 6, 1},
        {"16-bit, word size 3, budget ends on a point", "TA16", 2, 3, 12, 2},
        {"16-bit, word size 2, whole points", "TA16", 2, 2, 8, 2},
        {"16-bit, word size 2, partial point past the data", "TA16", 3, 2, 8, 1},
        {"16-bit, word size 1, data ends first", "TA16", 2, 1, 10, 2},
        {"24-bit, word size 4, whole points", "TA24", 4, 4, 160, 10},
        {"24-bit, word size 4, partial point past the data", "TA24", 2, 4, 12, 1},
        {"24-bit, word size 8, budget ends inside a point", "TA24", 1, 8, 12, 2},
        {"24-bit, word size 6, budget ends inside a point", "TA24", 2, 6, 20, 2},
        {"24-bit, word size 5, next line past the data", "TA24", 3, 5, 20, 1},
        {"24-bit, word size 2, data ends first", "TA24", 1, 2, 8, 2},
    };
    for (const auto &c : cases) {
        const bool wide = std::string(c.tag) == "TA24";
        Bytes data;
        // Sample values are 1, 2, 3 and so on, so a printed value tells its own position and a
        // skipped or repeated sample shows.
        for (uint32_t k = 0; k < c.tagBytes / (wide ? 4 : 2); ++k) {
            if (wide)
                data.i32(static_cast<int32_t>(k + 1));
            else
                data.i16(static_cast<int16_t>(k + 1));
        }
        // Catches a row whose tagBytes is not a multiple of the sample width; the integer division
        // above would otherwise build a shorter record than the row states.
        ASSERT_EQ(data.data().size(), c.tagBytes) << c.what;
        std::string expected;
        // Runs on across the lines, since each line takes up the data where the one before it
        // stopped.
        int32_t sample = 1;
        for (int line = 0; line < c.lines; ++line) {
            char text[64];
            // The first column continues from the start number 700, while the second counts from 0
            // within the record.
            std::snprintf(text, sizeof text, "%010d  %03d", 700 + line, line);
            expected += text;
            for (int32_t k = 0; k < c.channels; ++k, ++sample) {
                // A 24-bit sample takes 12 columns and a 16-bit one 8, sign included.
                std::snprintf(text, sizeof text, wide ? "   %+9d" : "  %+6d", sample);
                expected += text;
            }
            expected += "   \n";
        }
        for (bool plain : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (plain ? ", plain" : ", fast"));
            int32_t next = 0;
            EXPECT_EQ(Body(Header(c.channels, -1, c.wordSize), c.tag, data, 0, 700,
                           plain ? ListingStyle::Plain() : ListingStyle::Fast(), &next),
                      expected);
            // The counter moves by the lines really listed. A partial point that was left out does
            // not use up a number.
            EXPECT_EQ(next, 700 + c.lines);
        }
    }
}

// One sample per record, so each row shows a single formatted value. Hexadecimal output prints the
// sign-extended 32-bit value with at least 4 digits for 16-bit data and 8 for 24-bit data: 255
// gives 0x00FF, but -32768 gives 0xFFFF8000.
TEST(RecordListing, SampleFormats) {
    struct {
        const char *tag;
        int32_t value;
        int hex;
        const char *text;
    } cases[] = {
        {"TA16", 0, 0, "      +0"},         {"TA16", -32768, 0, "  -32768"},
        {"TA16", 32767, 0, "  +32767"},     {"TA16", -1, 1, "  0xFFFFFFFF"},
        {"TA16", 255, 1, "  0x00FF"},       {"TA16", -32768, 1, "  0xFFFF8000"},
        {"TA24", 0, 0, "          +0"},     {"TA24", -8388608, 0, "    -8388608"},
        {"TA24", 2147483647, 0, "   +2147483647"}, {"TA24", -1, 1, "  0xFFFFFFFF"},
        {"TA24", 255, 1, "  0x000000FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.value) + (c.hex ? " hex" : ""));
        Bytes d;
        if (std::string(c.tag) == "TA16")
            d.i16(static_cast<int16_t>(c.value));
        else
            d.i32(c.value);
        // A word size equal to the sample width makes the budget end after the one sample.
        DatHeader h = Header(1, -1, std::string(c.tag) == "TA16" ? 2 : 4);
        // The sign counts towards the ten columns of the point number, so -42 has nine digits
        // behind it.
        EXPECT_EQ(Body(h, c.tag, d, c.hex, -42), std::string("-000000042  000") + c.text + "   \n");
    }
}

namespace {

// Calls one analog writer without going through WriteRecordBody. Block output is switched on for
// the fast writer only, so the two results differ in both the formatting and the output path.
std::string Listed(AnalogWriter writer, const DatHeader &h, const std::vector<unsigned char> &data, bool wide,
                   int hex, int32_t start) {
    std::FILE *f = std::tmpfile();
    int32_t point = start;
    {
        // The inner block destroys the output while f is still open. The length may be taken only
        // after that, because text held back in block mode is not in the file before.
        ListingOutput out(writer == WriteAnalogFast);
        out.Open(f);
        // Time mode 0 goes with the null time column. The advanced point number stays local, so
        // the comparison covers the text alone.
        writer(out, {&h, data.data(), static_cast<uint32_t>(data.size()), wide, hex, 0, &point, nullptr});
    }
    std::string out(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    out.resize(std::fread(&out[0], 1, out.size(), f));
    std::fclose(f);
    return out;
}

}  // namespace

TEST(RecordListing, FastWriterGivesThePrintfBytes) {
    // A linear congruential generator modulo 2 to the 64th. The low bits of such a generator
    // repeat after short periods, so the upper 32 are used.
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 32);
    };
    // Values where the digit count or the sign changes, such as 99999999 and 100000000, and the
    // ends of both integer ranges. INT32_MIN has no positive counterpart in 32 bits, which matters
    // to a writer that negates before it prints digits.
    const int32_t edges[] = {0, 1, -1, 9, -9, 99999999, -99999999, 100000000, 2147483647, INT32_MIN, 32767, -32768};
    for (int round = 0; round < 60; ++round) {
        const bool wide = round % 2 == 0;
        const int channels = 1 + round % 7;
        // Mostly the usual word size of the width, sometimes another one.
        const int32_t wordSizes[] = {wide ? 4 : 2, wide ? 4 : 2, 4, 2, 3, 8};
        // Dividing the round by 2 gives an even round and the odd one after it the same table
        // index, so both widths go through all six word sizes. Every third round has no mark
        // channel; the others mark the last one.
        DatHeader h = Header(channels, round % 3 == 0 ? -1 : channels - 1, wordSizes[round / 2 % 6]);
        std::vector<unsigned char> data;
        for (int i = 0; i < channels * 40; ++i) {
            // At least 40 samples are made, so the 12 edge values are in every round. The random
            // shift of 0 to 30 bits spreads the others over all magnitudes; without it nearly all
            // would have nine or ten digits.
            int32_t v = i < 12 ? edges[i] : static_cast<int32_t>(next()) >> (next() % 31);
            // Keeps the low 16 bits: the edge value 100000000 (0x05F5E100) becomes 0xE100, which
            // is -7936.
            if (!wide) v = static_cast<int16_t>(v);
            unsigned char b[4];
            std::memcpy(b, &v, 4);
            // For 16-bit data the first two bytes of the integer are copied, which are its low
            // half on a little-endian machine.
            data.insert(data.end(), b, b + (wide ? 4 : 2));
        }
        // The first ten rounds start 20 below the largest 32-bit number, so longer records run up
        // to that limit. The later ones start between -630 and 1183; rounds 26 and 27 start at -38
        // and -1 and pass through zero.
        const int32_t start = round < 10 ? INT32_MAX - 20 : -1000 + round * 37;
        for (int hex : {0, 1}) {
            SCOPED_TRACE("round " + std::to_string(round) + " hex " + std::to_string(hex));
            EXPECT_EQ(Listed(WriteAnalogFast, h, data, wide, hex, start),
                      Listed(WriteAnalogPlain, h, data, wide, hex, start));
        }
    }
}

TEST(RecordListing, SecondsFormatRoundsAsPrintf) {
    // Values at or next to a rounding border, some of which may carry into the whole seconds.
    // 99999999999.0 fills the 18 columns exactly (11 digits, the point and 6 decimals), and 1e11
    // needs 19, so the field has to grow.
    std::vector<double> values = {0.0, 0.5e-6, 1.5e-6, 2.5e-6, 0.0078125, 0.9999995, 0.99999949999,
                                  1772366401.0099815, 1772366401.0099805, 2147483647.9999995,
                                  99999999999.0, 1e11, -1.5, 1088942401.5, 1234567.0000005};
    // An odd k ends in a 5 at the seventh decimal: 1/128 is 0.0078125, half way between 0.007812
    // and 0.007813. Doubles of this size have steps of 2 to the -22, so the sum is stored without
    // error.
    for (int k = 1; k < 256; ++k) values.push_back(1772366400.0 + k / 128.0);  // exact ties
    uint64_t state = 99;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits divided by 2 to the 53rd give a fraction in [0, 1), which is scaled to a
        // little past 2 to the 31st seconds.
        values.push_back(static_cast<double>(state >> 11) / 9007199254740992.0 * 2.2e9);
    }
    // One object serves all values, so a wrong result left over from an earlier call would show.
    TimeTexts texts;
    for (double v : values) {
        char fast[32], plain[32];
        texts.Seconds(v, fast);
        std::snprintf(plain, sizeof plain, "%18.6lf", v);
        // Stops at the first difference instead of reporting thousands. The hexadecimal form gives
        // the exact double to reproduce it with.
        ASSERT_STREQ(fast, plain) << std::hexfloat << v;
    }
}

TEST(RecordListing, CalendarFormatMatchesTheConversion) {
    // Times just below a full second, a day's end or the start of a leap day (951782400 is 29
    // February 00:00), where rounding up can change every field of the date.
    std::vector<double> values = {0.0, 0.9999995, 0.99999949999, 1.0000005, 86399.9999996, 86400.0,
                                  951782399.9999999, 951782400.0, 2147483647.9999996, 1772409599.5000005};
    uint64_t state = 7;
    // Begins ten seconds before midnight UTC. The steps average one millisecond, so 300000 of them
    // cover about five minutes and pass midnight and several minute borders.
    double t = 1772409590.0;
    for (int i = 0; i < 300000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        t += static_cast<double>(state >> 40) / 16777216.0 * 0.002;  // increasing, as in a listing
        values.push_back(t);
        // Now and then a whole second from anywhere in the 31-bit range is put in between, so the
        // formatter has to cope with a jump away and back.
        if (i % 1000 == 0) values.push_back(static_cast<double>(state >> 33));
    }
    TimeTexts texts;
    for (double v : values) {
        char fast[32], plain[32];
        texts.Format(kTimeYmd, v, fast);
        int32_t y, mo, d, h, mi, s, us;
        GavrokSecondsToDate(v, &y, &mo, &d, &h, &mi, &s, &us);
        std::snprintf(plain, sizeof plain, "%4d/%02d/%02d %02d:%02d:%02d.%06ld", y, mo, d, h, mi, s,
                      static_cast<long>(us));
        ASSERT_STREQ(fast, plain) << std::hexfloat << v;
    }
}

// Whole listings of simulated recordings, several output blocks long, with
// record headings, pulse and sentence records between the analog lines:
// rectext gives the reference converter's bytes, file by file, and the same
// console text, in every listing mode.
TEST(RecordListing, WholeListingsEqualTheReference) {
    struct Recording {
        const char *name;
        std::vector<std::string> datsim;
    } recordings[] = {
        {"4 channels", {"--channels", "4", "--record-points", "250"}},
        {"9 channels, count channel", {"--channels", "9", "--count-channel", "--record-points", "150"}},
    };
    // The empty list is the default listing. The time columns are tried together with /seq only.
    const std::vector<std::vector<std::string>> modes = {
        {}, {"/hex"}, {"/seq", "/tsec"}, {"/seq", "/tymd"}, {"/seq", "/hex", "/tymd"}};
    for (const Recording &r : recordings) {
        qktest::TempDir dir;
        std::vector<std::string> args = {"--out", ".", "--files", "2", "--file-points", "12000"};
        args.insert(args.end(), r.datsim.begin(), r.datsim.end());
        ASSERT_EQ(qktest::RunProgram("datsim", args, dir.path()).exitCode, 0);
        for (const std::vector<std::string> &mode : modes) {
            std::string label = r.name;
            for (const std::string &m : mode) label += " " + m;
            SCOPED_TRACE(label);
            // Names only the first file. With /seq the run goes on to the second; without it the
            // run ends after the first, so there is only one listing to compare.
            std::vector<std::string> command = {"00000001.DAT"};
            command.insert(command.end(), mode.begin(), mode.end());
            std::string listings[2], consoles[2];
            // The reference comes first, so index 0 holds the expected text in the checks below.
            const char *programs[2] = {"rectext_plain", "rectext"};
            for (int k = 0; k < 2; ++k) {
                auto run = qktest::RunProgram(programs[k], command, dir.path());
                ASSERT_EQ(run.exitCode, 0) << run.out;
                consoles[k] = run.out.substr(run.out.find('\n'));  // after the banner
                for (const char *file : {"00000001.ASC", "00000002.ASC"}) {
                    listings[k] += qktest::ReadFile(dir.file(file));
                    // The second program writes the same names in the same directory, so a listing
                    // left behind could pass for its output.
                    std::remove(dir.file(file).c_str());
                }
            }
            EXPECT_GT(listings[0].size(), size_t{3} << 18);  // three blocks and more
            // A plain comparison, since EXPECT_EQ would print both listings, each larger than 768
            // KiB, on a mismatch.
            EXPECT_TRUE(listings[1] == listings[0]);
            EXPECT_EQ(consoles[1], consoles[0]);
        }
    }
}
