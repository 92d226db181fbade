// SPDX-License-Identifier: MIT
// Tests of the stand-in device model at chosen host times: its marks, queues,
// latest-mark block and requests, compared byte for byte with blocks written
// here from the layouts.
#include "gavrok_sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gavrok.h"
#include "testsupport.h"

namespace {

// Hands the device model invented host times, so a test covering minutes finishes without waiting.
// The fixture starts a default device at kStart, and requests go through Ask, which also guards
// the end of the output; the shared-buffer test alone calls SimDeviceRequest directly. A test
// picks a moment relative to a pulse, asks, and compares the reply with what PpsEntry, SerialEntry
// or a block built in place gives. Reads and emptying commands change the queues, so the order of
// calls within a test matters, and SimDeviceStart is called again where fresh queues or another
// configuration are needed.
const int64_t kTicks = SIM_TICKS_PER_SECOND;
// 2026-03-01 12:00:00 UTC; the device starts 0.3 s later.
const int64_t kNoon = 1772366400;
// The 0.3 s offset matters: kStart + n seconds falls 0.3 s after pulse n, later than its
// data-ready (at most 10 ms) but earlier than its prompt sentences (0.45 s). At such a time n
// pulses are marked and n - 1 sets of sentences are complete.
const int64_t kStart = kNoon * kTicks + 3000000;
// The default counter: 10 MHz from 2^32 - 200000000.
const uint64_t kCounterStart = 4094967296ull;
// Microseconds from pulse to data-ready of events 1 to 5.
const int64_t kDelays[] = {2237, 3474, 4711, 5948, 7185};

using qktest::NmeaSentence;

// The default sentences of a second of 2026-03-01 12:00.
std::vector<std::string> NoonSentences(int second) {
    // Nine characters and the terminator fit easily; second 5 gives "120005.00". The GSV sentence
    // carries no time and is the same for every second.
    char hms[16];
    std::snprintf(hms, sizeof hms, "1200%02d.00", second);
    return {NmeaSentence(std::string("GPRMC,") + hms + ",A,4807.038,N,01131.000,E,000.0,084.4,010326,003.1,W"),
            NmeaSentence(std::string("GPGGA,") + hms + ",4807.038,N,01131.000,E,1,09,0.9,545.4,M,46.9,M,,"),
            NmeaSentence("GPGSV,1,1,09,01,40,083,46,02,17,308,41")};
}

// Fills all seven slots, with empty text past the last sentence, because the block has a fixed 581
// bytes however many sentences are sent.
qktest::Bytes &Slots(qktest::Bytes &b, const std::vector<std::string> &sentences) {
    for (size_t k = 0; k < 7; ++k) b.text(k < sentences.size() ? sentences[k] : "", 83);
    return b;
}

// Low word first, as the layouts store a 64-bit count.
qktest::Bytes &U64(qktest::Bytes &b, uint64_t v) {
    return b.u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}

// The first pulse comes 0.7 s after kStart, hence 7000000 counts at 10 MHz, and one second more
// adds 10000000. Event 5 gives 4094967296 + 7000000 + 40000000 = 4141967296. Events start at 1; 0
// would wrap the unsigned subtraction.
uint64_t CountAtPps(uint32_t event) { return kCounterStart + 7000000 + (event - 1) * 10000000ull; }

// Usable for events 1 to 5 only, the range of kDelays. A microsecond is 10 counts, so event 1 has
// its data-ready 22370 counts after the pulse. The fields add up to 4 + 4 + 8 + 8 = 24 bytes.
std::string PpsEntry(uint32_t event) {
    qktest::Bytes b;
    b.u32(3).u32(event);
    U64(b, CountAtPps(event));
    U64(b, CountAtPps(event) + kDelays[event - 1] * 10);
    return b.str();
}

// Twelve bytes of header, 581 of slots and 3 of padding make the 596-byte entry.
std::string SerialEntry(uint32_t event, const std::vector<std::string> &sentences) {
    qktest::Bytes b;
    b.u32(1).u32(event).i32(static_cast<int32_t>(sentences.size()));
    Slots(b, sentences);
    return b.zeros(3).str();
}

class SimModel : public ::testing::Test {
  protected:
    void SetUp() override {
        SimDefaultConfig(&config_);
        SimDeviceStart(&device_, &config_, kStart);
    }

    struct Reply {
        int32_t status;
        std::string bytes;
    };
    // A request at the time at; out has room for outSize bytes.
    Reply Ask(int64_t at, uint32_t code, const std::string &in, uint32_t outSize) {
        // One byte more than the model is told about: the 0xEE there must survive, and data() has
        // an element to point to even when outSize is 0.
        std::vector<uint8_t> out(outSize + 1, 0xEE);
        // A value the model must overwrite. In the refusal tests it exceeds every outSize, so
        // leaving it untouched fails the check below.
        uint32_t returned = 12345;
        Reply r;
        r.status = SimDeviceRequest(&device_, at, code, reinterpret_cast<const uint8_t *>(in.data()),
                                    static_cast<uint32_t>(in.size()), out.data(), outSize, &returned);
        EXPECT_LE(returned, outSize);
        EXPECT_EQ(out[outSize], 0xEE) << "written past the output";
        // An excessive count yields an empty string instead of a read past the vector.
        r.bytes.assign(out.begin(), out.begin() + (returned <= outSize ? returned : 0));
        return r;
    }
    uint32_t Waiting(int64_t at, uint32_t code) {
        Reply r = Ask(at, code, "", 4);
        EXPECT_EQ(r.status, SimOk);
        EXPECT_EQ(r.bytes.size(), 4u);
        // The casts keep a byte of 0x80 or more from being sign-extended into the higher bits.
        // Three bytes are plenty for a queue of at most 300, and the fallback value matches no
        // expected count.
        return r.bytes.size() == 4 ? static_cast<uint8_t>(r.bytes[0]) |
                                         static_cast<uint8_t>(r.bytes[1]) << 8 |
                                         static_cast<uint8_t>(r.bytes[2]) << 16
                                   : 0xFFFFFFFFu;
    }

    SimConfig config_;
    SimDevice device_;
};

TEST_F(SimModel, NothingBeforeTheFirstMarkedSamplePoint) {
    // Data-ready of event 1, in ticks (10 per microsecond). One tick earlier the pulse has already
    // happened, yet the mark must not show.
    const int64_t first = (kNoon + 1) * kTicks + kDelays[0] * 10;
    EXPECT_EQ(Waiting(first - 1, SIM_GET_VALUE_906), 0u);
    EXPECT_EQ(Ask(first - 1, SIM_GET_LATEST_MARK, "", 624).bytes, std::string(624, '\0'));
    EXPECT_EQ(Waiting(first, SIM_GET_VALUE_906), 1u);
    EXPECT_EQ(Waiting(first, SIM_GET_VALUE_907), 0u);
    // Event 1 alone has no sentences of an earlier event yet.
    qktest::Bytes b;
    b.u32(7).u32(1).u32(0).zeros(4);
    U64(b, CountAtPps(1));
    U64(b, CountAtPps(1) + 22370);
    b.i32(0);
    Slots(b, {}).zeros(7);
    EXPECT_EQ(Ask(first, SIM_GET_LATEST_MARK, "", 624).bytes, b.str());
}

TEST_F(SimModel, MarksOfFiveSecondsComeOutOldestFirst) {
    const int64_t at = kStart + 5 * kTicks;  // 12:00:05.3
    EXPECT_EQ(Waiting(at, SIM_GET_VALUE_906), 5u);
    EXPECT_EQ(Waiting(at, SIM_GET_VALUE_907), 4u);  // the sentences of 12:00:05 are on their way

    // Room for two entries and 23 bytes of a third: the reply must stop at whole entries and leave
    // event 3 in the queue for the next read.
    Reply r = Ask(at, SIM_READ_PPS, "", 48 + 23);
    EXPECT_EQ(r.status, SimOk);
    EXPECT_EQ(r.bytes, PpsEntry(1) + PpsEntry(2));
    r = Ask(at, SIM_READ_PPS, "", 7200);
    EXPECT_EQ(r.bytes, PpsEntry(3) + PpsEntry(4) + PpsEntry(5));
    EXPECT_EQ(Ask(at, SIM_READ_PPS, "", 7200).bytes, "");

    r = Ask(at, SIM_READ_SERIAL, "", 178800);
    EXPECT_EQ(r.status, SimOk);
    EXPECT_EQ(r.bytes, SerialEntry(1, NoonSentences(1)) + SerialEntry(2, NoonSentences(2)) +
                           SerialEntry(3, NoonSentences(3)) + SerialEntry(4, NoonSentences(4)));
    EXPECT_EQ(Waiting(at, SIM_GET_VALUE_907), 0u);
}

TEST_F(SimModel, TheLatestMarkCarriesTheSentencesOfOneOrTwoEventsBefore) {
    const int64_t at = kStart + 5 * kTicks;
    // The last case shows that 2 switches back to prompt sentences, as any value but 1 does. It
    // has to follow the late case to prove that.
    const struct {
        uint32_t late;
        uint32_t flags, serial;
    } cases[] = {{0, 7, 4}, {1, 3, 3}, {2, 7, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.late);
        ASSERT_EQ(Ask(at, SIM_SET_SWITCH_904, qktest::Bytes().u32(c.late).str(), 0).status, SimOk);
        qktest::Bytes b;
        b.u32(c.flags).u32(5).u32(c.serial).zeros(4);
        U64(b, CountAtPps(5));
        U64(b, CountAtPps(5) + 71850);
        b.i32(3);
        Slots(b, NoonSentences(static_cast<int>(c.serial))).zeros(7);
        // Asks with more room than the block needs; the comparison also proves that just 624 bytes
        // are reported.
        const Reply r = Ask(at, SIM_GET_LATEST_MARK, "", 700);
        EXPECT_EQ(r.status, SimOk);
        EXPECT_EQ(r.bytes, b.str());
    }
}

TEST_F(SimModel, TheSentencesParseToTheirPulse) {
    const int64_t at = kStart + 5 * kTicks;
    const std::string entries = Ask(at, SIM_READ_SERIAL, "", 178800).bytes;
    ASSERT_EQ(entries.size(), 4u * 596);
    for (uint32_t e = 1; e <= 4; ++e) {
        SCOPED_TRACE(e);
        // Skips the three header words of the entry; the slots follow at 83-byte steps, RMC first,
        // then GGA and GSV.
        const char *slot = entries.data() + (e - 1) * 596 + 12;
        double seconds = 0;
        int32_t dateSource, timeSource, satellites, source;
        EXPECT_EQ(GavrokNmeaDateTime(slot, &seconds, &dateSource, &timeSource), 1);
        EXPECT_EQ(seconds, static_cast<double>(kNoon + e));
        EXPECT_EQ(GavrokNmeaSatellites(slot + 83, &satellites, &source), 1);
        EXPECT_EQ(satellites, 9);
        EXPECT_EQ(GavrokNmeaSatellites(slot + 2 * 83, &satellites, &source), 1);
    }
}

TEST_F(SimModel, TheCounterWrapsItsLowWordTwentySecondsAfterTheStart) {
    const int64_t at = kStart + 21 * kTicks;
    // Emptying here makes event 22 the sole entry a second later, with its counts beyond the wrap.
    ASSERT_EQ(Ask(at, SIM_COMMAND_900, "", 0).status, SimOk);  // 1..21 gone
    const std::string e22 = Ask(at + kTicks, SIM_READ_PPS, "", 24).bytes;
    qktest::Bytes b;
    // 4094967296 + 7000000 + 21 * 10000000 = 2^32 + 17000000; the data-ready
    // 1214 us later.
    b.u32(3).u32(22).u32(17000000).u32(1).u32(17012140).u32(1);
    EXPECT_EQ(e22, b.str());
    const Reply f = Ask(at, SIM_GET_COUNTER_FREQ, "", 4);
    EXPECT_EQ(f.bytes, qktest::Bytes().u32(10000000).str());
}

TEST_F(SimModel, QueuesKeepTheNewestThreeHundred) {
    // At this time 400 pulses are marked but 399 sets of sentences complete, so the queues keep
    // events 101 to 400 and 100 to 399.
    const int64_t at = kStart + 400 * kTicks;
    EXPECT_EQ(Waiting(at, SIM_GET_VALUE_906), 300u);
    EXPECT_EQ(Waiting(at, SIM_GET_VALUE_907), 300u);
    const std::string pps = Ask(at, SIM_READ_PPS, "", 100000).bytes;
    ASSERT_EQ(pps.size(), 7200u);
    EXPECT_EQ(pps.substr(4, 4), qktest::Bytes().u32(101).str());
    // The last entry starts at 7200 - 24 and its event number is the second word, hence 7200 - 20.
    EXPECT_EQ(pps.substr(7200 - 20, 4), qktest::Bytes().u32(400).str());
    const std::string serial = Ask(at, SIM_READ_SERIAL, "", 1000000).bytes;
    ASSERT_EQ(serial.size(), 178800u);
    EXPECT_EQ(serial.substr(4, 4), qktest::Bytes().u32(100).str());
    EXPECT_EQ(serial.substr(178800 - 592, 4), qktest::Bytes().u32(399).str());
}

TEST_F(SimModel, CommandsEmptyTheQueues) {
    const int64_t at = kStart + 10 * kTicks;
    const struct {
        uint32_t code;
        uint32_t pps, serial;
    } cases[] = {{SIM_COMMAND_900, 0, 9}, {SIM_COMMAND_901, 10, 0}, {SIM_COMMAND_903, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        // Restarts so that a queue emptied by the previous case is full again.
        SimDeviceStart(&device_, &config_, kStart);
        EXPECT_EQ(Ask(at, c.code, qktest::Bytes().u32(0).str(), 0).status, SimOk);
        EXPECT_EQ(Waiting(at, SIM_GET_VALUE_906), c.pps);
        EXPECT_EQ(Waiting(at, SIM_GET_VALUE_907), c.serial);
        // Later events come as before.
        EXPECT_EQ(Waiting(at + 2 * kTicks, SIM_GET_VALUE_906), c.pps + 2);
    }
}

TEST_F(SimModel, AClockSteppedBackLosesAndRepeatsNothing) {
    const int64_t at = kStart + 5 * kTicks;
    EXPECT_EQ(Ask(at, SIM_READ_PPS, "", 7200).bytes.size(), 5u * 24);
    // At 12:00:02.3 the model must not offer events 1 and 2 again, though they were read already;
    // once time passes 12:00:05.3, event 6 comes next.
    EXPECT_EQ(Waiting(at - 3 * kTicks, SIM_GET_VALUE_906), 0u);
    EXPECT_EQ(Ask(at + kTicks, SIM_READ_PPS, "", 7200).bytes.substr(4, 4),
              qktest::Bytes().u32(6).str());
}

TEST_F(SimModel, RequestsItRefuses) {
    const int64_t at = kStart + 5 * kTicks;
    const std::string mode31 = qktest::Bytes().i32(3).i32(1).str();
    // Access and method are part of a control code, so a known function with other bits counts as
    // unknown. Sizes are one byte short of the need, except for the mode input, which lacks its
    // second word.
    const struct {
        const char *what;
        uint32_t code;
        std::string in;
        uint32_t outSize;
        int32_t status;
    } cases[] = {
        {"0x905", SIM_CODE(0x905, 1, 0), "", 4, SimUnknownRequest},
        {"0x90A", SIM_CODE(0x90A, 1, 0), "", 4, SimUnknownRequest},
        {"0x900 out direct", SIM_CODE(0x900, 2, 2), "1234", 0, SimUnknownRequest},
        {"0x909 read and write", SIM_CODE(0x909, 3, 0), "", 624, SimUnknownRequest},
        {"code 0", 0, "", 4, SimUnknownRequest},
        {"latest mark into 623", SIM_GET_LATEST_MARK, "", 623, SimBufferTooSmall},
        {"PPS into 23", SIM_READ_PPS, "", 23, SimBufferTooSmall},
        {"serial into 595", SIM_READ_SERIAL, "", 595, SimBufferTooSmall},
        {"906 into 3", SIM_GET_VALUE_906, "", 3, SimBufferTooSmall},
        {"904 from 3", SIM_SET_SWITCH_904, "123", 0, SimBufferTooSmall},
        {"mode from 4", SIM_SET_SERIAL_MODE, "1234", 8, SimBufferTooSmall},
        {"mode into 7", SIM_SET_SERIAL_MODE, qktest::Bytes().i32(1).i32(1).str(), 7, SimBufferTooSmall},
        {"port 3", SIM_SET_SERIAL_MODE, mode31, 8, SimBadParameter},
        {"port 0", SIM_SET_SERIAL_MODE, qktest::Bytes().i32(0).i32(1).str(), 8, SimBadParameter},
        {"mode 2", SIM_SET_SERIAL_MODE, qktest::Bytes().i32(1).i32(2).str(), 8, SimBadParameter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = Ask(at, c.code, c.in, c.outSize);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytes, "");
    }
    // Nothing was taken from the queues.
    EXPECT_EQ(Waiting(at, SIM_GET_VALUE_906), 5u);
}

TEST_F(SimModel, TheSerialModeIsAnsweredInTheSameBuffer) {
    // With buffered I/O, Windows gives a driver one buffer for input and output, so the model must
    // read both words before writing its answer.
    for (const auto &pm : {std::make_pair(1, 1), std::make_pair(2, 0)}) {
        const std::string in = qktest::Bytes().i32(pm.first).i32(pm.second).str();
        uint8_t buffer[8];
        for (int i = 0; i < 8; ++i) buffer[i] = static_cast<uint8_t>(in[i]);
        uint32_t returned = 0;
        EXPECT_EQ(SimDeviceRequest(&device_, kStart, SIM_SET_SERIAL_MODE, buffer, 8, buffer, 8,
                                   &returned),
                  SimOk);
        EXPECT_EQ(returned, 8u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 8), in);
        EXPECT_EQ(device_.SerialPort, pm.first);
        EXPECT_EQ(device_.InterruptMode, pm.second);
    }
}

TEST_F(SimModel, OtherSentencesAndTheTurnOfTheYear) {
    // Named out of order on purpose of no effect: the reply follows the receiver's order, RMC,
    // ZDA, GLL.
    config_.Sentences = SimSentenceZda | SimSentenceGll | SimSentenceRmc;
    config_.Satellites = 4;
    // 2025-12-31 23:59:58.5: event 1 at 23:59:59, event 2 at midnight.
    const int64_t start = 1767225598 * kTicks + 5000000;
    SimDeviceStart(&device_, &config_, start);
    // By 00:00:01.5 the sentences of event 3 are complete too (1.45 s), but the output has room
    // for two entries.
    const std::string entries = Ask(start + 3 * kTicks, SIM_READ_SERIAL, "", 2 * 596).bytes;
    const std::string expected =
        SerialEntry(1, {NmeaSentence("GPRMC,235959.00,A,4807.038,N,01131.000,E,000.0,084.4,311225,003.1,W"),
                        NmeaSentence("GPZDA,235959.00,31,12,2025,00,00"),
                        NmeaSentence("GPGLL,4807.038,N,01131.000,E,235959.00,A")}) +
        SerialEntry(2, {NmeaSentence("GPRMC,000000.00,A,4807.038,N,01131.000,E,000.0,084.4,010126,003.1,W"),
                        NmeaSentence("GPZDA,000000.00,01,01,2026,00,00"),
                        NmeaSentence("GPGLL,4807.038,N,01131.000,E,000000.00,A")});
    EXPECT_EQ(entries, expected);

    config_.Sentences = SimSentenceGga;
    // The changed configuration takes effect through a new start, which also brings event 1 back
    // to the head of the queue.
    SimDeviceStart(&device_, &config_, start);
    const std::string gga = Ask(start + 3 * kTicks, SIM_READ_SERIAL, "", 596).bytes;
    EXPECT_EQ(gga, SerialEntry(1, {NmeaSentence("GPGGA,235959.00,4807.038,N,01131.000,E,1,04,0.9,545.4,M,46.9,M,,")}));
}

}  // namespace
