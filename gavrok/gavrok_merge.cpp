// SPDX-License-Identifier: MIT
// Time-stamp merge: the ring of TimeStamps and its three feeders.
#include "gavrok_merge.h"

#include <math.h>
#include <string.h>

#include "gavrok_error.h"
#include "gavrok_report_internal.h"
#include "gavrok_nmea.h"
#include "gavrok_sentences_internal.h"
#include "gavrok_time.h"

GavrokCircBuff CircBuff;

namespace {

// Header source codes that the merge reports.
enum { SourceNone = 0, SourceCalculation = 1, SourcePc = 2, SourceGps = 3 };

// A day boundary lies between two events when their times of day differ by
// more than this.
const double kDayBoundaryLimit = 3600.0;
const double kSecondsPerDay = 86400.0;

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

TimeStamp *SlotAt(uint64_t position) {
    return &CircBuff.Slot[position % GAVROK_CIRCBUFF_SLOTS];
}

// Drops n slots from the stream's position on (the stream lacks their
// events) and as many from the head, which then needs catching up by the
// other streams. Once n reaches the ring's size every slot is already
// empty, so the rest of a long run of missing events only moves the
// positions: that part is done in one step, with the last slot's message.
void Discard(int stream, uint32_t n, uint32_t event) {
    uint64_t &pos = CircBuff.Write[stream];
    for (uint32_t done = 0; done < n; ++done) {
        if (done == GAVROK_CIRCBUFF_SLOTS && n - done > 1) {
            uint32_t skip = n - done - 1;
            pos += skip;
            CircBuff.Head += skip;
            done += skip;
        }
        TimeStamp *slot = SlotAt(pos);
        GavrokFormatError("Discarding PpsEvent %u < %s PpsEvent %u\n", slot->PpsEvent,
                          kStreams[stream].name, event);
        slot->Valid = 0;
        ++pos;
        SlotAt(CircBuff.Head)->Valid = 0;
        ++CircBuff.Head;
        CircBuff.CatchUp = 1;
    }
}

// Finds the slot for the stream's contribution to event: catch-up,
// overflow and event checks. Returns null, with the message, when the write
// is refused.
//
// After discards the slot the stream lands on goes through the same checks
// again, so a contribution never goes into a slot that holds another event
// or that the stream has already written: a landing slot of an older event
// is discarded too, one of a newer event refuses the write ("Ignoring"),
// one still holding the stream's bit is an overflow.
TimeStamp *ClaimSlot(int stream, uint32_t event) {
    const StreamInfo &info = kStreams[stream];
    uint64_t &pos = CircBuff.Write[stream];
    if (CircBuff.CatchUp && pos < CircBuff.Head) pos = CircBuff.Head;
    for (;;) {
        TimeStamp *slot = SlotAt(pos);
        if (slot->Valid & info.tested) {
            GavrokFormatError("%s", info.overflow);
            return nullptr;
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
        Discard(stream, event - slot->PpsEvent, event);
    }
}

// Marks the stream's data stored in slot: sets its bits, counts the slot
// when this write completed it, advances the stream.
void CommitSlot(int stream, TimeStamp *slot) {
    uint32_t before = slot->Valid;
    slot->Valid |= kStreams[stream].bits;
    if (before != GavrokStampComplete && slot->Valid == GavrokStampComplete)
        ++CircBuff.Complete;
    ++CircBuff.Write[stream];
}

int WriteAnalog(uint32_t event, int32_t sample, int32_t countObc) {
    TimeStamp *slot = ClaimSlot(GavrokStreamAnalog, event);
    if (!slot) return 0;
    slot->Sample = sample;
    slot->CountObc = countObc;
    CommitSlot(GavrokStreamAnalog, slot);
    return 1;
}

int WritePps(uint32_t event, uint64_t atPps, uint64_t atDready) {
    TimeStamp *slot = ClaimSlot(GavrokStreamPps, event);
    if (!slot) return 0;
    slot->CountAtPps = atPps;
    slot->CountAtDready = atDready;
    CommitSlot(GavrokStreamPps, slot);
    return 1;
}

int WriteSerial(uint32_t event, double seconds, int32_t ysrc, int32_t hsrc, int32_t nsat) {
    TimeStamp *slot = ClaimSlot(GavrokStreamSerial, event);
    if (!slot) return 0;
    slot->SecSince1970 = seconds;
    slot->Ysrc = ysrc;
    slot->Hsrc = hsrc;
    slot->Nsat = nsat;
    CommitSlot(GavrokStreamSerial, slot);
    return 1;
}

// Count-channel ticks from the pulse to a mark `points` sample points after
// the count word. A count word in the mark's own point is taken unchanged.
// A count seen after the mark (a new run with lower sample numbers) cannot
// describe it, and a result outside 32 bits is no tick count: both give -1.
int32_t CountAtMark(int32_t value, int64_t points, double ticksPerPoint) {
    if (points == 0) return value;
    if (points < 0) return -1;
    double ticks = (double)value + (double)points * ticksPerPoint;
    if (!(ticks > -2147483649.0 && ticks < 2147483648.0)) return -1;
    return (int32_t)ticks;
}

// The header source code of each GpsSourceCode from 0 on: every sentence
// kind's items come from GPS, a date from the PC clock is "from PC", and an
// item carried forward from an earlier event came from GPS too. Codes
// outside the table (-1, nothing found, among them) give "none". A new
// sentence kind's code needs its entry here: the tests check that every row
// of the sentence table maps onto a source other than "none".
const int32_t kHeaderSourceOf[] = {
    SourceGps, /* GpsSourceZda */ SourceGps, /* GpsSourceGga */
    SourceGps, /* GpsSourceGll */ SourceGps, /* GpsSourceVtg */
    SourceGps, /* GpsSourceGsa */ SourceGps, /* GpsSourceGsv */
    SourceGps, /* GpsSourceRmc */ SourcePc,  /* GpsSourcePc */
    SourceGps, /* GpsSourceCarried */
};
static_assert(sizeof kHeaderSourceOf / sizeof kHeaderSourceOf[0] == GpsSourceCarried + 1,
              "one header source per GpsSourceCode");

int32_t HeaderSource(int32_t code) {
    const int32_t n = (int32_t)(sizeof kHeaderSourceOf / sizeof kHeaderSourceOf[0]);
    if (code < 0 || code >= n) return SourceNone;
    return kHeaderSourceOf[code];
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

// The analog feeder's walk over a block, once with a count channel and
// once without, so that a point without a mark (nearly every one) costs
// no more than the look at its mark word (and its count word). Returns the
// last mark fed, 0 for none.
template <bool kHaveCount>
uint32_t FeedMarks(const int32_t *points, int32_t pointCount, int32_t channels, int32_t firstSample,
                   int32_t markChannel, int32_t countChannel, double ticksPerPoint) {
    uint32_t last = 0;
    const int32_t *const end = points + (size_t)pointCount * (size_t)channels;
    // The run number of a point, taken only at a count word or a mark.
    auto sampleOf = [=](const int32_t *point) {
        return (int64_t)firstSample + (point - points) / channels;
    };
    for (const int32_t *point = points; point != end; point += channels) {
        if (kHaveCount && point[countChannel] != 0) {
            CircBuff.CountValue = point[countChannel];
            CircBuff.CountSample = sampleOf(point);
            CircBuff.CountKnown = 1;
        }
        const int32_t v = point[markChannel];
        if (v == 0) continue;
        const int64_t sample = sampleOf(point);
        int32_t countObc = -1;
        if (kHaveCount && CircBuff.CountKnown) {
            countObc = CountAtMark(CircBuff.CountValue, sample - CircBuff.CountSample, ticksPerPoint);
            CircBuff.CountKnown = 0;
        }
        // Sample numbers wrap in 32 bits, as the TimeStamp holds them.
        WriteAnalog((uint32_t)v, (int32_t)(uint32_t)(uint64_t)sample, countObc);
        last = (uint32_t)v;
    }
    return last;
}

void SetOutputs(uint32_t *last, int32_t *complete) {
    if (last) *last = 0;
    if (complete) *complete = 0;
}

} // namespace

int GavrokMergeReset(void) {
    for (int i = 0; i < GAVROK_CIRCBUFF_SLOTS; ++i) {
        CircBuff.Slot[i].Valid = 0;
        CircBuff.Slot[i].PpsEvent = 0;
    }
    CircBuff.Complete = 0;
    // A merge started again in the same process (the device opened a second
    // time) must put the three streams back on common slots, and must not
    // pair a count value of the old data with a mark of the new.
    CircBuff.Head = 0;
    for (int s = 0; s < GavrokStreamCount; ++s) CircBuff.Write[s] = 0;
    CircBuff.CatchUp = 0;
    CircBuff.CountValue = -1;
    CircBuff.CountKnown = 0;
    CircBuff.CountSample = 0;
    return 1;
}

int GavrokMergeAnalog(const int32_t *points, int32_t pointCount, int32_t channels,
                      int32_t firstSample, int32_t markChannel, int32_t countChannel,
                      double ticksPerPoint, uint32_t *lastMark, int32_t *completeCount) {
    GavrokClearError();
    SetOutputs(lastMark, completeCount);
    // No channel layout, or a mark channel outside the sample point (the
    // header's unset value among them): there is no mark to read.
    if (!points || pointCount <= 0 || channels <= 0 || markChannel < 0 ||
        markChannel >= channels)
        return 0;
    // A count channel outside the sample point counts as none.
    const bool haveCount = countChannel >= 0 && countChannel < channels;
    const uint32_t last =
        haveCount ? FeedMarks<true>(points, pointCount, channels, firstSample, markChannel, countChannel, ticksPerPoint)
                  : FeedMarks<false>(points, pointCount, channels, firstSample, markChannel, 0, ticksPerPoint);
    if (lastMark) *lastMark = last;
    if (completeCount) *completeCount = CircBuff.Complete;
    return 1;
}

int GavrokMergePps(const GpsPpsRecord *entries, int32_t count, uint32_t *lastValidEvent,
                   int32_t *completeCount) {
    GavrokClearError();
    SetOutputs(lastValidEvent, completeCount);
    if (!entries || count <= 0) return 0;
    uint32_t last = 0;
    for (int32_t i = 0; i < count; ++i) {
        const GpsPpsRecord &e = entries[i];
        if ((e.Flags & GAVROK_PPS_FLAGS_VALID) != GAVROK_PPS_FLAGS_VALID) {
            GavrokFormatError("ERROR: Pps data for event %d is invalid\n", (int)e.PpsEvent);
            continue;
        }
        WritePps(e.PpsEvent, ((uint64_t)e.CountAtPpsHigh << 32) | e.CountAtPpsLow,
                 ((uint64_t)e.CountAtDreadyHigh << 32) | e.CountAtDreadyLow);
        last = e.PpsEvent;
    }
    if (lastValidEvent) *lastValidEvent = last;
    if (completeCount) *completeCount = CircBuff.Complete;
    return 1;
}

int GavrokMergeSerial(const GpsSerialRecord *entries, int32_t count, int32_t eventOffset,
                      uint32_t *lastTimedEvent, double *lastTime, uint32_t *lastEvent,
                      int32_t *completeCount) {
    GavrokClearError();
    SetOutputs(lastEvent, completeCount);
    if (!entries || count < 1 || !lastTimedEvent || !lastTime) return 0;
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
            WriteSerial(event, t, ysrc, hsrc, satellites);
            *lastTimedEvent = event;
            *lastTime = t;
            continue;
        }

        // A time of day alone takes its date from the last time; when that
        // gives no valid moment the entry is treated as one without a time.
        double t = 0;
        if (f.haveTime) {
            int32_t year, month, day;
            GavrokSecondsToDate(*lastTime, &year, &month, &day, 0, 0, 0, 0);
            double tod;
            if (GavrokDateToSeconds(year, month, day, f.hour, f.minute, f.second, f.microsecond,
                                    &tod)) {
                t = eventOffset + tod;
                if (fabs(t - *lastTime) > kDayBoundaryLimit)
                    t += t > *lastTime ? -kSecondsPerDay : kSecondsPerDay;
                int32_t hsrc;
                GavrokSourceCodes(GpsSourceNone, f.todSource, 0, &hsrc);
                WriteSerial(event, t, SourceCalculation, hsrc, satellites);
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
            WriteSerial(event, t, SourceCalculation, SourceCalculation, satellites);
            *lastTimedEvent = event;
            *lastTime = t;
            continue;
        }

        WriteSerial(event, *lastTime + 1.0, SourceNone, SourceNone, satellites);
    }
    if (lastEvent) *lastEvent = event;
    if (completeCount) *completeCount = CircBuff.Complete;
    return 1;
}

int GavrokMergeNext(TimeStamp *stamp) {
    if (!stamp) return 0;
    TimeStamp *head = SlotAt(CircBuff.Head);
    if (head->Valid != GavrokStampComplete) return 0;
    *stamp = *head;
    head->Valid = 0;
    --CircBuff.Complete;
    ++CircBuff.Head;
    CircBuff.CatchUp = 0;
    return 1;
}

int GavrokSourceCodes(int32_t dateCode, int32_t timeCode, int32_t *dateSource,
                      int32_t *timeSource) {
    if (dateSource) *dateSource = HeaderSource(dateCode);
    if (timeSource) *timeSource = HeaderSource(timeCode);
    return 1;
}
