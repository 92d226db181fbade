// SPDX-License-Identifier: MIT
// Time columns: the time-stamp pass over the whole sequence before the
// conversion, and the time of every listed 24-bit sample point from the
// pair of time stamps around it.
#include <cstdio>
#include <cstring>

#include "analog_listing.h"
#include "qkdat_sys.h"
#include "rectext.h"
#include "timepass.h"

namespace {

const char kStampFile[] = "TIMESTMP.TMP";

struct TimeColumnState {
    PassFile file;  // of the last file the pass read
    TimeStamp stamp0;
    TimeStamp stamp1;
    MarkBuffers buffers;
    // The times between stamp0 and stamp1, made when a listed point first
    // needs them: the stamps, the method and the header values they were
    // made with.
    GavrokTimeLine line;
    bool lineMade;
    double lineRate;
    int32_t lineCounterType;
};

TimeColumnState g_time;

// Reads and drops the header line of the time-stamp file.
void SkipLine(std::FILE *stream) {
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n') {
    }
}

// The file loop of the pass; the input name and sequence number advance.
void PassFiles(MergeState *merge, int *headerFlag) {
    RectextState &s = g_rectext;
    bool first = true;
    for (;;) {
        if (!FileExists(s.inputName)) {
            std::printf("No more files to process.  Stopping at %s.\n", s.inputName);
            return;
        }
        std::printf("Reading file %s ...\n", s.inputName);
        s.inputFd = QkSys.openRead(s.inputName);
        if (s.inputFd < 0) {
            std::printf("ERROR: Can not open input file %s\n", s.inputName);
            return;
        }
        DatHeader h;
        ReadPassHeader(s.inputFd, &h);
        g_time.file = PassFileOf(h);
        double start = 0.0;
        GavrokDateToSeconds(h.TimePoint[0].Year, h.TimePoint[0].Month, h.TimePoint[0].Day,
                            h.TimePoint[0].Hour, h.TimePoint[0].Minute, h.TimePoint[0].Second,
                            h.TimePoint[0].Microsecond, &start);
        if (g_time.file.method == 1) {
            // Without marks the header's start time is the file's only stamp.
            TimeStamp t;
            std::memset(&t, 0, sizeof t);
            t.Valid = 15;
            t.Sample = h.FileStartPtNum;
            t.SecSince1970 = start;
            t.Hsrc = h.TimePoint[0].HMSSource;
            t.Ysrc = h.TimePoint[0].YMDSource;
            GavrokWriteTimeStamp(s.stampStream, &t, *headerFlag);
            *headerFlag = 0;
        }
        if (first) merge->lastTime = start;
        first = false;
        FeedMarkRecords(s.inputFd, &g_time.buffers, &g_time.file, merge, s.stampStream, headerFlag);
        QkSys.close(s.inputFd);
        s.inputFd = -1;
        if (!s.sequenceMode) return;
        s.sequenceNumber = static_cast<int32_t>(static_cast<uint32_t>(s.sequenceNumber) + 1u);
        std::snprintf(s.inputName, sizeof s.inputName, "%08X.DAT", static_cast<uint32_t>(s.sequenceNumber));
    }
}

int AdvanceStampPair(int32_t sample) {
    if (g_time.file.method == 1) return 1;
    while (sample > g_time.stamp1.Sample) {
        TimeStamp next = g_time.stamp1;
        if (GavrokReadTimeStamp(g_rectext.stampStream, &next, 0) == 0) return 0;
        g_time.stamp0 = g_time.stamp1;
        g_time.stamp1 = next;
        g_time.lineMade = false;
    }
    return 1;
}

}  // namespace

int TimeStampPass() {
    RectextState &s = g_rectext;
    s.stampStream = std::fopen(kStampFile, "w+");
    if (!s.stampStream) {
        std::printf("ERROR: Can not open temporary file TIMESTMP.TMP\n");
        CleanupExit(1);
    }
    int headerFlag = 1;
    if (!FileExists(s.inputName)) {
        std::printf("ERROR: Can not open input file %s.\n", s.inputName);
        CleanupExit(1);
    }
    const int32_t sequenceNumber = s.sequenceNumber;
    MergeState merge = {0, 0.0};
    g_time.stamp0.Valid = g_time.stamp1.Valid = 0;
    g_time.lineMade = false;
    GavrokMergeReset();
    std::printf("Initializing TimeStamps:\n");
    PassFiles(&merge, &headerFlag);

    // The conversion starts again at the first file under the name the
    // command line gave it (a lower-case name stays findable on
    // case-sensitive file systems).
    s.sequenceNumber = sequenceNumber;
    std::memcpy(s.inputName, s.firstInputName, sizeof s.inputName);

    std::fclose(s.stampStream);
    s.stampStream = std::fopen(kStampFile, "r");
    if (!s.stampStream) {
        std::printf("ERROR: Can not open temporary file TIMESTMP.TMP\n");
        CleanupExit(1);
    }
    SkipLine(s.stampStream);
    if (GavrokReadTimeStamp(s.stampStream, &g_time.stamp0, 0) == 0) {
        std::printf("Could not read time stamp 0\n");
        return 0;
    }
    if (g_time.file.method == 1) {
        g_time.stamp1 = g_time.stamp0;
        g_time.stamp1.Sample = -1;
        return 1;
    }
    if (GavrokReadTimeStamp(s.stampStream, &g_time.stamp1, 0) == 0) {
        std::printf("Could not read time stamp 1\n");
        return 0;
    }
    return 1;
}

namespace {

// The line of the current stamp pair for this header's rate and counter
// type (a sequence's files may differ in them while the stamps stay).
void MakeLine(const DatHeader *header) {
    TimeColumnState &t = g_time;
    t.lineRate = header->AtodSamplingRate;
    t.lineCounterType = header->CounterType;
    t.lineMade = true;
    switch (t.file.method) {
        case 3:
            GavrokTimeLineCountChannel(&t.stamp0, &t.stamp1, t.file.ticksPerPoint, &t.line);
            break;
        case 2:
            GavrokTimeLinePps(&t.stamp0, &t.stamp1, t.file.counterFreq, header->CounterType, &t.line);
            break;
        default:
            GavrokTimeLineRate(&t.stamp0, header->AtodSamplingRate, &t.line);
            break;
    }
}

}  // namespace

void SampleTimeTexts(const DatHeader *header, int timeMode, int32_t first, int count, char (*texts)[32],
                     int *lengths) {
    TimeColumnState &t = g_time;
    if (t.lineMade && (header->AtodSamplingRate != t.lineRate || header->CounterType != t.lineCounterType))
        t.lineMade = false;
    double seconds[kTimeTextBatch];
    bool timed[kTimeTextBatch];
    for (int i = 0; i < count; ++i) {
        const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i));
        if (sample > t.stamp1.Sample) AdvanceStampPair(sample);
        if (!t.lineMade) MakeLine(header);
        timed[i] = GavrokTimeLineAt(&t.line, sample, &seconds[i]) != 0;
    }
    FormatSampleTimes(timeMode, seconds, timed, count, texts, lengths);
}

int SampleTimeTextLength(const DatHeader *header, int timeMode, int32_t sample, char *text) {
    char texts[1][32];
    int length;
    SampleTimeTexts(header, timeMode, sample, 1, texts, &length);
    std::memcpy(text, texts[0], sizeof texts[0]);
    return length;
}

int SampleTimeText(const DatHeader *header, int timeMode, int32_t sample, char *text) {
    if (!header || !text || timeMode == kTimeNone) return 0;
    return SampleTimeTextLength(header, timeMode, sample, text) > 0 ? 1 : 0;
}
