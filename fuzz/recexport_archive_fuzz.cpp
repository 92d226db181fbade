// SPDX-License-Identifier: MIT
// recexport into an SDS archive whose day file was damaged.
//
// Input: the position (16 bits) and the kind of a change (8 bits: a byte
// flipped, the file cut there, or bytes of the input put in at that
// place), then the change's bytes (8-bit length), then a recording in
// its compact form.
//
// A first run exports the recording into an empty archive; the change is
// made to its first day file; a second run exports the same recording
// again. Properties: the second run ends with 0 or 1; with 1, every file
// of the archive is as it was before it; with 0, every day file begins
// with its earlier bytes (a run only adds), no temporary file is left,
// every day file is whole miniSEED records, and a day file the change did
// not touch is unchanged (its samples are all in the archive already).
#include "mseed_lib.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "program_run.h"
#include "recexport.h"

namespace {

// The archive's files (its lock file left out) with their bytes.
std::map<std::string, std::string> Archive() {
    std::map<std::string, std::string> files;
    std::error_code e;
    if (!std::filesystem::exists("arch", e)) return files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator("arch", e)) {
        if (!entry.is_regular_file() || entry.path().filename() == ".lock") continue;
        files[entry.path().generic_string()] = fuzz::ReadFile(entry.path().string());
    }
    return files;
}

int Export() {
    std::vector<std::string> args = {"recexport", "00000001.DAT", "--sds", "arch", "-q"};
    std::vector<char *> argv = fuzz::Argv(args);
    return recexport::RecexportMain(static_cast<int>(args.size()), argv.data());
}

// Whether bytes are whole miniSEED records, one after the other.
bool WholeRecords(std::string bytes) {
    MSRecord *msr = nullptr;
    bool ok = true;
    for (size_t at = 0; at < bytes.size();) {
        if (msr_parse(&bytes[at], bytes.size() - at, &msr, 0, 0, 0) != MS_NOERROR || msr->reclen <= 0) {
            ok = false;
            break;
        }
        at += static_cast<size_t>(msr->reclen);
    }
    msr_free(&msr);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const uint16_t at = in.u16();
    const uint8_t kind = in.u8();
    const std::string change = in.take(in.u8());
    fuzz::ClearScratchDirectory();
    std::error_code e;
    std::filesystem::remove_all("arch", e);
    fuzz::WriteFile("00000001.DAT", fuzz::RecordingFromCompact(in.rest()));
    if (Export() != 0) return 0;
    std::map<std::string, std::string> before = Archive();
    if (before.empty()) return 0;
    const std::string damaged = before.begin()->first;
    std::string &bytes = before.begin()->second;
    const size_t place = bytes.empty() ? 0 : at % bytes.size();
    switch (kind % 3) {
        case 0: if (!bytes.empty()) bytes[place] = static_cast<char>(bytes[place] ^ (change.empty() ? 1 : change[0] | 1)); break;
        case 1: bytes.resize(place); break;
        default: bytes.replace(place, std::min(change.size(), bytes.size() - place), change); break;
    }
    fuzz::WriteFile(damaged, bytes);

    const int code = Export();
    FUZZ_CHECK(code == 0 || code == 1, "exit code %d", code);
    const std::map<std::string, std::string> after = Archive();
    for (const auto &f : after)
        FUZZ_CHECK(f.first.find(".part") == std::string::npos, "temporary file %s left", f.first.c_str());
    if (code == 1) {
        FUZZ_CHECK(after == before, "a failed run changed the archive (%s)", damaged.c_str());
        return 0;
    }
    for (const auto &f : before) {
        const auto now = after.find(f.first);
        FUZZ_CHECK(now != after.end(), "%s gone", f.first.c_str());
        FUZZ_CHECK(now->second.compare(0, f.second.size(), f.second) == 0, "%s: earlier bytes changed",
                   f.first.c_str());
        FUZZ_CHECK(WholeRecords(now->second), "%s: not whole miniSEED records", f.first.c_str());
        if (f.first != damaged) FUZZ_CHECK(now->second == f.second, "%s: samples stored twice", f.first.c_str());
    }
    return 0;
}
