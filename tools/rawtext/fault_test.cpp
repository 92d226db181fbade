// SPDX-License-Identifier: MIT
// rawtext under fault injection: every call it makes through the file
// layer (existence tests, opens, reads, the seek back to the data's start,
// closes) is made to fail in turn, refused, moving only part of its bytes,
// or with the file gone right after it was found, alone or with every later
// call failing too.
//
// Whatever fails, rawtext ends with exit code 0 or 1, changes neither input
// and writes no other file than its listings. A run that ends with 0 lists
// exactly what a run without the fault lists, or has said where the
// sequence seemed to end; a run that ends with 1 ends with one of its own
// error messages, and every listing it leaves is the start of the complete
// one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_inject.h"
#include "fault_run.h"
#include "qkdat_sys.h"
#include "rawtext.h"
#include "testsupport.h"

using qkfault::Call;
using qkfault::Fault;

namespace {

using faultrun::Outcome;

Outcome RunRawtext(std::vector<std::string> args, qkfault::Plan plan) {
    return faultrun::RunWithConsole(RawtextMain, "rawtext", std::move(args), plan);
}

// A header of three channels (the middle one the mark channel) and a
// sequence of two data files of 2000 frames, more than one read's worth.
std::map<std::string, std::string> Inputs() {
    qktest::Bytes h;
    h.text("QK fault test", 32).i32(3).i32(50).i32(4).i32(1).f64(100.0).f64(1.0).f64(0.0).f64(1.0);
    h.i32(1).text("A", 12).i32(2).text("MARK", 12).i32(3).text("B", 12);
    h.zeros(256 - h.size());
    std::map<std::string, std::string> files = {{"REC.HDR", h.str()}};
    for (int f = 0; f < 2; ++f) {
        qktest::Bytes d;
        for (int i = 0; i < 2000; ++i) d.i32(i * 4099 - 5000000).i32(i % 100 == 0 ? i : 0).u32(0x00800000u + i);
        files[f == 0 ? "0000001F.OUT" : "00000020.OUT"] = d.str();
    }
    return files;
}

const std::vector<std::string> kArgs = {"REC.HDR", "0000001F.OUT", "/seq"};
const std::vector<std::string> kListings = {"0000001F.ASC", "00000020.ASC"};

bool StartsWith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// rawtext's error lines carry no line end: the console ends with one.
bool EndsWithOwnError(const std::string &console) {
    const size_t at = console.rfind("ERROR: ");
    if (at == std::string::npos) return false;
    const std::string line = console.substr(at + 7);
    static const char *const kStarts[] = {
        "Input header file ",       "Can't open input header file ", "Can't read input header file ",
        "Header file ",             "Can't open input data file ",   "Can't read input data file ",
        "Can't open output ASCII file ", "Can't write output ASCII file ",
    };
    if (line.find('\n') != std::string::npos) return false;
    for (const char *s : kStarts)
        if (StartsWith(line, s)) return true;
    return false;
}

}  // namespace

TEST(RawtextFaults, EveryCallInTurn) {
    const std::map<std::string, std::string> inputs = Inputs();
    qktest::TempDir cleanDir;
    faultrun::WriteFiles(cleanDir.path(), inputs);
    Outcome clean;
    {
        qktest::ScopedCwd cwd(cleanDir.path());
        clean = RunRawtext(kArgs, {});
    }
    ASSERT_EQ(clean.code, 0) << clean.console;
    std::map<std::string, std::string> cleanOut;
    for (const std::string &l : kListings) cleanOut[l] = qktest::ReadFile(cleanDir.file(l));
    ASSERT_GT(clean.calls.size(), 10u);

    for (size_t i = 0; i < clean.calls.size(); ++i) {
        const Call call = clean.calls[i];
        const std::vector<Fault> faults = faultrun::FaultsFor(call);
        for (int sticky = 0; sticky < 2; ++sticky)
        for (Fault fault : faults) {
            SCOPED_TRACE(std::string(qkfault::FaultName(fault)) + (sticky ? " for good" : "") + " at call " +
                         std::to_string(i + 1) + " (" + qkfault::CallName(call) + ")");
            qktest::TempDir dir;
            faultrun::WriteFiles(dir.path(), inputs);
            Outcome o;
            {
                qktest::ScopedCwd cwd(dir.path());
                o = RunRawtext(kArgs, {qkfault::kAnyCall, static_cast<int>(i + 1), fault, 0, sticky == 1});
            }
            ASSERT_TRUE(o.fired);
            ASSERT_TRUE(o.code == 0 || o.code == 1) << o.code;
            for (const auto &in : inputs) {
                std::string now = qktest::ReadFile(dir.file(in.first));
                if (!qktest::FileExists(dir.file(in.first))) now = qktest::ReadFile(dir.file(in.first + ".vanished"));
                EXPECT_EQ(now, in.second) << in.first;
            }
            for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                // A temporary listing stays only when it could not be
                // removed: the disk gone for good, or its removal refused.
                const bool stuckTemp = (sticky == 1 || o.firedCall == qkfault::kRemove) &&
                                       name.find(".ASC.~0.tmp") != std::string::npos;
                const bool own = inputs.count(name) || cleanOut.count(name) || stuckTemp ||
                                 (name.size() > 9 && name.substr(name.size() - 9) == ".vanished");
                EXPECT_TRUE(own) << name;
            }
            if (o.code == 0) {
                const size_t stop = o.console.rfind("No more files to process.");
                const bool earlyStop = stop != std::string::npos &&
                                       clean.console.find(o.console.substr(stop)) == std::string::npos;
                if (!earlyStop) {
                    EXPECT_EQ(o.console, clean.console);
                }
                for (const std::string &l : kListings) {
                    if (!earlyStop || qktest::FileExists(dir.file(l))) {
                        EXPECT_EQ(qktest::ReadFile(dir.file(l)), cleanOut[l]) << l;
                    }
                }
                continue;
            }
            EXPECT_TRUE(EndsWithOwnError(o.console)) << o.console;
            for (const std::string &l : kListings) {
                const std::string listed = qktest::ReadFile(dir.file(l));
                EXPECT_EQ(listed, cleanOut[l].substr(0, listed.size())) << l;
            }
        }
    }
}
