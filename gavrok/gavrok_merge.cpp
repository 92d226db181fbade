// SPDX-License-Identifier: MIT
// Time-stamp merge: the ring of TimeStamps and its three feeders.
#include "gavrok_merge.h"

#include <string.h>

#include "gavrok_calendar_internal.h"
#include "gavrok_error.h"
#include "gavrok_report_internal.h"
#include "gavrok_nmea.h"
#include "gavrok_nmea_internal.h"
#include "gavrok_sentences_internal.h"
#include "gavrok_time.h"

GavrokCircBuff CircBuff;

namespace {

// Header source codes that the merge reports itself.
const int32_t SourceNone = gavrok::kHeaderSourceNone;
const int32_t SourceCalculation = gavrok::kHeaderSourceCalculation;

struct StreamInfo {
    const char *name;     // in messages
    uint32_t tested;      // the stream's own bit: set means already written
    uint32_t bits;        // bits a write sets
    const char *overflow; // message when the stream's next slot is still taken
};

const StreamInfo kStreams[GavrokStreamCount] = {
    {"Analog", GavrokHasAnalog, GavrokHasAnalog | GavrokHasSample,
     "ERROR: CircBuff overflow on Analog write\n"},
    {"Pps", GavrokHasPps, GavrokHasPps, "ERROR: CircBuff overflow on pps write\n"},
    {"Serial", GavrokHasSerial, GavrokHasSerial, "ERROR: CircBuff overflow on Serial write\n"},
};

TimeStamp *SlotAt(GavrokCircBuff &ring, uint64_t position) {
    return &ring.Slot[position % GAVROK_CIRCBUFF_SLOTS];
}

// A slot that can no longer complete: a stream whose contribution it lacks
// has already moved past it (streams write their events in rising order
// and never go back), or nobody holds it any more although a stream has
// moved past it (it was given up). Only meaningful for a position at or
// after the head and below the ring's length ahead of it.
bool Passed(const GavrokCircBuff &ring, uint64_t position) {
    const uint32_t valid = ring.Slot[position % GAVROK_CIRCBUFF_SLOTS].Valid;
    for (int s = 0; s < GavrokStreamCount; ++s)
        if (!(valid & kStreams[s].tested) && ring.Write[s] > position) return true;
    return false;
}

// Drops the slots at the head that can no longer complete, so that the
// complete ones behind them come out. A complete slot is never dropped: it
// lacks nobody's contribution.
void SettleHead(GavrokCircBuff &ring) {
    while (Passed(ring, ring.Head)) {
        SlotAt(ring, ring.Head)->Valid = 0;
        ++ring.Head;
        ring.CatchUp = 1;
    }
}

// Gives up the slot at the stream's position, which holds an older event
// than the stream's (the stream lacks that event), and moves the stream on.
void Discard(GavrokCircBuff &ring, int stream, uint32_t event) {
    uint64_t &pos = ring.Write[stream];
    TimeStamp *slot = SlotAt(ring, pos);
    GavrokFormatError("Discarding PpsEvent %u < %s PpsEvent %u\n", slot->PpsEvent,
                      kStreams[stream].name, event);
    slot->Valid = 0;
    ++pos;
}

// Finds the slot for the stream's contribution to event: catch-up,
// overflow and event checks. Returns null, with the message, when the write
// is refused.
//
// A stream behind the head moves up to it (the positions are running
// counts, so "behind" is exact however often the ring wrapped). A slot
// that another stream has already passed without contributing can never
// complete: the stream steps over it rather than putting its data there.
// A slot of an older event is given up ("Discarding"), one slot at a time,
// checking each slot it lands on again, so the stream gives up exactly the
// events it lacks and never the slot of an event it has, and the head is
// not touched: slots of other events, complete or still filling, stay.
// The head then drops only slots that can no longer complete (SettleHead).
// A slot of a newer event refuses the write ("Ignoring"); one still holding
// the stream's bit, or a position a whole ring ahead of the head, is an
// overflow.
TimeStamp *ClaimSlot(GavrokCircBuff &ring, int stream, uint32_t event) {
    const StreamInfo &info = kStreams[stream];
    uint64_t &pos = ring.Write[stream];
    for (;;) {
        SettleHead(ring);
        if (pos < ring.Head) pos = ring.Head;
        TimeStamp *slot = SlotAt(ring, pos);
        // A whole ring ahead of the head the slot is the head's own.
        if ((slot->Valid & info.tested) || pos - ring.Head >= GAVROK_CIRCBUFF_SLOTS) {
            GavrokFormatError("%s", info.overflow);
            return nullptr;
        }
        if (Passed(ring, pos)) {
            slot->Valid = 0;
            ++pos;
            continue;
        }
        if (slot->Valid == 0) {
            memset(slot, 0, sizeof *slot);
            slot->PpsEvent = event;
            return slot;
        }
        if (event == slot->PpsEvent) return slot;
        if (event < slot->PpsEvent) {
            GavrokFormatError("Ignoring %s PpsEvent %u < existing PpsEvent %u\n", info.name,
                              event, slot->PpsEvent);
            return nullptr;
        }
        Discard(ring, stream, event);
    }
}

// Marks the stream's data stored in slot: sets its bits, counts the slot
// when this write completed it, advances the stream.
void CommitSlot(GavrokCircBuff &ring, int stream, TimeStamp *slot) {
    uint32_t before = slot->Valid;
    slot->Valid |= kStreams[stream].bits;
    if (before != GavrokStampComplete && slot->Valid == GavrokStampComplete)
        ++ring.Complete;
    ++ring.Write[stream];
    SettleHead(ring);
}

int WriteAnalog(GavrokCircBuff &ring, uint32_t event, int32_t sample, int32_t countObc) {
    TimeStamp *slot = ClaimSlot(ring, GavrokStreamAnalog, event);
    if (!slot) return 0;
    slot->Sample = sample;
    slot->CountObc = countObc;
    CommitSlot(ring, GavrokStreamAnalog, slot);
    return 1;
}

int WritePps(GavrokCircBuff &ring, uint32_t event, uint64_t atPps, uint64_t atDready) {
    TimeStamp *slot = ClaimSlot(ring, GavrokStreamPps, event);
    if (!slot) return 0;
    slot->CountAtPps = atPps;
    slot->CountAtDready = atDready;
    CommitSlot(ring, GavrokStreamPps, slot);
    return 1;
}

int WriteSerial(GavrokCircBuff &ring, uint32_t event, double seconds, int32_t ysrc, int32_t hsrc,
                int32_t nsat) {
    TimeStamp *slot = ClaimSlot(ring, GavrokStreamSerial, event);
    if (!slot) return 0;
    slot->SecSince1970 = seconds;
    slot->Ysrc = ysrc;
    slot->Hsrc = hsrc;
    slot->Nsat = nsat;
    CommitSlot(ring, GavrokStreamSerial, slot);
    return 1;
}

// Count-channel ticks from the pulse to a mark `points` sample points after
// the count word. A count word in the mark's own point is taken unchanged.
// A count seen after the mark (a new run with lower sample numbers) cannot
// describe it, and a result outside 32 bits is no tick count: both give -1,
// as does a count word before the mark when ticks per point are not known.
int32_t CountAtMark(int32_t value, int64_t points, double ticksPerPoint) {
    if (points == 0) return value;
    if (points < 0 || !(ticksPerPoint > 0.0)) return -1;
    double ticks = (double)value + (double)points * ticksPerPoint;
    if (!(ticks > -2147483649.0 && ticks < 2147483648.0)) return -1;
    return (int32_t)ticks;
}

// The header source of a GpsSourceCode: a sentence kind's items get the
// header source of its row in the sentence table; a date from the PC
// clock is "from PC", and an item carried forward from an earlier event
// came from GPS. Any other code (-1, nothing found, among them) gives
// "none".
struct OtherSource {
    int32_t code;
    int32_t header;
};
const OtherSource kOtherSources[] = {
    {GpsSourcePc, gavrok::kHeaderSourcePc},
    {GpsSourceCarried, gavrok::kHeaderSourceGps},
};

int32_t HeaderSource(int32_t code) {
    if (const gavrok::NmeaSentenceInfo *row = gavrok::NmeaRowOfSource(code))
        return row->HeaderSource;
    for (const OtherSource &o : kOtherSources)
        if (o.code == code) return o.header;
    return SourceNone;
}

// What the sentences of one serial entry tell.
struct EntryFacts {
    int haveDateTime, haveDate, haveTime, haveSatellites;
    double dateTime;                 // seconds since 1970 from one sentence
    int32_t dateSource, timeSource;  // its GpsSourceCodes
    int32_t hour, minute, second, microsecond, todSource; // time of day alone
    int32_t satellites;
};

// Runs each not yet successful sentence operation on each sentence in turn,
// until all four have succeeded. Returns the entry's sentence count.
int32_t ScanEntry(const GpsSerialRecord &entry, EntryFacts *f) {
    memset(f, 0, sizeof *f);
    gavrok::NmeaSlotWalk walk(entry.NmeaStrings, entry.NmeaCount);
    while (const char *sentence = walk.Next()) {
        if (!f->haveDateTime) {
            double s = 0;
            int32_t ds = 0, ts = 0;
            if (GavrokNmeaDateTime(sentence, &s, &ds, &ts)) {
                f->haveDateTime = 1;
                f->dateTime = s;
                f->dateSource = ds;
                f->timeSource = ts;
            }
        }
        if (!f->haveDate) f->haveDate = GavrokNmeaDate(sentence, 0, 0, 0, 0, 0);
        if (!f->haveTime) {
            int32_t h, m, s, us, src;
            if (GavrokNmeaTime(sentence, 0, &h, &m, &s, &us, &src)) {
                f->haveTime = 1;
                f->hour = h;
                f->minute = m;
                f->second = s;
                f->microsecond = us;
                f->todSource = src;
            }
        }
        if (!f->haveSatellites) {
            int32_t count = 0;
            if (GavrokNmeaSatellites(sentence, &count, 0)) {
                f->haveSatellites = 1;
                f->satellites = count;
            }
        }
        if (f->haveDateTime && f->haveDate && f->haveTime && f->haveSatellites) break;
    }
    return walk.Count();
}

// A sentence time "23:59:60" names an inserted leap second, which seconds
// with 86400-second days cannot name: it would read as the next midnight,
// the time of the pulse one second later. The stamp of its pulse gets the
// ending day's last microsecond instead, which the time lines know as the
// pulse of an inserted second (GavrokTimeLineLeap).
double LeapPulseTime(const EntryFacts &f, double t) {
    return f.haveTime && f.hour == 23 && f.minute == 59 && f.second == 60 ? t - 0.000001 : t;
}

// The analog feeder's walk over a block, once with a count channel and
// once without, so that a point without a mark (nearly every one) costs
// no more than the look at its mark word (and its count word). Returns the
// last mark fed, 0 for none.
template <bool kHaveCount>
uint32_t FeedMarks(GavrokCircBuff &ring, const int32_t *points, int32_t pointCount, int32_t channels, int32_t firstSample,
                   int32_t markChannel, int32_t countChannel, double ticksPerPoint) {
    uint32_t last = 0;
    const int32_t *const end = points + (size_t)pointCount * (size_t)channels;
    // The run number of a point, taken only at a count word or a mark.
    auto sampleOf = [=](const int32_t *point) {
        return (int64_t)firstSample + (point - points) / channels;
    };
    for (const int32_t *point = points; point != end; point += channels) {
        if (kHaveCount && point[countChannel] != 0) {
            ring.CountValue = point[countChannel];
            ring.CountSample = sampleOf(point);
            ring.CountKnown = 1;
        }
        const int32_t v = point[markChannel];
        if (v == 0) continue;
        const int64_t sample = sampleOf(point);
        int32_t countObc = -1;
        if (kHaveCount && ring.CountKnown) {
            countObc = CountAtMark(ring.CountValue, sample - ring.CountSample, ticksPerPoint);
            ring.CountKnown = 0;
        }
        // Sample numbers wrap in 32 bits, as the TimeStamp holds them.
        WriteAnalog(ring, (uint32_t)v, (int32_t)(uint32_t)(uint64_t)sample, countObc);
        last = (uint32_t)v;
    }
    return last;
}

// The time an event is expected at: the last time, counted on by the whole
// seconds (events) since the last timed event, or the last time itself
// before any (the caller's start, the header's time).
double ExpectedTime(uint32_t event, uint32_t lastTimedEvent, double lastTime) {
    if (lastTimedEvent == 0) return lastTime;
    return lastTime + static_cast<int32_t>(event - lastTimedEvent);
}

// A receiver that lost its GPS week count sends dates a multiple of 1024
// weeks early (the week goes modulo 1024). When the sentence's date lies
// that far before the expected one (give or take a day), the date is moved
// on by those weeks; the first time in a merge this is said on standard
// error, since every date of the recording was wrong as sent.
double MendWeekRollover(GavrokCircBuff &ring, double t, double expected) {
    const int32_t weeks = GavrokWeekRollover(t, expected);
    if (weeks == 0) return t;
    const double mended = t + weeks * GAVROK_SECONDS_PER_WEEK;
    if (ring.WeekRollover == 0) {
        int32_t y, m, d, y2, m2, d2;
        GavrokSecondsToDate(t, &y, &m, &d, 0, 0, 0, 0);
        GavrokSecondsToDate(mended, &y2, &m2, &d2, 0, 0, 0, 0);
        GavrokWarn("warning: GPS date %04d-%02d-%02d lies %d weeks before the recording's "
                   "time: the receiver lost its GPS week count; dates moved on %d weeks "
                   "(%04d-%02d-%02d) and marked as calculated\n",
                   (int)y, (int)m, (int)d, (int)weeks, (int)weeks, (int)y2, (int)m2, (int)d2);
    }
    ring.WeekRollover = weeks;
    return mended;
}

void SetOutputs(uint32_t *last, int32_t *complete) {
    if (last) *last = 0;
    if (complete) *complete = 0;
}

} // namespace

int GavrokMergeResetIn(GavrokCircBuff *merge) {
    if (!merge) return 0;
    GavrokCircBuff &ring = *merge;
    for (int i = 0; i < GAVROK_CIRCBUFF_SLOTS; ++i) {
        ring.Slot[i].Valid = 0;
        ring.Slot[i].PpsEvent = 0;
    }
    ring.Complete = 0;
    // A merge started again in the same process (the device opened a second
    // time) must put the three streams back on common slots, and must not
    // pair a count value of the old data with a mark of the new.
    ring.Head = 0;
    for (int s = 0; s < GavrokStreamCount; ++s) ring.Write[s] = 0;
    ring.CatchUp = 0;
    ring.CountValue = -1;
    ring.CountKnown = 0;
    ring.CountSample = 0;
    ring.WeekRollover = 0;
    return 1;
}

int GavrokMergeAnalogIn(GavrokCircBuff *merge, const int32_t *points, int32_t pointCount,
                        int32_t channels, int32_t firstSample, int32_t markChannel,
                        int32_t countChannel, double ticksPerPoint, uint32_t *lastMark,
                        int32_t *completeCount) {
    GavrokClearError();
    SetOutputs(lastMark, completeCount);
    // No channel layout, or a mark channel outside the sample point (the
    // header's unset value among them): there is no mark to read.
    if (!merge || !points || pointCount <= 0 || channels <= 0 || markChannel < 0 ||
        markChannel >= channels)
        return 0;
    GavrokCircBuff &ring = *merge;
    // A count channel outside the sample point counts as none.
    const bool haveCount = countChannel >= 0 && countChannel < channels;
    const uint32_t last =
        haveCount ? FeedMarks<true>(ring, points, pointCount, channels, firstSample, markChannel,
                                    countChannel, ticksPerPoint)
                  : FeedMarks<false>(ring, points, pointCount, channels, firstSample, markChannel,
                                     0, ticksPerPoint);
    if (lastMark) *lastMark = last;
    if (completeCount) *completeCount = ring.Complete;
    return 1;
}

int GavrokMergePpsIn(GavrokCircBuff *merge, const GpsPpsRecord *entries, int32_t count,
                     uint32_t *lastValidEvent, int32_t *completeCount) {
    GavrokClearError();
    SetOutputs(lastValidEvent, completeCount);
    if (!merge || !entries || count <= 0) return 0;
    GavrokCircBuff &ring = *merge;
    uint32_t last = 0;
    for (int32_t i = 0; i < count; ++i) {
        const GpsPpsRecord &e = entries[i];
        if ((e.Flags & GAVROK_PPS_FLAGS_VALID) != GAVROK_PPS_FLAGS_VALID) {
            GavrokFormatError("ERROR: Pps data for event %d is invalid\n", (int)e.PpsEvent);
            continue;
        }
        WritePps(ring, e.PpsEvent, ((uint64_t)e.CountAtPpsHigh << 32) | e.CountAtPpsLow,
                 ((uint64_t)e.CountAtDreadyHigh << 32) | e.CountAtDreadyLow);
        last = e.PpsEvent;
    }
    if (lastValidEvent) *lastValidEvent = last;
    if (completeCount) *completeCount = ring.Complete;
    return 1;
}

int GavrokMergeSerialIn(GavrokCircBuff *merge, const GpsSerialRecord *entries, int32_t count,
                        int32_t eventOffset, uint32_t *lastTimedEvent, double *lastTime,
                        uint32_t *lastEvent, int32_t *completeCount) {
    GavrokClearError();
    SetOutputs(lastEvent, completeCount);
    if (!merge || !entries || count < 1 || !lastTimedEvent || !lastTime) return 0;
    GavrokCircBuff &ring = *merge;
    uint32_t event = 0;
    int32_t satellites = 0; // an entry without sentences keeps the previous count
    for (int32_t i = 0; i < count; ++i) {
        const GpsSerialRecord &entry = entries[i];
        EntryFacts f;
        if (ScanEntry(entry, &f) > 0) satellites = f.haveSatellites ? f.satellites : 0;
        event = entry.PpsEvent + (uint32_t)eventOffset;

        if (f.haveDateTime) {
            int32_t ysrc, hsrc;
            GavrokSourceCodes(f.dateSource, f.timeSource, &ysrc, &hsrc);
            double t = eventOffset + f.dateTime;
            t = LeapPulseTime(f, MendWeekRollover(ring, t, ExpectedTime(event, *lastTimedEvent, *lastTime)));
            // Once the receiver was caught with a wrong week count, none of
            // its dates of this merge is taken as GPS's own: they are
            // reported as calculated.
            if (ring.WeekRollover != 0) ysrc = SourceCalculation;
            WriteSerial(ring, event, t, ysrc, hsrc, satellites);
            *lastTimedEvent = event;
            *lastTime = t;
            continue;
        }

        // A time of day alone: the moment with that time of day nearest to
        // the time this event is expected at (the last time, counted on by
        // the events since the last timed one). A date taken plainly from
        // the last time and folded only within an hour put every time a
        // day off after a PC clock hours off (local time, never set) or a
        // gap of more than an hour between fixes. When no valid moment
        // results the entry is treated as one without a time.
        double t = 0;
        if (f.haveTime) {
            const double expected = ExpectedTime(event, *lastTimedEvent, *lastTime);
            int32_t year, month, day;
            GavrokSecondsToDate(expected, &year, &month, &day, 0, 0, 0, 0);
            double tod;
            if (GavrokDateToSeconds(year, month, day, f.hour, f.minute, f.second, f.microsecond,
                                    &tod)) {
                t = LeapPulseTime(f, GavrokNearestDay(eventOffset + tod, expected));
                int32_t hsrc;
                GavrokSourceCodes(GpsSourceNone, f.todSource, 0, &hsrc);
                WriteSerial(ring, event, t, SourceCalculation, hsrc, satellites);
                *lastTimedEvent = event;
                *lastTime = t;
                continue;
            }
        }

        if (*lastTimedEvent != 0) {
            // Whole seconds between the two events. The difference is read
            // as signed, so an event older than the last timed one lies
            // before it rather than some 136 years after it.
            int32_t seconds = (int32_t)(event - *lastTimedEvent);
            t = *lastTime + seconds;
            WriteSerial(ring, event, t, SourceCalculation, SourceCalculation, satellites);
            *lastTimedEvent = event;
            *lastTime = t;
            continue;
        }

        WriteSerial(ring, event, *lastTime + 1.0, SourceNone, SourceNone, satellites);
    }
    if (lastEvent) *lastEvent = event;
    if (completeCount) *completeCount = ring.Complete;
    return 1;
}

int GavrokMergeNextIn(GavrokCircBuff *merge, TimeStamp *stamp) {
    if (!merge || !stamp) return 0;
    GavrokCircBuff &ring = *merge;
    SettleHead(ring);
    TimeStamp *head = SlotAt(ring, ring.Head);
    if (head->Valid != GavrokStampComplete) return 0;
    *stamp = *head;
    head->Valid = 0;
    --ring.Complete;
    ++ring.Head;
    ring.CatchUp = 0;
    return 1;
}

// The process's ring: the operations without a merge argument work on it.

int GavrokMergeReset(void) { return GavrokMergeResetIn(&CircBuff); }

int GavrokMergeAnalog(const int32_t *points, int32_t pointCount, int32_t channels,
                      int32_t firstSample, int32_t markChannel, int32_t countChannel,
                      double ticksPerPoint, uint32_t *lastMark, int32_t *completeCount) {
    return GavrokMergeAnalogIn(&CircBuff, points, pointCount, channels, firstSample, markChannel,
                               countChannel, ticksPerPoint, lastMark, completeCount);
}

int GavrokMergePps(const GpsPpsRecord *entries, int32_t count, uint32_t *lastValidEvent,
                   int32_t *completeCount) {
    return GavrokMergePpsIn(&CircBuff, entries, count, lastValidEvent, completeCount);
}

int GavrokMergeSerial(const GpsSerialRecord *entries, int32_t count, int32_t eventOffset,
                      uint32_t *lastTimedEvent, double *lastTime, uint32_t *lastEvent,
                      int32_t *completeCount) {
    return GavrokMergeSerialIn(&CircBuff, entries, count, eventOffset, lastTimedEvent, lastTime,
                               lastEvent, completeCount);
}

int GavrokMergeNext(TimeStamp *stamp) { return GavrokMergeNextIn(&CircBuff, stamp); }

int GavrokSourceCodes(int32_t dateCode, int32_t timeCode, int32_t *dateSource,
                      int32_t *timeSource) {
    if (dateSource) *dateSource = HeaderSource(dateCode);
    if (timeSource) *timeSource = HeaderSource(timeCode);
    return 1;
}
