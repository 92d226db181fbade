// SPDX-License-Identifier: MIT
#include "standin_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace standin {

namespace {

const int32_t kFrequency = 10000000;  // the stand-in's default counter

uint64_t Count(uint32_t low, uint32_t high) { return static_cast<uint64_t>(high) << 32 | low; }

uint32_t PpsWaiting(GavrokHandle handle) {
    uint32_t n = 0;
    EXPECT_EQ(GavrokGetValue906(handle, &n), 1);
    return n;
}

uint32_t SerialWaiting(GavrokHandle handle) {
    uint32_t n = 0;
    EXPECT_EQ(GavrokGetValue907(handle, &n), 1);
    return n;
}

// Waits until the fraction of the host's second lies in [from, to): away
// from the moments at which the device's marks and sentences change, so
// that a few requests in a row see the same state.
void WaitForFraction(double from, double to) {
    for (;;) {
        const double now = HostNow();
        const double fraction = now - std::floor(now);
        if (fraction >= from && fraction < to) return;
        const double wait = fraction < from ? from - fraction : 1.0 - fraction + from;
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1e6)));
    }
}

// Waits until the given fraction of the host's next second: its pulse has
// been marked and the sentences of its second have come.
void WaitForNextSecond(double fraction) {
    const double now = HostNow();
    const double wait = std::floor(now) + 1 + fraction - now;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1e6)));
}

// Waits for the given moment of the host's next second and runs work; again
// (at most three times) when work did not end within that second, since the
// device's marks change at each pulse and a busy machine may stretch it.
template <typename Work>
void InOneSecond(double fraction, Work work) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        WaitForNextSecond(fraction);
        const double second = std::floor(HostNow());
        work();
        if (std::floor(HostNow()) == second) return;
    }
    ADD_FAILURE() << "three rounds of requests did not fit into a second";
}

// The seconds of GavrokLatestMarkTime alone.
int LatestSeconds(GavrokHandle handle, double *seconds) {
    return GavrokLatestMarkTime(handle, seconds, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

double HostNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void WaitForPpsMarks(GavrokHandle handle, uint32_t n) {
    const double until = HostNow() + 10;
    while (PpsWaiting(handle) < n && HostNow() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(PpsWaiting(handle), n) << "the device makes no PPS marks";
}

void CheckEveryRequest(GavrokHandle handle, const Codes &codes) {
    int32_t frequency = 0;
    EXPECT_EQ(GavrokGetCounterFreq(handle, &frequency), 1);
    EXPECT_EQ(frequency, kFrequency);
    EXPECT_EQ(GavrokLastError, 0u);
    ASSERT_NO_FATAL_FAILURE(WaitForPpsMarks(handle, 3));

    // PPS marks: consecutive events, the counter a whole second of counts
    // apart at the pulses, the marked sample point 1 to 10 ms after its
    // pulse.
    std::vector<GpsPpsRecord> pps(300);
    GavrokError error = -9;
    const uint32_t ppsCount = GavrokReadPpsMarks(handle, pps.data(), 1000, &error);
    EXPECT_EQ(error, GavrokErrorNone);
    ASSERT_GE(ppsCount, 3u);
    for (uint32_t i = 0; i < ppsCount; ++i) {
        SCOPED_TRACE(testing::Message() << "PPS event " << pps[i].PpsEvent);
        const GpsPpsRecord &p = pps[i];
        EXPECT_EQ(p.Flags, 3u);
        const uint64_t atPps = Count(p.CountAtPpsLow, p.CountAtPpsHigh);
        const uint64_t delay = Count(p.CountAtDreadyLow, p.CountAtDreadyHigh) - atPps;
        EXPECT_GE(delay, 10000u);
        EXPECT_LE(delay, 100000u);
        if (i == 0) continue;
        EXPECT_EQ(p.PpsEvent, pps[i - 1].PpsEvent + 1);
        EXPECT_EQ(atPps - Count(pps[i - 1].CountAtPpsLow, pps[i - 1].CountAtPpsHigh),
                  static_cast<uint64_t>(kFrequency));
    }

    // Serial marks: consecutive events whose sentences tell consecutive
    // seconds, the latest of them less than two seconds ago.
    std::vector<GpsSerialRecord> serial(300);
    error = -9;
    const uint32_t serialCount = GavrokReadSerialMarks(handle, serial.data(), 1000, &error);
    const double readAt = HostNow();
    EXPECT_EQ(error, GavrokErrorNone);
    ASSERT_GE(serialCount, 2u);
    double lastSecond = 0;
    for (uint32_t i = 0; i < serialCount; ++i) {
        const GpsSerialRecord &s = serial[i];
        SCOPED_TRACE(testing::Message() << "serial event " << s.PpsEvent);
        EXPECT_EQ(s.NmeaCount, 3);
        double seconds = 0;
        int32_t dateSource = 0, timeSource = 0, satellites = 0, source = 0;
        EXPECT_EQ(GavrokNmeaDateTime(s.NmeaStrings[0], &seconds, &dateSource, &timeSource), 1);
        EXPECT_EQ(GavrokNmeaSatellites(s.NmeaStrings[1], &satellites, &source), 1);
        EXPECT_EQ(satellites, 9);
        if (i > 0) {
            EXPECT_EQ(s.PpsEvent, serial[i - 1].PpsEvent + 1);
            EXPECT_EQ(seconds, lastSecond + 1);
        }
        lastSecond = seconds;
    }
    EXPECT_LE(lastSecond + 0.45, readAt + 0.05);
    EXPECT_GT(lastSecond, readAt - 2.0);
    // The serial event of each PPS event is the one the sentences belong to.
    EXPECT_LE(serial[serialCount - 1].PpsEvent, pps[ppsCount - 1].PpsEvent);

    // The commands that empty the queues, a moment after the next pulse's
    // marks and sentences are in. The counts are taken within one second
    // of the host, before the next pulse can add to them; a round that a
    // busy machine stretched past it is done again.
    uint32_t counts[7] = {0};
    InOneSecond(0.6, [&] {
        counts[0] = PpsWaiting(handle);
        counts[1] = SerialWaiting(handle);
        EXPECT_EQ(GavrokCommand900(handle), 1);
        counts[2] = PpsWaiting(handle);
        counts[3] = SerialWaiting(handle);
        EXPECT_EQ(GavrokCommand901(handle), 1);
        counts[4] = SerialWaiting(handle);
    });
    EXPECT_GE(counts[0], 1u);
    EXPECT_GE(counts[1], 1u);
    EXPECT_EQ(counts[2], 0u) << "0x900 left PPS marks";
    EXPECT_EQ(counts[3], counts[1]) << "0x900 took serial marks";
    EXPECT_EQ(counts[4], 0u) << "0x901 left serial marks";
    InOneSecond(0.6, [&] {
        counts[0] = PpsWaiting(handle);
        counts[1] = SerialWaiting(handle);
        EXPECT_EQ(GavrokCommand903(handle), 1);
        counts[2] = PpsWaiting(handle);
        counts[3] = SerialWaiting(handle);
    });
    EXPECT_GE(counts[0], 1u);
    EXPECT_GE(counts[1], 1u);
    EXPECT_EQ(counts[2], 0u) << "0x903 left PPS marks";
    EXPECT_EQ(counts[3], 0u) << "0x903 left serial marks";
    EXPECT_EQ(GavrokGetValue906(handle, nullptr), 1);
    EXPECT_EQ(GavrokLastError, 0u);

    // The serial mode: ports 1 and 2 taken, others refused by the device.
    EXPECT_EQ(GavrokSetSerialMode(handle, 1, 1), 1);
    EXPECT_EQ(GavrokSetSerialMode(handle, 2, 0), 1);
    uint8_t mode[8] = {3, 0, 0, 0, 1, 0, 0, 0};
    uint32_t returned = 99;
    EXPECT_EQ(GavrokDeviceRequest(handle, IOCTL_GAVROK_SET_SERIAL_MODE, mode, 8, mode, 8,
                                  &returned),
              0);
    EXPECT_EQ(GavrokLastError, codes.badParameter);
    EXPECT_EQ(returned, 0u);

    // Unknown codes, including the two function numbers the library skips,
    // and an output too small for the latest mark.
    for (uint32_t code : {GAVROK_CTL_CODE(0x905, 2, 0), GAVROK_CTL_CODE(0x90A, 1, 0),
                          GAVROK_CTL_CODE(0x909, 1, 2), 0x00220000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        uint32_t input = 0;
        EXPECT_EQ(GavrokDeviceRequest(handle, code, &input, 4, nullptr, 0, nullptr), 0);
        EXPECT_EQ(GavrokLastError, codes.unknownRequest);
    }
    uint8_t small[100];
    returned = 99;
    EXPECT_EQ(GavrokDeviceRequest(handle, IOCTL_GAVROK_GET_LATEST_MARK, nullptr, 0, small,
                                  sizeof small, &returned),
              0);
    EXPECT_EQ(GavrokLastError, codes.bufferTooSmall);
    EXPECT_EQ(returned, 0u);
    // The device goes on answering after its refusals.
    EXPECT_EQ(GavrokCommand903(handle), 1);
    EXPECT_EQ(GavrokLastError, 0u);
}

void CheckLatestMarkTime(GavrokHandle handle, double *largest) {
    *largest = 0;
    for (int32_t late : {0, 1}) {
        SCOPED_TRACE(late ? "sentences late (Flags 3)" : "sentences prompt (Flags 7)");
        EXPECT_EQ(GavrokSetSwitch904(handle, late), 1);
        double seconds = 0, latitude = 0, longitude = 0, altitude = 0;
        int32_t year, month, day, hour, minute, second, microsecond, satellites = 0;
        GpsSourceCode dateSource = -9, timeSource = -9, satellitesSource = -9, positionSource = -9;
        GavrokError error = -9;
        int ok = 0;
        double before = 0, after = 0;
        // Asked within one second of the host, so that the latest pulse is
        // the one of that second; asked again if the call ran past it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            WaitForFraction(0.2, 0.8);
            before = HostNow();
            ok = GavrokLatestMarkTime(handle, &seconds, &year, &month, &day, &hour, &minute,
                                      &second, &microsecond, &satellites, &latitude, &longitude,
                                      &altitude, &dateSource, &timeSource, &satellitesSource,
                                      &positionSource, &error);
            after = HostNow();
            if (std::floor(after) == std::floor(before)) break;
        }
        ASSERT_EQ(ok, 1) << "error " << error << ", last system error " << GavrokLastError;
        EXPECT_EQ(error, GavrokErrorNone);
        // The marked sample point follows the host's latest whole second.
        const double pulse = std::floor(before);
        const double offset = seconds - pulse;
        std::printf("latest mark %.6f s after the host's pulse second, %.3f s before the host's "
                    "clock (%s)\n",
                    offset, after - seconds, late ? "Flags 3" : "Flags 7");
        EXPECT_LT(std::fabs(offset), 0.05);
        EXPECT_LT(seconds, after);
        if (std::fabs(offset) > *largest) *largest = std::fabs(offset);
        EXPECT_EQ(dateSource, GpsSourceRmc);
        EXPECT_EQ(timeSource, GpsSourceRmc);
        EXPECT_EQ(satellites, 9);
        EXPECT_EQ(satellitesSource, GpsSourceGga);
        EXPECT_EQ(latitude, 4807.038);
        EXPECT_EQ(longitude, 1131.0);
        EXPECT_EQ(positionSource, GpsSourceRmc);
        double fromFields = 0;
        EXPECT_EQ(GavrokDateToSeconds(year, month, day, hour, minute, second, microsecond,
                                      &fromFields),
                  1);
        EXPECT_NEAR(fromFields, seconds, 1e-6);
    }
    EXPECT_EQ(GavrokSetSwitch904(handle, 0), 1);

    // The next mark by the host's clock: asked for again and again across a
    // pulse, it turns up when the host's clock passes its time.
    WaitForFraction(0.95, 1.0);
    double current = 0;
    ASSERT_EQ(LatestSeconds(handle, &current), 1);
    double asked = HostNow(), seen = 0, next = current;
    const double until = asked + 0.5;
    while (next == current && asked < until) {
        asked = HostNow();
        ASSERT_EQ(LatestSeconds(handle, &next), 1);
        seen = HostNow();
    }
    ASSERT_NE(next, current) << "no new mark after the pulse";
    std::printf("the next mark turned up between %.1f and %.1f ms after its time by the host's "
                "clock\n",
                (asked - next) * 1e3, (seen - next) * 1e3);
    EXPECT_GT(seen - next, -0.05);
    EXPECT_LT(asked - next, 0.05);
    if (std::fabs(seen - next) > *largest) *largest = std::fabs(seen - next);

    GpsTimeFields fields;
    GpsTimeValues values;
    int32_t microsecond = -1;
    GavrokError error = -9;
    double before = 0;
    int ok = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        WaitForFraction(0.2, 0.8);
        before = HostNow();
        ok = GavrokLatestMarkTimeRecords(handle, &fields, &microsecond, &values, &error);
        if (std::floor(HostNow()) == std::floor(before)) break;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(error, GavrokErrorNone);
    EXPECT_LT(std::fabs(values.Seconds - std::floor(before)), 0.05);
    EXPECT_EQ(fields.DateSource, GpsSourceRmc);
    EXPECT_EQ(fields.Satellites, 9);
}

void CheckOpenFailures(const Codes &codes) {
    GavrokError error = -9;
    EXPECT_EQ(GavrokOpenDevice("NoSuchGavrok", &error), GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, GavrokErrorDeviceDriver);
    EXPECT_EQ(GavrokLastError, codes.noDevice);

    // A name that does not fit the device path is refused, not cut: the
    // cut name would be a different device.
    const std::string tooLong(252, 'Q');
    error = -9;
    EXPECT_EQ(GavrokOpenDevice(tooLong.c_str(), &error), GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, GavrokErrorDeviceDriver);
    EXPECT_EQ(GavrokLastError, codes.nameTooLong);
    error = -9;
    EXPECT_EQ(GavrokOpen(tooLong.c_str(), 1, &error), GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, GavrokErrorDeviceDriver);
    EXPECT_EQ(GavrokLastError, codes.nameTooLong);
    EXPECT_STREQ(GavrokErrorText, "");

    error = -9;
    EXPECT_EQ(GavrokOpenDevice(nullptr, &error), GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, GavrokErrorDeviceDriver);
    EXPECT_NE(GavrokLastError, 0u);
}

void CheckOpenWithComPorts(const std::string &name) {
    GavrokError error = -9;
    GavrokHandle handle = GavrokOpen(name.c_str(), 1, &error);
    ASSERT_NE(handle, GAVROK_INVALID_HANDLE) << "error " << error << ": " << GavrokErrorText;
    EXPECT_EQ(error, -9);
    EXPECT_EQ(GavrokLastError, 0u);
    EXPECT_STREQ(GavrokErrorText, "");
    int32_t frequency = 0;
    EXPECT_EQ(GavrokGetCounterFreq(handle, &frequency), 1);
    EXPECT_EQ(frequency, kFrequency);
    EXPECT_EQ(GavrokClose(handle), 1);
    EXPECT_EQ(GavrokLastError, 0u);

    // COM2 opens but is no serial line; COM3 is no port of the device.
    error = -9;
    EXPECT_EQ(GavrokOpen(name.c_str(), 2, &error), GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, GavrokErrorSerialPort);
    EXPECT_STREQ(GavrokErrorText, "Failed to get state of COM port\n");
    error = -9;
    EXPECT_EQ(GavrokOpen(name.c_str(), 3, &error), GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, GavrokErrorSerialPort);
    EXPECT_STREQ(GavrokErrorText, "");
}

}  // namespace standin
