// SPDX-License-Identifier: MIT
// stampfix on an arbitrary recording file, run twice.
//
// Input: a control byte (bit 0: "/seq", the file then being 00000001.DAT;
// bit 1: the rest is the compact form, header and records without the
// 2600 fill bytes), then the file.
//
// Properties: exit code 0 or 1; no file but the recording, "STAMPFIX.TMP"
// and the error log is written; the recording keeps its length and every
// byte outside time point 1 of the header and the header's fill; when it
// changed, time point 1 holds a whole new start time (type "first point",
// the file's FileStartPtNum, fields within the setters' ranges) and the
// fill is zero; a second run changes nothing and ends the same way.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr size_t kTimePoint1 = 128 + 56, kTimePointEnd = 128 + 2 * 56;
constexpr size_t kHeaderBytes = 1496, kHeaderArea = 4096;

int32_t I32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return static_cast<int32_t>(v);
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

void CheckRewrite(const std::string &before, const std::string &after) {
    FUZZ_CHECK(after.size() == before.size(), "length %zu became %zu", before.size(), after.size());
    if (after == before) return;
    for (size_t i = 0; i < before.size(); ++i) {
        const bool timePoint1 = i >= kTimePoint1 && i < kTimePointEnd;
        const bool fill = i >= kHeaderBytes && i < kHeaderArea;
        FUZZ_CHECK(timePoint1 || fill || before[i] == after[i], "byte %zu changed", i);
        FUZZ_CHECK(!fill || after[i] == 0, "fill byte %zu is not zero", i);
    }
    // Time point 1: Type, SampleFromRun, SampleFromFile, GpsMarkIndex, Year,
    // Month, Day, YMDSource, Hour, Minute, Second, Microsecond, HMSSource.
    const size_t t = kTimePoint1;
    FUZZ_CHECK(I32(after, t) == 1, "time point 1 has type %d", I32(after, t));
    FUZZ_CHECK(I32(after, t + 4) == I32(after, 120), "SampleFromRun is not FileStartPtNum");
    FUZZ_CHECK(I32(after, t + 8) == 0 && I32(after, t + 12) == 0, "SampleFromFile/GpsMarkIndex");
    FUZZ_CHECK(InRange(I32(after, t + 16), 1900, 2100) && InRange(I32(after, t + 20), 1, 12) &&
                   InRange(I32(after, t + 24), 1, 31),
               "date %d-%d-%d", I32(after, t + 16), I32(after, t + 20), I32(after, t + 24));
    FUZZ_CHECK(InRange(I32(after, t + 32), 0, 23) && InRange(I32(after, t + 36), 0, 59) &&
                   InRange(I32(after, t + 40), 0, 59) && InRange(I32(after, t + 44), 0, 1000000),
               "time %d:%d:%d.%d", I32(after, t + 32), I32(after, t + 36), I32(after, t + 40),
               I32(after, t + 44));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    std::string file = in.rest();
    if (control & 2) file = fuzz::RecordingFromCompact(file);
    const std::string name = control & 1 ? "00000001.DAT" : "rec.dat";
    std::vector<std::string> args = {"stampfix", name};
    if (control & 1) args.push_back("/seq");

    fuzz::ClearScratchDirectory();
    fuzz::WriteFile(name, file);
    const int first = fuzz::RunStampfix(args);
    FUZZ_CHECK(first == 0 || first == 1, "exit code %d", first);
    fuzz::CheckOnlyFiles({name, "QKDAT.ERR", "STAMPFIX.TMP"});
    const std::string once = fuzz::ReadFile(name);
    CheckRewrite(file, once);

    const int second = fuzz::RunStampfix(args);
    FUZZ_CHECK(second == first, "exit code %d, then %d", first, second);
    FUZZ_CHECK(fuzz::ReadFile(name) == once, "a second run changed the file again");
    return 0;
}
