// SPDX-License-Identifier: MIT
// recreport's outputs under faults and interrupts, and where it finds its
// chart library.
//
// Fault sweep: every creation, write, close, rename and removal the run
// makes through the file layer is made to fail in turn. Whatever fails,
// the run either ends with 0 and the outputs of a run without the fault,
// or ends with 1 and its message; the outputs already there are then as
// they were and no temporary file is left.
//
// Interrupts: Ctrl-C (and SIGTERM where it can be sent) while the page is
// written leaves no temporary file and no page.
#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_inject.h"
#include "fault_run.h"
#include "report.h"
#include "testsupport.h"

namespace {

using qktest::TempDir;

std::map<std::string, std::string> Files(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = qktest::ReadFile(entry.path().string());
    return files;
}

// The names that differ between got and want, with how.
std::string Differences(const std::map<std::string, std::string> &got, const std::map<std::string, std::string> &want) {
    std::string text;
    for (const auto &f : got) {
        const auto w = want.find(f.first);
        if (w == want.end()) text += " " + f.first + " (new)";
        else if (w->second != f.second) text += " " + f.first + " (changed)";
    }
    for (const auto &f : want)
        if (!got.count(f.first)) text += " " + f.first + " (gone)";
    return text;
}

struct ReportRun {
    faultrun::Outcome outcome;
    std::string err;
};

ReportRun RunReport(const std::string &dir, const std::vector<std::string> &args, qkfault::Plan plan) {
    ReportRun run;
    run.outcome = faultrun::RunIn(dir, RecreportMain, "recreport", args, faultrun::kUnderReadAhead, plan, &run.err);
    return run;
}

TEST(RecreportOutputs, EveryFailingFileCallFailsTheRunAndChangesNoFile) {
    TempDir dir;
    auto made = qktest::RunProgram("datsim", {"--out", ".", "--files", "2"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    qktest::WriteFile(dir.file("r.html"), "an earlier page");
    qktest::WriteFile(dir.file("r.json"), "earlier figures");
    const std::map<std::string, std::string> before = Files(dir.path());
    const std::vector<std::string> args = {"--seq", "00000001.DAT", "-o", "r.html", "--json", "r.json"};
    constexpr unsigned kCalls =
        qkfault::kCreateNew | qkfault::kWrite | qkfault::kClose | qkfault::kRename | qkfault::kRemove;

    ReportRun clean = RunReport(dir.path(), args, {kCalls, 0, qkfault::kFail});
    ASSERT_EQ(clean.outcome.code, 0) << clean.err;
    const std::map<std::string, std::string> after = Files(dir.path());
    ASSERT_NE(after.at("r.html"), before.at("r.html"));
    const size_t calls = clean.outcome.calls.size();
    ASSERT_GT(calls, 4u);
    for (size_t i = 1; i <= calls; ++i) {
        for (const auto &f : before) qktest::WriteFile(dir.file(f.first), f.second);
        ReportRun r = RunReport(dir.path(), args, {kCalls, static_cast<int>(i), qkfault::kFail});
        ASSERT_TRUE(r.outcome.fired) << i;
        SCOPED_TRACE(std::string("call ") + std::to_string(i) + ": " + qkfault::CallName(r.outcome.firedCall));
        const std::map<std::string, std::string> got = Files(dir.path());
        if (r.outcome.code == 0) {
            EXPECT_EQ(Differences(got, after), "");
            continue;
        }
        EXPECT_EQ(r.outcome.code, 1);
        EXPECT_EQ(r.err.rfind("recreport: cannot write r.", 0), 0u) << r.err;
        // The page and the figures are separate outputs: the one whose
        // write failed is as it was, the other one whole, old or new; no
        // temporary file is left.
        for (const auto &f : got) {
            SCOPED_TRACE(f.first);
            ASSERT_TRUE(before.count(f.first));
            EXPECT_TRUE(f.second == before.at(f.first) || f.second == after.at(f.first));
        }
        const std::string failed = r.err.substr(std::string("recreport: cannot write ").size(), 6);
        EXPECT_EQ(got.at(failed), before.at(failed));
    }
}

TEST(RecreportOutputs, InterruptLeavesNoTemporaryFile) {
    TempDir dir;
    auto made = qktest::RunProgram("datsim", {"--out", ".", "--rate", "1000", "--minutes", "1"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::map<std::string, std::string> before = Files(dir.path());
    // Every sample point of the run in the page: a page long enough to be
    // interrupted while it is written.
    const std::vector<std::string> args = {"--seq", "00000001.DAT", "-o", "r.html", "--detail-seconds", "300",
                                           "--columns", "100000"};
    for (qktest::platform::Interrupt how : qktest::platform::DeliverableInterrupts()) {
        SCOPED_TRACE(how == qktest::platform::Interrupt::kUser ? "Ctrl-C" : "terminate");
        bool delivered = false;
        auto r = qktest::RunInterrupted("recreport", args, dir.path(), dir.file("r.html.~0.tmp"), how, &delivered);
        if (!delivered) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            std::filesystem::remove(dir.file("r.html"));
            continue;
        }
        EXPECT_EQ(r.exitCode, qktest::platform::InterruptedExitCode(how)) << r.err;
        EXPECT_EQ(Differences(Files(dir.path()), before), "");
    }
}

// The chart library beside the program comes first: a copy of the program
// in a folder with its own dygraph.min.js and .css inlines those.
TEST(RecreportOutputs, ChartLibraryBesideTheProgramComesFirst) {
    TempDir dir;
    auto made = qktest::RunProgram("datsim", {"--out", ".", "--files", "1"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string program = qktest::ProgramPath("recreport");
    const std::string copy = dir.file(std::filesystem::path(program).filename().string());
    std::filesystem::copy_file(program, copy);
    qktest::WriteFile(dir.file("dygraph.min.js"), "var besideTheProgram = 1;");
    qktest::WriteFile(dir.file("dygraph.min.css"), ".besideTheProgram {}");
    const int code = qktest::platform::RunCaptured(copy, {"00000001.DAT", "-o", "r.html"}, dir.path(),
                                                   dir.file("out.txt"), dir.file("err.txt"));
    ASSERT_EQ(code, 0) << qktest::ReadFile(dir.file("err.txt"));
    const std::string page = qktest::ReadFile(dir.file("r.html"));
    EXPECT_NE(page.find("var besideTheProgram = 1;"), std::string::npos);
    EXPECT_NE(page.find(".besideTheProgram {}"), std::string::npos);
    // A folder named with --dygraphs is the only one looked in: without
    // its style the run fails and names the missing file.
    std::filesystem::remove(dir.file("dygraph.min.css"));
    const int again = qktest::platform::RunCaptured(copy, {"00000001.DAT", "-o", "s.html", "--dygraphs", "."},
                                                    dir.path(), dir.file("out.txt"), dir.file("err.txt"));
    EXPECT_EQ(again, 1);
    EXPECT_NE(qktest::ReadFile(dir.file("err.txt")).find("cannot read ./dygraph.min.css"), std::string::npos);
}

}  // namespace
