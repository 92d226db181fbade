// SPDX-License-Identifier: MIT
// Time columns: the time-stamp pass over the whole sequence before the
// conversion, and the time of every listed 24-bit sample point from the
// pair of time stamps around it.
#include "timecolumn.h"

#include <cstdio>
#include <cstring>

#include "qkdat_sys.h"

namespace {

// The stretch of file fileIndex, when it is a new one: its first stamps.
// Without marks a stretch has one stamp (its first file's header time),
// whose line never moves.
int LoadStretch(TimeColumn &t, int32_t fileIndex) {
    if (!QkRecPassEnterFile(t.pass, fileIndex, &t.pair)) return -1;
    if (t.timing.Method == GavrokMethodRate) {
        t.pair.Stamp1 = t.pair.Stamp0;
        t.pair.Stamp1.Sample = -1;
    }
    return t.pair.Loaded;
}

}  // namespace

bool TimeStampPass(TimeColumn &t, const char *firstName, bool sequence, int32_t sequenceNumber) {
    QkRecPassSetup setup{};
    setup.Program = "rectext";
    setup.StampFile = "TIMESTMP.TMP";
    setup.FirstName = firstName;
    setup.Sequence = sequence ? 1 : 0;
    setup.SequenceNumber = sequenceNumber;
    setup.CounterRule = QkRecCounterAsRecorded;
    setup.HeaderStamps = 1;
    t.pass = QkRecPassOpen(&setup);
    if (!t.pass) return false;
    if (!QkSys.exists(firstName)) {
        std::printf("ERROR: Can not open input file %s.\n", firstName);
        return false;
    }
    std::memset(&t.pair, 0, sizeof t.pair);
    std::printf("Initializing TimeStamps:\n");
    if (!QkRecPassRun(t.pass)) return false;
    t.damaged = QkRecPassDamaged(t.pass) != 0;
    QkRecPassTiming(t.pass, &t.timing);
    const int loaded = LoadStretch(t, 0);
    if (loaded <= 0) {
        std::printf("Could not read time stamp 0\n");
        return true;
    }
    if (t.timing.Method != GavrokMethodRate && loaded < 2) std::printf("Could not read time stamp 1\n");
    return true;
}

void EnterTimeFile(TimeColumn &t, int32_t fileIndex) { LoadStretch(t, fileIndex); }

void CloseTimeColumn(TimeColumn &t) {
    QkRecPassClose(t.pass);
    t.pass = nullptr;
}

void SampleTimeTexts(TimeColumn &t, const DatHeader *header, int timeMode, int32_t first, int count,
                     char (*texts)[32], int *lengths) {
    // The line follows the listed header's rate and counter type.
    if (header->AtodSamplingRate != t.timing.Rate || header->CounterType != t.timing.CounterType) {
        t.timing.Rate = header->AtodSamplingRate;
        t.timing.CounterType = header->CounterType;
        t.pair.LineMade = 0;
    }
    double seconds[kTimeTextBatch];
    unsigned char timed[kTimeTextBatch];
    QkRecPassTimes(t.pass, &t.pair, &t.timing, first, count, seconds, timed);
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
