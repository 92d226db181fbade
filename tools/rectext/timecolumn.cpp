// SPDX-License-Identifier: MIT
// Time columns: the time-stamp pass over the whole sequence before the
// conversion, and the time of every listed 24-bit sample point from the
// pair of time stamps around it.
#include "timecolumn.h"

#include <cstdio>
#include <cstring>

#include "qkdat_sys.h"

namespace {

const char kStampFile[] = "TIMESTMP.TMP";

const char kProgram[] = "rectext";

// Without marks the header's start time is a file's only stamp.
struct HeaderStamps {
    StampOutput *output;
};

bool WriteHeaderStamp(void *context, const char *, const DatHeader &h, PassFile *file) {
    HeaderStamps &c = *static_cast<HeaderStamps *>(context);
    if (file->method != GavrokMethodRate) return true;
    const TimePoint &p = h.TimePoint[0];
    TimeStamp t;
    std::memset(&t, 0, sizeof t);
    GavrokDateToSeconds(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Microsecond, &t.SecSince1970);
    t.Valid = GavrokStampComplete;
    t.Sample = h.FileStartPtNum;
    t.Hsrc = p.HMSSource;
    t.Ysrc = p.YMDSource;
    PutStamp(c.output, t);
    return true;
}

int AdvanceStampPair(TimeColumn &t, int32_t sample) {
    if (t.file.method == GavrokMethodRate) return 1;
    while (GavrokSampleAfter(sample, t.stamp1.Sample)) {
        TimeStamp next = t.stamp1;
        if (!ReadStretchStamp(&t.reader, &next)) return 0;
        t.stamp0 = t.stamp1;
        t.stamp1 = next;
        t.lineMade = false;
    }
    return 1;
}

// The line of the current stamp pair for this header's rate and counter
// type (a sequence's files may differ in them while the stamps stay).
void MakeLine(TimeColumn &t, const DatHeader *header) {
    t.lineRate = header->AtodSamplingRate;
    t.lineCounterType = header->CounterType;
    t.lineMade = true;
    switch (t.file.method) {
        case GavrokMethodCountChannel:
            GavrokTimeLineCountChannel(&t.stamp0, &t.stamp1, t.file.ticksPerPoint, &t.line);
            break;
        case GavrokMethodPps:
            GavrokTimeLinePps(&t.stamp0, &t.stamp1, t.file.counterFreq, header->CounterType, &t.line);
            break;
        default:
            GavrokTimeLineRate(&t.stamp0, header->AtodSamplingRate, &t.line);
            break;
    }
}

// Loads the stamps of the stretch of file fileIndex; the number loaded.
// Without stamps of its own a stretch has no time.
int LoadStretch(TimeColumn &t, int32_t fileIndex, bool *changed) {
    int loaded = 0;
    *changed = EnterFileStretch(&t.reader, t.stretches, fileIndex, &t.stamp0, &t.stamp1, &loaded);
    if (!*changed) return loaded;
    t.lineMade = false;
    if (loaded < 1) t.stamp0.Valid = 0;
    if (t.file.method == GavrokMethodRate) {
        t.stamp1 = t.stamp0;
        t.stamp1.Sample = -1;
    } else if (loaded < 2) {
        t.stamp1.Valid = 0;
    }
    return loaded;
}

}  // namespace

bool TimeStampPass(TimeColumn &t, const char *firstName, bool sequence, int32_t sequenceNumber) {
    if (!OpenWorkFile(&t.stampFile, kProgram, kStampFile, firstName, sequence, sequenceNumber)) return false;
    if (!QkSys.exists(firstName)) {
        std::printf("ERROR: Can not open input file %s.\n", firstName);
        return false;
    }
    MergeState merge = {0, 0.0};
    StampOutput output = {&t.stampFile.writer, 1, 0};
    t.stamp0.Valid = t.stamp1.Valid = 0;
    t.lineMade = false;
    GavrokMergeReset();
    std::printf("Initializing TimeStamps:\n");
    HeaderStamps headerStamps = {&output};
    PassWalk walk;
    std::snprintf(walk.name, sizeof walk.name, "%s", firstName);
    walk.sequence = sequence;
    walk.number = sequenceNumber;
    walk.filesRead = 0;
    walk.onHeader = WriteHeaderStamp;
    walk.context = &headerStamps;
    walk.program = kProgram;
    walk.stretches = &t.stretches;
    if (!WalkPass(&walk, &t.buffers, &t.file, &merge, &output)) return false;
    t.damaged = walk.damaged;
    // The stamps are read back from the same open file: no other run's
    // file can come in between.
    if (!FinishWorkFile(&t.stampFile, kProgram, kStampFile)) return false;
    t.reader = FirstStampReader(&t.stampFile);
    bool changed;
    const int loaded = LoadStretch(t, 0, &changed);
    if (loaded == 0) {
        std::printf("Could not read time stamp 0\n");
        return true;
    }
    if (t.file.method != GavrokMethodRate && loaded < 2) std::printf("Could not read time stamp 1\n");
    return true;
}

void EnterTimeFile(TimeColumn &t, int32_t fileIndex) {
    bool changed;
    LoadStretch(t, fileIndex, &changed);
}

void CloseTimeColumn(TimeColumn &t) {
    CloseWorkFile(&t.stampFile);
}

void SampleTimeTexts(TimeColumn &t, const DatHeader *header, int timeMode, int32_t first, int count,
                     char (*texts)[32], int *lengths) {
    if (t.lineMade && (header->AtodSamplingRate != t.lineRate || header->CounterType != t.lineCounterType))
        t.lineMade = false;
    double seconds[kTimeTextBatch];
    bool timed[kTimeTextBatch];
    for (int i = 0; i < count; ++i) {
        const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i));
        if (GavrokSampleAfter(sample, t.stamp1.Sample)) AdvanceStampPair(t, sample);
        if (!t.lineMade) MakeLine(t, header);
        timed[i] = GavrokTimeLineAt(&t.line, sample, &seconds[i]) != 0;
    }
    t.texts.FormatMany(timeMode, seconds, timed, count, texts, lengths);
}

int SampleTimeText(TimeColumn &t, const DatHeader *header, int timeMode, int32_t sample, char *text) {
    if (!header || !text || timeMode == kTimeNone) return 0;
    char texts[1][32];
    int length;
    SampleTimeTexts(t, header, timeMode, sample, 1, texts, &length);
    std::memcpy(text, texts[0], sizeof texts[0]);
    return length > 0 ? 1 : 0;
}
