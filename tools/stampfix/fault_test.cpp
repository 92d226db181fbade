// SPDX-License-Identifier: MIT
// stampfix under fault injection: every call it makes through the file
// layer in both passes (existence tests, opens, reads, skips, the header
// rewrite and its commit, closes) is made to fail in turn, refused, moving
// only part of its bytes, or with the file gone right after it was found;
// the injector sits once over the read-ahead and once beneath it.
//
// Whatever fails, stampfix ends with exit code 0 or 1 and writes no other
// file than its own, and every recording is either entirely as it was or
// entirely as a run without the fault leaves it: a header is never left
// half rewritten. A run that ends with 0 leaves what a run without the
// fault leaves, or has said where its first pass stopped early; a run that
// ends with 1 ends with one of its own messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fault_inject.h"
#include "fault_run.h"
#include "stampfix.h"
#include "qkdat_sys.h"
#include "read_ahead.h"
#include "recording.h"
#include "testsupport.h"
#include "qkrec_pass.h"


using qkfault::Call;
using qkfault::Fault;

namespace {

using faultrun::kOverReadAhead;
using faultrun::kUnderReadAhead;
using faultrun::LastLine;
using faultrun::Outcome;
using faultrun::Placement;
using faultrun::StartsWith;

// Runs stampfix's main routine with the injector over or under the
// read-ahead. stampfix closes what it opened before each of its exits.
Outcome RunStampfix(std::vector<std::string> args, Placement placement, qkfault::Plan plan) {
    return faultrun::Run(StampfixMain, "stampfix", std::move(args), placement, plan);
}

// A sequence of three recordings from datsim, each with a record of a kind
// no reader knows before its "TEOF", so that skips are made.
std::map<std::string, std::string> Recordings(const std::string &dir) {
    auto r = qktest::RunProgram("datsim", {"--out", ".", "--files", "3", "--file-points", "300"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::map<std::string, std::string> files;
    const std::string teof = qktest::Record("TEOF", qktest::Bytes()).str();
    for (const char *name : {"00000001.DAT", "00000002.DAT", "00000003.DAT"}) {
        std::string f = qktest::ReadFile(dir + "/" + name);
        EXPECT_EQ(f.substr(f.size() - 16), teof);
        files[name] = f.substr(0, f.size() - 16) + qktest::Record("ABCD", qktest::Bytes().zeros(25)).str() + teof;
    }
    return files;
}

bool OwnFatalMessage(const std::string &line) {
    static const char *const kLines[] = {
        "ERROR: Could not read .DAT header",
        "Could not read .DAT tag",
        "Could not read .DAT analog data",
        "Could not read .DAT PPS data",
        "Could not read .DAT serial data",
        "Could not skip .DAT data",
        "Header updates skipped",
        "ERROR: At least two GPS marks are required to update the headers",
        "ERROR: Could not write .DAT header",
        "ERROR: Can not open temporary file STAMPFIX.TMP",
    };
    for (const char *l : kLines)
        if (line == l) return true;
    return StartsWith(line, "ERROR: Can not open input file ") || StartsWith(line, "Can not open input file ");
}

// Every recording is either as it was or as the run without a fault left
// it. Only when a torn rewrite could not be undone either (the disk failing
// for good) may a header be neither, and then the run has said so.
// After pass 1 met a file it could not read (cut or damaged, here by a
// fault) the headers get times from fewer marks: then only time point 1
// may differ from the old header.
bool Pass1Damaged(const std::string &console) {
    const std::string pass1 = console.substr(0, console.find("Pass 2:"));
    return pass1.find("Could not read .DAT") != std::string::npos ||
           pass1.find("Could not skip .DAT") != std::string::npos;
}

std::string WithoutTimePoint1(std::string recording) {
    const size_t at = qktest::off::TimePoint0 + qktest::off::TimePointSize;
    if (recording.size() >= at + qktest::off::TimePointSize) recording.replace(at, qktest::off::TimePointSize, "");
    return recording;
}

void ExpectOldOrNew(const std::string &dir, const std::map<std::string, std::string> &inputs,
                    const std::map<std::string, std::string> &updated, const std::string &console) {
    for (const auto &in : inputs) {
        std::string now = qktest::ReadFile(dir + "/" + in.first);
        if (!qktest::FileExists(dir + "/" + in.first)) now = qktest::ReadFile(dir + "/" + in.first + ".vanished");
        if (console.find("ERROR: Header of " + in.first + " may be damaged") != std::string::npos) continue;
        if (Pass1Damaged(console)) {
            EXPECT_EQ(WithoutTimePoint1(now), WithoutTimePoint1(in.second)) << in.first;
            continue;
        }
        EXPECT_TRUE(now == in.second || now == updated.at(in.first))
            << in.first << " is neither as it was nor as updated";
    }
}

void Sweep(Placement placement) {
    const std::vector<std::string> args = {"00000001.DAT", "/seq"};
    qktest::TempDir source;
    const std::map<std::string, std::string> inputs = Recordings(source.path());

    qktest::TempDir cleanDir;
    faultrun::WriteFiles(cleanDir.path(), inputs);
    Outcome clean;
    {
        qktest::ScopedCwd cwd(cleanDir.path());
        clean = RunStampfix(args, placement, {qkfault::kAnyCall, 0, qkfault::kFail});
    }
    ASSERT_EQ(clean.code, 0) << clean.console;
    std::map<std::string, std::string> updated;
    for (const auto &in : inputs) {
        updated[in.first] = qktest::ReadFile(cleanDir.file(in.first));
        ASSERT_NE(updated[in.first], in.second) << in.first << " was not updated";
    }

    for (size_t i = 0; i < clean.calls.size(); ++i) {
        const Call call = clean.calls[i];
        struct Variant {
            Fault fault;
            uint32_t shortBytes;
        };
        std::vector<Variant> variants = {{qkfault::kFail, 0}};
        if (call == qkfault::kRead) variants.push_back({qkfault::kShort, 0});
        // Also a stamp-file write cut short (a full disk).
        if (call == qkfault::kWrite) variants.push_back({qkfault::kShort, 0});
        // A header write cut inside time point 1 (bytes 184 to 239).
        if (call == qkfault::kWrite) variants.push_back({qkfault::kShort, 200});
        if (call == qkfault::kExists) variants.push_back({qkfault::kVanish, 0});
        // Each fault alone, and with every later call failing as well.
        for (int sticky = 0; sticky < 2; ++sticky)
        for (const Variant &v : variants) {
            SCOPED_TRACE(std::string(placement == kOverReadAhead ? "over" : "under") + " the read-ahead: " +
                         qkfault::FaultName(v.fault) + (sticky ? " for good" : "") + " at call " +
                         std::to_string(i + 1) + " (" + qkfault::CallName(call) + ")");
            qktest::TempDir dir;
            faultrun::WriteFiles(dir.path(), inputs);
            Outcome o;
            {
                qktest::ScopedCwd cwd(dir.path());
                o = RunStampfix(args, placement,
                                {qkfault::kAnyCall, static_cast<int>(i + 1), v.fault, v.shortBytes, sticky == 1});
            }
            ASSERT_TRUE(o.fired);
            ASSERT_TRUE(o.code == 0 || o.code == 1) << o.code;
            ExpectOldOrNew(dir.path(), inputs, updated, o.console);
            for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                const bool own = inputs.count(name) || name == "QKDAT.ERR" || name == "STAMPFIX.TMP" ||
                                 (name.size() > 9 && name.substr(name.size() - 9) == ".vanished");
                EXPECT_TRUE(own) << name;
            }

            std::string before;
            const std::string last = LastLine(o.console, &before);
            if (o.code == 0) {
                // Without a word about it, the run did all a clean run does.
                const size_t pass2 = o.console.find("Pass 2:");
                bool passShort = o.console.find("ERROR: Can not open input file") < pass2;
                for (size_t at = 0; (at = o.console.find("No more files to process.", at)) != std::string::npos; ++at) {
                    const std::string line = o.console.substr(at, o.console.find('\n', at) - at);
                    passShort = passShort || clean.console.find(line) == std::string::npos;
                }
                if (!passShort) {
                    EXPECT_EQ(o.console, clean.console);
                    for (const auto &u : updated) EXPECT_EQ(qktest::ReadFile(dir.file(u.first)), u.second) << u.first;
                }
                continue;
            }
            // After a damaged file pass 2 goes on; a failed write of the
            // stamp file gives its reason on standard error only.
            if (Pass1Damaged(o.console)) continue;
            // A seek at the end of pass 1 without a message of the pass: the
            // stamp file's return to its start, to be read back (the reason
            // goes to standard error).
            const bool readBack = call == qkfault::kSeek && o.console.find("Pass 2:") == std::string::npos &&
                                  StartsWith(last, "No more files to process.");
            EXPECT_TRUE(OwnFatalMessage(last) || sticky == 1 || call == qkfault::kWrite ||
                        call == qkfault::kOpenLocked || call == qkfault::kClose || readBack)
                << o.console;
            if (StartsWith(last, "Could not") || last == "ERROR: Could not read .DAT header") {
                EXPECT_TRUE(StartsWith(before, "ERROR[qkdat]: QKDAT failed to ")) << o.console;
            }
        }
    }
}

}  // namespace

TEST(StampfixFaults, EveryCallOverTheReadAhead) { Sweep(kOverReadAhead); }
TEST(StampfixFaults, EveryCallUnderTheReadAhead) { Sweep(kUnderReadAhead); }

// The call sites that decide what becomes of a file, with the messages and
// the files they leave.
TEST(StampfixFaults, HeadersStayWholeAndOnlyFilesReadAreUpdated) {
    struct Case {
        const char *name;
        qkfault::Plan plan;
        int code;
        std::string tail;
        std::vector<bool> updated;  // which of the three files end up updated
    } cases[] = {
        {"the first header write cut inside time point 1",
         {qkfault::kWrite, 1, qkfault::kShort, 200},
         1,
         "ERROR[qkdat]: QKDAT failed to write filled part of hdr\nERROR: Could not write .DAT header\n",
         {false, false, false}},
        {"the second header's commit refused",
         {qkfault::kCommit, 2, qkfault::kFail},
         1,
         "ERROR[qkdat]: QKDAT can't commit hdr to disk\nERROR: Could not write .DAT header\n",
         {true, false, false}},
        {"the second file read-only in pass 2",
         {qkfault::kOpenReadWrite, 2, qkfault::kFail},
         1,
         "Can not open input file 00000002.DAT\n",
         {true, false, false}},
        {"the second file missing in pass 1, there in pass 2",
         {qkfault::kExists, 3, qkfault::kFail},
         0,
         "Can not open input file 00000002.DAT\n",
         {true, false, false}},
    };
    qktest::TempDir source;
    const std::map<std::string, std::string> inputs = Recordings(source.path());
    qktest::TempDir cleanDir;
    faultrun::WriteFiles(cleanDir.path(), inputs);
    // The writes of the stamp file come before the header writes (two for
    // each of the three headers: the header, then its fill). Where streams
    // do not go through the file layer (Windows) there are none to count.
    int stampWrites = 0;
    {
        qktest::ScopedCwd cwd(cleanDir.path());
        const Outcome clean = RunStampfix({"00000001.DAT", "/seq"}, kOverReadAhead, {qkfault::kWrite, 0});
        ASSERT_EQ(clean.code, 0);
        ASSERT_GE(clean.calls.size(), 6u);
        stampWrites = static_cast<int>(clean.calls.size()) - 6;
    }
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plan.calls == qkfault::kWrite) c.plan.at += stampWrites;
        qktest::TempDir dir;
        faultrun::WriteFiles(dir.path(), inputs);
        Outcome o;
        {
            qktest::ScopedCwd cwd(dir.path());
            o = RunStampfix({"00000001.DAT", "/seq"}, kOverReadAhead, c.plan);
        }
        EXPECT_EQ(o.code, c.code);
        const std::string tail = qktest::NativeText(c.tail);
        ASSERT_GE(o.console.size(), tail.size()) << o.console;
        EXPECT_EQ(o.console.substr(o.console.size() - tail.size()), tail);
        int i = 0;
        for (const auto &in : inputs) {
            const std::string expected = c.updated[i++] ? qktest::ReadFile(cleanDir.file(in.first)) : in.second;
            EXPECT_EQ(qktest::ReadFile(dir.file(in.first)), expected) << in.first;
        }
    }
}
