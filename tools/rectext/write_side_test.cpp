// SPDX-License-Identifier: MIT
// The write side in the field's conditions, end to end: a name in the way
// of an output or of the time-stamp file (a link to a recording or to a
// device that is always full, a recording under the work file's name),
// two runs in one folder, closed standard descriptors, a sequence whose
// last file was cut by a power failure, and sample-point numbering that
// starts again inside a sequence.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "recording.h"
#include "testsupport.h"

using qktest::ReadFile;
using qktest::TempDir;

namespace {

const std::vector<std::string> kRecordings = {"00000001.DAT", "00000002.DAT", "00000003.DAT"};
const std::vector<std::string> kListings = {"00000001.ASC", "00000002.ASC", "00000003.ASC"};

std::map<std::string, std::string> Simulate(const std::string &dir) {
    auto r = qktest::RunProgram("datsim", {"--out", ".", "--files", "3", "--file-points", "3000"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::filesystem::remove(dir + "/truth.csv");
    std::map<std::string, std::string> files;
    for (const std::string &f : kRecordings) files[f] = ReadFile(dir + "/" + f);
    return files;
}

void WriteAll(const TempDir &dir, const std::map<std::string, std::string> &files) {
    for (const auto &f : files) qktest::WriteFile(dir.file(f.first), f.second);
}

std::map<std::string, std::string> Listings(const TempDir &dir) {
    std::map<std::string, std::string> out;
    for (const std::string &l : kListings)
        if (qktest::FileExists(dir.file(l))) out[l] = ReadFile(dir.file(l));
    return out;
}

class WriteSide : public ::testing::Test {
  protected:
    void SetUp() override {
        inputs_ = Simulate(source_.path());
        TempDir clean;
        WriteAll(clean, inputs_);
        auto r = qktest::RunProgram("rectext", args_, clean.path());
        ASSERT_EQ(r.exitCode, 0) << r.out;
        cleanOut_ = r.out;
        cleanListings_ = Listings(clean);
        ASSERT_EQ(cleanListings_.size(), 3u);
    }

    void ExpectInputsUnchanged(const TempDir &dir) {
        for (const auto &in : inputs_) EXPECT_EQ(ReadFile(dir.file(in.first)), in.second) << in.first;
    }

    TempDir source_;
    std::map<std::string, std::string> inputs_;
    const std::vector<std::string> args_ = {"00000001.DAT", "/seq", "/tsec"};
    std::string cleanOut_;
    std::map<std::string, std::string> cleanListings_;
};

#ifndef _WIN32
// Names in the way: a listing's is replaced (never written through, never
// truncating what it leads to) and the run is as without it; a time-stamp
// file's that leads to a recording of the run is refused.
TEST_F(WriteSide, LinksInTheWayAreReplacedNotWrittenThrough) {
    struct Case {
        const char *name;
        const char *link;
        const char *target;
        bool hard;
    } cases[] = {
        {"listing a symbolic link to the next recording", "00000001.ASC", "00000002.DAT", false},
        {"listing a hard link to the next recording", "00000001.ASC", "00000002.DAT", true},
        {"time-stamp file a symbolic link to a full device", "TIMESTMP.TMP", "/dev/full", false},
        {"time-stamp file a hard link to a recording (refused)", "TIMESTMP.TMP", "00000003.DAT", true},
        {"time-stamp file a symbolic link to a recording (refused)", "TIMESTMP.TMP", "00000003.DAT", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteAll(dir, inputs_);
        const std::string target = c.target[0] == '/' ? c.target : dir.file(c.target);
        std::error_code ec;
        if (c.hard)
            std::filesystem::create_hard_link(target, dir.file(c.link), ec);
        else
            std::filesystem::create_symlink(target, dir.file(c.link), ec);
        if (ec) GTEST_SKIP() << "no links here";
        auto r = qktest::RunProgram("rectext", args_, dir.path());
        const bool stampLeadsToInput = std::string(c.link) == "TIMESTMP.TMP" && c.target[0] != '/';
        if (stampLeadsToInput) {
            // The work file's name leads to a recording of the run: refused
            // before anything is written.
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "rectext: TIMESTMP.TMP is the recording 00000003.DAT of this run; it is left as it is\n");
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, cleanOut_);
            EXPECT_TRUE(Listings(dir) == cleanListings_);
            EXPECT_FALSE(std::filesystem::is_symlink(dir.file(c.link)));
        }
        ExpectInputsUnchanged(dir);
    }
}

// A recording named like the work file is never truncated.
TEST_F(WriteSide, RecordingUnderTheWorkFileNameIsRefused) {
    TempDir dir;
    qktest::WriteFile(dir.file("TIMESTMP.TMP"), inputs_.at("00000001.DAT"));
    auto r = qktest::RunProgram("rectext", {"TIMESTMP.TMP", "/tsec"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "rectext: TIMESTMP.TMP is the recording TIMESTMP.TMP of this run; it is left as it is\n");
    EXPECT_EQ(ReadFile(dir.file("TIMESTMP.TMP")), inputs_.at("00000001.DAT"));
}

// While another run holds the time-stamp file, a second one is refused.
TEST_F(WriteSide, SecondRunInTheFolderIsRefused) {
    TempDir dir;
    WriteAll(dir, inputs_);
    const int fd = ::open(dir.file("TIMESTMP.TMP").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto r = qktest::RunProgram("rectext", args_, dir.path());
    ::close(fd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "rectext: another run is using TIMESTMP.TMP\n");
    EXPECT_TRUE(Listings(dir).empty());
}

// Started with standard output (and input) closed, as from cron: the
// console text goes nowhere, never into a file the run opened.
TEST_F(WriteSide, ClosedStandardDescriptorsLeaveTheFilesAlone) {
    TempDir dir;
    WriteAll(dir, inputs_);
    const std::string command = "cd '" + dir.path() + "' && '" + qktest::ProgramPath("rectext") +
                                "' 00000001.DAT /seq /tsec <&- >&- 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Listings(dir) == cleanListings_);
    ExpectInputsUnchanged(dir);
}

#endif

// Interrupted while a listing is being written (Ctrl-C, on Windows too, or
// a request to end): the temporary listing goes, nothing is left under the
// final name, and the run ends as the interrupt ends it.
TEST(Interrupts, RemoveTheTemporaryListing) {
    TempDir dir;
    auto sim = qktest::RunProgram("datsim", {"--out", ".", "--files", "1", "--file-points", "400000"}, dir.path());
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    for (qktest::platform::Interrupt how : qktest::platform::DeliverableInterrupts()) {
        SCOPED_TRACE(how == qktest::platform::Interrupt::kUser ? "Ctrl-C" : "terminate");
        bool delivered = false;
        auto r = qktest::RunInterrupted("rectext", {"00000001.DAT", "/tymd"}, dir.path(),
                                        dir.file("00000001.ASC.~0.tmp"), how, &delivered);
        if (!delivered) {
            // It finished first: nothing to check but that it did.
            EXPECT_EQ(r.exitCode, 0) << r.err;
            std::filesystem::remove(dir.file("00000001.ASC"));
            continue;
        }
        EXPECT_EQ(r.exitCode, qktest::platform::InterruptedExitCode(how)) << r.err;
        EXPECT_FALSE(qktest::FileExists(dir.file("00000001.ASC.~0.tmp")));
        EXPECT_FALSE(qktest::FileExists(dir.file("00000001.ASC")));
    }
}

// Listings already there (longer than the new ones, or unrelated) are
// replaced whole by the renamed complete listings, and no temporary file
// stays behind: on every platform, the rename over an existing file.
TEST_F(WriteSide, ExistingListingsAreReplacedWhole) {
    TempDir dir;
    WriteAll(dir, inputs_);
    for (const std::string &l : kListings) qktest::WriteFile(dir.file(l), std::string(1 << 20, 'x'));
    auto r = qktest::RunProgram("rectext", args_, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, cleanOut_);
    EXPECT_TRUE(Listings(dir) == cleanListings_);
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    // The recordings, their listings and the time-stamp file.
    EXPECT_EQ(files, kRecordings.size() + kListings.size() + 1);
    ExpectInputsUnchanged(dir);
}

// The last file cut by a power failure: the good files are listed as
// without the cut, the cut one up to its last whole record, and the run
// fails naming the file and the byte.
TEST_F(WriteSide, CutLastFileLeavesTheGoodFilesListed) {
    TempDir dir;
    WriteAll(dir, inputs_);
    const std::string cut = inputs_.at("00000003.DAT");
    qktest::WriteFile(dir.file("00000003.DAT"), cut.substr(0, cut.size() - 100));
    auto r = qktest::RunProgram("rectext", args_, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("rectext: 00000003.DAT is cut or damaged at byte "), std::string::npos) << r.err;
    const auto listed = Listings(dir);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.at("00000001.ASC"), cleanListings_.at("00000001.ASC"));
    EXPECT_EQ(listed.at("00000002.ASC"), cleanListings_.at("00000002.ASC"));
    EXPECT_GT(listed.at("00000003.ASC").size(), cleanListings_.at("00000003.ASC").size() / 2);
}

// The acquisition stopped and started again (file numbers continued, the
// sample-point numbering from 0): the third file's start time comes from
// its own marks, as it did when the numbering ran on.
TEST(StampStretches, RestartedNumberingIsTimedByItsOwnMarks) {
    TempDir source;
    const auto inputs = Simulate(source.path());
    auto startTime = [](const std::string &console) {
        const std::string key = "Updating 00000003.DAT: New start time is ";
        const size_t at = console.find(key);
        // To the hundredth of a second: the own marks extrapolate a little.
        return at == std::string::npos ? std::string() : console.substr(at + key.size(), 22);
    };
    TempDir running, restarted;
    WriteAll(running, inputs);
    WriteAll(restarted, inputs);
    std::string third = inputs.at("00000003.DAT");
    for (int k = 0; k < 4; ++k) third[qktest::off::FileStartPtNum + k] = 0;
    qktest::WriteFile(restarted.file("00000003.DAT"), third);
    auto a = qktest::RunProgram("stampfix", {"00000001.DAT", "/seq"}, running.path());
    auto b = qktest::RunProgram("stampfix", {"00000001.DAT", "/seq"}, restarted.path());
    ASSERT_EQ(a.exitCode, 0) << a.out;
    ASSERT_EQ(b.exitCode, 0) << b.out;
    ASSERT_FALSE(startTime(a.out).empty()) << a.out;
    EXPECT_EQ(startTime(b.out), startTime(a.out)) << b.out;
}

// A name too long for a program is refused, not cut to another name.
TEST(LongNames, AreRefusedNotCut) {
    const std::string name = std::string(300, 'A') + ".DAT";
    const struct {
        const char *program;
        std::vector<std::string> args;
    } cases[] = {
        {"rectext", {name}},
        {"rectext", {name, "/seq", "/tymd"}},
        {"stampfix", {name, "/seq"}},
        {"rawtext", {"R.HDR", name}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        auto r = qktest::RunProgram(c.program, c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, qktest::NativeText(std::string(c.program) + ": file name too long (304 characters, at most 255): " +
                                            name + "\n"));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

}  // namespace
