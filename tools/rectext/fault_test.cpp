// SPDX-License-Identifier: MIT
// rectext under fault injection: every call it makes through the file
// layer (existence tests, opens, reads, skips, closes), in the time-stamp
// pass and in the conversion, is made to fail in turn, refused, moving
// half of its bytes, or with the file gone right after it was found; the
// injector sits once over the read-ahead (every call of the library and
// the program) and once beneath it (the calls that reach the system).
//
// Whatever fails, rectext ends with exit code 0 or 1, never changes a
// recording and writes no other file than its own. A run that ends with 0
// lists exactly what a run without the fault lists, or has said why it
// stopped early; a run that ends with 1 ends with one of its own error
// messages (after the library's line when a library call failed), and
// every listing it leaves is the start of the complete one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fault_inject.h"
#include "fault_run.h"
#include "qkdat_sys.h"
#include "read_ahead.h"
#include "recording.h"
#include "rectext.h"
#include "testsupport.h"

using qkfault::Call;
using qkfault::Fault;

namespace {

using faultrun::kOverReadAhead;
using faultrun::kUnderReadAhead;
using faultrun::LastLine;
using faultrun::Outcome;
using faultrun::Placement;
using faultrun::StartsWith;

// Runs rectext's main routine with the injector over or under the
// read-ahead.
Outcome RunRectext(std::vector<std::string> args, Placement placement, qkfault::Plan plan) {
    return faultrun::Run([](int argc, char **argv) { return RectextMain(argc, argv); }, "rectext",
                         std::move(args), placement, plan);
}

// A recording sequence from datsim, each file with a record of a kind no
// reader knows and one too large for the listing's buffer before its
// "TEOF", so that both skips are made.
std::map<std::string, std::string> Recordings(const std::string &dir) {
    auto r = qktest::RunProgram("datsim", {"--out", ".", "--files", "2", "--file-points", "300"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::map<std::string, std::string> files;
    for (const char *name : {"00000001.DAT", "00000002.DAT"}) {
        std::string f = qktest::ReadFile(dir + "/" + name);
        const std::string teof = qktest::Record("TEOF", qktest::Bytes()).str();
        EXPECT_EQ(f.substr(f.size() - 16), teof);
        f = f.substr(0, f.size() - 16) + qktest::Record("ABCD", qktest::Bytes().zeros(25)).str() +
            qktest::Record("BIGG", qktest::Bytes().zeros(10000)).str() + teof;
        files[name] = f;
    }
    std::remove((dir + "/truth.csv").c_str());
    return files;
}

// The messages a run may end with after a fault: rectext's own, and those
// of the time-stamp pass.
bool OwnFatalMessage(const std::string &line) {
    static const char *const kLines[] = {
        "RECTEXT ERROR: Could not read .DAT header", "RECTEXT ERROR: Could not read .DAT tag",
        "RECTEXT ERROR: Could not read .DAT data",   "RECTEXT ERROR: Could not skip .DAT data",
        "ERROR: Could not read .DAT header",         "Could not read .DAT tag",
        "Could not read .DAT analog data",           "Could not read .DAT PPS data",
        "Could not read .DAT serial data",           "Could not skip .DAT data",
    };
    for (const char *l : kLines)
        if (line == l) return true;
    return StartsWith(line, "Can not open input file ") || StartsWith(line, "ERROR: Can not open input file ") ||
           StartsWith(line, "Can not open output file ") || line == "ERROR: Can not open temporary file TIMESTMP.TMP";
}

// Calls on the writing side: a fault there ends the run with its reason on
// standard error, after whatever the console said last.
bool WriteSide(Call call) {
    return call == qkfault::kWrite || call == qkfault::kClose || call == qkfault::kCreateNew ||
           call == qkfault::kRename || call == qkfault::kRemove || call == qkfault::kOpenLocked;
}

struct Scenario {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
};

void Sweep(const Scenario &sc, Placement placement) {
    qktest::TempDir source;
    const std::map<std::string, std::string> inputs = Recordings(source.path());

    // The run without a fault.
    qktest::TempDir cleanDir;
    faultrun::WriteFiles(cleanDir.path(), inputs);
    Outcome clean;
    std::map<std::string, std::string> cleanOut;
    {
        qktest::ScopedCwd cwd(cleanDir.path());
        clean = RunRectext(sc.args, placement, {qkfault::kAnyCall, 0, qkfault::kFail});
    }
    ASSERT_EQ(clean.code, 0) << clean.console;
    for (const std::string &o : sc.outputs) cleanOut[o] = qktest::ReadFile(cleanDir.file(o));
    ASSERT_GT(clean.calls.size(), 3u);
    // Every listing is written through the file layer on every platform,
    // so that the sweep fails its writes too.
    EXPECT_NE(std::find(clean.calls.begin(), clean.calls.end(), qkfault::kWrite), clean.calls.end());

    for (size_t i = 0; i < clean.calls.size(); ++i) {
        const Call call = clean.calls[i];
        const std::vector<Fault> faults = faultrun::FaultsFor(call);
        // Each fault alone, and with every later call failing as well.
        for (int sticky = 0; sticky < 2; ++sticky)
        for (Fault fault : faults) {
            SCOPED_TRACE(std::string(sc.name) + (placement == kOverReadAhead ? ", over" : ", under") +
                         " the read-ahead: " + qkfault::FaultName(fault) + (sticky ? " for good" : "") +
                         " at call " + std::to_string(i + 1) + " (" + qkfault::CallName(call) + ")");
            qktest::TempDir dir;
            faultrun::WriteFiles(dir.path(), inputs);
            Outcome o;
            {
                qktest::ScopedCwd cwd(dir.path());
                o = RunRectext(sc.args, placement,
                               {qkfault::kAnyCall, static_cast<int>(i + 1), fault, 0, sticky == 1});
            }
            ASSERT_TRUE(o.fired);
            ASSERT_TRUE(o.code == 0 || o.code == 1) << o.code;

            // The recordings are as they were (one may have been moved aside).
            for (const auto &in : inputs) {
                bool vanished = false;
                std::string now = qktest::ReadFile(dir.file(in.first));
                if (!qktest::FileExists(dir.file(in.first))) {
                    now = qktest::ReadFile(dir.file(in.first + ".vanished"));
                    vanished = true;
                }
                EXPECT_EQ(now, in.second) << in.first << (vanished ? " (vanished)" : "");
            }
            // No other file than rectext's own; a temporary listing only
            // when it could not be removed (the disk gone, or its removal
            // refused).
            for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                const bool stuckTemp = (sticky == 1 || o.firedCall == qkfault::kRemove) &&
                                       name.find(".ASC.~0.tmp") != std::string::npos;
                const bool own = inputs.count(name) || name == "QKDAT.ERR" || name == "TIMESTMP.TMP" || stuckTemp ||
                                 std::find(sc.outputs.begin(), sc.outputs.end(), name) != sc.outputs.end() ||
                                 (name.size() > 9 && name.substr(name.size() - 9) == ".vanished");
                EXPECT_TRUE(own) << name;
            }

            std::string before;
            const std::string last = LastLine(o.console, &before);
            if (o.code == 0) {
                // Either all is as without the fault, or the run said where it
                // stopped early (the sequence seemed to end sooner) or which
                // file the time-stamp pass could not read.
                // An early end of the time-stamp pass leaves fewer time
                // stamps, and so other times, for the files it did not read.
                bool earlyStop = false, passShort = false;
                const size_t conversion = o.console.find("Converting to ASCII:");
                for (size_t at = 0; (at = o.console.find("No more files to process.", at)) != std::string::npos; ++at) {
                    const std::string line = o.console.substr(at, o.console.find('\n', at) - at);
                    if (clean.console.find(line) != std::string::npos) continue;
                    earlyStop = true;
                    passShort = passShort || at < conversion;
                }
                passShort = passShort || o.console.find("ERROR: Can not open input file") != std::string::npos ||
                            o.console.find("Could not read time stamp") != std::string::npos;
                if (!earlyStop && !passShort) {
                    EXPECT_EQ(o.console, clean.console);
                    for (const std::string &out : sc.outputs)
                        EXPECT_EQ(qktest::ReadFile(dir.file(out)), cleanOut[out]) << out;
                } else if (earlyStop && !passShort) {
                    for (const std::string &out : sc.outputs) {
                        if (qktest::FileExists(dir.file(out))) {
                            EXPECT_EQ(qktest::ReadFile(dir.file(out)), cleanOut[out]) << out;
                        }
                    }
                }
                continue;
            }
            // A cut or damaged file met by the time-stamp pass: the
            // conversion went on, and the times after the damage differ.
            const size_t conversion = o.console.find("Converting to ASCII:");
            const std::string pass = o.console.substr(0, conversion);
            const bool passDamaged = conversion != std::string::npos &&
                                     (pass.find("Could not read .DAT") != std::string::npos ||
                                      pass.find("Could not skip .DAT") != std::string::npos);
            if (passDamaged) continue;
            // A seek before the conversion that ends the run without a
            // message of the pass: the time-stamp file's return to its
            // start, to be read back (the reason goes to standard error).
            const bool readBack = o.firedCall == qkfault::kSeek && conversion == std::string::npos;
            EXPECT_TRUE(OwnFatalMessage(last) || sticky == 1 || WriteSide(o.firedCall) || readBack) << o.console;
            if (StartsWith(last, "RECTEXT ERROR: Could not") || StartsWith(last, "Could not") ||
                StartsWith(last, "ERROR: Could not")) {
                EXPECT_TRUE(StartsWith(before, "ERROR[qkdat]: QKDAT failed to ")) << o.console;
            }
            for (const std::string &out : sc.outputs) {
                const std::string listed = qktest::ReadFile(dir.file(out));
                EXPECT_EQ(listed, cleanOut[out].substr(0, listed.size())) << out;
            }
        }
    }
}

const Scenario kConversion = {"conversion", {"00000001.DAT", "/seq"}, {"00000001.ASC", "00000002.ASC"}};
const Scenario kTimes = {"time columns", {"00000001.DAT", "/seq", "/tsec"}, {"00000001.ASC", "00000002.ASC"}};

}  // namespace

TEST(RectextFaults, ConversionOverTheReadAhead) { Sweep(kConversion, kOverReadAhead); }
TEST(RectextFaults, ConversionUnderTheReadAhead) { Sweep(kConversion, kUnderReadAhead); }
TEST(RectextFaults, TimeColumnsOverTheReadAhead) { Sweep(kTimes, kOverReadAhead); }
TEST(RectextFaults, TimeColumnsUnderTheReadAhead) { Sweep(kTimes, kUnderReadAhead); }

// A record that cannot be stepped over ends the reading of its file:
// reading on would take its data for tags and list them as records. In the
// time-stamp pass the file counts as damaged and the next one is read.
TEST(RectextFaults, FailedSkipEndsTheRun) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string tail;
        bool runEnds;  // the run ends there; else it goes on after it
    } cases[] = {
        {"conversion: the record too large for the buffer",
         {"00000001.DAT", "/seq"},
         "Writing file 00000001.ASC ...\n"
         "ERROR[qkdat]: QKDAT failed to skip record data\n"
         "RECTEXT ERROR: Could not skip .DAT data\n",
         true},
        {"time-stamp pass: the record of an unknown kind",
         {"00000001.DAT", "/seq", "/tsec"},
         "Unexpected tag TagId found 0x44434241\n"
         "ERROR[qkdat]: QKDAT failed to skip record data\n"
         "Could not skip .DAT data\n"
         "Reading file 00000002.DAT ...\n",
         false},
    };
    qktest::TempDir source;
    const std::map<std::string, std::string> inputs = Recordings(source.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qktest::TempDir dir;
        faultrun::WriteFiles(dir.path(), inputs);
        qktest::ScopedCwd cwd(dir.path());
        // The first skip is the header fill's; the second the record's.
        const Outcome o = RunRectext(c.args, kOverReadAhead, {qkfault::kSeek, 2, qkfault::kFail});
        EXPECT_EQ(o.code, 1);
        const std::string tail = qktest::NativeText(c.tail);
        ASSERT_GE(o.console.size(), tail.size()) << o.console;
        if (c.runEnds)
            EXPECT_EQ(o.console.substr(o.console.size() - tail.size()), tail);
        else
            EXPECT_NE(o.console.find(tail), std::string::npos) << o.console;
    }
}
