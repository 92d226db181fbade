// SPDX-License-Identifier: MIT
// Tests of the NMEA splitter, the sentence table and the per-sentence
// operations. Every sentence is made here, its checksum computed here.
#include "gavrok_nmea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gavrok_nmea_internal.h"
#include "testsupport.h"

using namespace gavrok;

namespace {

// Returned as an int so that it can be compared with NmeaFields::Checksum, and so that single bits
// can be flipped before Hex2 prints it.
int Xor(const std::string &body) { return static_cast<int>(qktest::NmeaChecksum(body)); }

// Pads to two digits, so 5 gives "05", as the two characters after "*" need. The callers pass
// 0..255, which fits the buffer with room to spare.
std::string Hex2(int v, bool lower = false) {
    char buf[8];
    snprintf(buf, sizeof buf, lower ? "%02x" : "%02X", v);
    return buf;
}

// "$" body "*" checksum CR LF.
std::string Frame(const std::string &body) { return qktest::NmeaSentence(body); }

// Seconds of 2004-07-04 00:00:00 UTC.
const double kJuly4 = 1088899200.0;

// Counting the name as field 0, the time is field 1, the status field 2, the latitude field 3 and
// the date field 9. The date 040704 is ddmmyy, 4 July 2004.
const std::string kRmcA = Frame("GPRMC,081530,A,5230.1234,N,01322.5678,E,001.5,270.3,040704,002.0,E");
// Differs from kRmcA in the status letter only, so a different result between the two comes from
// the status rule.
const std::string kRmcV = Frame("GPRMC,081530,V,5230.1234,N,01322.5678,E,001.5,270.3,040704,002.0,E");
// Has a fraction of a second, which the public time results drop, and the letters S and W, which
// turn both coordinates negative.
const std::string kRmcFraction =
    Frame("GPRMC,123519.75,A,4807.038,S,07000.250,W,000.0,000.0,040704,,");
const std::string kRmcNoDate = Frame("GPRMC,081530,A,5230.1234,N,01322.5678,E,001.5,270.3,,,");
const std::string kRmcNoTime = Frame("GPRMC,,A,5230.1234,N,01322.5678,E,001.5,270.3,040704,,");
// The date takes three fields here: day in field 2, month in field 3, four-digit year in field 4.
const std::string kZda = Frame("GPZDA,201530.00,04,07,2004,00,00");
const std::string kZdaNoYear = Frame("GPZDA,201530.00,04,07,,00,00");
// Reads as a proper date but lies before 1970, so its count of seconds would be negative.
const std::string kZda1969 = Frame("GPZDA,201530.00,31,12,1969,00,00");
// Field 6 is the fix quality and acts as the status of the time; field 7 is the satellite count
// and field 9 the altitude.
const std::string kGga1 = Frame("GPGGA,061722,3345.6789,S,15112.3456,E,1,07,1.1,38.5,M,22.1,M,,");
// Quality 2 makes the time refused, while position and satellite count are still given.
const std::string kGga2 = Frame("GPGGA,061722,3345.6789,S,15112.3456,E,2,09,0.8,-12.25,M,22.1,M,,");
// No fix: the hemisphere letters are empty, so there is no position, but the count "00" is still a
// number.
const std::string kGga0 = Frame("GPGGA,061722,,,,,0,00,,,M,,M,,");
const std::string kGllA = Frame("GPGLL,6012.5000,N,02456.7500,E,173005,A");
const std::string kGllV = Frame("GPGLL,6012.5000,N,02456.7500,E,173005,V");
const std::string kGsv = Frame("GPGSV,3,2,11,14,25,170,40,16,57,208,44");
// This kind has a row in the table but yields no time, date, position or satellite count.
const std::string kVtg = Frame("GPVTG,270.3,T,268.3,M,001.5,N,002.8,K");
// Has the layout of GPRMC, but its name is in no row. It splits correctly and then gives nothing,
// because names are compared in full.
const std::string kGnRmc = Frame("GNRMC,081530,A,5230.1234,N,01322.5678,E,001.5,270.3,040704,,");
// Written out by hand because Frame would put in the matching checksum.
const std::string kBadSum = "$GPRMC,081530,A,5230.1234,N,01322.5678,E,001.5,270.3,040704,002.0,E*00\r\n";
const std::string kNoHemisphere = Frame("GPRMC,081530,A,5230.1234,,01322.5678,E,,,040704,,");
const std::string kBadHemisphere = Frame("GPGLL,6012.5000,N,02456.7500,X,173005,A");
// Both letters are valid and both numbers are empty. That still counts as a position, with zero
// for each coordinate.
const std::string kNoLatitude = Frame("GPGLL,,N,,W,173005,A");

}  // namespace

TEST(GavrokNmeaSplit, FieldsOfAStandardSentence) {
    NmeaFields f;
    // A non-zero fill makes a slot the splitter fails to set show up below, where the unused slots
    // must read as empty strings.
    std::memset(&f, 0x5A, sizeof f);
    ASSERT_EQ(GavrokNmeaSplit(kZda.c_str(), &f), 1);
    // Six commas, "*" and the carriage return.
    EXPECT_EQ(f.FieldCount, 8);
    // The checksum covers the characters between "$" and "*", without either of them.
    EXPECT_EQ(f.Checksum, Xor("GPZDA,201530.00,04,07,2004,00,00"));
    // The checksum digits sit in the slot after the last data field; the
    // slot opened by the carriage return stays empty.
    const std::string sum = Hex2(f.Checksum);
    // The elements not listed are null pointers, which the loop takes to mean an empty slot.
    const char *expected[GAVROK_NMEA_FIELD_SLOTS] = {
        "GPZDA", "201530.00", "04", "07", "2004", "00", "00", sum.c_str()};
    for (int k = 0; k < GAVROK_NMEA_FIELD_SLOTS; ++k) {
        SCOPED_TRACE(k);
        EXPECT_STREQ(f.Fields[k], expected[k] ? expected[k] : "");
    }
}

TEST(GavrokNmeaSplit, FrameAndChecksumCases) {
    const std::string zdaBody = "GPZDA,201530.00,04,07,2004,00,00";
    // By the count in the test above, 14 commas, "*" and the carriage return make 16 fields. One
    // more comma makes 17, which the splitter refuses.
    const std::string fourteen = "GPGGA,1,2,3,4,5,6,7,8,9,10,11,12,13,14";
    // A sentence without CR: the "*" closes the last data field, and that
    // field is compared. Find a last field whose value equals the checksum.
    std::string noCrMatching;
    // The last field is itself part of the checksummed text, so changing v also changes the
    // checksum. A given prefix may have no v that equals its own checksum, hence the outer loop
    // over prefixes.
    for (int p = 0; p < 100 && noCrMatching.empty(); ++p) {
        for (int v = 0; v < 256 && noCrMatching.empty(); ++v) {
            const std::string body = "GPTXT," + std::to_string(p) + "," + Hex2(v);
            if (Xor(body) == v) noCrMatching = "$" + body + "*77";
        }
    }
    // Without a match the table case below would test an empty sentence instead of the rule it is
    // named for.
    ASSERT_FALSE(noCrMatching.empty());
    // "$", 76 characters of body, "*hh" and CR LF add up to 82. A comma goes in whenever the
    // length ends in 5, which keeps the fields at nine characters, so none of them is cut.
    std::string standard = "GPTXT,";  // exactly 82 characters with "$", "*hh" and CR LF
    while (standard.size() < 76) standard += standard.size() % 10 == 5 ? ',' : 'A';
    const std::string sentence82 = Frame(standard);
    // One character more puts "B" into the last field, which was empty, and the sentence still has
    // to split.
    const std::string sentence83 = Frame(standard + "B");
    ASSERT_EQ(sentence82.size(), 82u);
    std::string longer = standard;  // no length limit: 400 characters, 13 data fields
    while (longer.size() < 394) longer += 'C';
    // 394 characters of body plus the six of the frame.
    ASSERT_EQ(Frame(longer).size(), 400u);

    // The cases vary one thing at a time around a valid sentence. Flipping bit 0 or bit 4 of the
    // checksum changes its low or its high digit. Text after the line feed may hold "$" because
    // reading has ended there, while a second "$" before it is refused. For the 400-character
    // sentence, substr(0, 397) keeps everything up to the first checksum digit, and "0" replaces
    // the second. The 83-character sentence cut to 82 loses its line feed but keeps the carriage
    // return, so its checksum digits are still compared.
    const struct {
        const char *what;
        std::string text;
        int ok;
    } cases[] = {
        {"standard", Frame(zdaBody), 1},
        {"lower-case digits", "$" + zdaBody + "*" + Hex2(Xor(zdaBody), true) + "\r\n", 1},
        {"checksum off by one bit", "$" + zdaBody + "*" + Hex2(Xor(zdaBody) ^ 1) + "\r\n", 0},
        {"checksum high digit off", "$" + zdaBody + "*" + Hex2(Xor(zdaBody) ^ 0x10) + "\r\n", 0},
        {"data changed", "$GPZDA,201530.00,04,07,2005,00,00*" + Hex2(Xor(zdaBody)) + "\r\n", 0},
        {"blank before $", " " + Frame(zdaBody), 0},
        {"no $", Frame(zdaBody).substr(1), 0},
        {"second $", Frame("GPZDA,2015$30.00,04,07,2004,00,00"), 0},
        {"run-together", Frame(zdaBody).substr(0, 20) + Frame(zdaBody), 0},
        {"text after line feed ignored", Frame(zdaBody) + "$$$ garbage", 1},
        {"lone line feed ends it", "$" + zdaBody + "*" + Hex2(Xor(zdaBody)) + "\r", 1},
        {"no CR: checksum digits compared", "$" + zdaBody + "*" + Hex2(Xor(zdaBody)), 0},
        {"no CR: last data field compared", noCrMatching, 1},
        {"no checksum: compared with 0", "$GPTXT,hello\r\n", 1},
        {"no checksum, hex last field", "$GPTXT,beef\r\n", 0},
        {"14 data fields", Frame(fourteen), 1},
        {"15 data fields", Frame(fourteen + ",15"), 0},
        {"82 characters", sentence82, 1},
        {"83 characters", sentence83, 1},
        {"400 characters", Frame(longer), 1},
        {"400 characters, checksum off", Frame(longer).substr(0, 397) + "0\r\n", 0},
        {"82 characters without the line feed", sentence83.substr(0, 82), 1},
        {"empty", "", 0},
        {"only $", "$", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ": " << c.text);
        NmeaFields f;
        EXPECT_EQ(GavrokNmeaSplit(c.text.c_str(), &f), c.ok);
    }
    NmeaFields f;
    // A null argument is reported as a failed split, not dereferenced.
    EXPECT_EQ(GavrokNmeaSplit(nullptr, &f), 0);
    EXPECT_EQ(GavrokNmeaSplit(kZda.c_str(), nullptr), 0);
}

// A field longer than 10 characters keeps its first 10; the checksum covers
// all of them.
TEST(GavrokNmeaSplit, LongFieldIsCutButChecked) {
    // The latitude has exactly 10 characters and is kept whole; the longitude has 11 and loses its
    // final 9.
    const std::string body = "GPRMC,081530,A,5230.12345,N,01322.56789,E,,,040704,,";
    NmeaFields f;
    ASSERT_EQ(GavrokNmeaSplit(Frame(body).c_str(), &f), 1);
    EXPECT_STREQ(f.Fields[3], "5230.12345");
    EXPECT_STREQ(f.Fields[5], "01322.5678");
    // The field after the cut one starts in its own slot, so the dropped character does not spill
    // over.
    EXPECT_STREQ(f.Fields[6], "E");
    double lat, lon;
    // Altitude and source are passed as null: outputs the caller does not need may be left out.
    ASSERT_EQ(GavrokNmeaPosition(Frame(body).c_str(), &lat, &lon, nullptr, nullptr), 1);
    EXPECT_DOUBLE_EQ(lat, 5230.12345);
    EXPECT_DOUBLE_EQ(lon, 1322.5678);
    // Changing a character that was cut off still breaks the checksum.
    std::string changed = Frame(body);
    // Turns the final 9 of the longitude into 8 and leaves the checksum digits as they were.
    changed[changed.find("56789") + 4] = '8';
    EXPECT_EQ(GavrokNmeaSplit(changed.c_str(), &f), 0);
    // A whole sentence of one long field: nothing is written past its slot.
    const std::string huge = Frame("GPTXT," + std::string(70, 'Q'));
    ASSERT_EQ(GavrokNmeaSplit(huge.c_str(), &f), 1);
    EXPECT_STREQ(f.Fields[1], "QQQQQQQQQQ");
    // Slot 2 holds the checksum digits, and slot 3 is the one opened by the carriage return.
    EXPECT_STREQ(f.Fields[3], "");
}

// Receivers send sentences longer than the standard's 82 characters, with
// seven- and eight-decimal positions: they split like any other, and their
// fields are cut to 10 characters.
TEST(GavrokNmeaSplit, LongReceiverSentencesGiveTheirItems) {
    const std::string rmc = Frame("GPRMC,094512.50,A,5213.74018264,N,00452.19930517,E,0.01,211.730,170923,"
                                  "999.9000,E,D");
    const std::string gga7 = Frame("GPGGA,094512.000,5213.7401826,N,00452.1993052,E,1,08,0.9,12.413,M,"
                                   "47.020,M,,0000");
    const std::string gga8 = Frame("GPGGA,094512.50,5213.74018264,S,00452.19930517,W,1,11,1.10,1012.427,M,"
                                   "-47.020,M,1.0,0000");
    ASSERT_EQ(rmc.size(), 89u);
    ASSERT_EQ(gga7.size(), 86u);
    ASSERT_EQ(gga8.size(), 94u);
    // 32400 + 2700 + 12 = 35112 seconds after midnight. The .50 in two of the sentences does not
    // appear in the results.
    const double time = 9 * 3600 + 45 * 60 + 12;
    const double sep17 = 1694908800.0;  // 2023-09-17 00:00:00 UTC

    // The outputs start at -9, a value no case here expects, so one that is left unset fails its
    // check.
    double seconds = -9;
    int32_t ds = -9, ts = -9;
    EXPECT_EQ(GavrokNmeaDateTime(rmc.c_str(), &seconds, &ds, &ts), 1);
    EXPECT_EQ(seconds, sep17 + time);
    EXPECT_EQ(ds, GpsSourceRmc);
    EXPECT_EQ(ts, GpsSourceRmc);
    int32_t y = -9, mo = -9, d = -9, src = -9;
    EXPECT_EQ(GavrokNmeaDate(rmc.c_str(), &seconds, &y, &mo, &d, &src), 1);
    EXPECT_EQ(seconds, sep17);
    // "5213.74018264" is kept as "5213.74018" and "00452.19930517" as "00452.1993", which reads as
    // 452.1993. S and W negate the values in the last row. The RMC sentence has no altitude, so
    // that output becomes 0.0 although the position succeeds, and it has no satellite count
    // either.
    const struct {
        const std::string &text;
        int32_t source;
        double latitude, longitude, altitude;
        int satellitesOk;
        int32_t satellites;
    } cases[] = {
        {rmc, GpsSourceRmc, 5213.74018, 452.1993, 0.0, 0, 0},  // cut to 10 characters
        {gga7, GpsSourceGga, 5213.74018, 452.1993, 12.413, 1, 8},
        {gga8, GpsSourceGga, -5213.74018, -452.1993, 1012.427, 1, 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double h = -9;
        EXPECT_EQ(GavrokNmeaTime(c.text.c_str(), &h, nullptr, nullptr, nullptr, nullptr, &src), 1);
        EXPECT_EQ(h, time);
        EXPECT_EQ(src, c.source);
        double lat = -9, lon = -9, alt = -9;
        EXPECT_EQ(GavrokNmeaPosition(c.text.c_str(), &lat, &lon, &alt, &src), 1);
        EXPECT_EQ(lat, c.latitude);
        EXPECT_EQ(lon, c.longitude);
        EXPECT_EQ(alt, c.altitude);
        EXPECT_EQ(src, c.source);
        int32_t n = -9;
        EXPECT_EQ(GavrokNmeaSatellites(c.text.c_str(), &n, nullptr), c.satellitesOk);
        // When there is no count the output is still written, as 0.
        EXPECT_EQ(n, c.satellites);
    }
}

TEST(GavrokNmeaTable, RowsInOrder) {
    // The sources are written as plain numbers, so renumbering the constants makes this test fail.
    // The last entry is the end row, with an empty name and source -1.
    const struct {
        const char *name;
        int32_t source, header;
    } rows[] = {{"GPZDA", 0, 3}, {"GPRMC", 6, 3}, {"GPGGA", 1, 3}, {"GPGLL", 2, 3},
                {"GPVTG", 3, 3}, {"GPGSA", 4, 3}, {"GPGSV", 5, 3}, {nullptr, -1, 0}};
    // Must hold before the loop, which reads eight rows of the table.
    ASSERT_EQ(NmeaSentenceRows, 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NmeaSentenceTable[i].Source, rows[i].source);
        EXPECT_STREQ(NmeaSentenceTable[i].Name, rows[i].name ? rows[i].name : "");
        EXPECT_EQ(NmeaSentenceTable[i].HeaderSource, rows[i].header);
    }
}

// A status that rejects the time still leaves what was read.
TEST(GavrokNmeaTable, RejectedTimeKeepsItsFields) {
    // Calls the extractors directly, since the public operations clear their outputs when the
    // status refuses: for the same sentence GavrokNmeaTime gives zeros and source -1.
    NmeaFields f;
    ASSERT_EQ(GavrokNmeaSplit(kRmcV.c_str(), &f), 1);
    // Left without a value on purpose, because each extractor sets all its outputs before it reads
    // the sentence.
    int32_t h, m, s, us, src;
    EXPECT_EQ(NmeaGetTime(&f, &h, &m, &s, &us, &src), 0);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(m, 15);
    EXPECT_EQ(s, 30);
    EXPECT_EQ(src, 6);
    int32_t y, mo, d;
    EXPECT_EQ(NmeaGetDate(&f, &y, &mo, &d, &src), 0);
    EXPECT_EQ(y, 2004);
    EXPECT_EQ(src, 6);
}

TEST(GavrokNmea, DateTime) {
    // The sources tell which half was read even when the call fails: kGga1 has a time but no date,
    // so it gives -1 and 1. For kGga2 the time source stays 1 although its quality refuses the
    // time. A sentence that does not split gives 0 for both, the same number as the ZDA source, so
    // a caller must look at the return value before the sources.
    const struct {
        const std::string &text;
        int ok;
        double seconds;
        int32_t dateSource, timeSource;
    } cases[] = {
        {kRmcA, 1, kJuly4 + 8 * 3600 + 15 * 60 + 30, 6, 6},
        {kZda, 1, kJuly4 + 20 * 3600 + 15 * 60 + 30, 0, 0},
        {kRmcFraction, 1, kJuly4 + 12 * 3600 + 35 * 60 + 19, 6, 6},
        {kRmcV, 0, 0.0, 6, 6},  // read, then refused by the status
        {kRmcNoDate, 0, 0.0, -1, 6},
        {kRmcNoTime, 0, 0.0, 6, -1},
        {kGga1, 0, 0.0, -1, 1},
        {kGga2, 0, 0.0, -1, 1},
        {kZda1969, 0, 0.0, 0, 0},  // outside the range
        {kGnRmc, 0, 0.0, -1, -1},
        {kVtg, 0, 0.0, -1, -1},
        {kBadSum, 0, 0.0, 0, 0},  // not split: the sources stay 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double s = -9;
        int32_t ds = -9, ts = -9;
        EXPECT_EQ(GavrokNmeaDateTime(c.text.c_str(), &s, &ds, &ts), c.ok);
        EXPECT_EQ(s, c.seconds);
        EXPECT_EQ(ds, c.dateSource);
        EXPECT_EQ(ts, c.timeSource);
        // The result must not depend on which outputs were asked for.
        EXPECT_EQ(GavrokNmeaDateTime(c.text.c_str(), nullptr, nullptr, nullptr), c.ok);
    }
}

// Dates after 2038-01-19 are timed up to the end of the unsigned 32-bit
// count of seconds (2106-02-07 06:28:15); later ones fail like 1969.
TEST(GavrokNmea, DatesPast2038) {
    // 03:14:07 is 11647 seconds, and 2147472000 + 11647 = 2147483647, the largest signed 32-bit
    // value; one second later must not wrap. The two-digit year 38 in the RMC sentence is read as
    // 2038. In 2106, 4294944000 + 23295 = 4294967295 is the last count that fits. The second after
    // it fails as a date and time, while the date alone still succeeds because its midnight fits.
    const struct {
        std::string text;
        int ok;
        double seconds, midnight;
    } cases[] = {
        {Frame("GPZDA,031407,19,01,2038,00,00"), 1, 2147483647.0, 2147472000.0},
        {Frame("GPZDA,031408,19,01,2038,00,00"), 1, 2147483648.0, 2147472000.0},
        {Frame("GPRMC,000000,A,5230.1234,N,01322.5678,E,0,0,200138,,"), 1, 2147558400.0, 2147558400.0},
        {Frame("GPZDA,120000,01,03,2100,00,00"), 1, 4107585600.0, 4107542400.0},
        {Frame("GPZDA,062815,07,02,2106,00,00"), 1, 4294967295.0, 4294944000.0},
        {Frame("GPZDA,062816,07,02,2106,00,00"), 0, 0.0, 4294944000.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double s = -9;
        EXPECT_EQ(GavrokNmeaDateTime(c.text.c_str(), &s, nullptr, nullptr), c.ok);
        EXPECT_EQ(s, c.seconds);
        double midnight = -9;
        EXPECT_EQ(GavrokNmeaDate(c.text.c_str(), &midnight, nullptr, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(midnight, c.midnight);
    }
}

TEST(GavrokNmea, Time) {
    // Unlike GavrokNmeaDateTime, a refused time leaves nothing behind here: all the numbers are 0
    // and the source is -1.
    const struct {
        const std::string &text;
        int ok;
        int32_t hour, minute, second, source;
    } cases[] = {
        {kRmcFraction, 1, 12, 35, 19, 6},  // the fraction is dropped
        {kZda, 1, 20, 15, 30, 0},
        {kGga1, 1, 6, 17, 22, 1},
        {kGga2, 0, 0, 0, 0, -1},  // fix quality must be exactly 1
        {kGga0, 0, 0, 0, 0, -1},
        {kGllA, 1, 17, 30, 5, 2},
        {kGllV, 0, 0, 0, 0, -1},
        {kRmcV, 0, 0, 0, 0, -1},
        {kRmcNoTime, 0, 0, 0, 0, -1},
        {kGsv, 0, 0, 0, 0, -1},
        {kGnRmc, 0, 0, 0, 0, -1},
        {kBadSum, 0, 0, 0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double s = -9;
        int32_t h = -9, m = -9, sec = -9, us = -9, src = -9;
        EXPECT_EQ(GavrokNmeaTime(c.text.c_str(), &s, &h, &m, &sec, &us, &src), c.ok);
        // For kGga1 this is 6 * 3600 + 17 * 60 + 22 = 22642, the seconds since midnight without a
        // date.
        EXPECT_EQ(s, c.ok ? c.hour * 3600.0 + c.minute * 60 + c.second : 0.0);
        EXPECT_EQ(h, c.hour);
        EXPECT_EQ(m, c.minute);
        EXPECT_EQ(sec, c.second);
        // Stays 0 even for kRmcFraction, whose time ends in .75.
        EXPECT_EQ(us, 0);
        EXPECT_EQ(src, c.source);
    }
}

TEST(GavrokNmea, Date) {
    // A date needs all its parts, an accepting status and a year in range. kZda1969 is readable
    // but out of range, so its year, month and day are cleared too.
    const struct {
        const std::string &text;
        int ok;
        int32_t year, month, day, source;
    } cases[] = {
        {kRmcA, 1, 2004, 7, 4, 6},
        {kZda, 1, 2004, 7, 4, 0},
        {kRmcV, 0, 0, 0, 0, -1},
        {kRmcNoDate, 0, 0, 0, 0, -1},
        {kZdaNoYear, 0, 0, 0, 0, -1},
        {kZda1969, 0, 0, 0, 0, -1},
        {kGga1, 0, 0, 0, 0, -1},
        {kGnRmc, 0, 0, 0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double s = -9;
        int32_t y = -9, m = -9, d = -9, src = -9;
        EXPECT_EQ(GavrokNmeaDate(c.text.c_str(), &s, &y, &m, &d, &src), c.ok);
        // The accepted sentences are all of 4 July 2004, and the seconds are those of its
        // midnight, without the time of day.
        EXPECT_EQ(s, c.ok ? kJuly4 : 0.0);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(src, c.source);
    }
}

TEST(GavrokNmea, Position) {
    // Coordinates keep the form of the sentence, degrees times 100 plus minutes: 5230.1234 is 52
    // degrees 30.1234 minutes and is not converted. Only the sign is added, so 4807.038 with S
    // becomes -4807.038. A letter that is empty or wrong makes the whole position fail, as in
    // kNoHemisphere, where the longitude is complete.
    const struct {
        const std::string &text;
        int ok;
        double latitude, longitude, altitude;
        int32_t source;
    } cases[] = {
        {kRmcA, 1, 5230.1234, 1322.5678, 0.0, 6},
        {kRmcV, 1, 5230.1234, 1322.5678, 0.0, 6},  // no status for positions
        {kRmcFraction, 1, -4807.038, -7000.25, 0.0, 6},
        {kGga1, 1, -3345.6789, 15112.3456, 38.5, 1},
        {kGga2, 1, -3345.6789, 15112.3456, -12.25, 1},
        {kGllA, 1, 6012.5, 2456.75, 0.0, 2},
        {kNoLatitude, 1, 0.0, -0.0, 0.0, 2},
        {kGga0, 0, 0.0, 0.0, 0.0, -1},  // empty hemisphere letters
        {kNoHemisphere, 0, 0.0, 0.0, 0.0, -1},
        {kBadHemisphere, 0, 0.0, 0.0, 0.0, -1},
        {kZda, 0, 0.0, 0.0, 0.0, -1},
        {kGnRmc, 0, 0.0, 0.0, 0.0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double lat = -9, lon = -9, alt = -9;
        int32_t src = -9;
        EXPECT_EQ(GavrokNmeaPosition(c.text.c_str(), &lat, &lon, &alt, &src), c.ok);
        EXPECT_EQ(lat, c.latitude);
        // -0.0 and 0.0 compare equal, so this does not check the sign of the zero longitude of
        // kNoLatitude.
        EXPECT_EQ(lon, c.longitude);
        EXPECT_EQ(alt, c.altitude);
        EXPECT_EQ(src, c.source);
    }
}

TEST(GavrokNmea, Satellites) {
    // kGga0 succeeds with a count of 0, whereas kRmcA fails with the same 0; only the return value
    // and the source tell "no satellites" from "no count". GSV has its count in field 3.
    const struct {
        const std::string &text;
        int ok;
        int32_t count, source;
    } cases[] = {
        {kGga1, 1, 7, 1},
        {kGga2, 1, 9, 1},  // no status for satellite counts
        {kGga0, 1, 0, 1},
        {kGsv, 1, 11, 5},
        {kRmcA, 0, 0, -1},
        {kVtg, 0, 0, -1},
        {kGnRmc, 0, 0, -1},
        {kBadSum, 0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t n = -9, src = -9;
        EXPECT_EQ(GavrokNmeaSatellites(c.text.c_str(), &n, &src), c.ok);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(src, c.source);
        EXPECT_EQ(GavrokNmeaSatellites(c.text.c_str(), nullptr, nullptr), c.ok);
    }
}

// The number fields are read as the C library's "%d" and "%lf" read them:
// the same fields through the operations and through sscanf. A number field
// without a number gives no satellite count and leaves a position's 0.0.
TEST(GavrokNmea, NumberFieldsReadAsTheCConversions) {
    // Mixes signs, blanks, trailing text, hexadecimal, exponents, infinities, NaN and values too
    // large or too small for a double. "0x10" shows how the two conversions differ: "%d" stops at
    // the x and gives 0, "%lf" gives 16.
    const char *fields[] = {"12",     "+3",      "-4",         "7.9",         "5x",        "x5",
                            "",       "-",       "+",          " 8",          "\t-6",      "0x10",
                            "0X1f",   "0x",      "0x.",        "0xg",         "1E2",       "1e",
                            "1e+",    "12.5E-1", "-.5",        ".",           "e5",        "1.5e3x",
                            "0x1p3",  "0x1.8P+1", "inf",       "-INFINITY",   "infinit",   "nan",
                            "-nan(1)", "1e400",   "-1e400",    "1e-400",      "4.9e-324",  "4807.038",
                            "0000.000", "2147483647", "-2147483648", "0007",  "1 2", "-12345678.9"};
    for (const char *field : fields) {
        SCOPED_TRACE(std::string("field \"") + field + "\"");
        // The reference must see the same cut text: "-2147483648" has 11 characters and is
        // compared as "-214748364".
        const std::string slot = std::string(field).substr(0, GAVROK_NMEA_FIELD_CHARS);  // as the splitter keeps it
        int32_t expectedCount = 0;
        // An empty field makes sscanf return EOF and not 0, so only a result of exactly 1 counts
        // as a number.
        const int countOk = std::sscanf(slot.c_str(), "%d", &expectedCount) == 1 ? 1 : 0;
        int32_t n = -9;
        EXPECT_EQ(GavrokNmeaSatellites(Frame(std::string("GPGSV,1,1,") + field).c_str(), &n, nullptr), countOk);
        EXPECT_EQ(n, countOk ? expectedCount : 0);

        double expected = 0.0;
        if (std::sscanf(slot.c_str(), "%lf", &expected) != 1) expected = 0.0;
        // The same field serves as latitude (field 2), longitude (field 4) and altitude (field 9).
        // W makes the longitude the negated value.
        const std::string gga =
            Frame(std::string("GPGGA,1,") + field + ",N," + field + ",W,1,08,0.9," + field + ",M,,M,,");
        double lat = -9, lon = -9, alt = -9;
        ASSERT_EQ(GavrokNmeaPosition(gga.c_str(), &lat, &lon, &alt, nullptr), 1);
        // NaN is not equal to itself, so EXPECT_EQ would fail on a correct result.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(lat) && std::isnan(lon) && std::isnan(alt));
        } else {
            EXPECT_EQ(lat, expected);
            EXPECT_EQ(lon, -expected);
            EXPECT_EQ(alt, expected);
            // The comparison above cannot tell -0.0 from 0.0, so the sign is checked separately.
            EXPECT_EQ(std::signbit(alt), std::signbit(expected));
        }
    }
    // On every platform: an exponent and a hexadecimal number are read.
    double lat = -9, lon = -9, alt = -9;
    // The expected values are written out here, so this part does not depend on what the local
    // sscanf does. W turns 0x10, which is 16, into -16.
    ASSERT_EQ(GavrokNmeaPosition(Frame("GPGGA,1,1E2,N,0x10,W,1,08,0.9,12.5e-1,M,,M,,").c_str(), &lat, &lon,
                                 &alt, nullptr),
              1);
    EXPECT_EQ(lat, 100.0);
    EXPECT_EQ(lon, -16.0);
    EXPECT_EQ(alt, 1.25);
    // Where "%d" has no defined result, a number beyond 32 bits is held at
    // the nearest limit.
    int32_t n = -9;
    // The number has exactly 10 digits, so the splitter keeps it whole and the limit is applied to
    // the full value.
    EXPECT_EQ(GavrokNmeaSatellites(Frame("GPGSV,1,1,9999999999").c_str(), &n, nullptr), 1);
    EXPECT_EQ(n, INT32_MAX);
}

TEST(GavrokNmea, SplitAndJoinTriples) {
    // A triple is a * 10000 + b * 100 + c, so 123519 is 12, 35, 19, and 40704 is the date 040704
    // without its leading zero. Division toward zero gives all three parts of a negative value its
    // sign. The first part has no limit of two digits: 99999999 gives 9999, 99, 99.
    const struct {
        int32_t value, a, b, c;
    } cases[] = {{123519, 12, 35, 19}, {40704, 4, 7, 4}, {0, 0, 0, 0}, {235959, 23, 59, 59},
                 {-123519, -12, -35, -19}, {99999999, 9999, 99, 99}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        int32_t a = -1, b = -1, d = -1, joined = -1;
        EXPECT_EQ(GavrokSplitTriple(c.value, &a, &b, &d), 1);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(d, c.c);
        // Joins the parts just split, so the two operations are also checked as inverses of each
        // other.
        EXPECT_EQ(GavrokJoinTriple(a, b, d, &joined), 1);
        EXPECT_EQ(joined, c.value);
    }
    int32_t out = 0;
    // Only success is checked, not the wrapped value.
    EXPECT_EQ(GavrokJoinTriple(INT32_MAX, INT32_MAX, INT32_MAX, &out), 1);  // wraps, defined
    EXPECT_EQ(GavrokJoinTriple(1, 2, 3, nullptr), 0);
    // One missing output is enough to make the split fail.
    EXPECT_EQ(GavrokSplitTriple(1, nullptr, &out, &out), 0);
}
