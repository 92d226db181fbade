// SPDX-License-Identifier: MIT
// rectext on one arbitrary recording file: header checks, the record loop
// and the listings, with and without "/hex".
//
// Input: a control byte (bit 0: "/hex"; bit 1: the rest is the compact
// form, header and records without the 2600 fill bytes), then the file.
//
// Properties: the run ends with exit code 0 or 1; the recording is never
// changed and no file but the listing and the error log is written; the
// fast listing gives exactly the bytes of the plain reference listing,
// which prints every field through its format string.
#include <cstdint>
#include <string>
#include <vector>

#include "analog_listing.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    std::string file = in.rest();
    if (control & 2) file = fuzz::RecordingFromCompact(file);
    std::vector<std::string> args = {"rectext", "rec.dat"};
    if (control & 1) args.push_back("/hex");

    std::string listing[2];
    int code[2];
    bool listed[2];
    for (int plain = 0; plain < 2; ++plain) {
        fuzz::ClearScratchDirectory();
        fuzz::WriteFile("rec.dat", file);
        code[plain] = fuzz::RunRectext(args, plain != 0);
        FUZZ_CHECK(code[plain] == 0 || code[plain] == 1, "exit code %d", code[plain]);
        FUZZ_CHECK(fuzz::ReadFile("rec.dat") == file, "the recording was changed");
        fuzz::CheckOnlyFiles({"QKDAT.ERR", "REC.ASC", "rec.dat"});
        listing[plain] = fuzz::ReadFile("REC.ASC", &listed[plain]);
    }
    FUZZ_CHECK(code[0] == code[1], "exit codes %d (fast) and %d (plain)", code[0], code[1]);
    FUZZ_CHECK(listed[0] == listed[1], "only one listing was written");
    FUZZ_CHECK(listing[0] == listing[1], "fast and plain listings differ (%zu and %zu bytes)",
               listing[0].size(), listing[1].size());
    return 0;
}
