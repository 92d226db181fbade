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
//
// The first run's samples are also exported into one miniSEED file and a
// CSV table: each channel has as many samples in the file as in the
// archive, the table a row per sample point, and every row a time and a
// timing quality of 0 to 100 (every sample exported exactly once, none
// without a quality).
#include "mseed_lib.h"

#include <cstdint>
#include <cstdlib>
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

int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "recexport");
    std::vector<char *> argv = fuzz::Argv(args);
    return recexport::RecexportMain(static_cast<int>(args.size()), argv.data());
}

int Export() { return Run({"00000001.DAT", "--sds", "arch", "-q"}); }

// The samples of each channel in miniSEED bytes (whole records assumed).
std::map<std::string, int64_t> SamplesByChannel(const std::string &bytes) {
    std::map<std::string, int64_t> samples;
    MSRecord *msr = nullptr;
    std::string copy = bytes;
    for (size_t at = 0; at < copy.size();) {
        if (msr_parse(&copy[at], copy.size() - at, &msr, 0, 0, 0) != MS_NOERROR || msr->reclen <= 0) break;
        samples[msr->channel] += msr->samplecnt;
        at += static_cast<size_t>(msr->reclen);
    }
    msr_free(&msr);
    return samples;
}

// The first run's samples in one file and in a table: the same counts.
void CheckSingleFiles(const std::map<std::string, std::string> &archive) {
    std::map<std::string, int64_t> stored;
    for (const auto &f : archive)
        for (const auto &c : SamplesByChannel(f.second)) stored[c.first] += c.second;
    FUZZ_CHECK(Run({"00000001.DAT", "-o", "one.mseed", "-q"}) == 0, "%s", "the file export failed, the archive's did not");
    FUZZ_CHECK(SamplesByChannel(fuzz::ReadFile("one.mseed")) == stored, "%s",
               "the file and the archive hold different samples");
    FUZZ_CHECK(Run({"00000001.DAT", "-f", "csv", "-o", "t.csv", "-q"}) == 0, "%s",
               "the table export failed, the archive's did not");
    const std::string table = fuzz::ReadFile("t.csv");
    int64_t rows = -1;  // the heading is no row
    for (size_t at = 0; at < table.size();) {
        const size_t end = table.find('\n', at);
        FUZZ_CHECK(end != std::string::npos, "%s", "the table's last line does not end");
        const std::string line = table.substr(at, end - at);
        at = end + 1;
        if (++rows == 0) continue;
        const size_t first = line.find(','), second = line.find(',', first + 1), last = line.rfind(',');
        FUZZ_CHECK(first != std::string::npos && second > first + 1, "row %lld has no time: %s",
                   static_cast<long long>(rows), line.c_str());
        char *stop = nullptr;
        const long quality = std::strtol(line.c_str() + last + 1, &stop, 10);
        FUZZ_CHECK(stop != line.c_str() + last + 1 && *stop == '\0' && quality >= 0 && quality <= 100,
                   "row %lld has no quality: %s", static_cast<long long>(rows), line.c_str());
    }
    for (const auto &c : stored)
        FUZZ_CHECK(c.second == rows, "channel %s: %lld samples, %lld rows", c.first.c_str(),
                   static_cast<long long>(c.second), static_cast<long long>(rows));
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
    CheckSingleFiles(before);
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
