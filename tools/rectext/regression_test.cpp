// SPDX-License-Identifier: MIT
// Inputs found by fuzzing, kept as tests: each once broke a property the
// fuzz target checks (fuzz/), and the fix keeps it from coming back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "analog_listing.h"
#include "time_text.h"
#include "gavrok.h"
#include "recording.h"
#include "testsupport.h"

using qktest::Bytes;
namespace off = qktest::off;

// timestamp_fuzz: a time far outside any recording's years gave its whole
// printf length (315) although only 31 characters fit the time column, so
// the fast listing copied bytes that were never written (and could run
// past its block). Cut to the column, such a text would read as another
// time: the column says "Time error" instead, as for a point without a
// time, in the fast and the plain texts alike. Texts that just fit stay.
TEST(FuzzRegression, TimeTheColumnCannotHoldIsATimeError) {
    struct Case {
        int timeMode;
        double seconds;
        const char *expected;
    } cases[] = {
        {2, -0x1.a0aa6a6a6a60ap+1016, "Time error"},  // the crashing input
        {2, 0x1p91, "Time error"},
        {2, 1e25, "Time error"},
        {2, 1e23, "99999999999999991611392.000000"},  // 30 characters
        {2, -1e23, "-99999999999999991611392.000000"},  // 31
        {1, -1e300, "Time error"},                   // beyond -2^53: no date of its own
        {1, 1e17, "Time error"},
        {1, std::nan(""), "Time error"},
        {1, -9007199254740992.0, "Time error"},      // a date of 32 characters
        {1, 9007199254740992.0, "285428751/11/12 07:36:32.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        for (bool plain : {false, true}) {
            char text[40];
            std::memset(text, 'x', sizeof text);
            TimeTexts texts(plain);
            const int n = texts.Format(c.timeMode, c.seconds, text);
            EXPECT_STREQ(text, c.expected);
            EXPECT_EQ(n, std::strcmp(c.expected, "Time error") == 0 ? -10 : static_cast<int>(std::strlen(c.expected)));
        }
    }
}

namespace {

Bytes Header(int32_t startPoint) {
    Bytes h = qktest::DefaultHeaderBytes();
    h.putI32At(off::FileStartPtNum, startPoint);
    h.putI32At(off::Channels, 4).putI32At(off::ChannelMarkIndex, 3);
    h.putF64At(off::AtodSamplingRate, 100.0);
    h.putI32At(off::CounterType, 0).putI32At(off::CounterFreq, 1);
    const size_t t0 = off::TimePoint0;
    h.putI32At(t0 + off::TpYear, 2026).putI32At(t0 + off::TpMonth, 3).putI32At(t0 + off::TpDay, 1);
    h.putI32At(t0 + off::TpHour, 12).putI32At(t0 + off::TpMinute, 0).putI32At(t0 + off::TpSecond, 0);
    h.putI32At(t0 + off::TpMicrosecond, 0);
    return h;
}

// Two points of four channels; channel 3 holds the marks.
Bytes Points(uint32_t mark0, uint32_t mark1) {
    return Bytes().i32(0).i32(0).i32(0).u32(mark0).i32(0).i32(0).i32(0).u32(mark1);
}

Bytes Pps(uint32_t event, uint32_t atPps, uint32_t atDready) {
    return Bytes().u32(3).u32(event).u32(atPps).u32(0).u32(atDready).u32(0);
}

Bytes Serial(uint32_t event, const std::string &sentence) {
    Bytes b;
    b.u32(0).u32(event).i32(sentence.empty() ? 0 : 1).text(sentence, 7 * 83).zeros(3);
    return b;
}

}  // namespace

// The same input through rectext: events 1 and 2^31 + 1 one sample point
// apart, one counter tick between their pulses and 2^30 ticks to the
// second mark, so that method 2 places the points of a file far later in
// the run at 2^91 seconds and more. Each such time column reads "Time
// error" (its text would not fit) and the fast listing is the plain
// reference listing.
TEST(FuzzRegression, ListingOfTimesFarOutsideTheColumn) {
    qktest::TempDir dir;
    const std::string sentence =
        qktest::NmeaSentence("GPRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,010326,003.1,W");
    const uint32_t late = 0x80000001u;
    Bytes first = qktest::HeaderArea(Header(0));
    first.append(qktest::Record("TA24", Points(1, late)))
        .append(qktest::Record("TPPS", Pps(1, 0, 0).append(Pps(late, 1, 1u << 30))))
        .append(qktest::Record("TSER", Serial(1, sentence).append(Serial(late, ""))))
        .append(qktest::Record("TEOF", Bytes()));
    Bytes second = qktest::HeaderArea(Header(1 << 30));
    second.append(qktest::Record("TA24", Points(0, 0))).append(qktest::Record("TEOF", Bytes()));
    qktest::WriteFile(dir.file("00000001.DAT"), first.str());
    qktest::WriteFile(dir.file("00000002.DAT"), second.str());

    auto plain = qktest::RunProgram("rectext_plain", {"00000001.DAT", "/seq", "/tsec"}, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const std::string reference = qktest::ReadFile(dir.file("00000002.ASC"));
    auto fast = qktest::RunProgram("rectext", {"00000001.DAT", "/seq", "/tsec"}, dir.path());
    ASSERT_EQ(fast.exitCode, 0) << fast.out;
    const std::string listing = qktest::ReadFile(dir.file("00000002.ASC"));
    EXPECT_EQ(listing, reference);

    // 2^91 and 2^91 + 2^61 seconds.
    const std::string zeros = "          +0          +0          +0          +0";
    const std::string records = qktest::NativeText(
        "\nRecord Type: 24 bit analog data,  Tag: TA24,  Bytes: 32\n"
        "1073741824  000" + zeros + " Time error   \n"
        "1073741825  001" + zeros + " Time error   \n"
        "\nRecord Type: End of File,  Tag: TEOF,  Bytes: 0\n");
    ASSERT_GE(listing.size(), records.size());
    EXPECT_EQ(listing.substr(listing.size() - records.size()), records);
}
