// SPDX-License-Identifier: MIT
// rectext's time-stamp pass and time columns on an arbitrary sequence of
// two recording files.
//
// Input: a control byte (bit 0: "/hex"; bit 1: "/tsec", else "/tymd"), the
// length of the first file's compact form (16 bits), then the compact forms
// of 00000001.DAT and 00000002.DAT (header and records; the 2600 fill bytes
// are put in between).
//
// Properties: exit code 0 or 1; the recordings are never changed and no
// file but the listings, "TIMESTMP.TMP" and the error log is written; every
// line of the time-stamp file reads back whole and complete; the fast
// listing, time columns included, equals the plain reference listing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analog_listing.h"
#include "gavrok.h"
#include "harness.h"

namespace {

const char *const kInputs[2] = {"00000001.DAT", "00000002.DAT"};
const char *const kListings[2] = {"00000001.ASC", "00000002.ASC"};

// Every line after the header line is a complete time stamp.
void CheckStampFile() {
    std::FILE *f = std::fopen("TIMESTMP.TMP", "r");
    if (!f) return;  // the pass never ran (usage error)
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
    TimeStamp t;
    int line = 0;
    while (!std::feof(f)) {
        const int fields = GavrokReadTimeStamp(f, &t, 0);
        if (fields == 0 && std::feof(f)) break;
        ++line;
        FUZZ_CHECK(fields == 12, "time-stamp line %d reads back %d fields", line, fields);
        FUZZ_CHECK(t.Valid == GavrokStampComplete, "time-stamp line %d has Valid %u", line, t.Valid);
    }
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    const size_t firstLength = in.u16();
    std::string files[2];
    files[0] = fuzz::RecordingFromCompact(in.take(firstLength));
    files[1] = fuzz::RecordingFromCompact(in.rest());
    std::vector<std::string> args = {"rectext", kInputs[0], "/seq"};
    if (control & 1) args.push_back("/hex");
    args.push_back(control & 2 ? "/tsec" : "/tymd");

    std::string listing[2][2];
    int code[2];
    for (int plain = 0; plain < 2; ++plain) {
        fuzz::ClearScratchDirectory();
        for (int i = 0; i < 2; ++i) fuzz::WriteFile(kInputs[i], files[i]);
        code[plain] = fuzz::RunRectext(args, plain != 0);
        FUZZ_CHECK(code[plain] == 0 || code[plain] == 1, "exit code %d", code[plain]);
        for (int i = 0; i < 2; ++i)
            FUZZ_CHECK(fuzz::ReadFile(kInputs[i]) == files[i], "%s was changed", kInputs[i]);
        fuzz::CheckOnlyFiles({kListings[0], kInputs[0], kListings[1], kInputs[1], "QKDAT.ERR",
                              "TIMESTMP.TMP"});
        CheckStampFile();
        for (int i = 0; i < 2; ++i) listing[plain][i] = fuzz::ReadFile(kListings[i]);
    }
    FUZZ_CHECK(code[0] == code[1], "exit codes %d (fast) and %d (plain)", code[0], code[1]);
    for (int i = 0; i < 2; ++i)
        FUZZ_CHECK(listing[0][i] == listing[1][i], "fast and plain %s differ (%zu and %zu bytes)",
                   kListings[i], listing[0][i].size(), listing[1][i].size());
    return 0;
}
