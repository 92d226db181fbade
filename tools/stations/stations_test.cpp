// SPDX-License-Identifier: MIT
// The inventory reader on good and bad lines, and the job runner on real
// processes of the shell.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inventory.h"
#include "jobs.h"
#include "testsupport.h"

namespace {

using qktest::TempDir;

// Checks ReadInventory on files written into a temporary folder, then RunJobs on real child
// processes whose logs are read back. Write and Read work in binary mode, so line endings reach
// the reader and the assertions unchanged on every platform. A file that cannot be opened reads as
// an empty string, so a missing log shows up as a failed text match. The job test needs datsim to
// be built and its own executable to have stations_test in its path.
void Write(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Inventory, ReadsStationsFoldersAndPositions) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("st02"));
    // The folder holds the numbers 10 (0000000A) and 2, the lower one with a lower-case extension,
    // and a file that is no recording.
    for (const char *name : {"st02/0000000A.DAT", "st02/00000002.dat", "st02/notes.txt"}) Write(dir.file(name), "");
    // Between them the lines cover lower-case codes, blanks around fields, a \r\n ending, the "--"
    // location, a folder as recording, a position and a recording outside the station folders.
    Write(dir.file("net.txt"),
          "# network|station|location|site|recording|codes|sensitivity|counts per volt\n"
          "\n"
          "xx | st01 | 00 | Hill farm | st01/00000001.DAT | HHZ,HHN,HHE | 800 | 419430\r\n"
          "XX|ST02|--|Quarry road|st02||||47.5|11.25|610\n"
          "YY|ST03|||" + dir.file("elsewhere/one.dat") + "|||\n");
    std::vector<qkstations::Station> s;
    std::string error;
    ASSERT_TRUE(qkstations::ReadInventory(dir.file("net.txt"), &s, &error)) << error;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].Name(), "XX.ST01.00");
    EXPECT_EQ(s[0].site, "Hill farm");
    // This file was never written: a line is accepted without its recording being there.
    EXPECT_EQ(s[0].recording, dir.file("st01/00000001.DAT"));
    EXPECT_TRUE(s[0].sequence);
    EXPECT_EQ(s[0].channelCodes, "HHZ,HHN,HHE");
    EXPECT_EQ(s[0].countsPerVolt, "419430");
    EXPECT_EQ(s[1].Name(), "XX.ST02");
    EXPECT_EQ(s[1].recording, dir.file("st02/00000002.dat"));  // the lowest number of the folder
    EXPECT_EQ(s[1].elevation, "610");
    EXPECT_EQ(s[2].site, "ST03");  // the code when no name is given
    EXPECT_EQ(s[2].recording, dir.file("elsewhere/one.dat"));
    EXPECT_FALSE(s[2].sequence);
}

// An empty message marks a line that must be accepted. Field counts are one more than the bars:
// "XX|ST01||" has three bars and so four fields.
TEST(Inventory, RefusesBadLinesNamingTheLine) {
    const struct {
        const char *line, *message;
    } cases[] = {
        {"XX|ST01|||a.DAT|||", ""},
        {"XX|ST01|||a.DAT", ""},
        {"XX|ST01||", "5 to 11 fields separated by '|', not 4"},
        {"XX|ST01|||a.DAT|||||||", "5 to 11 fields separated by '|', not 12"},
        {"XXX|ST01|||a.DAT|||", "bad network code 'XXX'"},
        {"XX|ST0001|||a.DAT|||", "bad station code 'ST0001'"},
        {"XX|ST01|A-|x|a.DAT|||", "bad location code 'A-'"},
        {"XX|ST01||a,b|a.DAT|||", "the site name holds a ','"},
        {"XX|ST01||||||", "no recording named"},
        {"XX|ST01|||a.DAT||||47||", "give latitude, longitude and elevation together"},
        {"XX|ST01|||a.DAT|||\nXX|st01|||b.DAT|||", "the station XX.ST01 is named twice"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        Write(dir.file("net.txt"), std::string("# header\n") + c.line + "\n");
        std::vector<qkstations::Station> s;
        std::string error;
        const bool ok = qkstations::ReadInventory(dir.file("net.txt"), &s, &error);
        EXPECT_EQ(ok, c.message[0] == '\0');
        if (!ok) {
            const char *line = std::strchr(c.line, '\n') ? ":3: " : ":2: ";  // the second line of two
            // A search rather than a comparison, because the file name comes before the line
            // number.
            EXPECT_NE(error.find(line + std::string(c.message)), std::string::npos) << error;
        }
    }
}

// Jobs of a program of the build: its answers to --version (exit 0) and to
// a bad option (exit 2, the reason on standard error) each in its own log.
TEST(Jobs, RunsEveryJobWithItsLogAndExitCode) {
    TempDir dir;
    std::vector<qkstations::Job> jobs;
    for (int i = 0; i < 5; ++i) {
        qkstations::Job job;
        // Jobs 1 and 3 carry their number in the bad option, so a log that went to the wrong one
        // of them would be noticed.
        job.args = {qktest::ProgramPath("datsim"), i % 2 ? "--bogus" + std::to_string(i) : "--version"};
        job.log = dir.file("job" + std::to_string(i) + ".log");
        jobs.push_back(job);
    }
    qkstations::Job missing;
    missing.args = {dir.file("no-such-program")};
    missing.log = dir.file("missing.log");
    jobs.push_back(missing);
    // Six jobs with two places make the runner refill its table as jobs end.
    qkstations::RunJobs(&jobs, 2);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const qkstations::Job &job = jobs[static_cast<size_t>(i)];
        const std::string log = Read(job.log);
        if (i % 2) {
            EXPECT_EQ(job.exitCode, 2);
            EXPECT_NE(log.find("--bogus" + std::to_string(i)), std::string::npos) << log;
        } else {
            EXPECT_EQ(job.exitCode, 0);
            // rfind from position 0 can match only at the start, so nothing may come before the
            // version text.
            EXPECT_EQ(log.rfind("datsim (QK acquisition software) ", 0), 0u) << log;
        }
    }
    // Any nonzero code will do: POSIX lets posix_spawn either return an error for a missing
    // program or start a child that exits with 127.
    EXPECT_NE(jobs[5].exitCode, 0);
    EXPECT_NE(qkstations::JobSelfPath().find("stations_test"), std::string::npos);
    EXPECT_GE(qkstations::ProcessorCount(), 1);
}

}  // namespace
