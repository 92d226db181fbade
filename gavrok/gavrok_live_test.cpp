// SPDX-License-Identifier: MIT
// Tests of the live GPS time over the recording fake of the system layer:
// the fake device answers the latest-mark and counter-frequency requests
// with blocks written byte by byte here.
#include "gavrok_live.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gavrok.h"
#include "gavrok_live_internal.h"
#include "sys/sys_fake.h"
#include "testsupport.h"

namespace {

// 2004-07-04 00:00:00 and 12:00:00 UTC.
const double kMidnight = 1088899200.0;
// Noon is midnight plus 43200 seconds. With the default block the mark lies two events and 250
// counts after the sentence time, so a sentence for noon gives kNoon + 2.25.
const double kNoon = 1088942400.0;

using qktest::NmeaSentence;

// The status is fixed at A, so the time and date count. North and east make both coordinates
// positive, the opposite of Gga, which lets a test tell which sentence gave the position.
std::string Rmc(const std::string &hhmmss, const std::string &ddmmyy) {
    return NmeaSentence("GPRMC," + hhmmss + ",A,4807.038,N,01131.000,E,000.0,084.4," + ddmmyy + ",003.1,W");
}

// Carries no date, so a block with only this sentence takes its date from the PC clock. Quality 0
// or 2 makes its time unusable, while its satellite count of 8 and its position can still be used.
std::string Gga(const std::string &hhmmss, int quality = 1) {
    return NmeaSentence("GPGGA," + hhmmss + ",4807.038,S,01131.000,W," + std::to_string(quality) +
                ",08,0.9,545.4,M,46.9,M,,");
}

// The four-digit year lets a test name years such as 1969 and 2106, which the two digits of an RMC
// date cannot tell apart from other centuries.
std::string Zda(const std::string &hhmmss, const std::string &dd, const std::string &mm,
                const std::string &yyyy) {
    return NmeaSentence("GPZDA," + hhmmss + "," + dd + "," + mm + "," + yyyy + ",00,00");
}

// Gives a satellite count but no time, so a block of these alone tests the path that counts on
// from a saved event.
std::string Gsv(int satellites) {
    char n[4];
    std::snprintf(n, sizeof n, "%02d", satellites);
    return NmeaSentence(std::string("GPGSV,1,1,") + n + ",01,40,083,46,02,17,308,41");
}

// NmeaCount is the number of sentences given.
const int32_t kCountOfSentences = INT32_MIN;

// One latest-mark block.
struct Block {
    // The two low bits mark the block as valid. Bit 2 is clear, which demands an event distance of
    // 2, and 1001 - 999 meets it.
    uint32_t flags = 3;
    uint32_t pps = 1001;
    uint32_t serial = 999;
    // It takes 128 counts to reach the wrap and 122 more to reach the data-ready value, 250 in
    // all.
    uint64_t atPps = 0x1FFFFFF80ull;     // the low word wraps before the data-ready,
    uint64_t atDready = 0x20000007Aull;  // 250 counts later
    // The default is a value no test passes as a count, so -1 and 0 remain free to be tested as
    // counts the driver might send.
    int32_t count = kCountOfSentences;
    std::vector<std::string> sentences;
    std::string slot0Raw;              // when set, slot 0 holds these 83 bytes

    // Writes the fields in the order of GavrokLatestMark: 16 bytes of flags, events and spare, 16
    // of counters, 4 of count, 7 x 83 = 581 of slots and 7 of spare, 624 together. Each 64-bit
    // counter goes out low word first, as the little-endian layout needs.
    std::string bytes() const {
        qktest::Bytes b;
        b.u32(flags).u32(pps).u32(serial).zeros(4);
        b.u32(static_cast<uint32_t>(atPps)).u32(static_cast<uint32_t>(atPps >> 32));
        b.u32(static_cast<uint32_t>(atDready)).u32(static_cast<uint32_t>(atDready >> 32));
        b.i32(count != kCountOfSentences ? count : static_cast<int32_t>(sentences.size()));
        for (size_t k = 0; k < 7; ++k) {
            // A raw slot 0 hides sentences[0], which still adds to the default count. Tests that
            // set it therefore put an empty string first to keep the later sentences in slots 1
            // and up.
            if (k == 0 && !slot0Raw.empty())
                b.raw(slot0Raw);
            else
                b.text(k < sentences.size() ? sentences[k] : "", 83);
        }
        b.zeros(7);
        return b.str();
    }
};

// The fake device: the block, the frequency, and which request fails.
struct Device {
    std::string block;
    // At 1000 counts per second one count is a millisecond, so the default 250 counts become 0.25
    // s.
    int32_t frequency = 1000;
    // A value other than 0 makes the latest-mark request fail with that system error;
    // frequencyError does the same for the frequency request.
    uint32_t latestError = 0;
    uint32_t frequencyError = 0;
} device;

// Stands in for the driver once SetUp has installed it. It answers from the global device,
// returning 1 with the data copied out, or 0 with a system error stored.
int FakeDevice(uint32_t code, const void *, uint32_t, void *output, uint32_t outputSize,
               uint32_t *returned, uint32_t *error) {
    if (code == IOCTL_GAVROK_GET_LATEST_MARK) {
        // The comma expression stores the error first and then yields 0 as the return value.
        if (device.latestError) return *error = device.latestError, 0;
        // The copy below takes its length from the prepared block, so the caller's buffer size is
        // checked here against the 624 bytes of the layout.
        EXPECT_EQ(outputSize, 624u);
        std::memcpy(output, device.block.data(), device.block.size());
        *returned = static_cast<uint32_t>(device.block.size());
        return 1;
    }
    if (code == IOCTL_GAVROK_GET_COUNTER_FREQ) {
        if (device.frequencyError) return *error = device.frequencyError, 0;
        const std::string f = qktest::Bytes().i32(device.frequency).str();
        std::memcpy(output, f.data(), 4);
        *returned = 4;
        return 1;
    }
    // A request other than these two marks the test as failed, so a new driver call in the live
    // code must be given an answer here.
    ADD_FAILURE() << "unexpected request " << std::hex << code;
    return *error = 1, 0;
}

// Every output of GavrokLatestMarkTime.
struct Result {
    // The start values differ from what the call stores or returns in these tests, so an output it
    // leaves untouched shows up in the comparisons.
    int ok = -1;
    double seconds = -9;
    int32_t year = -9, month = -9, day = -9, hour = -9, minute = -9, second = -9,
            microsecond = -9, satellites = -9;
    double latitude = -9, longitude = -9, altitude = -9;
    GpsSourceCode dateSource = -9, timeSource = -9, satellitesSource = -9, positionSource = -9;
    GavrokError error = -9;
};

// Only the block is replaced before the call. The frequency, the forced errors, the PC clock and
// the saved event stay as the test left them, which is how one test can build on an earlier call.
Result LatestMarkTime(const Block &block) {
    device.block = block.bytes();
    Result r;
    r.ok = GavrokLatestMarkTime(GAVROK_FAKE_DRIVER, &r.seconds, &r.year, &r.month, &r.day,
                                &r.hour, &r.minute, &r.second, &r.microsecond, &r.satellites,
                                &r.latitude, &r.longitude, &r.altitude, &r.dateSource,
                                &r.timeSource, &r.satellitesSource, &r.positionSource, &r.error);
    return r;
}

// The outputs of a failure: their empty values, the error and possibly a
// satellite count.
void ExpectFailure(const Result &r, GavrokError error, int32_t satellites = 0) {
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, error);
    EXPECT_EQ(r.seconds, 0.0);
    // One sum covers seven outputs: with the others at 0, any field still holding its start value
    // of -9 moves the sum away from 0.
    EXPECT_EQ(r.year + r.month + r.day + r.hour + r.minute + r.second + r.microsecond, 0);
    EXPECT_EQ(r.satellites, satellites);
    EXPECT_EQ(r.latitude + r.longitude + r.altitude, 0.0);
    EXPECT_EQ(r.dateSource, -1);
    EXPECT_EQ(r.timeSource, -1);
    // This stays -1 even when a count is expected, because the return without a time stores the
    // satellite count but not its source.
    EXPECT_EQ(r.satellitesSource, -1);
    EXPECT_EQ(r.positionSource, -1);
}

// Sentences of 2004-07-04 12:00:00.
std::vector<std::string> Noon() { return {Rmc("120000.00", "040704"), Gga("120000.00"), Gsv(11)}; }

// Starts each test with a fresh fake system, default device answers and no saved event. The saved
// event and its time live as long as the process, so without forgetting them a block without a
// time could be counted on from an earlier test.
class GavrokLive : public ::testing::Test {
  protected:
    void SetUp() override {
        GavrokFakeReset();
        GavrokFake.Device = FakeDevice;
        // The PC clock agrees with the Noon sentences, so by default no week rollover is applied
        // and a missing date becomes 4 July 2004.
        GavrokFake.ClockSeconds = static_cast<int64_t>(kNoon);
        device = Device();
        GavrokLiveForget();
    }
    void TearDown() override {
        GavrokFakeReset();
        GavrokLiveForget();
    }
};

// The RMC supplies time, date and position and the GGA the satellites. All four items are then
// found and the scan ends, so the 11 satellites of the GSV are not used.
TEST_F(GavrokLive, TimeOfTheLatestMarkFromTheSentencesEventsAndCounter) {
    Block b;
    b.sentences = Noon();
    const Result r = LatestMarkTime(b);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.error, 0);
    // 12:00:00 at event 999, two events on, 250 counts of 1000 per second.
    EXPECT_EQ(r.seconds, kNoon + 2.25);
    EXPECT_EQ((std::vector<int32_t>{r.year, r.month, r.day, r.hour, r.minute, r.second,
                                    r.microsecond}),
              (std::vector<int32_t>{2004, 7, 4, 12, 0, 2, 250000}));
    EXPECT_EQ(r.dateSource, GpsSourceRmc);
    EXPECT_EQ(r.timeSource, GpsSourceRmc);
    EXPECT_EQ(r.satellites, 8);  // the GGA comes first
    EXPECT_EQ(r.satellitesSource, GpsSourceGga);
    EXPECT_EQ(r.latitude, 4807.038);  // the RMC's north and east come first
    EXPECT_EQ(r.longitude, 1131.0);
    EXPECT_EQ(r.altitude, 0.0);  // an RMC has no altitude
    EXPECT_EQ(r.positionSource, GpsSourceRmc);
    EXPECT_EQ(GavrokLastError, 0u);

    // Every output may be left out.
    EXPECT_EQ(GavrokLatestMarkTime(GAVROK_FAKE_DRIVER, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
}

// The distance is an unsigned 32-bit difference that must be 1 with bit 2 set and 2 with it clear.
// Across the wrap, 1 - 0xFFFFFFFF still gives 2, whereas 1001 - 1002 gives a huge number and is
// refused.
TEST_F(GavrokLive, TheEventDistanceMustMatchFlagsBit2) {
    const struct {
        uint32_t flags, pps, serial;
        int ok;
        GavrokError error;
        double seconds;
    } cases[] = {
        {3, 1001, 999, 1, 0, kNoon + 2.25},
        {7, 1001, 999, 0, 10, 0},
        {7, 1001, 1000, 1, 0, kNoon + 1.25},
        {3, 1001, 1000, 0, 10, 0},
        {3, 1001, 1001, 0, 10, 0},
        {7, 1001, 1002, 0, 10, 0},
        {0xFFFFFFFBu, 1001, 999, 1, 0, kNoon + 2.25},  // other bits do not count
        {3, 1, 0xFFFFFFFFu, 1, 0, kNoon + 2.25},       // the event count wrapped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Flags " << c.flags << " events " << c.pps << " "
                                        << c.serial);
        // With no saved event, a correct time in a row can only come from that row's own
        // sentences.
        GavrokLiveForget();
        Block b;
        b.flags = c.flags;
        b.pps = c.pps;
        b.serial = c.serial;
        b.sentences = Noon();
        const Result r = LatestMarkTime(b);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.seconds, c.seconds);
        if (!c.ok) ExpectFailure(r, c.error);
    }
}

// Each row lacks a valid bit or has an event number of 0. This is reported with error 0, so a
// caller can tell a mark that is not there yet from a failed request.
TEST_F(GavrokLive, ABlockWithoutAValidMarkGivesNone) {
    const struct {
        uint32_t flags, pps, serial;
    } cases[] = {{1, 1001, 999}, {2, 1001, 999}, {4, 1001, 1000}, {0, 0, 0},
                 {3, 0, 999},    {3, 1001, 0},   {7, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Flags " << c.flags << " events " << c.pps << " "
                                        << c.serial);
        Block b;
        b.flags = c.flags;
        b.pps = c.pps;
        b.serial = c.serial;
        b.sentences = Noon();
        ExpectFailure(LatestMarkTime(b), GavrokErrorNone);
    }
    // Nothing was asked beyond the block.
    EXPECT_EQ(GavrokFake.CallCount, 7);
}

TEST_F(GavrokLive, FailedRequestsAndUnusableFrequencies) {
    Block b;
    b.sentences = Noon();
    // The system error must reach GavrokLastError unchanged, while the caller's error variable
    // gets the library's own code 7.
    device.latestError = 31;
    ExpectFailure(LatestMarkTime(b), GavrokErrorDriverRequest);
    EXPECT_EQ(GavrokLastError, 31u);

    // Fresh defaults let the block request succeed again, so the next failure comes from the
    // frequency request.
    device = Device();
    device.frequencyError = 1117;
    ExpectFailure(LatestMarkTime(b), GavrokErrorDriverRequest);
    EXPECT_EQ(GavrokLastError, 1117u);

    // Zero cannot be divided by, and a negative frequency would put the sample point before the
    // pulse; both end with code 1.
    for (int32_t frequency : {0, -1000}) {
        SCOPED_TRACE(frequency);
        device = Device();
        device.frequency = frequency;
        ExpectFailure(LatestMarkTime(b), GavrokErrorNotAvailable);
    }

    // The invalid handle fails the block request.
    Result r;
    EXPECT_EQ(GavrokLatestMarkTime(GAVROK_INVALID_HANDLE, &r.seconds, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, &r.dateSource, nullptr, nullptr, nullptr, &r.error),
              0);
    EXPECT_EQ(r.error, GavrokErrorDriverRequest);
    // The outputs are emptied before the first request, so they hold their empty values even when
    // that request fails.
    EXPECT_EQ(r.dateSource, -1);
    EXPECT_EQ(GavrokLastError, 1058u);
}

TEST_F(GavrokLive, TheCounterDelayIsTheLow32BitDifferenceOverTheFrequency) {
    // The second row has 16 counts before the wrap and 234 after it, 250 in all. In the third the
    // low words give 0 - 250 = -250, a quarter second before the pulse, and the differing high
    // words have no effect. The last is 5000000 / 10000000 = 0.5 s.
    const struct {
        uint64_t atPps, atDready;
        int32_t frequency;
        double seconds;
        int32_t second, microsecond;
    } cases[] = {
        {1000, 1250, 1000, kNoon + 2.25, 2, 250000},
        {0xFFFFFFF0ull, 0x100000000ull + 234, 1000, kNoon + 2.25, 2, 250000},
        {0x500000000ull + 250, 0x700000000ull, 1000, kNoon + 1.75, 1, 750000},  // -250
        {0, 5000000, 10000000, kNoon + 2.5, 2, 500000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.atPps << " " << c.atDready);
        Block b;
        b.atPps = c.atPps;
        b.atDready = c.atDready;
        b.sentences = Noon();
        device.frequency = c.frequency;
        const Result r = LatestMarkTime(b);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.seconds, c.seconds);
        EXPECT_EQ(r.second, c.second);
        EXPECT_EQ(r.microsecond, c.microsecond);
    }
}

// The PC date is joined to the GPS time of day and then shifted to the nearest day. In the first
// row the PC clock reads 00:00:01 on 5 July; 23:59:59 on that date would be almost a day ahead, so
// the result moves back to 4 July.
TEST_F(GavrokLive, WithoutADateThePcClockGivesItOnTheNearerSideOfMidnight) {
    // The midnight between 4 and 5 July, around which most rows place the GPS time and the PC
    // clock.
    const double julyFifth = kMidnight + 86400;
    const struct {
        const char *what;
        const char *gps;
        double pc;
        double pulse;  // the time of the serial event
    } cases[] = {
        {"GPS before midnight, PC after", "235959.00", julyFifth + 1, julyFifth - 1},
        {"GPS after midnight, PC before", "000001.00", julyFifth - 1, julyFifth + 1},
        // The day nearest to the PC clock, however many hours (up to 12)
        // the clock is off: kept in local time, or never set.
        {"PC two hours behind on the same date", "235959.00", julyFifth - 1 - 7200, julyFifth - 1},
        {"PC five hours behind across midnight", "003000.00", julyFifth + 1800 - 18000, julyFifth + 1800},
        {"PC four hours behind on the same date", "233000.00", julyFifth - 1800 - 14400, julyFifth - 1800},
        {"PC an hour and a second ahead across midnight", "233000.00", julyFifth - 1800 + 3601,
         julyFifth - 1800},
        {"PC two hours ahead across midnight", "233000.00", julyFifth - 1800 + 7200, julyFifth - 1800},
        {"PC two hours ahead on the same date", "003000.00", julyFifth + 1800 + 7200, julyFifth + 1800},
        {"PC five hours behind at noon", "120000.00", kNoon - 18000, kNoon},
        {"same day", "120000.00", kNoon + 30, kNoon},
        {"exactly an hour apart", "130000.00", kNoon, kNoon + 3600},
        {"eleven hours apart", "230000.00", kNoon, kNoon + 39600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GavrokFake.ClockSeconds = static_cast<int64_t>(c.pc);
        Block b;
        // A GGA alone has a time but no date, which forces the PC clock path.
        b.sentences = {Gga(c.gps)};
        const Result r = LatestMarkTime(b);
        ASSERT_EQ(r.ok, 1);
        // The pulse column is the time of the serial event, so the two events and 0.25 s of the
        // default block are added to it.
        EXPECT_EQ(r.seconds, c.pulse + 2.25);
        EXPECT_EQ(r.dateSource, GpsSourcePc);
        EXPECT_EQ(r.timeSource, GpsSourceGga);
        EXPECT_EQ(r.satellites, 8);
        // South and west turn the NMEA numbers negative.
        EXPECT_EQ(r.latitude, -4807.038);
        EXPECT_EQ(r.longitude, -1131.0);
        EXPECT_EQ(r.altitude, 545.4);
        EXPECT_EQ(r.positionSource, GpsSourceGga);
    }
}

// A receiver that lost its GPS week count sends its dates 1024 weeks early:
// with the PC clock near the true date, the date is moved on by 1024 weeks
// and said to come from the PC clock; a PC clock on the sentence's date,
// or days away from a multiple of 1024 weeks, moves nothing.
TEST_F(GavrokLive, AGpsWeekRolloverIsMendedByThePcClock) {
    // 1024 weeks are 7168 days or 619315200 seconds, which carry 4 July 2004 to 18 February 2024.
    const double rollover = 1024.0 * 7 * 86400;
    const struct {
        const char *what;
        double pc;
        double pulse;
        int32_t dateSource;
    } cases[] = {
        {"PC on the true date", kNoon + rollover + 30, kNoon + rollover, GpsSourcePc},
        {"PC a day after it", kNoon + rollover + 86400, kNoon + rollover, GpsSourcePc},
        {"PC on the sentence's date", kNoon + 30, kNoon, GpsSourceRmc},
        {"PC three days off the rollover", kNoon + rollover + 3 * 86400, kNoon, GpsSourceRmc},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GavrokFake.ClockSeconds = static_cast<int64_t>(c.pc);
        Block b;
        b.sentences = Noon();
        const Result r = LatestMarkTime(b);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.seconds, c.pulse + 2.25);
        EXPECT_EQ(r.dateSource, c.dateSource);
    }
}

// Only a time read from a sentence is saved; the later calls count from event 1001. Event 1005 is
// four pulses on, so noon + 2 + 4 + 0.25, and event 1000 lies one before it, which works because
// the difference is taken as signed.
TEST_F(GavrokLive, WithoutATimeTheLastTimedEventIsCountedOn) {
    Block b;
    b.sentences = Noon();
    ASSERT_EQ(LatestMarkTime(b).seconds, kNoon + 2.25);  // event 1001 at noon + 2

    // No usable time: a GGA without a fix, a GSV, an RMC that is not valid.
    const std::vector<std::string> noTime = {
        Gga("120004.00", 0), Gsv(6), NmeaSentence("GPRMC,120004.00,V,,,,,,,040704,,"), "$GPZDA,bad*00\r\n"};
    const struct {
        uint32_t pps;
        double seconds;
    } cases[] = {{1005, kNoon + 6.25}, {1006, kNoon + 7.25}, {1000, kNoon + 1.25}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pps);
        b.pps = c.pps;
        // The serial event follows two behind, since otherwise the distance check would refuse the
        // block before its sentences are read.
        b.serial = c.pps - 2;
        b.sentences = noTime;
        const Result r = LatestMarkTime(b);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.seconds, c.seconds);
        EXPECT_EQ(r.dateSource, GpsSourceCarried);
        EXPECT_EQ(r.timeSource, GpsSourceCarried);
        // The GGA without a fix loses its time but not its satellite count, as the status is
        // applied to time and date only.
        EXPECT_EQ(r.satellites, 8);
        EXPECT_EQ(r.satellitesSource, GpsSourceGga);
        EXPECT_EQ(r.positionSource, GpsSourceGga);  // no status applies to positions
    }
}

TEST_F(GavrokLive, WithoutATimeAndNothingToCountFromOnlyTheSatellitesCome) {
    Block b;
    // The GGA has quality 2, and its time is not accepted. The count is 6 because the GSV comes
    // before the GGA's 8.
    b.sentences = {Gsv(6), Gga("120000.00", 2)};
    ExpectFailure(LatestMarkTime(b), GavrokErrorNone, 6);
    // This sentence yields neither a time nor satellites, so even the count stays 0.
    b.sentences = {NmeaSentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K")};
    ExpectFailure(LatestMarkTime(b), GavrokErrorNone, 0);
    b.sentences = {};
    ExpectFailure(LatestMarkTime(b), GavrokErrorNone, 0);
}

TEST_F(GavrokLive, ADateAndTimeOutside1970To2106IsRefusedAndNotSaved) {
    Block b;
    b.sentences = Noon();
    ASSERT_EQ(LatestMarkTime(b).ok, 1);
    // Noon on 31 December 1969 lies before second 0, and noon on 8 February 2106 lies past the
    // largest unsigned 32-bit count of seconds.
    for (const std::string &s : {Zda("120000.00", "31", "12", "1969"), Zda("120000.00", "08", "02", "2106")}) {
        SCOPED_TRACE(s);
        b.pps = 1100;
        b.serial = 1098;
        b.sentences = {s};
        ExpectFailure(LatestMarkTime(b), GavrokErrorBadParameter);
    }
    // A PC clock out of range refuses a time without a date in the same way.
    GavrokFake.ClockSeconds = 4294967295;
    // The PC date is now 7 February 2106, whose last countable second is 06:28:15, so 23:59:59 on
    // that day is out of range.
    b.sentences = {Gga("235959.00")};
    ExpectFailure(LatestMarkTime(b), GavrokErrorBadParameter);
    // The pair saved at event 1001 is still the one counted on.
    b.sentences = {Gsv(6)};
    // From event 1001 to 1100 there are 99 pulses. Had a refused time been saved, the count would
    // start from another event and time.
    EXPECT_EQ(LatestMarkTime(b).seconds, kNoon + 2 + 99 + 0.25);
}

TEST_F(GavrokLive, EachItemComesFromTheFirstSentenceThatHasIt) {
    Block b;
    // Bit 2 is set, so the serial event must be just one behind, and the expected time has 1.25
    // instead of 2.25.
    b.flags = 7;
    b.serial = 1000;
    // Slot 0 is 83 characters without a NUL; slot 1 fails its checksum.
    b.slot0Raw = std::string(83, 'A');
    b.sentences = {"", "$GPGGA,110000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00\r\n",
                   Gga("120000.00"), Zda("120005.00", "05", "07", "2004"),
                   Rmc("120009.00", "060704"), Gsv(3)};
    const Result r = LatestMarkTime(b);
    // The date is 5 July, hence the extra 86400 seconds. The 12:00:05 of the ZDA is ignored
    // because the GGA had already given a time, and the RMC after them adds nothing.
    ASSERT_EQ(r.ok, 1);
    // Time from the GGA, the date from the ZDA.
    EXPECT_EQ(r.seconds, kNoon + 86400 + 1.25);
    EXPECT_EQ(r.timeSource, GpsSourceGga);
    EXPECT_EQ(r.dateSource, GpsSourceZda);
    EXPECT_EQ(r.satellitesSource, GpsSourceGga);
    EXPECT_EQ(r.positionSource, GpsSourceGga);
}

// A sentence that fills its 83-byte slot to the end (longer than the
// standard's 82 characters, closed by its CR, without line feed or NUL) is
// read as its 83 bytes and gives its items.
TEST_F(GavrokLive, ASentenceFillingItsSlotIsReadAsItsBytes) {
    std::string body = "GPGGA,120000.000,4807.0380000,S,01131.0000000,W,1,09,0.9,545.4,M,46.9,M,";
    while (NmeaSentence(body + ",0000").size() < 84) body += '0';
    const std::string full = NmeaSentence(body + ",0000");
    // The padding must end at exactly 84 characters: 83 to fill the slot and one to cut off.
    ASSERT_EQ(full.size(), 84u);
    Block b;
    b.slot0Raw = full.substr(0, 83);
    // The later sentences are 30 seconds off and the GGA among them has 8 satellites, so a skipped
    // slot 0 would show in both time and count. The ZDA is needed for the date.
    b.sentences = {"", Gga("120030.00"), Zda("120030.00", "04", "07", "2004")};
    const Result r = LatestMarkTime(b);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.seconds, kNoon + 2.25);
    EXPECT_EQ(r.timeSource, GpsSourceGga);
    EXPECT_EQ(r.satellites, 9);
    EXPECT_EQ(r.latitude, -4807.038);
    EXPECT_EQ(r.altitude, 545.4);
}

// The only time sits in the seventh slot, so success shows that the scan got that far. Counts
// above 7 are read as 7, and 0 or less reads nothing.
TEST_F(GavrokLive, OnlySevenSlotsAreScanned) {
    const struct {
        int32_t count;
        int ok;
    } cases[] = {{7, 1}, {9, 1}, {1000, 1}, {6, 0}, {0, 0}, {-1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        // Without this the rows with count 6, 0 and -1 would count on from the event saved by an
        // earlier row and succeed.
        GavrokLiveForget();
        Block b;
        b.count = c.count;
        b.sentences = {Gsv(1), Gsv(2), Gsv(3), Gsv(4), Gsv(5), Gsv(6), Rmc("120000.00", "040704")};
        const Result r = LatestMarkTime(b);
        EXPECT_EQ(r.ok, c.ok);
        // The satellites come from the first slot, and a failure for lack of a time still hands
        // them over.
        EXPECT_EQ(r.satellites, c.count > 0 ? 1 : 0);
    }
}

TEST_F(GavrokLive, RecordsHoldTheResultsWhateverTheOutcome) {
    Block b;
    b.sentences = Noon();
    device.block = b.bytes();
    GpsTimeFields f;
    GpsTimeValues v;
    int32_t microsecond = -9;
    GavrokError error = -9;
    ASSERT_EQ(GavrokLatestMarkTimeRecords(GAVROK_FAKE_DRIVER, &f, &microsecond, &v, &error), 1);
    // The last four numbers are the sources of date, time, satellites and position: 6 is the RMC
    // and 1 the GGA.
    EXPECT_EQ((std::vector<int32_t>{f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second,
                                    f.Satellites, f.DateSource, f.TimeSource, f.SatellitesSource,
                                    f.PositionSource}),
              (std::vector<int32_t>{2004, 7, 4, 12, 0, 2, 8, 6, 6, 1, 6}));
    EXPECT_EQ(microsecond, 250000);
    EXPECT_EQ((std::vector<double>{v.Seconds, v.Latitude, v.Longitude, v.Altitude}),
              (std::vector<double>{kNoon + 2.25, 4807.038, 1131.0, 0.0}));
    EXPECT_EQ(error, 0);

    // The first call saved its event, so it must be forgotten for the next block, which has no
    // time, to fail.
    GavrokLiveForget();
    b.sentences = {Gsv(6)};
    device.block = b.bytes();
    ASSERT_EQ(GavrokLatestMarkTimeRecords(GAVROK_FAKE_DRIVER, &f, &microsecond, &v, &error), 0);
    // The same records are used again, so the zeros show that a failure overwrites the earlier
    // results instead of leaving them.
    EXPECT_EQ((std::vector<int32_t>{f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second,
                                    f.Satellites, f.DateSource, f.TimeSource, f.SatellitesSource,
                                    f.PositionSource}),
              (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 6, -1, -1, -1, -1}));
    EXPECT_EQ(v.Seconds, 0.0);
    EXPECT_EQ(error, GavrokErrorNone);
    EXPECT_EQ(GavrokLatestMarkTimeRecords(GAVROK_FAKE_DRIVER, nullptr, nullptr, nullptr, nullptr),
              0);
}

// With rows of 4, column 3 is found at indexes 3, 7 and 11. Index 7 holds 0 and keeps it; the
// other two become 77.
TEST(GavrokSetNonZeroColumn, ReplacesTheNonZeroValuesOfOneColumn) {
    std::vector<int32_t> a = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12};
    GavrokError error = -9;
    EXPECT_EQ(GavrokSetNonZeroColumn(3, 4, 3, 77, a.data(), &error), 1);
    EXPECT_EQ(a, (std::vector<int32_t>{1, 2, 3, 77, 5, 6, 7, 0, 9, 10, 11, 77}));
    EXPECT_EQ(error, -9);  // not written on success

    // An empty row length or count is accepted before the array and column are looked at, so a
    // null array and column 9 pass there. A row length of -4 is refused because column 0 is not
    // below it.
    const struct {
        const char *what;
        int32_t start, length, rows;
        bool array;
        int result;
        GavrokError error;
    } cases[] = {
        {"column 4 of 4", 4, 4, 3, true, 0, GavrokErrorBadParameter},
        {"column -1", -1, 4, 3, true, 0, GavrokErrorBadParameter},
        {"no array", 0, 4, 3, false, 0, GavrokErrorBadParameter},
        {"negative row length", 0, -4, 3, true, 0, GavrokErrorBadParameter},
        {"row length 0", 9, 0, 3, false, 1, GavrokErrorNone},
        {"row count 0", 9, 4, 0, false, 1, GavrokErrorNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> b = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const std::vector<int32_t> before = b;
        // The marker is set again for each row, so the expected code must have been stored by that
        // row's own call.
        error = -9;
        EXPECT_EQ(GavrokSetNonZeroColumn(c.start, c.length, c.rows, 77,
                                         c.array ? b.data() : nullptr, &error),
                  c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(b, before);
    }
    // A refusal works without an error pointer too; the return value alone then tells of it.
    EXPECT_EQ(GavrokSetNonZeroColumn(0, 4, 3, 77, nullptr, nullptr), 0);
}

}  // namespace
