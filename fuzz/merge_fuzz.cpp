// SPDX-License-Identifier: MIT
// The time-stamp merge fed with arbitrary analog, PPS and serial blocks.
//
// Input: a sequence of operations, each a byte whose low two bits choose:
//   0 analog: channels (1 to 16), mark and count channel indexes (-2 to
//     channels), sample points (0 to 63), first sample number (32 bits),
//     ticks per point (a byte of a few choices), then the 32-bit words;
//   1 PPS: entries (0 to 31), then 24 bytes per entry;
//   2 serial: entries (1 to 4), the event offset (a signed byte), then per
//     entry Flags, PpsEvent, NmeaCount (a byte, -2 to 9) and its sentences
//     as lines of text, framed as "$...*hh\r\n" with their checksum when
//     the high bit of the sentence's length byte is set;
//   3 reset.
// After each feeder the program's calling order follows: as many
// GavrokMergeNext calls as the complete count it reported.
//
// Properties: a TimeStamp handed out is complete, and its event was fed by
// all three streams since the last reset, with the sample number of one of
// its analog marks and the counter values of one of its PPS entries; the
// complete count never falls below 0 nor below the complete slots in the
// ring; the feeders never read outside the blocks (the blocks are exact
// allocations).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gavrok.h"
#include "harness.h"

namespace {

struct Fed {
    std::map<uint32_t, std::set<int32_t>> analog;  // event -> marked sample numbers
    std::map<uint32_t, std::set<std::pair<uint64_t, uint64_t>>> pps;  // event -> counters
    std::set<uint32_t> serial;
};

const double kTicks[] = {2500.5, 0.0, -1.0, 1e-9, 1e300, 12.5, 1250000.0, 7.0};

void CheckRing() {
    int32_t complete = 0;
    for (const TimeStamp &t : CircBuff.Slot) complete += t.Valid == GavrokStampComplete;
    FUZZ_CHECK(CircBuff.Complete >= 0, "complete count %d", CircBuff.Complete);
    FUZZ_CHECK(CircBuff.Complete >= complete, "complete count %d below %d complete slots",
               CircBuff.Complete, complete);
}

void TakeStamps(int32_t count, const Fed &fed) {
    for (int32_t i = 0; i < count; ++i) {
        TimeStamp t;
        if (!GavrokMergeNext(&t)) continue;
        FUZZ_CHECK(t.Valid == GavrokStampComplete, "handed out with Valid %u", t.Valid);
        auto a = fed.analog.find(t.PpsEvent);
        auto p = fed.pps.find(t.PpsEvent);
        FUZZ_CHECK(a != fed.analog.end() && p != fed.pps.end() && fed.serial.count(t.PpsEvent),
                   "event %u handed out without all three contributions", t.PpsEvent);
        FUZZ_CHECK(a->second.count(t.Sample), "event %u with sample %d it was never marked at",
                   t.PpsEvent, t.Sample);
        FUZZ_CHECK(p->second.count({t.CountAtPps, t.CountAtDready}),
                   "event %u with counter values of no PPS entry", t.PpsEvent);
    }
    CheckRing();
}

std::string Sentence(fuzz::Input &in) {
    const uint8_t length = in.u8();
    std::string body = in.take(length & 0x7F);
    if (!(length & 0x80)) return body;
    std::string clean;
    for (char c : body)
        if (c != '$' && c != '*' && c != '\r' && c != '\n' && c != '\0') clean += c;
    unsigned sum = 0;
    for (char c : clean) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + clean + tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    GavrokMergeReset();
    Fed fed;
    uint32_t lastTimedEvent = 0;
    double lastTime = 1772366400.0;
    for (int op = 0; op < 200 && in.left() > 0; ++op) {
        int32_t complete = 0;
        switch (in.u8() & 3) {
            case 0: {
                const int32_t channels = 1 + in.u8() % 16;
                const int32_t mark = static_cast<int32_t>(in.u8() % (channels + 3)) - 2;
                const int32_t count = static_cast<int32_t>(in.u8() % (channels + 3)) - 2;
                const int32_t points = in.u8() % 64;
                const int32_t first = static_cast<int32_t>(in.u32());
                const double ticks = kTicks[in.u8() % 8];
                std::unique_ptr<int32_t[]> words(new int32_t[static_cast<size_t>(points * channels) + 1]);
                for (int32_t i = 0; i < points * channels; ++i) words[i] = static_cast<int32_t>(in.u32());
                if (mark >= 0 && mark < channels) {
                    for (int32_t i = 0; i < points; ++i) {
                        const int32_t v = words[i * channels + mark];
                        if (v != 0)
                            fed.analog[static_cast<uint32_t>(v)].insert(
                                static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i)));
                    }
                }
                GavrokMergeAnalog(words.get(), points, channels, first, mark, count, ticks, nullptr,
                                  &complete);
                break;
            }
            case 1: {
                const int32_t n = in.u8() % 32;
                std::unique_ptr<GpsPpsRecord[]> entries(new GpsPpsRecord[n + 1]);
                for (int32_t i = 0; i < n; ++i) {
                    GpsPpsRecord &e = entries[i];
                    e.Flags = in.u8();
                    e.PpsEvent = in.u32();
                    e.CountAtPpsLow = in.u32();
                    e.CountAtPpsHigh = in.u32();
                    e.CountAtDreadyLow = in.u32();
                    e.CountAtDreadyHigh = in.u32();
                    if ((e.Flags & 3) == 3)
                        fed.pps[e.PpsEvent].insert(
                            {(static_cast<uint64_t>(e.CountAtPpsHigh) << 32) | e.CountAtPpsLow,
                             (static_cast<uint64_t>(e.CountAtDreadyHigh) << 32) | e.CountAtDreadyLow});
                }
                GavrokMergePps(n > 0 ? entries.get() : nullptr, n, nullptr, &complete);
                break;
            }
            case 2: {
                const int32_t n = 1 + in.u8() % 4;
                const int32_t offset = static_cast<int8_t>(in.u8());
                std::unique_ptr<GpsSerialRecord[]> entries(new GpsSerialRecord[n]);
                std::memset(entries.get(), 0, sizeof(GpsSerialRecord) * n);
                for (int32_t i = 0; i < n; ++i) {
                    GpsSerialRecord &e = entries[i];
                    e.Flags = in.u8();
                    e.PpsEvent = in.u32();
                    e.NmeaCount = static_cast<int32_t>(in.u8() % 12) - 2;
                    const int32_t slots = e.NmeaCount < 0 ? 0 : e.NmeaCount > 7 ? 7 : e.NmeaCount;
                    for (int32_t k = 0; k < slots; ++k) {
                        // A sentence of 83 bytes or more fills its slot without a NUL.
                        const std::string s = Sentence(in);
                        std::memcpy(e.NmeaStrings[k], s.data(), s.size() < 83 ? s.size() : 83);
                    }
                    fed.serial.insert(e.PpsEvent + static_cast<uint32_t>(offset));
                }
                GavrokMergeSerial(entries.get(), n, offset, &lastTimedEvent, &lastTime, nullptr,
                                  &complete);
                break;
            }
            default:
                GavrokMergeReset();
                fed = Fed();
                CheckRing();
                continue;
        }
        TakeStamps(complete, fed);
    }
    return 0;
}
