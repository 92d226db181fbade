// SPDX-License-Identifier: MIT
// The recording library's reader and sample clock on an arbitrary sequence
// of two recording files.
//
// Input: the length of the first file's compact form (16 bits), then the
// compact forms of 00000001.DAT and 00000002.DAT.
//
// Every sample point the reader hands out is timed twice: point by point
// (QkRecClockAt) and in runs (QkRecClockRun), each with its own clock.
// Properties: both agree on whether the point has a time, on its
// microsecond (the one QkRecMicroseconds gives the clock's seconds) and on
// its timing quality; no time without a quality (a GPS time is 10..100
// per cent, a PC time 0) and no time that is not a number; the stamps
// handed out are complete; the recordings are never changed.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "qkrec.h"

namespace {

const char *const kNames[2] = {"00000001.DAT", "00000002.DAT"};

// Every point of an analog item timed both ways.
void CheckPoints(QkRecClock *single, QkRecClock *runs, QkRecRun *run, const QkRecItem &item) {
    int64_t us[64];
    int32_t done = 0;
    while (done < item.Points) {
        const int32_t first = static_cast<int32_t>(static_cast<uint32_t>(item.FirstSample) + static_cast<uint32_t>(done));
        const int want = item.Points - done < 64 ? item.Points - done : 64;
        const int timed = QkRecClockRun(runs, run, item.Stretch, first, want, us);
        FUZZ_CHECK(timed >= 0 && timed <= want, "%d points timed of %d", timed, want);
        FUZZ_CHECK(run->Percent >= 0 && run->Percent <= 100, "quality %d", run->Percent);
        for (int k = 0; k < (timed > 0 ? timed : 1); ++k) {
            const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(k));
            QkRecTime t;
            const int has = QkRecClockAt(single, item.Stretch, sample, &t);
            FUZZ_CHECK(has == (timed > 0), "point %d: timed alone %d, in a run %d", sample, has, timed);
            if (!has) {
                FUZZ_CHECK(t.Quality == QkRecTimeNone, "point %d: no time, quality %d", sample, t.Quality);
                continue;
            }
            FUZZ_CHECK(std::isfinite(t.Seconds), "point %d: time %f", sample, t.Seconds);
            FUZZ_CHECK(t.Quality >= QkRecTimePc && t.Quality <= QkRecTimeInterpolated, "point %d: class %d", sample,
                       t.Quality);
            const int percent = QkRecTimeQuality(&t);
            FUZZ_CHECK(percent == run->Percent, "point %d: quality %d alone, %d in a run", sample, percent,
                       run->Percent);
            if (t.Quality == QkRecTimePc) FUZZ_CHECK(percent == 0, "point %d: PC time at %d %%", sample, percent);
            else FUZZ_CHECK(percent >= 10, "point %d: GPS time at %d %%", sample, percent);
            const int64_t alone = QkRecMicroseconds(t.Seconds);
            FUZZ_CHECK(alone == us[k], "point %d: %lld us alone, %lld in a run", sample, static_cast<long long>(alone),
                       static_cast<long long>(us[k]));
        }
        done += timed > 0 ? timed : 1;
    }
}

void CheckStamps() {
    QkRecStamps *stamps = QkRecStampsOpen(kNames[0], 1, nullptr, 0);
    if (!stamps) return;
    QkRecStamp s;
    while (QkRecStampsNext(stamps, &s)) {
        FUZZ_CHECK(s.Stamp.Valid == GavrokStampComplete, "stamp of event %u not complete (0x%x)", s.Stamp.PpsEvent,
                   static_cast<unsigned>(s.Stamp.Valid));
        FUZZ_CHECK(std::isfinite(s.Stamp.SecSince1970), "stamp of event %u: time %f", s.Stamp.PpsEvent,
                   s.Stamp.SecSince1970);
    }
    QkRecStampsClose(stamps);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::ClearScratchDirectory();
    const size_t firstLength = in.u16();
    const std::string files[2] = {fuzz::RecordingFromCompact(in.take(firstLength)),
                                  fuzz::RecordingFromCompact(in.rest())};
    for (int i = 0; i < 2; ++i)
        if (!files[i].empty()) fuzz::WriteFile(kNames[i], files[i]);

    QkRecReader *reader = QkRecOpen(kNames[0], 1, nullptr, 0);
    if (!reader) return 0;
    QkRecClock *single = QkRecClockOpen(kNames[0], 1, nullptr, 0);
    QkRecClock *runs = QkRecClockOpen(kNames[0], 1, nullptr, 0);
    FUZZ_CHECK(single && runs, "%s", "the reader opens the recording, the clock does not");
    QkRecRun run;
    QkRecRunInit(&run);
    QkRecItem item;
    for (;;) {
        QkRecNext(reader, &item);
        if (item.Kind == QkRecEnd) break;
        if (item.Kind == QkRecAnalog) CheckPoints(single, runs, &run, item);
    }
    QkRecClockClose(single);
    QkRecClockClose(runs);
    QkRecClose(reader);
    CheckStamps();
    for (int i = 0; i < 2; ++i)
        if (!files[i].empty()) FUZZ_CHECK(fuzz::ReadFile(kNames[i]) == files[i], "%s changed", kNames[i]);
    return 0;
}
