// SPDX-License-Identifier: MIT
// recexport's output files under faults and interrupts.
//
// Fault sweep: every call of the outputs through the file layer (making
// folders, creating the temporary files, reopening them, writing,
// committing, renaming, removing) is made to fail in turn, in a run that
// writes one miniSEED file, an SDS archive that appends to a day file
// already there, and a table. Whatever fails, the run either ends with 0
// and the outputs of a run without the fault, or ends with 1 and its
// message, every final file as it was before (an archive's day files all
// of them) and no temporary file left.
// The reads and closes are left out of the count: the recording's reader
// makes them on the main thread while the packing thread writes, and the
// injector counts calls of one thread at a time.
//
// Interrupts: Ctrl-C (and SIGTERM where it can be sent) during a run
// leaves no temporary file and no final file.
//
// Kills: a run into an archive ended at each of its file calls in turn,
// with nothing of it running any more (as a kill or a power cut ends it),
// leaves every day file as before the run once the next run has taken the
// archive's lock and read the run's journal; only a run killed after the
// journal says "commit" has made its change, all of it.
#include <gtest/gtest.h>


#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_inject.h"
#include "fault_run.h"
#include "output.h"
#include "platform.h"
#include "recexport.h"
#include "testsupport.h"

namespace {

using qktest::TempDir;

// Every file under dir with its content, by path relative to dir.
std::map<std::string, std::string> Tree(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).generic_string()] = qktest::ReadFile(entry.path().string());
    return files;
}

// The names whose content in got is neither that of was nor (when allowed)
// that of done, and the names of only one side: empty when every file is
// whole, old or new.
std::string Differences(const std::map<std::string, std::string> &got, const std::map<std::string, std::string> &was,
                        const std::map<std::string, std::string> *done) {
    std::string text;
    for (const auto &f : got) {
        const auto old = was.find(f.first);
        if (old != was.end() && old->second == f.second) continue;
        if (done) {
            const auto now = done->find(f.first);
            if (now != done->end() && now->second == f.second) continue;
        }
        text += " " + f.first + (old == was.end() ? " (new)" : " (changed)");
    }
    for (const auto &f : was)
        if (!got.count(f.first)) text += " " + f.first + " (gone)";
    return text;
}

// Puts the files under dir back as they were: the others removed, the
// changed ones rewritten.
void Restore(const std::string &dir, const std::map<std::string, std::string> &was) {
    const std::map<std::string, std::string> now = Tree(dir);
    for (const auto &f : now)
        if (!was.count(f.first)) std::filesystem::remove(dir + "/" + f.first);
    for (const auto &f : was) {
        const auto at = now.find(f.first);
        if (at == now.end() || at->second != f.second) qktest::WriteFile(dir + "/" + f.first, f.second);
    }
}

struct ExportRun {
    faultrun::Outcome outcome;
    std::string err;
};

ExportRun RunExport(const std::string &dir, const std::vector<std::string> &args, qkfault::Plan plan) {
    ExportRun run;
    run.outcome = faultrun::RunIn(dir, [](int argc, char **argv) { return recexport::RecexportMain(argc, argv); },
                                  "recexport", args, faultrun::kUnderReadAhead, plan, &run.err);
    return run;
}

constexpr unsigned kOutputCalls = qkfault::kCreateNew | qkfault::kOpenAppend | qkfault::kWrite | qkfault::kCommit |
                                  qkfault::kRename | qkfault::kRemove | qkfault::kMakeDir | qkfault::kOpenLock |
                                  qkfault::kOpenFile | qkfault::kLink | qkfault::kCopyAccess |
                                  qkfault::kSyncFolder;

// A recording of 20 s across midnight into 2026-03-02 (day 061) in dir,
// and the archive "arch" holding its samples before end from a run of
// recexport.
void MidnightRecordingArchivedUpTo(const TempDir &dir, const std::string &end) {
    auto made = qktest::RunProgram("datsim", {"--out", ".", "--files", "2", "--start", "1772409590"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto first = qktest::RunProgram("recexport", {"--seq", "00000001.DAT", "--sds", "arch", "-q", "--end", end}, dir.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
}

TEST(RecexportOutputs, EveryFailingFileCallFailsTheRunAndChangesNoFile) {
    TempDir dir;
    // Day 061 of the archive holds a record of an earlier run: the export
    // appends to it.
    ASSERT_NO_FATAL_FAILURE(MidnightRecordingArchivedUpTo(dir, "2026-03-02T00:00:05Z"));
    qktest::WriteFile(dir.file("out.mseed"), "an earlier file");
    qktest::WriteFile(dir.file("t.csv"), "an earlier table");
    const std::map<std::string, std::string> before = Tree(dir.path());

    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"miniSEED", {"--seq", "00000001.DAT", "-o", "out.mseed", "-q"}},
        {"SDS", {"--seq", "00000001.DAT", "--sds", "arch", "-q", "--start", "2026-03-02T00:00:05Z"}},
        {"CSV", {"--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv", "-q"}},
    };
    for (const Case &c : cases) {
#ifdef _WIN32
        // Under Wine each file call costs far more: the archive alone,
        // which makes every kind of call (folders, appending, renames).
        if (c.args[2] != "--sds") continue;
#endif
        SCOPED_TRACE(c.name);
        ExportRun clean = RunExport(dir.path(), c.args, {kOutputCalls, 0, qkfault::kFail});
        ASSERT_EQ(clean.outcome.code, 0) << clean.err;
        const std::map<std::string, std::string> after = Tree(dir.path());
        ASSERT_NE(after, before);
        const size_t calls = clean.outcome.calls.size();
        ASSERT_GT(calls, 2u);
        for (size_t i = 1; i <= calls; ++i) {
            Restore(dir.path(), before);
            ExportRun r = RunExport(dir.path(), c.args, {kOutputCalls, static_cast<int>(i), qkfault::kFail});
            ASSERT_TRUE(r.outcome.fired) << i;
            SCOPED_TRACE(std::string("call ") + std::to_string(i) + ": " + qkfault::CallName(r.outcome.firedCall));
            const std::map<std::string, std::string> got = Tree(dir.path());
            if (r.outcome.code == 0) {
                EXPECT_EQ(Differences(got, after, nullptr), "");
                continue;
            }
            EXPECT_EQ(r.outcome.code, 1);
            EXPECT_EQ(r.err.rfind("recexport: ", 0), 0u) << r.err;
            // An archive's files change all together or not at all: a
            // failing rename puts back the files renamed before it.
            EXPECT_EQ(Differences(got, before, nullptr), "");
        }
        Restore(dir.path(), before);
    }
}

// An archive this user may not write: each refusal is told with its true
// reason and the name it concerns, and nothing changes.
TEST(RecexportOutputs, UnwritableArchiveSaysWhy) {
    TempDir dir;
    auto made = qktest::RunProgram("datsim", {"--out", ".", "--files", "1"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::string> args = {"00000001.DAT", "--sds", "arch", "-q"};
    ASSERT_EQ(RunExport(dir.path(), args, {kOutputCalls, 0, qkfault::kFail}).outcome.code, 0);
    const std::map<std::string, std::string> before = Tree(dir.path());
    const std::string denied = std::strerror(EACCES);
    struct Case {
        qkfault::Call call;
        std::string message;
    };
    const Case cases[] = {
        {qkfault::kMakeDir, "recexport: arch: cannot make the folder: " + denied},
        {qkfault::kOpenLock, "recexport: arch/.lock: cannot lock the archive: " + denied},
        {qkfault::kCreateNew, "HHZ.D.2026.060: cannot create a temporary file: " + denied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qkfault::CallName(c.call));
        qkfault::Plan plan{static_cast<unsigned>(c.call), 1, qkfault::kFail};
        plan.error = EACCES;
        ExportRun r = RunExport(dir.path(), args, plan);
        EXPECT_EQ(r.outcome.code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Differences(Tree(dir.path()), before, nullptr), "");
    }
}

TEST(RecexportOutputs, KilledRunChangesNoDayFile) {
    TempDir dir;
    // Day 060 holds the first seconds already: the run appends to its three
    // day files and makes the three of day 061.
    ASSERT_NO_FATAL_FAILURE(MidnightRecordingArchivedUpTo(dir, "2026-03-01T23:59:55Z"));
    const std::vector<std::string> args = {"--seq", "00000001.DAT", "--sds", "arch", "-q"};
    const std::map<std::string, std::string> before = Tree(dir.path());
    ExportRun clean = RunExport(dir.path(), args, {kOutputCalls, 0, qkfault::kFail});
    ASSERT_EQ(clean.outcome.code, 0) << clean.err;
    const std::map<std::string, std::string> after = Tree(dir.path());
    ASSERT_EQ(after.size(), before.size() + 3);
    const size_t calls = clean.outcome.calls.size();
    // The run's last write is the journal's "commit": a run killed before
    // it changes nothing, one killed after it has made its whole change.
    size_t commit = 0;
    for (size_t i = 0; i < calls; ++i)
        if (clean.outcome.calls[i] == qkfault::kWrite) commit = i + 1;
    ASSERT_GT(commit, 0u);
    // The temporary files a kill leaves before the journal is written are
    // no day files: left out of the comparison.
    auto dayFiles = [&]() {
        std::map<std::string, std::string> files = Tree(dir.path());
        for (auto it = files.begin(); it != files.end();)
            it = it->first.find(".part") != std::string::npos ? files.erase(it) : std::next(it);
        return files;
    };
    int killed = 0;
    for (size_t i = 1; i <= calls; ++i) {
        Restore(dir.path(), before);
        const int code = qktest::platform::RunInChild([&]() {
            return RunExport(dir.path(), args, {kOutputCalls, static_cast<int>(i), qkfault::kDie}).outcome.code;
        });
        if (code < 0) GTEST_SKIP() << "no child processes on this platform";
        SCOPED_TRACE("killed at call " + std::to_string(i) + " (" + qkfault::CallName(clean.outcome.calls[i - 1]) + ")");
        ASSERT_EQ(code, 137);
        ++killed;
        {
            recexport::OutFiles next(1 << 16, true, 4);
            ASSERT_TRUE(next.Lock(dir.file("arch"), ".lock")) << next.error();
        }
        EXPECT_EQ(Differences(dayFiles(), i <= commit ? before : after, nullptr), "");
    }
    EXPECT_EQ(killed, static_cast<int>(calls));
    Restore(dir.path(), before);
}

TEST(RecexportOutputs, InterruptLeavesNoTemporaryFile) {
    TempDir dir;
    auto made = qktest::RunProgram("datsim", {"--out", ".", "--rate", "1000", "--minutes", "2"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::string> names = {"00000001.DAT", "00000002.DAT", "truth.csv"};
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *temporary;  // appears while the run writes
    };
    const Case cases[] = {
        {"miniSEED", {"--seq", "00000001.DAT", "-o", "out.mseed", "-q"}, "out.mseed.part"},
        {"CSV", {"--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv", "-q"}, "t.csv.part"},
    };
    const std::map<std::string, std::string> before = Tree(dir.path());
    for (const Case &c : cases) {
        for (qktest::platform::Interrupt how : qktest::platform::DeliverableInterrupts()) {
            SCOPED_TRACE(std::string(c.name) + (how == qktest::platform::Interrupt::kUser ? " Ctrl-C" : " terminate"));
            bool delivered = false;
            auto r = qktest::RunInterrupted("recexport", c.args, dir.path(), dir.file(c.temporary), how, &delivered);
            if (!delivered) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                // It finished first: its output is complete; nothing else to check.
                for (const auto &f : Tree(dir.path()))
                    if (!before.count(f.first)) std::filesystem::remove(dir.file(f.first));
                continue;
            }
            EXPECT_EQ(r.exitCode, qktest::platform::InterruptedExitCode(how)) << r.err;
            EXPECT_EQ(Differences(Tree(dir.path()), before, nullptr), "");
        }
    }
}

}  // namespace
