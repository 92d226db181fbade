// SPDX-License-Identifier: MIT
// Tests of recexport on simulated recordings: the miniSEED read back with
// libmseed (every value against the recording, every time against the
// sample clock and the simulation's true times), an independent reader's
// view (mseed2sac), the SDS archive across a midnight, the CSV table whole
// and loaded by numpy and pandas, damaged input and failing output.
#include "mseed_lib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "qkrec.h"
#include "qkrec_pass.h"
#include "recexport.h"
#include "sink.h"
#include "testsupport.h"

namespace {

using qktest::RunProgram;
using qktest::RunResult;
using qktest::TempDir;

// Reader's time within this of the sample clock's; the clock within 5 µs
// of the simulation's truth.
constexpr double kClockToleranceUs = 2.0;
constexpr double kTruthToleranceUs = kClockToleranceUs + 5.0;

void Simulate(const std::string &dir, const std::vector<std::string> &options) {
    std::vector<std::string> args = {"--out", "."};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = RunProgram("datsim", args, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// A point of the recording as the recording library reads and times it.
struct Point {
    int32_t stretch;
    uint32_t sample;
    std::vector<int32_t> values;  // every channel
    int64_t us;
    int cls;
    int quality;
};

std::vector<Point> RecordingPoints(const std::string &first) {
    std::vector<Point> points;
    QkRecReader *reader = QkRecOpen(first.c_str(), 1, nullptr, 0);
    QkRecClock *clock = QkRecClockOpen(first.c_str(), 1, nullptr, 0);
    EXPECT_NE(reader, nullptr);
    EXPECT_NE(clock, nullptr);
    if (!reader || !clock) return points;
    QkRecItem item;
    while (QkRecNext(reader, &item) != QkRecEnd) {
        if (item.Kind != QkRecAnalog) continue;
        for (int32_t i = 0; i < item.Points; ++i) {
            Point p;
            p.stretch = item.Stretch;
            p.sample = static_cast<uint32_t>(item.FirstSample + i);
            p.values.assign(item.Samples + i * item.Channels, item.Samples + (i + 1) * item.Channels);
            QkRecTime t;
            EXPECT_EQ(QkRecClockAt(clock, item.Stretch, static_cast<int32_t>(p.sample), &t), 1);
            p.us = QkRecMicroseconds(t.Seconds);  // the microsecond every program prints
            p.cls = t.Quality;
            p.quality = QkRecTimeQuality(&t);
            points.push_back(p);
        }
    }
    QkRecClockClose(clock);
    QkRecClose(reader);
    return points;
}

// True times of marked points by (stretch, sample number).
std::map<std::pair<int, int64_t>, double> TrueTimes(const std::vector<std::string> &truthFiles) {
    std::map<std::pair<int, int64_t>, double> times;
    for (size_t stretch = 0; stretch < truthFiles.size(); ++stretch) {
        for (const qktest::TruthRow &row : qktest::ReadTruth(truthFiles[stretch], "event"))
            times[{static_cast<int>(stretch), row.sample}] = row.utc;
    }
    return times;
}

// A sample as a reader sees it: its record's start + i / rate.
struct ReadSample {
    int32_t value;
    double us;
    int recordQuality;
    bool locked;
    bool questionable;
    bool leap;  // in a record flagged with a positive leap second
    std::string file;
};

// The records of miniSEED files by channel code, in file order.
std::map<std::string, std::vector<ReadSample>> ReadMseed(const std::vector<std::string> &files,
                                                         int *records = nullptr) {
    std::map<std::string, std::vector<ReadSample>> channels;
    for (const std::string &file : files) {
        MSRecord *msr = nullptr;
        int r;
        while ((r = ms_readmsr(&msr, file.c_str(), 0, nullptr, nullptr, 1, 1, 0)) == MS_NOERROR) {
            if (records) ++*records;
            EXPECT_EQ(msr->sampletype, 'i');
            EXPECT_NE(msr->Blkt1001, nullptr);
            EXPECT_NE(msr->Blkt100, nullptr);
            const double rate = msr_samprate(msr);
            const int32_t *data = static_cast<const int32_t *>(msr->datasamples);
            for (int64_t i = 0; i < msr->numsamples; ++i) {
                ReadSample s;
                s.value = data[i];
                s.us = static_cast<double>(msr->starttime) + static_cast<double>(i) * 1e6 / rate;
                s.recordQuality = msr->Blkt1001 ? msr->Blkt1001->timing_qual : -1;
                s.locked = (msr->fsdh->io_flags & 0x20) != 0;
                s.questionable = (msr->fsdh->dq_flags & 0x80) != 0;
                s.leap = (msr->fsdh->act_flags & 0x10) != 0;
                s.file = file;
                channels[msr->channel].push_back(s);
            }
        }
        EXPECT_EQ(r, MS_ENDOFFILE) << file;
        ms_readmsr(&msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
    }
    return channels;
}

// Checks the read samples of each channel against the recording's points:
// the same values in the same order, each time within the clock tolerance,
// each record's quality and flags from its points' times.
void CheckAgainstRecording(const std::map<std::string, std::vector<ReadSample>> &read,
                           const std::vector<Point> &points, const std::vector<std::string> &codes,
                           const std::vector<int> &indexes,
                           const std::map<std::pair<int, int64_t>, double> &truth) {
    ASSERT_EQ(read.size(), codes.size());
    for (size_t c = 0; c < codes.size(); ++c) {
        SCOPED_TRACE("channel " + codes[c]);
        auto it = read.find(codes[c]);
        ASSERT_NE(it, read.end());
        const std::vector<ReadSample> &samples = it->second;
        ASSERT_EQ(samples.size(), points.size());
        int truthChecked = 0;
        // The lowest quality and the locked state of the run of samples
        // that share a record: checked per sample against the record's.
        for (size_t i = 0; i < points.size(); ++i) {
            const Point &p = points[i];
            const ReadSample &s = samples[i];
            if (s.value != p.values[indexes[c]] || std::fabs(s.us - static_cast<double>(p.us)) > kClockToleranceUs) {
                ADD_FAILURE() << "point " << i << " (stretch " << p.stretch << ", sample " << p.sample
                              << "): value " << s.value << " expected " << p.values[indexes[c]] << ", time "
                              << std::fixed << s.us << " expected " << p.us;
                return;
            }
            EXPECT_LE(s.recordQuality, p.quality) << "point " << i;
            EXPECT_EQ(s.locked, p.cls == QkRecTimeInterpolated) << "point " << i;
            EXPECT_EQ(s.questionable, p.cls <= QkRecTimePc) << "point " << i;
            auto t = truth.find({p.stretch, static_cast<int64_t>(p.sample)});
            if (t != truth.end()) {
                EXPECT_NEAR(s.us / 1e6, t->second, kTruthToleranceUs * 1e-6) << "point " << i;
                ++truthChecked;
            }
        }
        if (!truth.empty()) {
            EXPECT_GT(truthChecked, 10);
        }
    }
}

std::vector<std::string> FilesUnder(const std::string &dir, const std::string &suffix = "") {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && (suffix.empty() || entry.path().string().size() >= suffix.size()) &&
            entry.path().string().compare(entry.path().string().size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(entry.path().generic_string());  // '/' between folders on every platform
    std::sort(files.begin(), files.end());
    return files;
}

struct Scenario {
    const char *name;
    std::vector<std::string> first;   // datsim options of the first run
    std::vector<std::string> second;  // of a second run into the same sequence (may be empty)
    bool gps;                         // times from GPS marks
};

class RecexportScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(RecexportScenario, EveryValueAndTimeReadsBack) {
    const Scenario &sc = GetParam();
    TempDir dir, second;
    Simulate(dir.path(), sc.first);
    std::vector<std::string> truthFiles = {dir.file("truth.csv")};
    if (!sc.second.empty()) {
        Simulate(second.path(), sc.second);
        for (const std::string &file : FilesUnder(second.path(), ".DAT"))
            qktest::WriteFile(dir.file(std::filesystem::path(file).filename().string()), qktest::ReadFile(file));
        truthFiles.push_back(second.file("truth.csv"));
    }
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    ASSERT_FALSE(points.empty());

    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "out.mseed"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("records by timing quality"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    int records = 0;
    const auto read = ReadMseed({dir.file("out.mseed")}, &records);
    std::map<std::pair<int, int64_t>, double> truth;
    if (sc.gps) truth = TrueTimes(truthFiles);
    CheckAgainstRecording(read, points, {"HHZ", "HHN", "HHE"}, {0, 1, 2}, truth);
    bool anyLocked = false;
    for (const ReadSample &s : read.begin()->second) anyLocked |= s.locked;
    EXPECT_EQ(anyLocked, sc.gps);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, RecexportScenario,
    ::testing::Values(
        Scenario{"drift", {"--files", "4", "--drift-ppm", "60", "--wander-ppm", "2"}, {}, true},
        Scenario{"midnight", {"--files", "3", "--start", "1772409590"}, {}, true},
        Scenario{"restart",
                 {"--files", "2", "--seed", "3"},
                 {"--files", "2", "--first-file", "3", "--first-point", "0", "--start", "1772366500", "--seed", "4"},
                 true},
        Scenario{"lost_marks", {"--files", "4", "--drop-pps", "0.3", "--drop-serial", "0.3", "--seed", "5"}, {}, true},
        Scenario{"no_mark", {"--files", "2", "--no-mark", "--channels", "3"}, {}, false}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

TEST(Recexport, SdsArchiveSplitsAtMidnightAndAppendsInTimeOrder) {
    TempDir dir;
    // 30 s from 10 s before midnight, exported in two time windows, one
    // run after the other: the second appends to the day file the first
    // one wrote.
    Simulate(dir.path(), {"--files", "3", "--start", "1772409590"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    const std::vector<std::string> base = {"--seq", "00000001.DAT", "--sds", "arch", "-n", "AB", "-s", "STA1",
                                           "-l", "00"};
    std::vector<std::string> early = base, late = base;
    early.insert(early.end(), {"--end", "2026-03-02T00:00:05Z"});
    late.insert(late.end(), {"--start", "2026-03-02T00:00:05Z"});
    RunResult r = RunProgram("recexport", early, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram("recexport", late, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::vector<std::string> files = FilesUnder(dir.file("arch"));
    // The archive's lock file, and the day files.
    std::vector<std::string> names;
    for (const std::string &f : files) names.push_back(f.substr(dir.file("arch").size() + 1));
    EXPECT_EQ(names, (std::vector<std::string>{
                         ".lock", "2026/AB/STA1/HHE.D/AB.STA1.00.HHE.D.2026.060", "2026/AB/STA1/HHE.D/AB.STA1.00.HHE.D.2026.061",
                         "2026/AB/STA1/HHN.D/AB.STA1.00.HHN.D.2026.060", "2026/AB/STA1/HHN.D/AB.STA1.00.HHN.D.2026.061",
                         "2026/AB/STA1/HHZ.D/AB.STA1.00.HHZ.D.2026.060", "2026/AB/STA1/HHZ.D/AB.STA1.00.HHZ.D.2026.061"}));
    // Each day file holds that day's samples only, in time order; the two
    // days together are the whole recording.
    const int64_t midnight = 1772409600LL * 1000000;
    std::vector<std::string> ordered;
    for (const char *code : {"HHZ", "HHN", "HHE"})
        for (const char *day : {"060", "061"})
            ordered.push_back(dir.file(std::string("arch/2026/AB/STA1/") + code + ".D/AB.STA1.00." + code +
                                       ".D.2026." + day));
    const auto read = ReadMseed(ordered);
    for (const auto &[code, samples] : read) {
        SCOPED_TRACE(code);
        for (size_t i = 0; i < samples.size(); ++i) {
            const bool secondDay = samples[i].file.compare(samples[i].file.size() - 3, 3, "061") == 0;
            EXPECT_EQ(samples[i].us >= static_cast<double>(midnight), secondDay) << i;
            if (i > 0) {
                EXPECT_GT(samples[i].us, samples[i - 1].us) << i;
            }
        }
    }
    CheckAgainstRecording(read, points, {"HHZ", "HHN", "HHE"}, {0, 1, 2}, {});
}

TEST(Recexport, EncodingsAndRecordLengthsAndStandardOutput) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "2", "--rate", "200"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    const std::vector<std::vector<std::string>> cases = {
        {"-e", "steim1"}, {"--encoding=int32", "-r", "512"}, {"-r8192"}, {"--record-length", "1024"}};
    for (const auto &extra : cases) {
        std::vector<std::string> args = {"--seq", "00000001.DAT", "-o", "out.mseed", "--channel-codes",
                                         "EHZ,EH1,EH2"};
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE(args.back());
        RunResult r = RunProgram("recexport", args, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        CheckAgainstRecording(ReadMseed({dir.file("out.mseed")}), points, {"EHZ", "EH1", "EH2"}, {0, 1, 2}, {});
    }
    // Standard output gets the same bytes as a file; the summary can be
    // silenced.
    RunResult file = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "out.mseed"}, dir.path());
    RunResult out = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "-", "-q"}, dir.path());
    ASSERT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.out, qktest::ReadFile(dir.file("out.mseed")));
    // One channel chosen, its default code from the rate: band C at 250.
    Simulate(dir.path(), {"--files", "1", "--rate", "250"});
    RunResult one = RunProgram("recexport", {"00000001.DAT", "-o", "one.mseed", "-c", "1"}, dir.path());
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const auto read = ReadMseed({dir.file("one.mseed")});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.begin()->first, "CH1");
}

// SAC binary header: 70 floats, 40 integers, then 8-character texts.
struct SacHeader {
    float delta, b;
    float stla, stlo, stel, cmpaz, cmpinc;
    int32_t nzyear, nzjday, nzhour, nzmin, nzsec, nzmsec, npts;
    std::string kstnm, kcmpnm, knetwk;
};

SacHeader ReadSac(const std::string &path) {
    const std::string bytes = qktest::ReadFile(path);
    SacHeader h{};
    EXPECT_GE(bytes.size(), 632u);
    if (bytes.size() < 632) return h;
    auto f = [&](int word) {
        float v;
        std::memcpy(&v, bytes.data() + 4 * word, 4);
        return v;
    };
    auto i = [&](int word) {
        int32_t v;
        std::memcpy(&v, bytes.data() + 4 * word, 4);
        return v;
    };
    auto k = [&](int offset) {
        std::string s = bytes.substr(static_cast<size_t>(offset), 8);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    };
    h.delta = f(0);
    h.b = f(5);
    h.stla = f(31);
    h.stlo = f(32);
    h.stel = f(33);
    h.cmpaz = f(57);
    h.cmpinc = f(58);
    h.nzyear = i(70);
    h.nzjday = i(71);
    h.nzhour = i(72);
    h.nzmin = i(73);
    h.nzsec = i(74);
    h.nzmsec = i(75);
    h.npts = i(79);
    h.kstnm = k(440);
    h.kcmpnm = k(600);
    h.knetwk = k(608);
    return h;
}

// The C library's UTC calendar, an oracle independent of the program's:
// the fields of a second since 1970, and the first second of a year.
std::tm UtcFields(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    return tm;
}

int64_t YearStart(int year) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mday = 1;
#ifdef _WIN32
    return static_cast<int64_t>(_mkgmtime(&tm));
#else
    return static_cast<int64_t>(timegm(&tm));
#endif
}

// A SAC file's start: the reference time (whole milliseconds) plus b, in
// seconds since 1970.
double SacStart(const SacHeader &h) {
    return static_cast<double>(YearStart(h.nzyear) + (h.nzjday - 1) * 86400 + h.nzhour * 3600 + h.nzmin * 60 +
                               h.nzsec) +
           h.nzmsec / 1000.0 + h.b;
}

// Runs mseed2sac with arguments in the folder "sac" of dir; its SAC files.
std::vector<std::string> Mseed2sac(const TempDir &dir, const std::string &arguments) {
    std::filesystem::create_directory(dir.file("sac"));
    const std::string command = "cd '" + dir.file("sac") + "' && mseed2sac " + arguments + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return FilesUnder(dir.file("sac"), ".SAC");
}

TEST(Recexport, IndependentReaderSeesTheRecording) {
#ifdef _WIN32
    GTEST_SKIP() << "mseed2sac runs on the host; scripts/test-wine-outputs.sh compares this program's files with "
                    "the native program's, which this test reads";
#endif
    if (std::system("command -v mseed2sac >/dev/null 2>&1") != 0) GTEST_SKIP() << "mseed2sac is not installed";
    TempDir dir;
    Simulate(dir.path(), {"--files", "3"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "out.mseed", "-s", "KX7", "-n", "QQ"},
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A SAC file per continuous stretch of each channel; together they
    // hold every sample, each starting at its first sample's clock time.
    std::map<std::string, int64_t> npts;
    const std::vector<std::string> sacs = Mseed2sac(dir, "../out.mseed");
    ASSERT_FALSE(sacs.empty());
    const double rate = static_cast<double>(points.size() - 1) * 1e6 / static_cast<double>(points.back().us - points.front().us);
    for (const std::string &sac : sacs) {
        SCOPED_TRACE(sac);
        const SacHeader h = ReadSac(sac);
        EXPECT_EQ(h.kstnm, "KX7");
        EXPECT_EQ(h.knetwk, "QQ");
        npts[h.kcmpnm] += h.npts;
        // The trace's rate is its first record's own, measured over the few
        // seconds it spans: the simulated clock wanders by 0.5 ppm a second
        // about the run's mean rate, so it lies within a few ppm of that.
        EXPECT_NEAR(h.delta * rate, 1.0, 5e-6);
        const double start = SacStart(h);
        bool found = false;
        for (const Point &p : points) found |= std::fabs(static_cast<double>(p.us) / 1e6 - start) < 0.0005;
        EXPECT_TRUE(found) << std::fixed << start;
    }
    EXPECT_EQ(npts, (std::map<std::string, int64_t>{{"HHE", 3000}, {"HHN", 3000}, {"HHZ", 3000}}));
}

// The table expected for points: written here with the C library's
// formatting, compared whole.
std::string ExpectedCsv(const std::vector<Point> &points, const std::string &names, int64_t from, int64_t to) {
    std::string text = "sample,time,seconds," + names + ",quality\n";
    for (const Point &p : points) {
        if (p.us < from || p.us >= to) continue;
        const int64_t sec = p.us / 1000000;
        const std::tm tm = UtcFields(sec);
        char line[256];
        std::snprintf(line, sizeof line, "%u,%04d-%02d-%02dT%02d:%02d:%02d.%06dZ,%lld.%06d,%d,%d,%d,%d\n", p.sample,
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>(p.us % 1000000), static_cast<long long>(sec), static_cast<int>(p.us % 1000000),
                      p.values[0], p.values[1], p.values[2], p.quality);
        text += line;
    }
    return text;
}

TEST(Recexport, CsvTableWholeAndInATimeWindow) {
    // Sample numbers that gain a digit and that wrap past 4294967295 are
    // counted up in the row's text: their rows are checked whole too.
    for (const char *firstPoint : {"999999000", "-1296"}) {
        SCOPED_TRACE(firstPoint);
        TempDir numbered;
        Simulate(numbered.path(), {"--files", "2", "--first-point", firstPoint});
        const std::vector<Point> points = RecordingPoints(numbered.file("00000001.DAT"));
        RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv", "-q"},
                                 numbered.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(qktest::ReadFile(numbered.file("t.csv")) ==
                    ExpectedCsv(points, "CH1,CH2,CH3", INT64_MIN, INT64_MAX));
    }

    TempDir dir;
    Simulate(dir.path(), {"--files", "2", "--drop-pps", "0.5", "--seed", "9"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(qktest::ReadFile(dir.file("t.csv")) == ExpectedCsv(points, "CH1,CH2,CH3", INT64_MIN, INT64_MAX));
    EXPECT_NE(r.err.find("sample points by timing quality"), std::string::npos) << r.err;

    const int64_t from = 1772366405LL * 1000000, to = 1772366412500000LL;
    r = RunProgram("recexport", {"--seq", "00000001.DAT", "--format=csv", "-o", "w.csv", "--start",
                                 "2026-03-01T12:00:05", "--end", "2026-03-01 12:00:12.5Z"},
                   dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string window = qktest::ReadFile(dir.file("w.csv"));
    EXPECT_TRUE(window == ExpectedCsv(points, "CH1,CH2,CH3", from, to));
    EXPECT_EQ(window.substr(0, 120), ExpectedCsv(points, "CH1,CH2,CH3", from, to).substr(0, 120));
}

// Marks whose sentences never carried a time (no fix): every point is
// still exported, at the header's PC time and the nominal rate, with
// quality 0, as a recording without a mark channel is.
TEST(Recexport, MarksWithoutAnyTimeFallBackToThePcClock) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "2", "--no-time", "1"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    ASSERT_EQ(points.size(), 2000u);
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv", "-q"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(qktest::ReadFile(dir.file("t.csv")) == ExpectedCsv(points, "CH1,CH2,CH3", INT64_MIN, INT64_MAX));
    // The header's start time is the first file's true start plus the
    // simulated PC clock's error (0.35 s); then 10 ms per point.
    const double start = qktest::ReadTruth(dir.file("truth.csv"), "file").front().utc + 0.35;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].cls, QkRecTimePc) << i;
        EXPECT_EQ(points[i].quality, 0) << i;
        EXPECT_NEAR(static_cast<double>(points[i].us) / 1e6, start + 0.01 * static_cast<double>(i), 2e-6) << i;
    }
}

// A receiver that lost its GPS week count sends dates 1024 weeks early:
// the times come out right, said once on standard error, and every GPS
// time's quality is at most 50, in the table as in the clock.
TEST(Recexport, GpsWeekRolloverMendedAtLowerQuality) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "2", "--week-rollover"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string warning = "lost its GPS week count";
    const size_t first = r.err.find(warning);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << r.err;
    EXPECT_TRUE(qktest::ReadFile(dir.file("t.csv")) == ExpectedCsv(points, "CH1,CH2,CH3", INT64_MIN, INT64_MAX));
    const std::map<std::pair<int, int64_t>, double> truth = TrueTimes({dir.file("truth.csv")});
    int checked = 0;
    for (const Point &p : points) {
        EXPECT_LE(p.quality, 50);
        auto t = truth.find({p.stretch, static_cast<int64_t>(p.sample)});
        if (t == truth.end()) continue;
        EXPECT_NEAR(static_cast<double>(p.us) / 1e6, t->second, kTruthToleranceUs * 1e-6);
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// A recording over the leap second at the end of 2016: the points of the
// inserted second are in records of their own, flagged with the leap
// second and starting at the ending day's last microsecond; every other
// sample is where the clock puts it; a second export into an archive
// changes nothing.
TEST(Recexport, LeapSecondInRecordsOfTheirOwn) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "6", "--start", "1483228770", "--leap-second", "1483228800"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    const int64_t held = 1483228800LL * 1000000 - 1;
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "out.mseed", "-q"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto read = ReadMseed({dir.file("out.mseed")});
    ASSERT_EQ(read.size(), 3u);
    for (const auto &[code, samples] : read) {
        SCOPED_TRACE(code);
        ASSERT_EQ(samples.size(), points.size());
        int leap = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const bool inside = points[i].us == held;
            EXPECT_EQ(samples[i].leap, inside) << i;
            if (inside) {
                // At the held time plus its place in the inserted second.
                EXPECT_NEAR(samples[i].us, static_cast<double>(held) + 10000.0 * leap, 1.5) << i;
                ++leap;
            } else {
                EXPECT_NEAR(samples[i].us, static_cast<double>(points[i].us), kClockToleranceUs) << i;
            }
        }
        EXPECT_EQ(leap, 100);
    }
    for (int run = 0; run < 2; ++run) {
        r = RunProgram("recexport", {"--seq", "00000001.DAT", "--sds", "arch", "-q"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_NE(r.err.find("6000 samples of channel HHZ are in the archive already"), std::string::npos) << r.err;
}

// The table's own number formatting against printf, on the values where
// digits are gained (every power of ten), the ends of the 32-bit range,
// times before 1970 and sample numbers that wrap.
TEST(Recexport, CsvRowsOfEveryWidth) {
    std::vector<int32_t> values = {0, INT32_MAX, INT32_MIN, INT32_MIN + 1, 8388607, -8388608};
    for (int64_t p = 1; p <= 1000000000; p *= 10)
        for (int64_t v : {p - 1, p, p + 1, -p, -(p - 1)}) values.push_back(static_cast<int32_t>(v));
    const size_t channels = 3, count = values.size();
    std::vector<uint32_t> samples(count);
    std::vector<int64_t> us(count);
    std::vector<uint8_t> cls(count, 3), quality(count);
    std::vector<int32_t> columns(channels * count);
    std::string expected = "sample,time,seconds,a,b,c,quality\n";
    for (size_t i = 0; i < count; ++i) {
        samples[i] = i < 3 ? 4294967294u + static_cast<uint32_t>(i) : static_cast<uint32_t>(i * 99991);
        us[i] = (i % 2 ? -1 : 1) * static_cast<int64_t>(i * 86399999937LL);
        quality[i] = static_cast<uint8_t>(i % 3 == 0 ? 100 : i % 101);
        char iso[32], line[200];
        recexport::FormatIsoTime(us[i], iso);
        const int64_t magnitude = us[i] < 0 ? -us[i] : us[i];
        std::snprintf(line, sizeof line, "%u,%s,%s%lld.%06lld", samples[i], iso, us[i] < 0 ? "-" : "",
                      static_cast<long long>(magnitude / 1000000), static_cast<long long>(magnitude % 1000000));
        expected += line;
        for (size_t c = 0; c < channels; ++c) {
            columns[c * count + i] = values[(i + c * 7) % count];
            std::snprintf(line, sizeof line, ",%d", columns[c * count + i]);
            expected += line;
        }
        expected += "," + std::to_string(quality[i]) + "\n";
    }
    std::vector<recexport::ChannelInfo> layout = {{0, "a", "HH1"}, {1, "b", "HH2"}, {2, "c", "HH3"}};
    // Handed over in one call, and in pieces of uneven length.
    for (size_t piece : {count, size_t{7}}) {
        SCOPED_TRACE(piece);
        TempDir dir;
        recexport::Options options;
        options.format = recexport::Format::Csv;
        options.output = dir.file("t.csv");
        std::unique_ptr<recexport::Sink> sink = recexport::MakeCsvSink(options);
        ASSERT_TRUE(sink->Layout(layout));
        for (size_t from = 0; from < count; from += piece) {
            const recexport::PointColumns p{std::min(piece, count - from), channels, samples.data() + from,
                                            us.data() + from, cls.data() + from, quality.data() + from,
                                            columns.data() + from, count};
            ASSERT_TRUE(sink->Points(p));
        }
        ASSERT_TRUE(sink->Finish()) << sink->Error();
        EXPECT_EQ(qktest::ReadFile(dir.file("t.csv")), expected);
    }
}

TEST(Recexport, CsvLoadsWithNumpyAndPandas) {
#ifdef _WIN32
    GTEST_SKIP() << "numpy and pandas run on the host; scripts/test-wine-outputs.sh compares this program's table "
                    "with the native program's, which this test loads";
#endif
    // Debian's interpreter, where python3-numpy and python3-pandas live
    // (a python3 earlier on the path may be another one).
    const std::string python = qktest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    TempDir dir;
    Simulate(dir.path(), {"--files", "2"});
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string script = std::string(QK_SOURCE_DIR) + "/tools/recexport/load_csv_test.py";
    const std::string command = python + " '" + script + "' '" + dir.file("t.csv") + "' 2000 2>&1";
    std::FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(output, "numpy: 2000 rows, columns sample time seconds CH1 CH2 CH3 quality\n"
                      "pandas: 2000 rows, time datetime64[ns, UTC], equal to seconds\n");
}

TEST(Recexport, DamagedRecordingConvertsUpToTheDamage) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "2"});
    const std::vector<Point> whole = RecordingPoints(dir.file("00000001.DAT"));
    // The second file cut inside a record.
    const std::string cut = qktest::ReadFile(dir.file("00000002.DAT"));
    qktest::WriteFile(dir.file("00000002.DAT"), cut.substr(0, 10000));
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    ASSERT_LT(points.size(), whole.size());
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "out.mseed"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("00000002.DAT: damaged at byte "), std::string::npos) << r.err;
    CheckAgainstRecording(ReadMseed({dir.file("out.mseed")}), points, {"HHZ", "HHN", "HHE"}, {0, 1, 2}, {});
}

TEST(Recexport, WriteFailureLeavesNoFile) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "1"});
    // The folder of the output is a file: nothing can be created there.
    qktest::WriteFile(dir.file("plain"), "x");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"00000001.DAT", "-o", "plain/out.mseed"},
          std::vector<std::string>{"00000001.DAT", "--sds", "plain/archive"},
          std::vector<std::string>{"00000001.DAT", "-f", "csv", "-o", "plain/t.csv"}}) {
        SCOPED_TRACE(args[2]);
        RunResult r = RunProgram("recexport", args, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("recexport: plain/"), std::string::npos) << r.err;
    }
    EXPECT_EQ(FilesUnder(dir.path()).size(), 3u);  // the recording, truth.csv, plain
    // A missing recording: the reason, exit 1, no output.
    RunResult r = RunProgram("recexport", {"nothere.DAT", "-o", "out.mseed"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("recexport: nothere.DAT: "), std::string::npos) << r.err;
    EXPECT_FALSE(qktest::FileExists(dir.file("out.mseed")));
}

TEST(Recexport, CodesThatDoNotFitAndAnEmptyWindow) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "1"});
    RunResult r = RunProgram("recexport", {"00000001.DAT", "-o", "out.mseed", "--channel-codes", "HHZ,HHN"}, dir.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(qktest::NativeText("recexport: 2 channel codes given for 3 channels\nTry 'recexport --help'")), std::string::npos)
        << r.err;
    // Nothing in the window: the run fails and an earlier file of the
    // output's name stays as it was.
    qktest::WriteFile(dir.file("out.mseed"), "an earlier file");
    for (const std::string out : {"-o", "--sds"}) {
        r = RunProgram("recexport", {"00000001.DAT", out, out == "-o" ? "out.mseed" : "arch", "--start", "2030-01-01"},
                       dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("recexport: nothing to export: no sample point with a time in the time window"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(qktest::ReadFile(dir.file("out.mseed")), "an earlier file");
}

// A header whose rate lies: twice the true one, none at all, or a rate so
// small that any arithmetic with it overflows; and no rate on a recording
// timed by its count channel, whose stamps then give the ticks per point.
// The records still hold every sample at its clock time, in records of
// many samples each, and the marked points at their true times.
TEST(Recexport, LyingSamplingRates) {
    struct Case {
        double rate;
        std::vector<std::string> simulation;
        const char *warning;
    };
    const std::vector<std::string> countChannel = {"--channels", "10", "--mark", "8", "--count-channel"};
    const Case cases[] = {
        {200.0, {}, "recexport: the nominal rate 200 sps is far from the measured 100.000"},
        {0.0, {}, "the header's sampling rate 0 sps is no rate; the clock's times are used"},
        {1e-14, {}, "the header's sampling rate 1e-14 sps is no rate"},
        {0.0, countChannel, "the header's sampling rate 0 sps is no rate; the clock's times are used"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.simulation.empty() ? "marks" : "count channel");
        TempDir dir;
        std::vector<std::string> simulation = {"--files", "2", "--rate", "100"};
        simulation.insert(simulation.end(), c.simulation.begin(), c.simulation.end());
        Simulate(dir.path(), simulation);
        const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
        for (const char *name : {"00000001.DAT", "00000002.DAT"}) {
            std::string bytes = qktest::ReadFile(dir.file(name));
            ASSERT_GT(bytes.size(), 1424u);
            qktest::Bytes rate;
            rate.f64(c.rate);
            bytes.replace(1416, 8, rate.str());
            qktest::WriteFile(dir.file(name), bytes);
        }
        // Onto a nominal rate so far off, resampling is refused.
        RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "rs.mseed", "-q", "--resample"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("sps) is more than 1 % from the nominal "), std::string::npos) << r.err;
        EXPECT_FALSE(qktest::FileExists(dir.file("rs.mseed")));
        r = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "out.mseed", "-q", "-c", "0,1,2", "--channel-codes",
                                     "HHZ,HHN,HHE"},
                       dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        int records = 0;
        const auto read = ReadMseed({dir.file("out.mseed")}, &records);
        EXPECT_LT(records, 60);
        CheckAgainstRecording(read, points, {"HHZ", "HHN", "HHE"}, {0, 1, 2}, TrueTimes({dir.file("truth.csv")}));
    }
}

// Two instruments in one run: recordings of the same times, or headers of
// another instrument, are refused unless --mixed says they belong together.
TEST(Recexport, OneInstrumentPerRun) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("A"));
    std::filesystem::create_directories(dir.file("B"));
    std::filesystem::create_directories(dir.file("C"));
    Simulate(dir.file("A"), {"--files", "1"});
    Simulate(dir.file("B"), {"--files", "1", "--seed", "7"});
    Simulate(dir.file("C"), {"--files", "1", "--channels", "6", "--start", "1900000000"});
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *message;
    };
    const Case cases[] = {
        {{"A/00000001.DAT", "B/00000001.DAT", "-o", "out.mseed"}, 1, "the recordings overlap in time"},
        {{"A/00000001.DAT", "C/00000001.DAT", "-o", "out.mseed"}, 1, "C/00000001.DAT: another instrument's recording"},
        {{"A/00000001.DAT", "B/00000001.DAT", "-o", "out.mseed", "--mixed", "-q"}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + (c.code ? "" : " --mixed"));
        std::filesystem::remove(dir.file("out.mseed"));
        RunResult r = RunProgram("recexport", c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(qktest::FileExists(dir.file("out.mseed")), c.code == 0);
    }
}

TEST(Recexport, CommandLineErrorsEndWithTwo) {
    TempDir dir;
    for (const char *name : {"r.DAT", "00000001.DAT", "00000002.DAT"}) qktest::WriteFile(dir.file(name), "a recording");
    const std::vector<std::vector<std::string>> bad = {
        {"a.DAT", "-o", "x", "--channel-codes", "HHZ,HHN,HHZ"},
        {"a.DAT", "-o", "x", "--start", "2026-03-01T23:59:60Z"},
        {"a.DAT", "-o", "x", "--start", "2016-12-31T23:58:60Z"},
        // The output would replace a recording of the run.
        {"r.DAT", "-o", "./r.DAT"},
        {"--seq", "00000001.DAT", "-o", "00000002.DAT"},
        {},
        {"a.DAT"},
        {"a.DAT", "-o", "x", "--sds", "d"},
        {"a.DAT", "-o", "x", "-e", "steim3"},
        {"a.DAT", "-o", "x", "-r", "1000"},
        {"a.DAT", "-o", "x", "--record-length=16384"},
        {"a.DAT", "-o", "x", "--network", "ABC"},
        {"a.DAT", "-o", "x", "--channel-codes", "HHZ,H"},
        {"a.DAT", "-o", "x", "--start", "2026-02-30"},
        {"a.DAT", "-o", "x", "--start", "2026-03-02", "--end", "2026-03-01"},
        {"a.DAT", "-o", "x", "--frobnicate"},
        {"a.DAT", "--sds", "d", "-f", "csv"},
        {"a.DAT", "-o", "x", "-f", "stationxml", "--resample"},
        {"a.DAT", "-o"},
    };
    for (const auto &args : bad) {
        std::string joined;
        for (const std::string &a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = RunProgram("recexport", args, dir.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("Try 'recexport --help'"), std::string::npos) << r.err;
    }
    EXPECT_EQ(qktest::ReadFile(dir.file("r.DAT")), "a recording");
    EXPECT_EQ(qktest::ReadFile(dir.file("00000002.DAT")), "a recording");
    RunResult help = RunProgram("recexport", {"--help"}, dir.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.compare(0, 38, "Usage: recexport [OPTION]... RECORDING"), 0) << help.out;
    RunResult version = RunProgram("recexport", {"--version"}, dir.path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.compare(0, 16, "recexport (qk) 1"), 0) << version.out;
}

TEST(RecexportTimes, IsoTextAndDaysOfTheYear) {
    struct Case {
        const char *text;
        int64_t us;
        const char *formatted;
        int year, day;
    };
    const Case cases[] = {
        {"1970-01-01", 0, "1970-01-01T00:00:00.000000Z", 1970, 1},
        {"2026-03-01T12:00:00.25Z", 1772366400250000LL, "2026-03-01T12:00:00.250000Z", 2026, 60},
        {"2024-12-31T23:59:59.999999", 1735689599999999LL, "2024-12-31T23:59:59.999999Z", 2024, 366},
        {"2000-02-29 06:30", 951805800000000LL, "2000-02-29T06:30:00.000000Z", 2000, 60},
        // A leap second: the instant after 23:59:59.999999.
        {"2016-12-31T23:59:60Z", 1483228800000000LL, "2017-01-01T00:00:00.000000Z", 2017, 1},
        {"1972-06-30T23:59:60.5", 78796800500000LL, "1972-07-01T00:00:00.500000Z", 1972, 183},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int64_t us = -1;
        ASSERT_EQ(recexport::ParseIsoTime(c.text, &us), 1);
        EXPECT_EQ(us, c.us);
        char text[32];
        EXPECT_EQ(recexport::FormatIsoTime(us, text), 27);
        EXPECT_STREQ(text, c.formatted);
        int year, day;
        recexport::YearAndDay(us, &year, &day);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(day, c.day);
    }
    for (const char *bad : {"2026-13-01", "2026-02-29", "2026-03-01T25:00", "2026-03-01T12", "26-03-01", "2026-03-01x",
                            "2026-03-01T12:00:60", "2016-12-30T23:59:60", "2016-12-31T23:58:60"}) {
        int64_t us;
        EXPECT_EQ(recexport::ParseIsoTime(bad, &us), 0) << bad;
    }
}

TEST(RecexportTimes, TimingQualityFallsWithTheDistanceFromAStamp) {
    struct Case {
        int cls;
        double gap, distance;
        int quality;
    };
    const Case cases[] = {
        {QkRecTimeInterpolated, 1.0, 0, 100}, {QkRecTimeInterpolated, 2.0, 0, 100},
        {QkRecTimeInterpolated, 3.0, 0, 90},  {QkRecTimeInterpolated, 60.0, 0, 87},
        {QkRecTimeExtrapolated, 0, 0.7, 90},  {QkRecTimeExtrapolated, 0, 25, 88},
        {QkRecTimeExtrapolated, 0, 5000, 10}, {QkRecTimePc, 0, 0, 0},
        {QkRecTimeNone, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QkRecTimingQuality(c.cls, c.gap, c.distance), c.quality)
            << c.cls << " " << c.gap << " " << c.distance;
}

// ---- Station metadata ---------------------------------------------------

// An element of an XML document: its name, attributes, text and children.
struct XmlNode {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<XmlNode> children;

    const XmlNode *Child(const std::string &n) const {
        for (const XmlNode &c : children)
            if (c.name == n) return &c;
        return nullptr;
    }
    std::vector<std::string> ChildNames() const {
        std::vector<std::string> names;
        for (const XmlNode &c : children) names.push_back(c.name);
        return names;
    }
    double Number(const std::string &n) const {
        const XmlNode *c = Child(n);
        return c ? std::strtod(c->text.c_str(), nullptr) : NAN;
    }
};

// The document's root element (a reader of what recexport writes: no
// comments, no CDATA; entities are left as written).
XmlNode ParseXml(const std::string &text) {
    XmlNode root;
    std::vector<XmlNode *> open;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        const size_t end = text.find('>', at);
        if (end == std::string::npos) break;
        std::string tag = text.substr(at + 1, end - at - 1);
        const size_t next = text.find('<', end);
        if (tag[0] == '?') {
        } else if (tag[0] == '/') {
            if (!open.empty()) open.pop_back();
        } else {
            const bool closed = tag.back() == '/';
            if (closed) tag.pop_back();
            XmlNode node;
            std::istringstream in(tag);
            in >> node.name;
            std::string rest;
            std::getline(in, rest);
            for (size_t a = 0; (a = rest.find('=', a)) != std::string::npos;) {
                size_t k = rest.rfind(' ', a);
                const std::string key = rest.substr(k + 1, a - k - 1);
                const size_t q = rest.find('"', a + 2);
                node.attributes[key] = rest.substr(a + 2, q - a - 2);
                a = q + 1;
            }
            node.text = text.substr(end + 1, next == std::string::npos ? 0 : next - end - 1);
            XmlNode *placed;
            if (open.empty()) {
                root = node;
                placed = &root;
            } else {
                open.back()->children.push_back(node);
                placed = &open.back()->children.back();
            }
            if (!closed) open.push_back(placed);
        }
        at = end + 1;
    }
    return root;
}

// The element order and attributes of FDSN StationXML 1.2 for what recexport
// writes: every element in the place the schema gives it, the required
// attributes, the units fixed by the schema's types.
void CheckStationXmlShape(const XmlNode &root) {
    EXPECT_EQ(root.name, "FDSNStationXML");
    EXPECT_EQ(root.attributes.at("xmlns"), "http://www.fdsn.org/xml/station/1");
    EXPECT_EQ(root.attributes.at("schemaVersion"), "1.2");
    std::vector<std::string> names = root.ChildNames();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Source", "Module", "Created"}));
    for (size_t n = 3; n < names.size(); ++n) {
        const XmlNode &network = root.children[n];
        EXPECT_EQ(network.name, "Network");
        EXPECT_EQ(network.attributes.count("code"), 1u);
        for (const XmlNode &station : network.children) {
            EXPECT_EQ(station.name, "Station");
            EXPECT_EQ(station.attributes.count("code") + station.attributes.count("startDate"), 2u);
            std::vector<std::string> order = station.ChildNames();
            const std::vector<std::string> head = {"Latitude", "Longitude", "Elevation", "Site", "TotalNumberChannels"};
            ASSERT_GT(order.size(), head.size());
            EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5), head);
            EXPECT_NE(station.Child("Site")->Child("Name"), nullptr);
            for (size_t c = head.size(); c < order.size(); ++c) {
                const XmlNode &channel = station.children[c];
                SCOPED_TRACE(channel.attributes.count("code") ? channel.attributes.at("code") : "?");
                EXPECT_EQ(channel.name, "Channel");
                for (const char *a : {"code", "locationCode", "startDate", "endDate"})
                    EXPECT_EQ(channel.attributes.count(a), 1u) << a;
                std::vector<std::string> want = {"Latitude", "Longitude", "Elevation", "Depth"};
                if (channel.Child("Azimuth")) want.insert(want.end(), {"Azimuth", "Dip"});
                want.push_back("SampleRate");
                if (channel.Child("Response")) want.push_back("Response");
                EXPECT_EQ(channel.ChildNames(), want);
                const std::map<std::string, std::string> units = {
                    {"Latitude", "DEGREES"}, {"Longitude", "DEGREES"}, {"Elevation", "METERS"}, {"Depth", "METERS"},
                    {"Azimuth", "DEGREES"},  {"Dip", "DEGREES"},       {"SampleRate", "SAMPLES/S"}};
                for (const XmlNode &e : channel.children)
                    if (units.count(e.name)) {
                        EXPECT_EQ(e.attributes.at("unit"), units.at(e.name)) << e.name;
                    }
                const XmlNode *response = channel.Child("Response");
                if (!response) continue;
                std::vector<std::string> parts = response->ChildNames();
                EXPECT_EQ(parts.front(), "InstrumentSensitivity");
                EXPECT_EQ(response->Child("InstrumentSensitivity")->ChildNames(),
                          (std::vector<std::string>{"Value", "Frequency", "InputUnits", "OutputUnits"}));
                for (size_t k = 1; k < parts.size(); ++k) {
                    const XmlNode &stage = response->children[k];
                    EXPECT_EQ(stage.name, "Stage");
                    EXPECT_EQ(stage.attributes.at("number"), std::to_string(k));
                    std::vector<std::string> stageWant = {"Coefficients"};
                    if (stage.Child("Decimation")) stageWant.push_back("Decimation");
                    stageWant.push_back("StageGain");
                    EXPECT_EQ(stage.ChildNames(), stageWant);
                    EXPECT_EQ(stage.Child("Coefficients")->ChildNames(),
                              (std::vector<std::string>{"InputUnits", "OutputUnits", "CfTransferFunctionType"}));
                    if (const XmlNode *d = stage.Child("Decimation")) {
                        EXPECT_EQ(d->ChildNames(),
                                  (std::vector<std::string>{"InputSampleRate", "Factor", "Offset", "Delay", "Correction"}));
                    }
                }
                // The overall sensitivity is the product of the stages' gains.
                double product = 1;
                for (size_t k = 1; k < parts.size(); ++k) product *= response->children[k].Child("StageGain")->Number("Value");
                EXPECT_NEAR(response->Child("InstrumentSensitivity")->Number("Value") / product, 1.0, 1e-8);
            }
        }
    }
}

std::string IsoText(int64_t us) {
    char text[40];
    recexport::FormatIsoTime(us, text);
    return text;
}

bool XmlWellFormed(const std::string &path) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return true;  // nothing to ask
    return std::system(("xmllint --noout '" + path + "'").c_str()) == 0;
}

// One channel's document whole: the codes, the site's name escaped, the
// position of the fixes, the times of the first and last sample points, the
// response from the gains given.
TEST(RecexportStation, StationXmlWhole) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "2"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-f", "stationxml", "-o", "st.xml", "-n", "q1",
                                           "-s", "hill", "-l", "00", "-c", "1", "--channel-codes", "HHN",
                                           "--site", "Hill & <farm>", "--created", "2026-03-02T08:00:00Z",
                                           "--sensitivity", "800", "--counts-per-volt", "419430.4"},
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(qktest::NativeText("recexport: station position: median of 19 GPS fixes: 48.1173000, 11.5166667, "
                                            "545.40 m; spread (median distance) 0.00 m north, 0.00 m east, 0.00 m up\n")),
              std::string::npos)
        << r.err;
    const std::string start = IsoText(points.front().us), end = IsoText(points.back().us);
    const std::string position = "<Latitude unit=\"DEGREES\">48.1173000</Latitude>\n%"
                                 "<Longitude unit=\"DEGREES\">11.5166667</Longitude>\n%"
                                 "<Elevation unit=\"METERS\">545.40</Elevation>\n";
    auto at = [&](const std::string &indent) {
        std::string text = indent + position;
        for (size_t p; (p = text.find('%')) != std::string::npos;) text.replace(p, 1, indent);
        return text;
    };
    auto units = [](const std::string &indent, const std::string &element, const std::string &name) {
        return indent + "<" + element + ">\n" + indent + "  <Name>" + name + "</Name>\n" + indent + "</" + element + ">\n";
    };
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\">\n"
        "  <Source>recexport</Source>\n"
        "  <Module>recexport " QK_VERSION "</Module>\n"
        "  <Created>2026-03-02T08:00:00.000000Z</Created>\n"
        "  <Network code=\"Q1\">\n"
        "    <Station code=\"HILL\" startDate=\"" + start + "\">\n" + at("      ") +
        "      <Site>\n        <Name>Hill &amp; &lt;farm&gt;</Name>\n      </Site>\n"
        "      <TotalNumberChannels>1</TotalNumberChannels>\n"
        "      <Channel code=\"HHN\" locationCode=\"00\" startDate=\"" + start + "\" endDate=\"" + end + "\">\n" +
        at("        ") +
        "        <Depth unit=\"METERS\">0</Depth>\n"
        "        <Azimuth unit=\"DEGREES\">0</Azimuth>\n"
        "        <Dip unit=\"DEGREES\">0</Dip>\n"
        "        <SampleRate unit=\"SAMPLES/S\">100</SampleRate>\n"
        "        <Response>\n"
        "          <InstrumentSensitivity>\n"
        "            <Value>335544320</Value>\n"
        "            <Frequency>1</Frequency>\n" +
        units("            ", "InputUnits", "m/s") + units("            ", "OutputUnits", "count") +
        "          </InstrumentSensitivity>\n"
        "          <Stage number=\"1\">\n"
        "            <Coefficients>\n" +
        units("              ", "InputUnits", "m/s") + units("              ", "OutputUnits", "V") +
        "              <CfTransferFunctionType>ANALOG (RADIANS/SECOND)</CfTransferFunctionType>\n"
        "            </Coefficients>\n"
        "            <StageGain>\n              <Value>800</Value>\n              <Frequency>1</Frequency>\n"
        "            </StageGain>\n"
        "          </Stage>\n"
        "          <Stage number=\"2\">\n"
        "            <Coefficients>\n" +
        units("              ", "InputUnits", "V") + units("              ", "OutputUnits", "count") +
        "              <CfTransferFunctionType>DIGITAL</CfTransferFunctionType>\n"
        "            </Coefficients>\n"
        "            <Decimation>\n"
        "              <InputSampleRate unit=\"HERTZ\">100</InputSampleRate>\n"
        "              <Factor>1</Factor>\n"
        "              <Offset>0</Offset>\n"
        "              <Delay unit=\"SECONDS\">0</Delay>\n"
        "              <Correction unit=\"SECONDS\">0</Correction>\n"
        "            </Decimation>\n"
        "            <StageGain>\n              <Value>419430.4</Value>\n              <Frequency>1</Frequency>\n"
        "            </StageGain>\n"
        "          </Stage>\n"
        "        </Response>\n"
        "      </Channel>\n"
        "    </Station>\n"
        "  </Network>\n"
        "</FDSNStationXML>\n";
    EXPECT_EQ(qktest::ReadFile(dir.file("st.xml")), expected);
    EXPECT_TRUE(XmlWellFormed(dir.file("st.xml")));
    CheckStationXmlShape(ParseXml(qktest::ReadFile(dir.file("st.xml"))));
}

// Stations simulated where their fixes scatter by a metre: the median
// within 1e-5 degrees and 0.5 m of the true place; the channel codes those
// of the miniSEED export; the orientation from each code.
TEST(RecexportStation, PositionFromTheFixesAndCodesOfTheExport) {
    const struct {
        const char *position;
        double lat, lon, alt;
        std::vector<std::string> options;  // of the export, besides the defaults
    } cases[] = {
        {"-33.45,-70.6667,570", -33.45, -70.6667, 570, {}},
        {"64.1355,-21.8954,12.5", 64.1355, -21.8954, 12.5, {"--channel-codes", "BHZ,BH1,BH2"}},
        {"0.0001,179.9999,-20", 0.0001, 179.9999, -20, {"-l", "10"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        TempDir dir;
        Simulate(dir.path(), {"--minutes", "3", "--position", c.position, "--position-noise", "1"});
        std::vector<std::string> common = {"--seq", "00000001.DAT", "-n", "XX", "-s", "ST01"};
        common.insert(common.end(), c.options.begin(), c.options.end());
        std::vector<std::string> mseed = common, xml = common;
        mseed.insert(mseed.end(), {"-o", "d.mseed"});
        xml.insert(xml.end(), {"-f", "stationxml", "-o", "st.xml"});
        ASSERT_EQ(RunProgram("recexport", mseed, dir.path()).exitCode, 0);
        RunResult r = RunProgram("recexport", xml, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("recexport: no response given"), std::string::npos) << r.err;
        const XmlNode root = ParseXml(qktest::ReadFile(dir.file("st.xml")));
        CheckStationXmlShape(root);
        EXPECT_TRUE(XmlWellFormed(dir.file("st.xml")));
        const XmlNode &station = root.children.back().children.at(0);
        const double metres = 111320.0;  // per degree of latitude
        const double radiansPerDegree = std::acos(-1.0) / 180;
        EXPECT_NEAR(station.Number("Latitude"), c.lat, 1e-5);
        EXPECT_NEAR(station.Number("Longitude"), c.lon, 1e-5);
        EXPECT_NEAR((station.Number("Latitude") - c.lat) * metres, 0, 0.5);
        EXPECT_NEAR((station.Number("Longitude") - c.lon) * metres * std::cos(c.lat * radiansPerDegree), 0, 0.5);
        EXPECT_NEAR(station.Number("Elevation"), c.alt, 0.5);
        std::map<std::string, std::vector<ReadSample>> read = ReadMseed({dir.file("d.mseed")});
        std::vector<std::string> codes;
        for (const XmlNode &channel : station.children) {
            if (channel.name != "Channel") continue;
            codes.push_back(channel.attributes.at("code"));
            EXPECT_EQ(channel.attributes.at("locationCode"), c.options.size() == 2 && c.options[0] == "-l" ? "10" : "");
            EXPECT_EQ(channel.Child("Response"), nullptr);
            const char o = codes.back().back();
            if (o == 'Z' || o == 'N' || o == 'E') {
                EXPECT_EQ(channel.Number("Azimuth"), o == 'E' ? 90 : 0);
                EXPECT_EQ(channel.Number("Dip"), o == 'Z' ? -90 : 0);
            } else {
                EXPECT_EQ(channel.Child("Azimuth"), nullptr);
            }
        }
        std::vector<std::string> exported;
        for (const auto &k : read) exported.push_back(k.first);
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, exported);
    }
}

// Without a fix the position is refused unless given; a response half
// given is refused on the command line.
TEST(RecexportStation, NoFixRefusedUnlessGiven) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "1", "--no-mark"});
    RunResult r = RunProgram("recexport", {"00000001.DAT", "-f", "stationxml", "-o", "st.xml"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(qktest::NativeText("recexport: no GPS position fix in the recordings: give --latitude, "
                                            "--longitude and --elevation\n")),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(qktest::FileExists(dir.file("st.xml")));
    r = RunProgram("recexport", {"00000001.DAT", "-f", "sacmeta", "-o", "st.meta", "--latitude", "-12.5",
                                 "--longitude", "130.25", "--elevation", "20"},
                   dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string meta = qktest::ReadFile(dir.file("st.meta"));
    EXPECT_NE(meta.find("\nXX,QK01,--,HH1,-12.5000000,130.2500000,20.00,0,,,,,,,100,"), std::string::npos) << meta;
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--latitude", "10"}, std::vector<std::string>{"--sensitivity", "800"},
          std::vector<std::string>{"--latitude", "91", "--longitude", "0", "--elevation", "0"},
          std::vector<std::string>{"--sds", "a", "-f", "stationxml"}}) {
        std::vector<std::string> args = {"00000001.DAT", "-f", "stationxml"};
        args.insert(args.end(), bad.begin(), bad.end());
        if (bad[0] != "--sds") args.insert(args.end(), {"-o", "x.xml"});
        SCOPED_TRACE(bad[0]);
        EXPECT_EQ(RunProgram("recexport", args, dir.path()).exitCode, 2);
    }
}

// The metadata lines give mseed2sac's SAC files the station's coordinates
// and each component's orientation.
TEST(RecexportStation, SacMetadataReachesMseed2sac) {
    if (std::system("command -v mseed2sac >/dev/null 2>&1") != 0) GTEST_SKIP() << "mseed2sac is not installed";
    TempDir dir;
    Simulate(dir.path(), {"--files", "2", "--position", "-33.5,-70.25,1200"});
    ASSERT_EQ(RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "d.mseed", "-s", "ST7"}, dir.path()).exitCode, 0);
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-f", "sacmeta", "-o", "d.meta", "-s", "ST7",
                                           "--sensitivity", "800", "--counts-per-volt", "400000"},
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string meta = qktest::ReadFile(dir.file("d.meta"));
    EXPECT_EQ(meta.substr(0, meta.find('\n')),
              "#net,sta,loc,chan,lat,lon,elev,depth,azimuth,SACdip,instrument,scale,scalefreq,scaleunits,samplerate,"
              "start,end");
    EXPECT_NE(meta.find("\nXX,ST7,--,HHE,-33.5000000,-70.2500000,1200.00,0,90,90,,320000000,1,m/s,100,2026-03-01T12:00:00,"
                        "2026-03-01T12:00:21\n"),
              std::string::npos)
        << meta;
    const std::vector<std::string> sacs = Mseed2sac(dir, "-m ../d.meta ../d.mseed");
    ASSERT_EQ(sacs.size(), 3u);
    for (const std::string &sac : sacs) {
        SCOPED_TRACE(sac);
        const SacHeader h = ReadSac(sac);
        EXPECT_NEAR(h.stla, -33.5, 1e-5);
        EXPECT_NEAR(h.stlo, -70.25, 1e-5);
        EXPECT_NEAR(h.stel, 1200, 0.01);
        EXPECT_EQ(h.cmpaz, h.kcmpnm == "HHE" ? 90 : 0);
        EXPECT_EQ(h.cmpinc, h.kcmpnm == "HHZ" ? 0 : 90);
    }
}

// A network of five stations with one command, three at a time: one
// without GPS (its position in the inventory), one whose second file is
// cut. Every station's data lands in the archive and its element in
// stations.xml; the cut one makes the run end with 1, the others done.
TEST(RecexportStation, InventoryOfANetwork) {
    TempDir dir;
    ASSERT_TRUE(qktest::SimulateNetwork(dir.path()));
    qktest::WriteFile(dir.file("net.txt"),
                      "# network|station|location|site|recording|channel codes|sensitivity|counts per volt|"
                      "latitude|longitude|elevation\n"
                      "XX|ST01|00|Hill farm|st1/00000001.DAT|HHZ,HHN,HHE|800|419430\n"
                      "XX|ST02||Quarry road|st2\n"
                      "XX|ST03||No GPS|st3||||46.5|10.5|300\n"
                      "YY|ST04|||st4/00000001.DAT||800|419430\n"
                      "YY|ST05||Cut|st5\n");
    RunResult r = RunProgram("recexport", {"--inventory", "net.txt", "-o", "archive", "--jobs", "3"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, qktest::NativeText("XX.ST01.00   done\n"
                                        "XX.ST02      done\n"
                                        "XX.ST03      done\n"
                                        "YY.ST04      done\n"
                                        "YY.ST05      failed (exit 1): see its messages\n"
                                        "recexport: 5 stations: 4 done, 1 failed: YY.ST05\n"));
    EXPECT_NE(r.err.find("YY.ST05: recexport: st5/00000002.DAT: damaged at byte "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("XX.ST01.00: recexport: station position: median of 19 GPS fixes: 47.1000000, 11.1000000"),
              std::string::npos)
        << r.err;
    // Every station's channels in the archive (beside its lock file), and
    // nothing else left there.
    std::set<std::string> stations;
    for (const std::string &file : FilesUnder(dir.file("archive"))) {
        const std::string name = std::filesystem::path(file).filename().string();
        if (name == "stations.xml" || name == ".lock") continue;
        EXPECT_EQ(name.find(".D.2026.060"), name.size() - 11) << name;
        stations.insert(name.substr(0, name.find('.', 3)));
    }
    EXPECT_EQ(stations, (std::set<std::string>{"XX.ST01", "XX.ST02", "XX.ST03", "YY.ST04", "YY.ST05"}));
    const XmlNode root = ParseXml(qktest::ReadFile(dir.file("archive/stations.xml")));
    CheckStationXmlShape(root);
    EXPECT_TRUE(XmlWellFormed(dir.file("archive/stations.xml")));
    ASSERT_EQ(root.children.size(), 5u);  // Source, Module, Created, XX, YY
    EXPECT_EQ(root.children[3].attributes.at("code"), "XX");
    EXPECT_EQ(root.children[4].attributes.at("code"), "YY");
    ASSERT_EQ(root.children[3].children.size(), 3u);
    ASSERT_EQ(root.children[4].children.size(), 2u);
    const XmlNode &noGps = root.children[3].children[2];
    EXPECT_EQ(noGps.Child("Site")->Child("Name")->text, "No GPS");
    EXPECT_EQ(noGps.Number("Latitude"), 46.5);
    EXPECT_EQ(root.children[4].children[0].Child("Site")->Child("Name")->text, "ST04");
    EXPECT_NEAR(root.children[4].children[0].Number("Elevation"), 400, 1e-9);
    EXPECT_NE(root.children[3].children[0].Child("Channel")->Child("Response"), nullptr);
    // A bad inventory line: nothing run, exit 2.
    qktest::WriteFile(dir.file("bad.txt"), "XX|ST01|||a.DAT\nXX|TOOLONG|||b.DAT\n");
    r = RunProgram("recexport", {"--inventory", "bad.txt", "-o", "archive2"}, dir.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, qktest::NativeText("recexport: bad.txt:2: bad station code 'TOOLONG' (1 to 5 letters or digits)\n"));
    EXPECT_FALSE(qktest::FileExists(dir.file("archive2")));
}

// ---- The SDS archive: every sample once, all or nothing ----------------

// Every file under dir with its content, by relative path.
std::map<std::string, std::string> Tree(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const std::string &f : FilesUnder(dir)) files[f.substr(dir.size() + 1)] = qktest::ReadFile(f);
    return files;
}

// The archive's samples by channel, in time order (runs append their
// records in the order they run, not in time order).
std::map<std::string, std::vector<ReadSample>> ReadArchive(const std::string &dir) {
    std::vector<std::string> files;
    for (const std::string &f : FilesUnder(dir))
        if (f.substr(f.size() - 6) != "/.lock") files.push_back(f);
    auto read = ReadMseed(files);
    for (auto &channel : read)
        std::stable_sort(channel.second.begin(), channel.second.end(),
                         [](const ReadSample &a, const ReadSample &b) { return a.us < b.us; });
    return read;
}

std::vector<std::string> ArchiveArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--seq", "00000001.DAT", "--sds", "arch", "-n", "AB", "-s", "STA1", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(RecexportArchive, ConcurrentRunsStoreEverySampleOnce) {
    TempDir dir;
    // 30 s across a midnight, in four time windows, each exported by two
    // runs at once: eight runs into one archive.
    Simulate(dir.path(), {"--files", "3", "--start", "1772409590"});
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    const std::vector<std::vector<std::string>> windows = {
        {"--end", "2026-03-01T23:59:55Z"},
        {"--start", "2026-03-01T23:59:55Z", "--end", "2026-03-02T00:00:02Z"},
        {"--start", "2026-03-02T00:00:02Z", "--end", "2026-03-02T00:00:10Z"},
        {"--start", "2026-03-02T00:00:10Z"}};
    std::vector<RunResult> results(2 * windows.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < results.size(); ++i)
        runs.emplace_back([&, i] { results[i] = RunProgram("recexport", ArchiveArgs(windows[i % windows.size()]), dir.path()); });
    for (std::thread &t : runs) t.join();
    for (const RunResult &r : results) EXPECT_EQ(r.exitCode, 0) << r.err;
    CheckAgainstRecording(ReadArchive(dir.file("arch")), points, {"HHZ", "HHN", "HHE"}, {0, 1, 2}, {});
    EXPECT_EQ(Tree(dir.file("arch")).size(), 7u);  // six day files and the lock file
}

TEST(RecexportArchive, ReRunChangesNothingAndAConflictIsRefused) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "2", "--start", "1772409590"});
    RunResult r = RunProgram("recexport", ArchiveArgs({"--end", "2026-03-02T00:00:05Z"}), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto first = Tree(dir.file("arch"));
    // The same samples again: none stored twice, every file as it was.
    r = RunProgram("recexport", ArchiveArgs({"--end", "2026-03-02T00:00:05Z"}), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("samples of channel HHZ are in the archive already: not stored again"), std::string::npos)
        << r.err;
    EXPECT_EQ(Tree(dir.file("arch")), first);
    // The whole recording: only the samples after the first run's go in.
    r = RunProgram("recexport", ArchiveArgs({}), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Point> points = RecordingPoints(dir.file("00000001.DAT"));
    CheckAgainstRecording(ReadArchive(dir.file("arch")), points, {"HHZ", "HHN", "HHE"}, {0, 1, 2}, {});
    const auto whole = Tree(dir.file("arch"));
    // Another recording of the same times with other values: a conflict,
    // refused, nothing changed.
    TempDir other;
    Simulate(other.path(), {"--files", "2", "--start", "1772409590", "--seed", "9"});
    for (const char *name : {"00000001.DAT", "00000002.DAT"})
        qktest::WriteFile(dir.file(name), qktest::ReadFile(other.file(name)));
    r = RunProgram("recexport", ArchiveArgs({}), dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the archive holds another value of channel"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(a conflict): nothing changed"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(dir.file("arch")), whole);
}

#ifndef _WIN32
TEST(RecexportArchive, DayFilesThatAreNoFilesOfMiniseedAreRefused) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "1", "--start", "1772409590"});
    RunResult r = RunProgram("recexport", ArchiveArgs({"--end", "2026-03-01T23:59:55Z"}), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string day = dir.file("arch/2026/AB/STA1/HHZ.D/AB.STA1..HHZ.D.2026.060");
    const std::string good = qktest::ReadFile(day);
    qktest::WriteFile(dir.file("private"), "a private file");
    struct Case {
        const char *name;
        std::function<void()> make;
        const char *reason;
    };
    const Case cases[] = {
        {"link to a file", [&] { symlink(dir.file("private").c_str(), day.c_str()); }, "a symbolic link"},
        {"link to /dev/zero", [&] { symlink("/dev/zero", day.c_str()); }, "a symbolic link"},
        {"FIFO", [&] { mkfifo(day.c_str(), 0600); }, "not a regular file"},
        {"another kind of file", [&] { qktest::WriteFile(day, good + "not miniSEED at all"); },
         "no readable miniSEED record at byte"},
        {"a cut record", [&] { qktest::WriteFile(day, good.substr(0, good.size() - 100)); },
         "no readable miniSEED record at byte"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(day);
        c.make();
        const auto before = Tree(dir.file("arch"));
        r = RunProgram("recexport", ArchiveArgs({}), dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("recexport: " + std::string("arch/2026/AB/STA1/HHZ.D/AB.STA1..HHZ.D.2026.060: refused: ") +
                             c.reason),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Tree(dir.file("arch")), before);
    }
    EXPECT_EQ(qktest::ReadFile(dir.file("private")), "a private file");
    // A day file keeps its access bits through an append.
    std::filesystem::remove(day);
    qktest::WriteFile(day, good);
    ASSERT_EQ(chmod(day.c_str(), 0640), 0);
    r = RunProgram("recexport", ArchiveArgs({}), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(day.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_GT(st.st_size, static_cast<off_t>(good.size()));
}
#endif

}  // namespace

// ---- Resampled onto the nominal rate ------------------------------------

// How far a reader's times of a trace lie from the true times of its
// values: the simulation's channel k is 2e6 sin(2 pi (0.5 + 0.3 k) t + k),
// t in true seconds from start (without noise: --noise 0). A value v read
// at time t is the wave's value at t + d; where the wave is steep,
// d = (v - wave(t)) / wave'(t). The largest |d| in µs.
double LargestTimeErrorUs(const MSTrace *trace, int k, int64_t startSecond) {
    const double f = 0.5 + 0.3 * k, w = 6.283185307179586 * f, amplitude = 2e6;
    const int32_t *data = static_cast<const int32_t *>(trace->datasamples);
    const double first = static_cast<double>(trace->starttime - startSecond * 1000000) / 1e6;
    double worst = 0;
    for (int64_t i = 0; i < trace->numsamples; ++i) {
        const double t = first + static_cast<double>(i) / trace->samprate;
        const double slope = amplitude * w * std::cos(w * t + k);
        if (std::fabs(slope) < 0.5 * amplitude * w) continue;
        const double d = (data[i] - amplitude * std::sin(w * t + k)) / slope;
        worst = std::max(worst, std::fabs(d) * 1e6);
    }
    return worst;
}

// The channel index of a default channel code of three channels.
int ChannelOfCode(const char *code) { return code[2] == 'Z' ? 0 : code[2] == 'N' ? 1 : 2; }

// libmseed's own trace building (default tolerances), the way readers
// that join records see a file: its traces.
MSTraceGroup *JoinedTraces(const std::string &file) {
    MSTraceGroup *group = nullptr;
    EXPECT_EQ(ms_readtraces(&group, file.c_str(), 0, -1.0, -1.0, 0, 1, 1, 0), MS_NOERROR) << file;
    return group;
}

TEST(RecexportResample, JoiningReadersSeeTheTrueTimes) {
    TempDir dir;
    // Five minutes at 1000 sps of a crystal 25 ppm fast that wanders.
    Simulate(dir.path(), {"--rate", "1000", "--minutes", "5", "--noise", "0", "--drift-ppm", "25"});
    RunResult raw = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "raw.mseed"}, dir.path());
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_NE(raw.err.find("give --resample for samples on the nominal rate"), std::string::npos) << raw.err;
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "out.mseed", "--resample"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("recexport: on the nominal rate of 1000 sps: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("give --resample"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    // The raw records, joined, drift from the true times: the trap.
    MSTraceGroup *group = JoinedTraces(dir.file("raw.mseed"));
    ASSERT_NE(group, nullptr);
    double rawWorst = 0;
    for (MSTrace *t = group->traces; t; t = t->next) rawWorst = std::max(rawWorst, LargestTimeErrorUs(t, ChannelOfCode(t->channel), 1772366400));
    mst_freegroup(&group);
    EXPECT_GT(rawWorst, 100.0);

    // Resampled: one trace per channel, on the grid, every sample's time
    // within 10 µs of the truth.
    group = JoinedTraces(dir.file("out.mseed"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->numtraces, 3);
    std::map<std::string, MSTrace *> traces;
    for (MSTrace *t = group->traces; t; t = t->next) {
        SCOPED_TRACE(t->channel);
        traces[t->channel] = t;
        EXPECT_EQ(t->samprate, 1000.0);
        EXPECT_EQ(t->starttime % 1000, 0);
        EXPECT_GT(t->numsamples, 299000);
        EXPECT_LT(LargestTimeErrorUs(t, ChannelOfCode(t->channel), 1772366400), 10.0);
    }
    std::printf("joined trace's largest time error: raw records %.3f ms, resampled %.2f us\n", rawWorst / 1000,
                LargestTimeErrorUs(group->traces, ChannelOfCode(group->traces->channel), 1772366400));

#ifndef _WIN32
    // mseed2sac, another reader that joins records: one SAC file per
    // channel, starting at the trace's first sample, a period of 1 ms.
    if (std::system("command -v mseed2sac >/dev/null 2>&1") == 0) {
        const std::vector<std::string> sacs = Mseed2sac(dir, "../out.mseed");
        EXPECT_EQ(sacs.size(), 3u);
        for (const std::string &sac : sacs) {
            SCOPED_TRACE(sac);
            const SacHeader h = ReadSac(sac);
            ASSERT_EQ(traces.count(h.kcmpnm), 1u);
            const MSTrace *t = traces[h.kcmpnm];
            EXPECT_EQ(h.delta, 0.001f);
            EXPECT_EQ(h.npts, t->numsamples);
            EXPECT_NEAR(SacStart(h) - 1772366400, static_cast<double>(t->starttime - INT64_C(1772366400000000)) / 1e6,
                        2e-6);
        }
    }
#endif
    mst_freegroup(&group);
}

TEST(RecexportResample, GapsStayGapsInMiniseedAndTable) {
    TempDir dir, second;
    // 20 s, then sample numbers 2000 to 4999 missing, then 20 s more; a
    // sample clock and a counter without drift, the counter and the pulse
    // events of the second part going on from the first's, so that the
    // stamps across the gap agree.
    const std::vector<std::string> steady = {"--noise", "0", "--drift-ppm", "0", "--wander-ppm", "0", "--counter-ppm", "0"};
    std::vector<std::string> a = {"--files", "2"};
    std::vector<std::string> b = {"--files", "2", "--first-file", "3", "--first-point", "5000", "--start", "1772366450",
                                  "--seed", "4", "--pps-start", "1050",
                                  "--counter-start", std::to_string(4294967295LL - 1193254LL * 20 + 1193254LL * 50)};
    a.insert(a.end(), steady.begin(), steady.end());
    b.insert(b.end(), steady.begin(), steady.end());
    Simulate(dir.path(), a);
    Simulate(second.path(), b);
    for (const char *name : {"00000003.DAT", "00000004.DAT"})
        qktest::WriteFile(dir.file(name), qktest::ReadFile(second.file(name)));
    RunResult r = RunProgram("recexport", {"--seq", "00000001.DAT", "-o", "out.mseed", "--resample"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(" from 2 continuous runs"), std::string::npos) << r.err;
    MSTraceGroup *group = JoinedTraces(dir.file("out.mseed"));
    ASSERT_NE(group, nullptr);
    // Two traces per channel: before the gap, after it; nothing in it.
    EXPECT_EQ(group->numtraces, 6);
    for (MSTrace *t = group->traces; t; t = t->next) {
        SCOPED_TRACE(std::string(t->channel) + " from " + std::to_string(t->starttime));
        const bool before = t->starttime < INT64_C(1772366420000000);
        EXPECT_TRUE(before ? t->endtime < INT64_C(1772366420250000) : t->starttime >= INT64_C(1772366450250000));
        EXPECT_EQ(t->starttime % 10000, 0);
        EXPECT_LT(LargestTimeErrorUs(t, ChannelOfCode(t->channel), before ? 1772366400 : 1772366450), 10.0);
    }
    mst_freegroup(&group);

    // The table: the same samples, the sample column counting periods of
    // the nominal rate, so that it jumps over the gap.
    r = RunProgram("recexport", {"--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv", "--resample", "-q"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream rows(qktest::ReadFile(dir.file("t.csv")));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "sample,time,seconds,CH1,CH2,CH3,quality");
    int64_t previous = -1, jumps = 0, count = 0;
    int64_t firstUs = 0;
    while (std::getline(rows, line)) {
        long long sample = 0, sec = 0, micro = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%*[^,],%lld.%lld,", &sample, &sec, &micro), 3) << line;
        const int64_t us = sec * 1000000 + micro;
        if (count == 0) firstUs = us;
        EXPECT_EQ(us - firstUs, sample * 10000) << line;
        if (previous >= 0 && sample != previous + 1) ++jumps;
        previous = sample;
        ++count;
    }
    EXPECT_EQ(jumps, 1);
    EXPECT_GT(count, 3900);
}

TEST(RecexportResample, ArchiveReRunChangesNothing) {
    TempDir dir;
    Simulate(dir.path(), {"--files", "2", "--start", "1772409590"});
    RunResult r = RunProgram("recexport", ArchiveArgs({"--resample", "--end", "2026-03-02T00:00:05Z"}), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto first = Tree(dir.file("arch"));
    EXPECT_EQ(first.size(), 7u);  // both days of three channels, and the lock file
    r = RunProgram("recexport", ArchiveArgs({"--resample", "--end", "2026-03-02T00:00:05Z"}), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("samples of channel HHZ are in the archive already: not stored again"), std::string::npos)
        << r.err;
    EXPECT_EQ(Tree(dir.file("arch")), first);
    // The whole recording: the samples before 00:00:05 come out the same
    // (no conflict), the later ones go in, each grid instant once.
    r = RunProgram("recexport", ArchiveArgs({"--resample"}), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const auto &channel : ReadArchive(dir.file("arch"))) {
        SCOPED_TRACE(channel.first);
        const std::vector<ReadSample> &s = channel.second;
        ASSERT_GT(s.size(), 1900u);
        for (size_t i = 1; i < s.size(); ++i) ASSERT_EQ(s[i].us - s[i - 1].us, 10000.0) << i;
    }
}
