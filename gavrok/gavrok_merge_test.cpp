// SPDX-License-Identifier: MIT
// Tests of the time-stamp merge.
#include "gavrok.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gavrok_nmea_internal.h"
#include "testsupport.h"

namespace {

// 2004-07-04 12:00:00 UTC.
const double kNoon = 1088942400.0;

using qktest::NmeaSentence;

std::string Rmc(const std::string &hhmmss, const std::string &ddmmyy) {
    return NmeaSentence("GPRMC," + hhmmss + ",A,4807.038,N,01131.000,E,022.4,084.4," + ddmmyy + ",003.1,W");
}

std::string Gga(const std::string &hhmmss, const std::string &satellites) {
    return NmeaSentence("GPGGA," + hhmmss + ",4807.038,N,01131.000,E,1," + satellites +
                ",0.9,545.4,M,46.9,M,,");
}

std::string Vtg() { return NmeaSentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"); }

GpsSerialRecord Serial(uint32_t event, const std::vector<std::string> &sentences) {
    GpsSerialRecord r;
    std::memset(&r, 0, sizeof r);
    r.PpsEvent = event;
    r.NmeaCount = static_cast<int32_t>(sentences.size());
    for (size_t k = 0; k < sentences.size(); ++k) {
        EXPECT_LE(sentences[k].size(), sizeof r.NmeaStrings[k]);
        std::memcpy(r.NmeaStrings[k], sentences[k].data(), sentences[k].size());
    }
    return r;
}

GpsPpsRecord Pps(uint32_t event, uint32_t flags = 3) {
    GpsPpsRecord r;
    r.Flags = flags;
    r.PpsEvent = event;
    r.CountAtPpsLow = event * 1000000u;
    r.CountAtPpsHigh = 1;
    r.CountAtDreadyLow = event * 1000000u + 500u;
    r.CountAtDreadyHigh = 1;
    return r;
}

// State of a serial feeder, as the programs keep it.
struct SerialState {
    uint32_t lastTimedEvent = 0;
    double lastTime = kNoon;
};

int FeedSerial(SerialState &st, const std::vector<GpsSerialRecord> &entries) {
    int32_t complete = -1;
    EXPECT_EQ(GavrokMergeSerial(entries.data(), static_cast<int32_t>(entries.size()), 0,
                                &st.lastTimedEvent, &st.lastTime, nullptr, &complete),
              1);
    return complete;
}

int FeedPps(const std::vector<GpsPpsRecord> &entries) {
    int32_t complete = -1;
    EXPECT_EQ(GavrokMergePps(entries.data(), static_cast<int32_t>(entries.size()), nullptr,
                             &complete),
              1);
    return complete;
}

// A block of two channels (mark channel 0) with one point per event.
int FeedMarks(const std::vector<uint32_t> &events, int32_t firstSample) {
    std::vector<int32_t> words;
    for (uint32_t e : events) {
        words.push_back(static_cast<int32_t>(e));
        words.push_back(777);
    }
    int32_t complete = -1;
    EXPECT_EQ(GavrokMergeAnalog(words.data(), static_cast<int32_t>(events.size()), 2, firstSample,
                                0, -1, 2500.5, nullptr, &complete),
              1);
    return complete;
}

std::vector<TimeStamp> TakeAll() {
    std::vector<TimeStamp> out;
    TimeStamp ts;
    while (GavrokMergeNext(&ts)) out.push_back(ts);
    return out;
}

std::vector<uint32_t> Events(const std::vector<TimeStamp> &stamps) {
    std::vector<uint32_t> out;
    for (const TimeStamp &t : stamps) out.push_back(t.PpsEvent);
    return out;
}

// The slot that holds the given bits for an event, or null.
const TimeStamp *SlotOf(uint32_t event, uint32_t bits) {
    for (const TimeStamp &s : CircBuff.Slot)
        if ((s.Valid & bits) == bits && s.PpsEvent == event) return &s;
    return nullptr;
}

class Merge : public ::testing::Test {
  protected:
    void SetUp() override { GavrokMergeReset(); }
    SerialState serial_;
};

}  // namespace

// --- Joining the three streams -------------------------------------------

// Each stream delivers events 5, 6, 7 in one call, the streams in every
// order: three complete TimeStamps come out in event order, each once.
TEST_F(Merge, ThreeStreamsInAnyOrderGiveEachEventOnce) {
    const char *orders[] = {"APS", "ASP", "PAS", "PSA", "SAP", "SPA"};
    for (const char *order : orders) {
        SCOPED_TRACE(order);
        GavrokMergeReset();
        serial_ = SerialState();
        int complete = 0;
        for (const char *o = order; *o; ++o) {
            if (*o == 'A') {
                // Marks at points 0, 10, 20 of a 30-point block.
                std::vector<int32_t> words(60, 0);
                words[0] = 5;
                words[20] = 6;
                words[40] = 7;
                int32_t c = -1;
                uint32_t lastMark = 0;
                ASSERT_EQ(GavrokMergeAnalog(words.data(), 30, 2, 1000, 0, -1, 0, &lastMark, &c), 1);
                EXPECT_EQ(lastMark, 7u);
                complete = c;
            } else if (*o == 'P') {
                complete = FeedPps({Pps(5), Pps(6), Pps(7)});
            } else {
                complete = FeedSerial(serial_, {Serial(5, {Rmc("120005", "040704"), Gga("120005", "08")}),
                                                Serial(6, {Rmc("120006", "040704"), Gga("120006", "09")}),
                                                Serial(7, {Rmc("120007", "040704"), Gga("120007", "10")})});
            }
        }
        EXPECT_EQ(complete, 3);
        std::vector<TimeStamp> got = TakeAll();
        ASSERT_EQ(got.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const TimeStamp &t = got[i];
            uint32_t e = 5 + i;
            EXPECT_EQ(t.Valid, 15u);
            EXPECT_EQ(t.PpsEvent, e);
            EXPECT_EQ(t.Sample, 1000 + 10 * i);
            EXPECT_EQ(t.CountObc, -1);
            EXPECT_EQ(t.CountAtPps, (1ull << 32) | (e * 1000000u));
            EXPECT_EQ(t.CountAtDready, (1ull << 32) | (e * 1000000u + 500u));
            EXPECT_DOUBLE_EQ(t.SecSince1970, kNoon + e);
            EXPECT_EQ(t.Nsat, 8 + i);
            EXPECT_EQ(t.Ysrc, 3);
            EXPECT_EQ(t.Hsrc, 3);
        }
        EXPECT_EQ(CircBuff.Complete, 0);
        EXPECT_STREQ(GavrokErrorText, "");
        TimeStamp untouched;
        untouched.PpsEvent = 99;
        EXPECT_EQ(GavrokMergeNext(&untouched), 0);
        EXPECT_EQ(untouched.PpsEvent, 99u);
    }
}

// The PPS stream lacks event 5: its write of 6 gives up the slot of 5 and
// drops the head; 6 completes and 5 never comes out.
TEST_F(Merge, AStreamWithoutAnEventDiscardsIt) {
    FeedMarks({5, 6}, 100);
    FeedSerial(serial_, {Serial(5, {Rmc("120005", "040704")}), Serial(6, {Rmc("120006", "040704")})});
    EXPECT_EQ(FeedPps({Pps(6)}), 1);
    EXPECT_STREQ(GavrokErrorText, "Discarding PpsEvent 5 < Pps PpsEvent 6\n");
    EXPECT_EQ(CircBuff.CatchUp, 1);
    std::vector<TimeStamp> got = TakeAll();
    ASSERT_EQ(Events(got), std::vector<uint32_t>{6});
    EXPECT_EQ(got[0].Sample, 101);
    EXPECT_EQ(CircBuff.CatchUp, 0);
}

// An older event than the slot's is refused; the stream stays where it is
// and writes the right event next.
TEST_F(Merge, AnOlderEventIsIgnored) {
    FeedMarks({5}, 100);
    FeedSerial(serial_, {Serial(4, {Rmc("120004", "040704")})});
    EXPECT_STREQ(GavrokErrorText, "Ignoring Serial PpsEvent 4 < existing PpsEvent 5\n");
    EXPECT_EQ(SlotOf(5, GavrokHasSerial), nullptr);
    FeedSerial(serial_, {Serial(5, {Rmc("120005", "040704")})});
    FeedPps({Pps(5)});
    std::vector<TimeStamp> got = TakeAll();
    ASSERT_EQ(Events(got), std::vector<uint32_t>{5});
    EXPECT_DOUBLE_EQ(got[0].SecSince1970, kNoon + 5);
}

// The 101st write of a stream while the head is not complete overflows,
// and so does every later one until slots are taken.
TEST_F(Merge, TheHundredAndFirstWriteOverflows) {
    struct Case {
        const char *stream;
        const char *message;
    } cases[] = {
        {"Analog", "ERROR: CircBuff overflow on Analog write\n"},
        {"Pps", "ERROR: CircBuff overflow on pps write\n"},
        {"Serial", "ERROR: CircBuff overflow on Serial write\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        GavrokMergeReset();
        serial_ = SerialState();
        auto feed = [&](uint32_t first, uint32_t n) {
            std::vector<uint32_t> events;
            std::vector<GpsPpsRecord> pps;
            std::vector<GpsSerialRecord> ser;
            for (uint32_t e = first; e < first + n; ++e) {
                events.push_back(e);
                pps.push_back(Pps(e));
                ser.push_back(Serial(e, {}));
            }
            if (c.stream[0] == 'A') FeedMarks(events, 0);
            if (c.stream[0] == 'P') FeedPps(pps);
            if (c.stream[0] == 'S') FeedSerial(serial_, ser);
        };
        feed(1, 100);
        EXPECT_STREQ(GavrokErrorText, "");
        feed(101, 1);
        EXPECT_STREQ(GavrokErrorText, c.message);
        feed(102, 1);
        EXPECT_STREQ(GavrokErrorText, c.message);
        EXPECT_EQ(CircBuff.Slot[0].PpsEvent, 1u);
        EXPECT_EQ(CircBuff.Slot[1].PpsEvent, 2u);
    }
}

// Flags need bits 0 and 1; an invalid entry is skipped with its message,
// the others are written.
TEST_F(Merge, PpsEntriesNeedBothFlagBits) {
    struct Case {
        uint32_t flags;
        bool valid;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {7, true}, {0xFFFFFFFC, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        GavrokMergeReset();
        uint32_t lastValid = 99;
        int32_t complete = -1;
        GpsPpsRecord entries[] = {Pps(5), Pps(6, c.flags), Pps(7)};
        ASSERT_EQ(GavrokMergePps(entries, 3, &lastValid, &complete), 1);
        EXPECT_EQ(lastValid, 7u);
        EXPECT_EQ(complete, 0);
        EXPECT_STREQ(GavrokErrorText, c.valid ? "" : "ERROR: Pps data for event 6 is invalid\n");
        EXPECT_NE(SlotOf(5, GavrokHasPps), nullptr);
        EXPECT_EQ(SlotOf(6, GavrokHasPps) != nullptr, c.valid);
        EXPECT_NE(SlotOf(7, GavrokHasPps), nullptr);
    }
}

// --- Serial times ----------------------------------------------------------

struct SerialCase {
    const char *name;
    uint32_t lastTimedEvent; // feeder state before the entry
    double lastTime;
    GpsSerialRecord entry;
    double expectTime;       // of the entry's event
    int32_t expectYsrc, expectHsrc;
    uint32_t expectLastTimedEvent; // feeder state after it
    double expectLastTime;
};

// 2004-07-04 23:59:59 and the next midnight.
const double kLateEvening = kNoon + 43199;
const double kMidnight = kNoon + 43200;

TEST_F(Merge, SerialTimesAndTheirSources) {
    const SerialCase cases[] = {
        {"date and time from one sentence", 0, kNoon, Serial(9, {Rmc("120009", "040704")}), kNoon + 9, 3,
         3, 9, kNoon + 9},
        {"date and time from GPZDA", 0, kNoon, Serial(9, {NmeaSentence("GPZDA,120009,04,07,2004,00,00")}),
         kNoon + 9, 3, 3, 9, kNoon + 9},
        {"time only takes the date of the last time", 8, kNoon + 8, Serial(9, {Gga("120009", "05")}),
         kNoon + 9, 1, 3, 9, kNoon + 9},
        {"time only just after midnight", 10, kLateEvening, Serial(11, {Gga("000000", "05")}), kMidnight, 1,
         3, 11, kMidnight},
        {"time only just before midnight", 10, kMidnight + 1, Serial(11, {Gga("235959", "05")}),
         kLateEvening, 1, 3, 11, kLateEvening},
        {"no time: two events after the last timed one", 20, kNoon + 20, Serial(22, {Vtg()}), kNoon + 22,
         1, 1, 22, kNoon + 22},
        {"no sentence at all", 20, kNoon + 20, Serial(21, {}), kNoon + 21, 1, 1, 21, kNoon + 21},
        // An event older than the last timed one lies before it.
        {"no time: an older event", 20, kNoon + 20, Serial(19, {Vtg()}), kNoon + 19, 1, 1, 19,
         kNoon + 19},
        // The last time gives no valid date (1969-12-30) for the time of
        // day: the entry counts as one without a time.
        {"time of day without a valid date", 5, -100000.0, Serial(7, {Gga("120007", "05")}),
         -100000.0 + 2, 1, 1, 7, -100000.0 + 2},
        {"no time before any time was seen", 0, kNoon, Serial(3, {Vtg()}), kNoon + 1, 0, 0, 0, kNoon},
        {"a GPGGA without fix gives no time", 0, kNoon,
         Serial(3, {NmeaSentence("GPGGA,120003,4807.038,N,01131.000,E,0,05,0.9,545.4,M,46.9,M,,")}),
         kNoon + 1, 0, 0, 0, kNoon},
    };
    for (const SerialCase &c : cases) {
        SCOPED_TRACE(c.name);
        GavrokMergeReset();
        SerialState st;
        st.lastTimedEvent = c.lastTimedEvent;
        st.lastTime = c.lastTime;
        uint32_t lastEvent = 0;
        ASSERT_EQ(GavrokMergeSerial(&c.entry, 1, 0, &st.lastTimedEvent, &st.lastTime, &lastEvent,
                                    nullptr),
                  1);
        EXPECT_EQ(lastEvent, c.entry.PpsEvent);
        const TimeStamp *slot = SlotOf(c.entry.PpsEvent, GavrokHasSerial);
        ASSERT_NE(slot, nullptr);
        EXPECT_DOUBLE_EQ(slot->SecSince1970, c.expectTime);
        EXPECT_EQ(slot->Ysrc, c.expectYsrc);
        EXPECT_EQ(slot->Hsrc, c.expectHsrc);
        EXPECT_EQ(st.lastTimedEvent, c.expectLastTimedEvent);
        EXPECT_DOUBLE_EQ(st.lastTime, c.expectLastTime);
    }
}

// The satellite count is the entry's own; an entry without sentences keeps
// the previous entry's count. The event offset moves events and times.
TEST_F(Merge, SatelliteCountsAndEventOffset) {
    GpsSerialRecord entries[] = {
        Serial(1, {Rmc("120001", "040704"), Gga("120001", "07")}),
        Serial(2, {}),
        Serial(3, {Rmc("120003", "040704")}),
    };
    uint32_t lastEvent = 0;
    ASSERT_EQ(GavrokMergeSerial(entries, 3, 100, &serial_.lastTimedEvent, &serial_.lastTime,
                                &lastEvent, nullptr),
              1);
    EXPECT_EQ(lastEvent, 103u);
    const TimeStamp *s1 = SlotOf(101, GavrokHasSerial);
    const TimeStamp *s2 = SlotOf(102, GavrokHasSerial);
    const TimeStamp *s3 = SlotOf(103, GavrokHasSerial);
    ASSERT_TRUE(s1 && s2 && s3);
    EXPECT_EQ(s1->Nsat, 7);
    EXPECT_EQ(s2->Nsat, 7);
    EXPECT_EQ(s3->Nsat, 0);
    EXPECT_DOUBLE_EQ(s1->SecSince1970, kNoon + 101);
    EXPECT_DOUBLE_EQ(s2->SecSince1970, kNoon + 102);
    EXPECT_DOUBLE_EQ(s3->SecSince1970, kNoon + 103);
    EXPECT_EQ(serial_.lastTimedEvent, 103u);
}

// A damaged entry: a count beyond the seven slots and a slot without its
// NUL are read no further than the entry.
TEST_F(Merge, DamagedSerialEntryIsReadInsideItsSlots) {
    GpsSerialRecord e = Serial(4, {});
    std::memset(e.NmeaStrings, 'A', sizeof e.NmeaStrings);
    std::string rmc = Rmc("120004", "040704");
    std::memcpy(e.NmeaStrings[6], rmc.c_str(), rmc.size() + 1);
    e.NmeaCount = 1000;
    ASSERT_EQ(GavrokMergeSerial(&e, 1, 0, &serial_.lastTimedEvent, &serial_.lastTime, nullptr,
                                nullptr),
              1);
    const TimeStamp *s = SlotOf(4, GavrokHasSerial);
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->SecSince1970, kNoon + 4);
}

// A sentence that fills its 83-byte slot to the end (here longer than the
// standard's 82 characters, closed by its CR, without line feed or NUL) is
// read as its 83 bytes: the next slot's "$" is never taken as part of it.
TEST_F(Merge, ASentenceFillingItsSlotIsReadAsItsBytes) {
    std::string body = "GPRMC,120004.00,A,4807.0380000,N,01131.0000000,E,022.4,084.4";
    while (NmeaSentence(body + ",040704,003.1,W").size() < 84) body += '0';
    const std::string full = NmeaSentence(body + ",040704,003.1,W");
    ASSERT_EQ(full.size(), 84u);
    GpsSerialRecord e = Serial(4, {full.substr(0, 83), Rmc("120050", "040704")});
    ASSERT_EQ(GavrokMergeSerial(&e, 1, 0, &serial_.lastTimedEvent, &serial_.lastTime, nullptr,
                                nullptr),
              1);
    const TimeStamp *s = SlotOf(4, GavrokHasSerial);
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->SecSince1970, kNoon + 4);
}

// --- Count channel ---------------------------------------------------------

// Points of three channels: mark channel 0, count channel 1.
struct Point {
    int32_t mark, count;
};

std::vector<int32_t> Block(const std::vector<Point> &points) {
    std::vector<int32_t> words;
    for (const Point &p : points) {
        words.push_back(p.mark);
        words.push_back(p.count);
        words.push_back(-5);
    }
    return words;
}

void FeedCount(const std::vector<Point> &points, int32_t firstSample, int32_t countChannel = 1) {
    std::vector<int32_t> words = Block(points);
    ASSERT_EQ(GavrokMergeAnalog(words.data(), static_cast<int32_t>(points.size()), 3, firstSample, 0,
                                countChannel, 2500.5, nullptr, nullptr),
              1);
}

int32_t CountObcOf(uint32_t event) {
    const TimeStamp *s = SlotOf(event, GavrokHasAnalog | GavrokHasSample);
    EXPECT_NE(s, nullptr);
    return s ? s->CountObc : -99;
}

TEST_F(Merge, CountObcPairsTheMarkWithTheLastCountWord) {
    // Same point: the count word itself.
    FeedCount({{0, 0}, {1, 1234}, {0, 0}}, 0);
    EXPECT_EQ(CountObcOf(1), 1234);
    // Three points before: 3 * 2500.5 ticks later, truncated.
    FeedCount({{0, 1000}, {0, 0}, {0, 0}, {2, 0}}, 3);
    EXPECT_EQ(CountObcOf(2), 1000 + 7501);
    // A count word is used once: the next mark without one has none.
    FeedCount({{0, 0}, {3, 0}}, 7);
    EXPECT_EQ(CountObcOf(3), -1);
    // Count word in the last point of one block, mark in the third point of
    // the next: three points apart across the boundary.
    FeedCount({{0, 0}, {0, 0}, {0, 2000}}, 9);
    FeedCount({{0, 0}, {0, 0}, {4, 0}}, 12);
    EXPECT_EQ(CountObcOf(4), 2000 + 7501);
    // The latest count word counts.
    FeedCount({{0, 50}, {0, 60}, {5, 0}}, 15);
    EXPECT_EQ(CountObcOf(5), 60 + 2500);
    // Sample numbers going back (a new run): a count seen at a later number
    // cannot belong to the mark.
    FeedCount({{0, 0}, {0, 3000}}, 500);
    FeedCount({{6, 0}}, 18);
    EXPECT_EQ(CountObcOf(6), -1);
}

TEST_F(Merge, ChannelIndexesOutsideThePointAreNeverRead) {
    std::vector<int32_t> words = Block({{1, 1234}, {0, 0}});
    struct Case {
        int32_t channels, mark, count;
        int result;
    } cases[] = {
        {0, 0, -1, 0},      {3, -1, -1, 0}, {3, 3, -1, 0}, {3, -12345, -12344, 0},
        {-3, 0, 1, 0},      {3, 0, 3, 1},   {3, 0, -12345, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, mark " << c.mark << ", count "
                                          << c.count);
        GavrokMergeReset();
        std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "old");
        uint32_t lastMark = 9;
        int32_t complete = 9;
        EXPECT_EQ(GavrokMergeAnalog(words.data(), 2, c.channels, 0, c.mark, c.count, 2500.5, &lastMark,
                                    &complete),
                  c.result);
        EXPECT_STREQ(GavrokErrorText, "");
        EXPECT_EQ(complete, 0);
        EXPECT_EQ(lastMark, c.result ? 1u : 0u);
        // A count channel out of range counts as none.
        if (c.result) {
            EXPECT_EQ(CountObcOf(1), -1);
        }
    }
}

// --- Positions ---------------------------------------------------------------

// Reset puts every stream back on a common slot: a second merge in the same
// process joins its events although the first left the streams apart.
TEST_F(Merge, ResetReturnsPositionsAndCatchUp) {
    FeedMarks({1, 2, 3}, 0);
    FeedPps({Pps(2)});
    ASSERT_EQ(CircBuff.CatchUp, 1);
    GavrokMergeReset();
    EXPECT_EQ(CircBuff.Head, 0u);
    EXPECT_EQ(CircBuff.Write[GavrokStreamAnalog], 0u);
    EXPECT_EQ(CircBuff.Write[GavrokStreamPps], 0u);
    EXPECT_EQ(CircBuff.Write[GavrokStreamSerial], 0u);
    EXPECT_EQ(CircBuff.CatchUp, 0);
    EXPECT_EQ(CircBuff.Complete, 0);
    FeedMarks({1}, 0);
    FeedPps({Pps(1)});
    FeedSerial(serial_, {Serial(1, {Rmc("120001", "040704")})});
    EXPECT_EQ(Events(TakeAll()), std::vector<uint32_t>{1});
}

// After the ring wrapped, a stream ahead of the head on a lower slot number
// (slot 3, head on slot 99) is not pulled back to the head.
TEST_F(Merge, CatchUpComparesPositionsInRingOrder) {
    std::vector<uint32_t> first;
    std::vector<GpsPpsRecord> pps;
    std::vector<GpsSerialRecord> ser;
    for (uint32_t e = 1; e <= 98; ++e) {
        first.push_back(e);
        pps.push_back(Pps(e));
        ser.push_back(Serial(e, {}));
    }
    FeedMarks(first, 0);
    FeedPps(pps);
    FeedSerial(serial_, ser);
    ASSERT_EQ(TakeAll().size(), 98u);
    FeedMarks({99, 100, 101, 102, 103}, 200); // slots 98, 99, 0, 1, 2
    FeedPps({Pps(100)});                       // discards 99, head to slot 99
    ASSERT_EQ(CircBuff.CatchUp, 1);
    ASSERT_EQ(CircBuff.Head % 100, 99u);
    FeedMarks({104}, 205);
    EXPECT_STREQ(GavrokErrorText, "");
    FeedPps({Pps(101), Pps(102), Pps(103), Pps(104)});
    FeedSerial(serial_, {Serial(100, {}), Serial(101, {}), Serial(102, {}), Serial(103, {}),
                         Serial(104, {})});
    std::vector<TimeStamp> got = TakeAll();
    EXPECT_EQ(Events(got), (std::vector<uint32_t>{100, 101, 102, 103, 104}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4].Sample, 205);
}

// The slot a stream lands on after its discards is checked again: a newer
// event there refuses the write, an older one is discarded as well.
TEST_F(Merge, LandingSlotOfAnotherEventIsCheckedAgain) {
    FeedMarks({5, 7}, 0);
    FeedPps({Pps(6)});
    EXPECT_STREQ(GavrokErrorText, "Ignoring Pps PpsEvent 6 < existing PpsEvent 7\n");
    EXPECT_EQ(SlotOf(7, GavrokHasPps), nullptr);
    FeedPps({Pps(7)});
    FeedSerial(serial_, {Serial(7, {Rmc("120007", "040704")})});
    std::vector<TimeStamp> got = TakeAll();
    ASSERT_EQ(Events(got), std::vector<uint32_t>{7});
    EXPECT_EQ(got[0].CountAtPps, (1ull << 32) | 7000000u);

    GavrokMergeReset();
    FeedMarks({5, 5}, 0); // slots 0 and 1 both hold 5
    FeedPps({Pps(6)});
    EXPECT_STREQ(GavrokErrorText, "Discarding PpsEvent 5 < Pps PpsEvent 6\n");
    EXPECT_EQ(CircBuff.Write[GavrokStreamPps], 3u);
    EXPECT_EQ(CircBuff.Slot[2].PpsEvent, 6u);
    EXPECT_EQ(CircBuff.Slot[2].Valid, static_cast<uint32_t>(GavrokHasPps));
    FeedMarks({6}, 2);
    FeedSerial(serial_, {Serial(6, {Rmc("120006", "040704")})});
    EXPECT_EQ(Events(TakeAll()), std::vector<uint32_t>{6});
}

// A jump of more events than the ring holds gives up the slots of the
// missing events, one message each (the last one stays), and the head
// passes them; however large the jump, it costs no more steps than the
// ring has slots.
TEST_F(Merge, LongRunsOfMissingEvents) {
    std::vector<uint32_t> events;
    for (uint32_t e = 1; e <= 100; ++e) events.push_back(e);
    FeedMarks(events, 0); // slot k holds event k + 1
    FeedPps({Pps(251)});
    EXPECT_STREQ(GavrokErrorText, "Discarding PpsEvent 100 < Pps PpsEvent 251\n");
    EXPECT_EQ(CircBuff.Head, 100u);
    EXPECT_EQ(CircBuff.Write[GavrokStreamPps], 101u);
    EXPECT_EQ(CircBuff.Slot[0].PpsEvent, 251u);
    FeedMarks({251}, 300);
    FeedSerial(serial_, {Serial(251, {})});
    EXPECT_EQ(Events(TakeAll()), std::vector<uint32_t>{251});

    GavrokMergeReset();
    FeedMarks({1}, 0);
    FeedPps({Pps(4000000000u)});
    EXPECT_STREQ(GavrokErrorText, "Discarding PpsEvent 1 < Pps PpsEvent 4000000000\n");
    EXPECT_EQ(CircBuff.Head, 1u);
    EXPECT_EQ(CircBuff.Write[GavrokStreamPps], 2u);
    FeedMarks({4000000000u}, 7);
    FeedSerial(serial_, {Serial(4000000000u, {})});
    std::vector<TimeStamp> got = TakeAll();
    ASSERT_EQ(Events(got), std::vector<uint32_t>{4000000000u});
    EXPECT_EQ(got[0].Sample, 7);
}

// --- Rings of the caller's ----------------------------------------------------

namespace {

// One recording's feed for a ring: analog blocks with a count channel (the
// count word of a mark in the block before it), PPS and serial entries, an
// event missing from the PPS stream. `base` shifts its events and samples.
struct RingFeed {
    GavrokCircBuff *ring; // null: the process's ring through the plain calls
    uint32_t base;
    SerialState serial;
    std::vector<TimeStamp> taken;

    void Step(int step) {
        const uint32_t e = base + static_cast<uint32_t>(step);
        const int32_t first = static_cast<int32_t>(base) * 100 + step * 4;
        // Channels: mark, count, data. The count word sits on the last
        // point of the block; the next block's mark pairs with it.
        int32_t words[12] = {0};
        words[0 * 3 + 0] = static_cast<int32_t>(e);
        words[3 * 3 + 1] = 1000 + step;
        for (int i = 0; i < 4; ++i) words[i * 3 + 2] = 7;
        GpsPpsRecord pps = Pps(e);
        GpsSerialRecord ser = Serial(e, step % 2 ? std::vector<std::string>{Gga("1200" + std::to_string(10 + step), "07")}
                                                 : std::vector<std::string>{Rmc("1200" + std::to_string(10 + step), "040704")});
        int32_t c = 0;
        if (ring) {
            ASSERT_EQ(GavrokMergeAnalogIn(ring, words, 4, 3, first, 0, 1, 2.5, nullptr, &c), 1);
            if (step != 2) {
                ASSERT_EQ(GavrokMergePpsIn(ring, &pps, 1, nullptr, &c), 1);
            }
            ASSERT_EQ(GavrokMergeSerialIn(ring, &ser, 1, 0, &serial.lastTimedEvent, &serial.lastTime,
                                          nullptr, &c), 1);
        } else {
            ASSERT_EQ(GavrokMergeAnalog(words, 4, 3, first, 0, 1, 2.5, nullptr, &c), 1);
            if (step != 2) {
                ASSERT_EQ(GavrokMergePps(&pps, 1, nullptr, &c), 1);
            }
            ASSERT_EQ(GavrokMergeSerial(&ser, 1, 0, &serial.lastTimedEvent, &serial.lastTime, nullptr,
                                        &c), 1);
        }
        TimeStamp t;
        while (ring ? GavrokMergeNextIn(ring, &t) : GavrokMergeNext(&t)) taken.push_back(t);
    }
};

std::string Describe(const std::vector<TimeStamp> &stamps) {
    std::string out;
    char line[200];
    for (const TimeStamp &t : stamps) {
        std::snprintf(line, sizeof line, "%u %u %d %d %llu %llu %.6f %d %d %d\n", t.Valid, t.PpsEvent,
                      t.Sample, t.CountObc, static_cast<unsigned long long>(t.CountAtPps),
                      static_cast<unsigned long long>(t.CountAtDready), t.SecSince1970, t.Nsat,
                      t.Hsrc, t.Ysrc);
        out += line;
    }
    return out;
}

}  // namespace

// Two merges fed interleaved, step by step, each through its own ring (one
// of them the process's ring through the plain calls), give exactly the
// stamps each gives when it runs alone.
TEST(MergeRings, InterleavedRingsGiveTheStampsOfEachAlone) {
    const int kSteps = 8;
    static GavrokCircBuff alone, first, second;
    ASSERT_EQ(GavrokMergeResetIn(&alone), 1);
    RingFeed a{&alone, 10, {}, {}};
    for (int i = 0; i < kSteps; ++i) a.Step(i);
    ASSERT_EQ(GavrokMergeResetIn(&alone), 1);
    RingFeed b{&alone, 500, {}, {}};
    for (int i = 0; i < kSteps; ++i) b.Step(i);
    // The event missing from the PPS stream is discarded, the rest complete.
    EXPECT_EQ(a.taken.size(), static_cast<size_t>(kSteps - 1));
    EXPECT_EQ(a.taken[1].CountObc, 1000 + static_cast<int32_t>(2.5 * 1));

    ASSERT_EQ(GavrokMergeResetIn(&first), 1);
    ASSERT_EQ(GavrokMergeResetIn(&second), 1);
    GavrokMergeReset();
    RingFeed a1{&first, 10, {}, {}}, b1{&second, 500, {}, {}};
    RingFeed a2{&first, 10, {}, {}}, b2{nullptr, 500, {}, {}};
    for (int i = 0; i < kSteps; ++i) {
        a1.Step(i);
        b1.Step(i);
    }
    ASSERT_EQ(GavrokMergeResetIn(&first), 1);
    for (int i = 0; i < kSteps; ++i) {
        b2.Step(i);
        a2.Step(i);
    }
    EXPECT_EQ(Describe(a1.taken), Describe(a.taken));
    EXPECT_EQ(Describe(b1.taken), Describe(b.taken));
    EXPECT_EQ(Describe(a2.taken), Describe(a.taken));
    EXPECT_EQ(Describe(b2.taken), Describe(b.taken));
}

// An all-zero ring is an empty one, and a null ring is refused input.
TEST(MergeRings, ZeroRingIsEmptyAndNullRingIsRefused) {
    static GavrokCircBuff zero;
    RingFeed a{&zero, 10, {}, {}};
    for (int i = 0; i < 4; ++i) a.Step(i);
    static GavrokCircBuff reset;
    ASSERT_EQ(GavrokMergeResetIn(&reset), 1);
    RingFeed b{&reset, 10, {}, {}};
    for (int i = 0; i < 4; ++i) b.Step(i);
    EXPECT_EQ(Describe(a.taken), Describe(b.taken));

    int32_t words[2] = {1, 0};
    GpsPpsRecord pps = Pps(1);
    GpsSerialRecord ser = Serial(1, {});
    uint32_t lastTimed = 0, last = 9;
    double lastTime = 0;
    int32_t complete = 9;
    TimeStamp t;
    EXPECT_EQ(GavrokMergeResetIn(nullptr), 0);
    EXPECT_EQ(GavrokMergeAnalogIn(nullptr, words, 1, 2, 0, 0, -1, 1, &last, &complete), 0);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(GavrokMergePpsIn(nullptr, &pps, 1, nullptr, nullptr), 0);
    EXPECT_EQ(GavrokMergeSerialIn(nullptr, &ser, 1, 0, &lastTimed, &lastTime, nullptr, nullptr), 0);
    EXPECT_EQ(GavrokMergeNextIn(nullptr, &t), 0);
}

// --- Small operations and refused input --------------------------------------

TEST(MergeSourceCodes, EachCodeConvertsAlone) {
    struct Case {
        int32_t code, header;
    } cases[] = {{-2, 0}, {-1, 0}, {0, 3}, {1, 3}, {6, 3}, {7, 2}, {8, 3}, {100, 0}, {101, 0}};  // 100, 101: no kind
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        int32_t date = -7, time = -7;
        EXPECT_EQ(GavrokSourceCodes(c.code, 0, &date, &time), 1);
        EXPECT_EQ(date, c.header);
        EXPECT_EQ(time, 3);
        EXPECT_EQ(GavrokSourceCodes(7, c.code, &date, &time), 1);
        EXPECT_EQ(date, 2);
        EXPECT_EQ(time, c.header);
    }
    EXPECT_EQ(GavrokSourceCodes(0, 0, nullptr, nullptr), 1);
}

// A sentence kind's items get the header source its row carries, and a
// kind of the table never reports "none".
TEST(MergeSourceCodes, SentenceKindsTakeTheHeaderSourceOfTheirRow) {
    for (size_t i = 0; i + 1 < gavrok::NmeaSentenceRows; ++i) {
        const gavrok::NmeaSentenceInfo &row = gavrok::NmeaSentenceTable[i];
        SCOPED_TRACE(row.Name);
        EXPECT_NE(row.HeaderSource, gavrok::kHeaderSourceNone);
        int32_t date = -7, time = -7;
        GavrokSourceCodes(row.Source, row.Source, &date, &time);
        EXPECT_EQ(date, row.HeaderSource);
        EXPECT_EQ(time, row.HeaderSource);
    }
}

TEST_F(Merge, RefusedInputClearsOutputsAndText) {
    int32_t words[2] = {1, 0};
    GpsPpsRecord pps = Pps(1);
    GpsSerialRecord ser = Serial(1, {});
    uint32_t lastEvent = 0;
    double lastTime = 0;
    struct Case {
        const char *name;
        int (*call)(uint32_t *, int32_t *, const void *);
    };
    struct Args {
        int32_t *words;
        GpsPpsRecord *pps;
        GpsSerialRecord *ser;
        uint32_t *lastEvent;
        double *lastTime;
    } args = {words, &pps, &ser, &lastEvent, &lastTime};
    const Case cases[] = {
        {"analog null", [](uint32_t *l, int32_t *c, const void *) {
             return GavrokMergeAnalog(nullptr, 1, 2, 0, 0, -1, 1, l, c); }},
        {"analog no points", [](uint32_t *l, int32_t *c, const void *a) {
             return GavrokMergeAnalog(static_cast<const Args *>(a)->words, 0, 2, 0, 0, -1, 1, l, c); }},
        {"pps null", [](uint32_t *l, int32_t *c, const void *) { return GavrokMergePps(nullptr, 1, l, c); }},
        {"pps none", [](uint32_t *l, int32_t *c, const void *a) {
             return GavrokMergePps(static_cast<const Args *>(a)->pps, 0, l, c); }},
        {"serial null", [](uint32_t *l, int32_t *c, const void *a) {
             const Args *x = static_cast<const Args *>(a);
             return GavrokMergeSerial(nullptr, 1, 0, x->lastEvent, x->lastTime, l, c); }},
        {"serial none", [](uint32_t *l, int32_t *c, const void *a) {
             const Args *x = static_cast<const Args *>(a);
             return GavrokMergeSerial(x->ser, 0, 0, x->lastEvent, x->lastTime, l, c); }},
        {"serial without state", [](uint32_t *l, int32_t *c, const void *a) {
             const Args *x = static_cast<const Args *>(a);
             return GavrokMergeSerial(x->ser, 1, 0, nullptr, x->lastTime, l, c); }},
    };
    FeedMarks({1}, 0); // complete count stays 0, head slot holds event 1
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::snprintf(GavrokErrorText, sizeof GavrokErrorText, "old");
        uint32_t last = 9;
        int32_t complete = 9;
        EXPECT_EQ(c.call(&last, &complete, &args), 0);
        EXPECT_EQ(last, 0u);
        EXPECT_EQ(complete, 0);
        EXPECT_STREQ(GavrokErrorText, "");
    }
    EXPECT_EQ(CircBuff.Write[GavrokStreamPps], 0u);
    EXPECT_EQ(CircBuff.Write[GavrokStreamSerial], 0u);
    EXPECT_EQ(GavrokMergeNext(nullptr), 0);
}

// --- The day of a time of day alone ------------------------------------------

namespace {

// "hhmmss" of a moment.
std::string ClockText(double seconds) {
    int32_t h, m, s;
    GavrokSecondsToDate(seconds, nullptr, nullptr, nullptr, &h, &m, &s, nullptr);
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d%02d", h, m, s);
    return text;
}

}  // namespace

// Sentences with a time of day and no date take the day nearest to the
// time the event is expected at: the header's PC time for the first event,
// however many hours (up to 12) the PC clock is off, and the last time
// counted on by the events since then for the later ones, however long the
// gap without a fix. Each case runs events across midnight, then two hours
// without serial entries, then one more fix.
TEST_F(Merge, TimeOfDayAloneTakesTheNearestDay) {
    const double pcOffsets[] = {-18000, -14400, -7200, -3601, -3600, -600, 0, 600, 3600, 3601, 7200};
    const double firstPulses[] = {kMidnight - 2, kMidnight + 1, kNoon, kMidnight - 1800, kMidnight + 1800};
    for (double offset : pcOffsets) {
        for (double first : firstPulses) {
            SCOPED_TRACE("PC clock off by " + std::to_string(offset) + " s, first pulse " +
                         ClockText(first));
            GavrokMergeReset();
            SerialState st;
            st.lastTime = first - 0.5 + offset;  // the header's start, half a second earlier
            std::vector<std::pair<uint32_t, double>> truth;
            for (uint32_t e = 1; e <= 4; ++e) truth.push_back({e, first + (e - 1)});
            truth.push_back({7205, first + 7204});  // two hours without serial entries
            for (const auto &ev : truth) {
                FeedSerial(st, {Serial(ev.first, {Gga(ClockText(ev.second), "07")})});
                const TimeStamp *slot = SlotOf(ev.first, GavrokHasSerial);
                ASSERT_NE(slot, nullptr) << ev.first;
                EXPECT_EQ(slot->SecSince1970, ev.second) << "event " << ev.first;
                EXPECT_EQ(slot->Ysrc, 1);
                EXPECT_EQ(slot->Hsrc, 3);
                // Keep the ring from filling: these slots never complete.
                GavrokMergeReset();
            }
        }
    }
}

// --- Lost entries never cost a complete event -------------------------------------

namespace {

// A pseudo-random loss pattern: the same events for the same seed.
struct Losses {
    uint32_t state;
    double fraction;
    bool Lost() {
        state = state * 1103515245u + 12345u;
        return ((state >> 16) & 0x7FFF) < fraction * 32768.0;
    }
};

struct LossCase {
    const char *what;
    double ppsLoss, serialLoss, markLoss;  // random fractions
    uint32_t ppsBurst[2], serialBurst[2];  // events [from, to] lost in a row
    uint32_t serialLag;                    // serial entries come this many pulses late
};

}  // namespace

// The streams come as a recording brings them: each pulse's mark in an
// analog block, its PPS entry after the block, its serial entry one or two
// pulses later. Entries of a stream are lost at random or in bursts; every
// event that has all three contributions comes out, once, in order, with
// its own time, and no other.
TEST_F(Merge, EveryEventWithAllThreeContributionsComesOut) {
    const LossCase cases[] = {
        {"nothing lost", 0, 0, 0, {0, 0}, {0, 0}, 1},
        {"PPS only 30 %", 0.3, 0, 0, {0, 0}, {0, 0}, 1},
        {"serial only 30 %", 0, 0.3, 0, {0, 0}, {0, 0}, 2},
        {"both 30 %", 0.3, 0.3, 0, {0, 0}, {0, 0}, 1},
        {"both 20 %, serial two late", 0.2, 0.2, 0, {0, 0}, {0, 0}, 2},
        {"both 50 % and marks 10 %", 0.5, 0.5, 0.1, {0, 0}, {0, 0}, 2},
        {"bursts overlapping", 0, 0, 0, {50, 60}, {55, 75}, 1},
        // Up to nearly the ring's length: a stream silent for longer leaves
        // the others to overflow the ring, which holds 100 events.
        {"long bursts", 0.1, 0.1, 0, {100, 190}, {300, 390}, 2},
    };
    const uint32_t kEvents = 600;
    for (const LossCase &c : cases) {
        SCOPED_TRACE(c.what);
        GavrokMergeReset();
        SerialState st;
        st.lastTime = kNoon;
        Losses pps{7, c.ppsLoss}, serial{11, c.serialLoss}, marks{13, c.markLoss};
        std::vector<bool> hasSerial(kEvents + 1);
        std::vector<uint32_t> expected;
        std::vector<TimeStamp> got;
        auto take = [&](int complete) {
            TimeStamp t;
            for (int n = 0; n < complete; ++n)
                if (GavrokMergeNext(&t)) got.push_back(t);
        };
        auto in = [](const uint32_t (&burst)[2], uint32_t e) { return e >= burst[0] && e <= burst[1]; };
        for (uint32_t e = 1; e <= kEvents + c.serialLag; ++e) {
            if (e <= kEvents) {
                const bool mark = !marks.Lost();
                const bool hasPps = !pps.Lost() && !in(c.ppsBurst, e);
                hasSerial[e] = !serial.Lost() && !in(c.serialBurst, e);
                if (mark) take(FeedMarks({e}, static_cast<int32_t>(e) * 100));
                if (hasPps) take(FeedPps({Pps(e)}));
                if (mark && hasPps && hasSerial[e]) expected.push_back(e);
            }
            const uint32_t late = e - c.serialLag;
            if (e > c.serialLag && late <= kEvents && hasSerial[late])
                take(FeedSerial(st, {Serial(late, {Rmc(ClockText(kNoon + late), "040704")})}));
        }
        EXPECT_EQ(Events(got), expected);
        for (const TimeStamp &t : got) {
            ASSERT_EQ(t.Valid, static_cast<uint32_t>(GavrokStampComplete));
            EXPECT_EQ(t.Sample, static_cast<int32_t>(t.PpsEvent) * 100);
            EXPECT_EQ(t.SecSince1970, kNoon + t.PpsEvent);
            EXPECT_EQ(t.CountAtPps, (1ull << 32) | (t.PpsEvent * 1000000u));
        }
    }
}

// --- A receiver that lost its GPS week count -----------------------------------

// Dates a multiple of 1024 weeks (give or take a day) before the
// recording's time are moved on by those weeks, said once on standard
// error, and their date source is "from calculation" for the rest of the
// merge; any other date is taken as sent.
TEST_F(Merge, DatesOfALostWeekCountAreMovedOn) {
    const double kRef = 1797573600.0;  // 2026-12-18 06:00:00, the header's time
    const struct {
        const char *what;
        const char *date;  // ddmmyyyy of the sentences, at 06:00:00 + event
        double headerOffset;
        double expect;     // time of event 1
        int ysrc;
        bool warned;
    } cases[] = {
        {"right date", "18122026", 0, kRef + 1, 3, false},
        {"1024 weeks early", "04052007", 0, kRef + 1, 1, true},
        {"2048 weeks early", "18091987", 0, kRef + 1, 1, true},
        {"1024 weeks early, PC clock in local time 7 h behind", "04052007", -25200, kRef + 1, 1, true},
        {"1024 weeks and a day early (PC clock across midnight)", "03052007", 0, kRef + 1 - 86400, 1, true},
        {"1024 weeks less a day early", "05052007", 0, kRef + 1 + 86400, 1, true},
        {"1024 weeks and two days early: taken as sent", "02052007", 0, kRef + 1 - 2 * 86400 - 619315200.0, 3,
         false},
        {"1024 weeks late: taken as sent", "03082046", 0, kRef + 1 + 619315200.0, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GavrokMergeReset();
        SerialState st;
        st.lastTime = kRef + c.headerOffset;
        const std::string dd(c.date, 2), mm(c.date + 2, 2), yyyy(c.date + 4, 4);
        auto zda = [&](const char *hhmmss) {
            return NmeaSentence(std::string("GPZDA,") + hhmmss + "," + dd + "," + mm + "," + yyyy + ",00,00");
        };
        testing::internal::CaptureStderr();
        FeedSerial(st, {Serial(1, {zda("060001")}), Serial(2, {zda("060002")})});
        FeedSerial(st, {Serial(3, {Gga("060003", "07")}), Serial(4, {zda("060004")})});
        const std::string err = testing::internal::GetCapturedStderr();
        const TimeStamp *first = SlotOf(1, GavrokHasSerial);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->SecSince1970, c.expect);
        for (uint32_t e = 1; e <= 4; ++e) {
            const TimeStamp *slot = SlotOf(e, GavrokHasSerial);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->SecSince1970, first->SecSince1970 + (e - 1)) << e;
            EXPECT_EQ(slot->Ysrc, e == 3 ? 1 : c.ysrc) << e;
            EXPECT_EQ(slot->Hsrc, 3) << e;
        }
        if (c.warned) {
            EXPECT_EQ(CircBuff.WeekRollover, std::string(c.what).rfind("2048", 0) == 0 ? 2048 : 1024);
            // Once, however many dates were moved.
            EXPECT_EQ(err.find("warning: GPS date " + yyyy + "-" + mm + "-" + dd + " lies "), 0u) << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
            EXPECT_NE(err.find("lost its GPS week count"), std::string::npos) << err;
        } else {
            EXPECT_EQ(CircBuff.WeekRollover, 0);
            EXPECT_EQ(err, "");
        }
    }
}
