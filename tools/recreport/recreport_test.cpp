// SPDX-License-Identifier: MIT
// recreport on simulated recordings with known truth: its figures (through
// --json) against the simulation's settings and truth.csv, its exit codes
// and messages, and outputs written whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <cstddef>

#include "qkdat.h"
#include "qkrec.h"
#include "testsupport.h"

namespace {

using qktest::RunProgram;
using qktest::RunResult;
using qktest::TempDir;

void Simulate(const TempDir &dir, const std::vector<std::string> &options) {
    std::vector<std::string> args = {"--out", "."};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = RunProgram("datsim", args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// The text after "key": inside the object that follows "section": (or in
// the whole text when section is empty), up to the next comma or brace.
std::string Raw(const std::string &json, const std::string &section, const std::string &key) {
    size_t at = 0;
    if (!section.empty()) {
        at = json.find("\"" + section + "\": ");
        if (at == std::string::npos) return "";
    }
    at = json.find("\"" + key + "\": ", at);
    if (at == std::string::npos) return "";
    at += key.size() + 4;
    size_t end = at;
    if (json[at] == '[') {
        end = json.find(']', at) + 1;
    } else {
        while (end < json.size() && json[end] != ',' && json[end] != '}' && json[end] != '\n') ++end;
    }
    return json.substr(at, end - at);
}

double Figure(const std::string &json, const std::string &section, const std::string &key) {
    const std::string raw = Raw(json, section, key);
    EXPECT_FALSE(raw.empty() || raw == "null") << section << "." << key << " in\n" << json;
    return std::atof(raw.c_str());
}

// truth.csv: the true UTC seconds of each file's first sample point, and
// the marked pulses: their sample numbers and true UTC seconds.
struct Truth {
    std::vector<std::pair<std::string, double>> files;
    int events = 0;
    std::vector<std::pair<long long, double>> marks;
};

Truth ReadTruth(const TempDir &dir) {
    Truth t;
    std::istringstream in(qktest::ReadFile(dir.file("truth.csv")));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, ',')) f.push_back(cell);
        if (f.size() != 4) continue;
        if (f[0] == "file") t.files.push_back({f[1], std::atof(f[3].c_str())});
        if (f[0] == "event") {
            ++t.events;
            t.marks.push_back({std::atoll(f[2].c_str()), std::atof(f[3].c_str())});
        }
    }
    return t;
}

// The valid PPS entries the files hold, counted through the reader.
uint64_t PpsEntries(const std::string &first) {
    QkRecReader *r = QkRecOpen(first.c_str(), 1, nullptr, 0);
    EXPECT_NE(r, nullptr);
    uint64_t n = 0;
    QkRecItem item;
    while (r && QkRecNext(r, &item) != QkRecEnd)
        for (int32_t i = 0; item.Kind == QkRecPps && i < item.PpsCount; ++i)
            if ((item.Pps[i].Flags & 3u) == 3u) ++n;
    QkRecClose(r);
    return n;
}

// The sample numbers the files hold, as [first, end) ranges, through the
// reader.
std::vector<std::pair<long long, long long>> RecordedSamples(const std::string &first) {
    std::vector<std::pair<long long, long long>> ranges;
    QkRecReader *r = QkRecOpen(first.c_str(), 1, nullptr, 0);
    EXPECT_NE(r, nullptr);
    QkRecItem item;
    while (r && QkRecNext(r, &item) != QkRecEnd) {
        if (item.Kind != QkRecAnalog) continue;
        if (!ranges.empty() && ranges.back().second == item.FirstSample)
            ranges.back().second += item.Points;
        else
            ranges.push_back({item.FirstSample, item.FirstSample + item.Points});
    }
    QkRecClose(r);
    return ranges;
}

// The line of a --verdicts file for a figure ("" when none).
std::string VerdictLine(const std::string &verdicts, const std::string &figure) {
    std::istringstream in(verdicts);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(figure + "\t", 0) == 0) return line;
    return "";
}

// "2026-03-01T12:00:10.249750Z" as seconds (the date part is fixed here).
double ClockSeconds(const std::string &quoted) {
    int h = 0, m = 0;
    double s = 0;
    EXPECT_EQ(std::sscanf(quoted.c_str(), "\"2026-03-01T%d:%d:%lfZ\"", &h, &m, &s), 3) << quoted;
    return 1772323200.0 + h * 3600 + m * 60 + s;
}

struct RateCase {
    const char *name;
    std::vector<std::string> sim;
    double ppm;
    double dropPps, dropSerial;
};

class RecreportRate : public ::testing::TestWithParam<RateCase> {};

// The rate measured by GPS within 0.1 ppm of the simulated one, the pulses
// and sentences found, expected and missing, every sample GPS-timed.
TEST_P(RecreportRate, MeasuresRateAndCountsMarks) {
    const RateCase &c = GetParam();
    TempDir dir;
    Simulate(dir, c.sim);
    RunResult r = RunProgram("recreport", {"--seq", "00000001.DAT", "--json", "r.json", "-o", "r.html"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = qktest::ReadFile(dir.file("r.json"));
    EXPECT_NEAR(Figure(json, "rate", "ppm"), c.ppm, 0.1) << json;
    const Truth truth = ReadTruth(dir);
    const double expected = Figure(json, "pps", "expected");
    EXPECT_EQ(expected, truth.events);
    EXPECT_EQ(Figure(json, "pps", "marks"), truth.events);
    const double found = Figure(json, "pps", "found");
    EXPECT_EQ(found, static_cast<double>(PpsEntries(dir.file("00000001.DAT"))));
    EXPECT_EQ(Figure(json, "pps", "missing"), expected - found);
    EXPECT_NEAR(Figure(json, "pps", "drop_rate"), (expected - found) / expected, 1e-6);
    // The simulation drops marks at random: the rates found are near the set ones.
    EXPECT_NEAR(Figure(json, "pps", "drop_rate"), c.dropPps, 0.05);
    EXPECT_NEAR(Figure(json, "serial", "drop_rate"), c.dropSerial, 0.05);
    EXPECT_EQ(Figure(json, "serial", "found") + Figure(json, "serial", "missing"), expected);
    EXPECT_EQ(Figure(json, "sentences", "GPGGA"), Figure(json, "serial", "found"));
    EXPECT_EQ(Raw(json, "quality", "pc"), "0");
    EXPECT_EQ(Raw(json, "quality", "none"), "0");
    EXPECT_EQ(Raw(json, "gaps", "after"), "");
    EXPECT_EQ(Figure(json, "satellites", "median"), 9);
    EXPECT_NEAR(Figure(json, "header_start", "difference_seconds"), 0.35, 1e-5);
    EXPECT_LT(Figure(json, "stamps", "residual_max_us"), 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Drift, RecreportRate,
    ::testing::Values(RateCase{"plain_counter", {"--files", "30", "--wander-ppm", "0", "--drift-ppm", "37.5"}, 37.5, 0, 0},
                      RateCase{"dropped_marks",
                               {"--files", "30", "--wander-ppm", "0", "--drift-ppm", "-80", "--drop-pps", "0.1",
                                "--drop-serial", "0.2", "--seed", "7"},
                               -80, 0.1, 0.2},
                      RateCase{"microsecond_counter",
                               {"--minutes", "3", "--rate", "250", "--file-points", "5000", "--wander-ppm", "0",
                                "--drift-ppm", "12.25", "--counter-type", "1"},
                               12.25, 0, 0}),
    [](const ::testing::TestParamInfo<RateCase> &info) { return std::string(info.param.name); });

// The sampling rate's verdict judges the furthest the rate went from
// nominal, not the run's mean, and names that extreme and when. The truth:
// the same local straight-line fit (each pulse and 10 either side) over the
// true times of the marked sample points.
struct ExtremeCase {
    const char *name;
    std::vector<std::string> sim;
    const char *level;
    const char *verdict;  // its beginning, before the extreme
};

void PrintTo(const ExtremeCase &c, std::ostream *os) { *os << c.name; }

class RecreportRateExtremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(RecreportRateExtremes, VerdictFromTheWorstRate) {
    const ExtremeCase &c = GetParam();
    TempDir dir;
    Simulate(dir, c.sim);
    RunResult r = RunProgram("recreport", {"--seq", "00000001.DAT", "--json", "r.json", "--verdicts", "v.tsv"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = qktest::ReadFile(dir.file("r.json"));
    const Truth truth = ReadTruth(dir);
    const size_t n = truth.marks.size();
    double most = -1e9, least = 1e9, mostAt = 0, leastAt = 0;
    for (size_t centre = 0; centre < n; ++centre) {
        const size_t from = centre > 10 ? centre - 10 : 0, to = std::min(n, centre + 11);
        double mx = 0, my = 0;
        for (size_t i = from; i < to; ++i) {
            mx += static_cast<double>(truth.marks[i].first);
            my += truth.marks[i].second - truth.marks[0].second;
        }
        mx /= static_cast<double>(to - from);
        my /= static_cast<double>(to - from);
        double sxx = 0, sxy = 0;
        for (size_t i = from; i < to; ++i) {
            const double dx = static_cast<double>(truth.marks[i].first) - mx;
            sxx += dx * dx;
            sxy += dx * (truth.marks[i].second - truth.marks[0].second - my);
        }
        const double ppm = (sxx / sxy / 100.0 - 1.0) * 1e6;
        const double pulse = std::floor(truth.marks[centre].second);
        if (ppm > most) most = ppm, mostAt = pulse;
        if (ppm < least) least = ppm, leastAt = pulse;
    }
    EXPECT_NEAR(Figure(json, "rate", "ppm_max"), most, 0.3);
    EXPECT_NEAR(Figure(json, "rate", "ppm_min"), least, 0.3);
    EXPECT_NEAR(ClockSeconds(Raw(json, "rate", "ppm_max_utc")), mostAt, 3.0);
    EXPECT_NEAR(ClockSeconds(Raw(json, "rate", "ppm_min_utc")), leastAt, 3.0);
    // The mean stays within 50 ppm in every case: the verdict must not.
    EXPECT_LT(std::fabs(Figure(json, "rate", "ppm")), 50.0);
    const bool high = std::fabs(most) >= std::fabs(least);
    const std::string at = Raw(json, "rate", high ? "ppm_max_utc" : "ppm_min_utc");
    char worst[64];
    std::snprintf(worst, sizeof worst, "%+.1f ppm at %s", Figure(json, "rate", high ? "ppm_max" : "ppm_min"),
                  (at.substr(1, 19) + "Z").c_str());
    const std::string line = VerdictLine(qktest::ReadFile(dir.file("v.tsv")), "Sampling rate");
    EXPECT_EQ(line.rfind(std::string("Sampling rate\t") + c.level + "\t" + c.verdict + worst, 0), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Wander, RecreportRateExtremes,
    ::testing::Values(
        // Mean +29.7 ppm, up to +73.2 ppm.
        ExtremeCase{"wandering", {"--files", "30", "--drift-ppm", "20", "--wander-ppm", "4"}, "warn", "More than 50 ppm off nominal: "},
        // Mean +48.8 ppm, drifting less than 5 ppm, up to +51.3 ppm.
        ExtremeCase{"steady_near_the_bound", {"--files", "30", "--drift-ppm", "48", "--wander-ppm", "0.25"}, "warn",
                    "More than 50 ppm off nominal: "},
        ExtremeCase{"within", {"--files", "30", "--drift-ppm", "-20", "--wander-ppm", "0.25"}, "ok",
                    "Within 50 ppm of nominal all through the run (furthest "}),
    [](const ::testing::TestParamInfo<ExtremeCase> &info) { return std::string(info.param.name); });

// Data missing within a sequence (a file cut short, a file of the sequence
// lost and the rest numbered on) take their pulses with them: pulses are
// expected, and found, only where data were recorded; those in the
// missing data are counted apart, and the data gap is no loss of GPS.
struct MissingDataCase {
    const char *name;
    std::vector<std::string> sim;
    bool cut;  // file 2 cut in half; else file 3 lost and the files after it numbered on
    double dropPps;
};

void PrintTo(const MissingDataCase &c, std::ostream *os) { *os << c.name; }

class RecreportMissingData : public ::testing::TestWithParam<MissingDataCase> {};

TEST_P(RecreportMissingData, PulsesLostOnlyWhereDataWereRecorded) {
    const MissingDataCase &c = GetParam();
    TempDir dir;
    Simulate(dir, c.sim);
    if (c.cut) {
        const std::string path = dir.file("00000002.DAT");
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    } else {
        std::filesystem::remove(dir.file("00000003.DAT"));
        char from[16], to[16];
        for (int k = 4; std::snprintf(from, sizeof from, "%08X.DAT", k), qktest::FileExists(dir.file(from)); ++k) {
            std::snprintf(to, sizeof to, "%08X.DAT", k - 1);
            std::filesystem::rename(dir.file(from), dir.file(to));
        }
    }
    RunResult r = RunProgram("recreport", {"--seq", "00000001.DAT", "--json", "r.json", "--verdicts", "v.tsv"}, dir.path());
    ASSERT_EQ(r.exitCode, c.cut ? 1 : 0) << r.err;
    const std::string json = qktest::ReadFile(dir.file("r.json"));
    const Truth truth = ReadTruth(dir);
    const auto recorded = RecordedSamples(dir.file("00000001.DAT"));
    ASSERT_EQ(recorded.size(), 2u);
    int inGap = 0;
    for (const auto &m : truth.marks) inGap += m.first >= recorded[0].second && m.first < recorded[1].first;
    ASSERT_GT(inGap, 0);
    const double expected = Figure(json, "pps", "expected"), inMissing = Figure(json, "pps", "in_missing_data");
    EXPECT_EQ(expected + inMissing, truth.events);
    // The pulses in the gap, and perhaps the last one before it, whose
    // entries were written into the data that were lost.
    EXPECT_GE(inMissing, inGap);
    EXPECT_LE(inMissing, inGap + 1);
    const double found = Figure(json, "pps", "found");
    EXPECT_EQ(found, static_cast<double>(PpsEntries(dir.file("00000001.DAT"))));
    EXPECT_EQ(Figure(json, "pps", "missing"), expected - found);
    EXPECT_NEAR(Figure(json, "pps", "drop_rate"), c.dropPps, 0.05);
    EXPECT_EQ(Figure(json, "missing_data", "gaps"), 1);
    EXPECT_EQ(Figure(json, "missing_data", "points"), static_cast<double>(recorded[1].first - recorded[0].second));
    const std::string verdicts = qktest::ReadFile(dir.file("v.tsv"));
    if (c.dropPps == 0) {
        EXPECT_LT(Figure(json, "stamps", "longest_without_gps_seconds"), 2.5);
        EXPECT_EQ(VerdictLine(verdicts, "Longest stretch without a GPS stamp"),
                  "Longest stretch without a GPS stamp\tok\tContinuous GPS timing");
        EXPECT_EQ(VerdictLine(verdicts, "PPS events"), "PPS events\tok\tEvery pulse recorded");
        EXPECT_LE(Figure(json, "serial", "missing"), 1);
    }
    EXPECT_NE(VerdictLine(verdicts, "Gaps between files").find("\tbad\t1 gap(s), longest "), std::string::npos) << verdicts;
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, RecreportMissingData,
    ::testing::Values(MissingDataCase{"file_cut", {"--files", "5"}, true, 0},
                      MissingDataCase{"file_lost", {"--files", "5", "--seed", "2"}, false, 0},
                      MissingDataCase{"file_lost_and_pulses_dropped",
                                      {"--files", "20", "--drop-pps", "0.1", "--seed", "3"}, false, 0.1}),
    [](const ::testing::TestParamInfo<MissingDataCase> &info) { return std::string(info.param.name); });

// A sequence with a missing file, read as two parts: one gap where the
// file is missing, at the true times of the files around it.
TEST(Recreport, GapOfMissingFile) {
    TempDir dir;
    Simulate(dir, {"--files", "5", "--wander-ppm", "0"});
    std::filesystem::remove(dir.file("00000003.DAT"));
    RunResult r = RunProgram("recreport", {"--seq", "00000001.DAT", "00000004.DAT", "--json", "r.json"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = qktest::ReadFile(dir.file("r.json"));
    EXPECT_EQ(Raw(json, "files", "count"), "4");
    EXPECT_EQ(Raw(json, "gaps", "after"), "\"00000002.DAT\"");
    EXPECT_EQ(Raw(json, "gaps", "before"), "\"00000004.DAT\"");
    EXPECT_EQ(Raw(json, "gaps", "missing_files"), "[\"00000003.DAT\"]");
    const Truth truth = ReadTruth(dir);
    ASSERT_EQ(truth.files.size(), 5u);
    EXPECT_NEAR(ClockSeconds(Raw(json, "gaps", "end_utc")), truth.files[3].second, 2e-6);
    // The gap lasts one file: 1000 sample points at the drifting rate.
    EXPECT_NEAR(Figure(json, "gaps", "seconds"), 1000 / (100 * (1 + 25e-6)), 1e-4);
    EXPECT_EQ(json.find("\"after\"", json.find("\"after\"") + 1), std::string::npos) << "one gap only\n" << json;
}

// A file cut short: exit 1 naming it, the damage in the figures, and the
// points lost after it as a gap.
TEST(Recreport, DamagedFile) {
    TempDir dir;
    Simulate(dir, {"--files", "3", "--wander-ppm", "0"});
    const std::string path = dir.file("00000002.DAT");
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size / 2);
    RunResult r = RunProgram("recreport", {"--seq", "00000001.DAT", "--json", "r.json", "-o", "r.html"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("recreport: 00000002.DAT: damaged at byte "), std::string::npos) << r.err;
    const std::string json = qktest::ReadFile(dir.file("r.json"));
    EXPECT_TRUE(qktest::FileExists(dir.file("r.html")));
    EXPECT_EQ(Raw(json, "files", "damaged"), "1");
    const size_t second = json.find("\"name\": \"00000002.DAT\"");
    ASSERT_NE(second, std::string::npos);
    const std::string entry = json.substr(second, json.find('}', second) - second);
    EXPECT_NE(entry.find("\"damaged\": true"), std::string::npos) << entry;
    EXPECT_LE(Figure(entry, "", "damage_offset"), static_cast<double>(size / 2));
    EXPECT_EQ(Raw(json, "gaps", "after"), "\"00000002.DAT\"");
    EXPECT_GT(Figure(json, "gaps", "missing_points"), 0);
}

// No mark channel: every sample point timed from the PC clock, no rate.
TEST(Recreport, NoMarkChannelIsAllPcTime) {
    TempDir dir;
    Simulate(dir, {"--files", "2", "--no-mark"});
    RunResult r = RunProgram("recreport", {"00000001.DAT", "--json", "r.json", "-o", "r.html"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = qktest::ReadFile(dir.file("r.json"));
    EXPECT_EQ(Raw(json, "quality", "pc_share"), "1.000000");
    EXPECT_EQ(Raw(json, "quality", "interpolated"), "0");
    EXPECT_EQ(Raw(json, "quality", "points"), "1000");
    EXPECT_EQ(Raw(json, "rate", "measured_sps"), "null");
    EXPECT_EQ(Raw(json, "stamps", "gps"), "0");
    EXPECT_EQ(Raw(json, "pps", "expected"), "0");
}

// The north-south distance of the GGA fixes furthest apart in the files,
// in metres, from the sentences themselves.
double GgaNorthExtent(const std::string &first) {
    QkRecReader *r = QkRecOpen(first.c_str(), 1, nullptr, 0);
    EXPECT_NE(r, nullptr);
    double lo = 1e9, hi = -1e9;
    QkRecItem item;
    while (r && QkRecNext(r, &item) != QkRecEnd) {
        for (int32_t i = 0; item.Kind == QkRecSerial && i < item.SerialCount; ++i) {
            for (int32_t k = 0; k < item.Serial[i].NmeaCount && k < GAVROK_NMEA_SLOTS; ++k) {
                const std::string slot(item.Serial[i].NmeaStrings[k], GAVROK_NMEA_SLOT_BYTES);
                const std::string text = slot.substr(0, slot.find('\0'));
                double lat = 0, lon = 0, alt = 0;
                if (text.rfind("$GPGGA", 0) != 0 || !GavrokNmeaPosition(text.c_str(), &lat, &lon, &alt, nullptr)) continue;
                const double degrees = std::trunc(lat / 100) + std::fmod(lat, 100) / 60;
                lo = std::min(lo, degrees);
                hi = std::max(hi, degrees);
            }
        }
    }
    QkRecClose(r);
    return (hi - lo) * 111320.0;
}

// The position's verdict judges the fixes furthest apart, not their
// spread: fixes scattered by 30 m pass a spread of 50 m, yet lie 180 m
// apart.
TEST(Recreport, PositionJudgedByTheFixesFurthestApart) {
    struct Case {
        const char *noise;
        const char *verdict;  // its beginning
    } cases[] = {{"0", "Position\tok\tSteady position: the fixes lie within 0.0 m north-south and 0.0 m east-west"},
                 {"30", "Position\twarn\tThe position wandered: fixes "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noise);
        TempDir dir;
        Simulate(dir, {"--files", "30", "--position-noise", c.noise});
        RunResult r = RunProgram("recreport", {"--seq", "00000001.DAT", "--json", "r.json", "--verdicts", "v.tsv"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string json = qktest::ReadFile(dir.file("r.json"));
        EXPECT_NEAR(Figure(json, "position", "extent_north_m"), GgaNorthExtent(dir.file("00000001.DAT")), 0.02);
        EXPECT_LT(Figure(json, "position", "spread_north_m"), 50.0);
        const std::string line = VerdictLine(qktest::ReadFile(dir.file("v.tsv")), "Position");
        EXPECT_EQ(line.rfind(c.verdict, 0), 0u) << line;
    }
}

// Every time the summary gives is labelled by where it came from: a time
// from the PC clock (no mark channel, or stamps timed by the PC) is never
// called GPS, and a GPS time outside the stamps is called extrapolated.
struct LabelCase {
    const char *name;
    std::vector<std::string> sim;
    std::vector<std::string> verdicts;  // whole lines
    std::vector<std::string> html;      // in the page
    std::vector<std::string> notHtml;   // not in the page
};

void PrintTo(const LabelCase &c, std::ostream *os) { *os << c.name; }

class RecreportLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(RecreportLabels, TimesNamedByTheirSource) {
    const LabelCase &c = GetParam();
    TempDir dir;
    Simulate(dir, c.sim);
    RunResult r = RunProgram("recreport", {"--seq", "00000001.DAT", "-o", "r.html", "--verdicts", "v.tsv"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string verdicts = qktest::ReadFile(dir.file("v.tsv")), html = qktest::ReadFile(dir.file("r.html"));
    for (const std::string &line : c.verdicts)
        EXPECT_EQ(VerdictLine(verdicts, line.substr(0, line.find('\t'))), line);
    for (const std::string &text : c.html) EXPECT_NE(html.find(text), std::string::npos) << text;
    for (const std::string &text : c.notHtml) EXPECT_EQ(html.find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RecreportLabels,
    ::testing::Values(
        LabelCase{"no_mark_channel",
                  {"--files", "2", "--no-mark"},
                  {"Time stamps used\tbad\tNo GPS stamps: times come from the PC clock",
                   "Longest stretch without a GPS stamp\tbad\tNo GPS timing: the recording has no mark channel"},
                  {"<td>Header start time</td><td class=\"value\">header 2026-03-01T12:00:00.600000Z, PC clock "
                   "2026-03-01T12:00:00.600000Z: +0.000000 s</td>",
                   "<td>Time span</td><td class=\"value\">2026-03-01T12:00:00.600000Z (PC clock) to "
                   "2026-03-01T12:00:20.590000Z (PC clock) (19.990 s)</td>"},
                  {", GPS 2026"}},
        LabelCase{"stamps_without_gps_time",
                  {"--files", "3", "--no-time", "1"},
                  {"Time stamps used\tbad\tNo GPS stamps: times come from the PC clock",
                   "Longest stretch without a GPS stamp\tbad\tNo GPS stamps: no GPS timing at all"},
                  {},
                  {", GPS 2026", "Continuous GPS timing"}},
        LabelCase{"gps",
                  {"--files", "3"},
                  {"Time stamps used\tok\tGPS timing", "Longest stretch without a GPS stamp\tok\tContinuous GPS timing"},
                  // The first sample point comes before the first pulse.
                  {"<td class=\"value\">header 2026-03-01T12:00:00.600000Z, GPS-extrapolated 2026-03-01T12:00:00.2"},
                  {"Z (PC clock)", ", GPS 2026"}}),
    [](const ::testing::TestParamInfo<LabelCase> &info) { return std::string(info.param.name); });

// Usage errors exit 2; an output that cannot be written exits 1 with its
// name and reason, and leaves nothing behind; an existing output is
// replaced whole.
TEST(Recreport, ChannelNamesReadAsTheirBytesSay) {
    TempDir dir;
    Simulate(dir, {"--files", "1"});
    // Channel 0 named "Süd" in UTF-8, channel 1 with a byte that is no
    // UTF-8: the JSON says "Süd", and U+FFFD for the stray byte.
    std::string recording = qktest::ReadFile(dir.file("00000001.DAT"));
    const size_t names = offsetof(DatHeader, Channel) + 4;
    const size_t entry = sizeof(((DatHeader *)nullptr)->Channel[0]);
    recording.replace(names, 5, std::string("S\xc3\xbc" "d\0", 5));
    recording.replace(names + entry, 4, std::string("N\xffx\0", 4));
    qktest::WriteFile(dir.file("00000001.DAT"), recording);
    RunResult r = RunProgram("recreport", {"00000001.DAT", "--json", "r.json", "-o", "r.html"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = qktest::ReadFile(dir.file("r.json"));
    EXPECT_NE(json.find("\"names\": [\"S\\u00fcd\", \"N\\ufffdx\""), std::string::npos) << json;
    const std::string html = qktest::ReadFile(dir.file("r.html"));
    EXPECT_NE(html.find("{\"name\":\"S\\u00fcd\""), std::string::npos);
    EXPECT_EQ(html.find('\xff'), std::string::npos);
}

TEST(Recreport, ExitCodesAndWholeOutputs) {
    TempDir dir;
    Simulate(dir, {"--files", "2"});
    const std::string recording = qktest::ReadFile(dir.file("00000002.DAT"));
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *message;
    } cases[] = {
        {{}, 2, "recreport: no recording named"},
        {{"00000001.DAT"}, 2, "recreport: no output named"},
        {{"00000001.DAT", "--bogus", "-o", "r.html"}, 2, "recreport: unknown option --bogus"},
        {{"00000001.DAT", "--detail", "soon", "-o", "r.html"}, 2, "recreport: --detail soon"},
        {{"00000001.DAT", "-o"}, 2, "recreport: -o needs a value"},
        {{"missing.DAT", "--json", "r.json"}, 1, "recreport: missing.DAT: "},
        {{"00000001.DAT", "-o", "no/such/folder/r.html"}, 1, "recreport: cannot write no/such/folder/r.html: "},
        {{"00000001.DAT", "-o", "r.html", "--dygraphs", "nowhere"}, 1, "cannot read nowhere/dygraph.min.js"},
        // An output that is a recording of the run, under any name, or the
        // other output: refused, the recording left as it is.
        {{"--seq", "00000001.DAT", "-o", "./00000002.DAT"}, 2,
         "recreport: ./00000002.DAT is the recording 00000002.DAT of this run; it is left as it is"},
        {{"00000002.DAT", "--json", "00000002.DAT"}, 2, "is the recording 00000002.DAT of this run"},
        {{"00000001.DAT", "--json", "r.x", "-o", "r.x"}, 2, "recreport: the report and the JSON file are both r.x"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = RunProgram("recreport", c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(qktest::ReadFile(dir.file("00000002.DAT")), recording);
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_FALSE(qktest::FileExists(dir.file("r.html")));
    qktest::WriteFile(dir.file("r.json"), "old");
    RunResult r = RunProgram("recreport", {"00000001.DAT", "--json", "r.json"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qktest::ReadFile(dir.file("r.json")).rfind("{\n  \"program\": \"recreport\"", 0), 0u);
    RunResult help = RunProgram("recreport", {"--help"}, dir.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: recreport", 0), 0u);
}

// Replaces the first from in text by to (the text unchanged when absent).
std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The station's names in the title, the summary, the JSON and the
// verdicts; the outputs otherwise the same bytes as without them.
TEST(Recreport, StationNamesInEveryOutput) {
    TempDir dir;
    Simulate(dir, {"--files", "2"});
    RunResult plain = RunProgram("recreport", {"--seq", "00000001.DAT", "-o", "a.html", "--json", "a.json"}, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    RunResult named = RunProgram("recreport", {"--seq", "00000001.DAT", "-o", "b.html", "--json", "b.json", "--network",
                                               "xx", "--station", "st01", "--location", "00", "--site",
                                               "Hill & farm", "--verdicts", "b.tsv"},
                                 dir.path());
    ASSERT_EQ(named.exitCode, 0) << named.err;
    const std::string a = qktest::ReadFile(dir.file("a.json")), b = qktest::ReadFile(dir.file("b.json"));
    const std::string station =
        "  \"station\": {\"network\": \"XX\", \"station\": \"ST01\", \"location\": \"00\", \"site\": \"Hill \\u0026 farm\"},\n";
    EXPECT_NE(b.find("\"version\": \"" QK_VERSION "\",\n" + station), std::string::npos) << b;
    EXPECT_EQ(Replaced(b, station, ""), a);
    EXPECT_EQ(a.find("\"station\""), std::string::npos);
    const std::string pa = qktest::ReadFile(dir.file("a.html")), pb = qktest::ReadFile(dir.file("b.html"));
    const std::string title = "Recording report: XX.ST01.00, Hill &amp; farm (00000001.DAT)";
    EXPECT_NE(pb.find("<title>" + title + "</title>"), std::string::npos);
    EXPECT_NE(pb.find("<h1>" + title + "</h1>"), std::string::npos);
    const std::string row = "<tr><td>Station</td><td class=\"value\">XX.ST01.00: Hill &amp; farm</td><td class=\"info\"></td></tr>\n";
    EXPECT_NE(pb.find(row), std::string::npos);
    EXPECT_NE(pa.find("<title>Recording report: 00000001.DAT</title>"), std::string::npos);
    EXPECT_EQ(Replaced(Replaced(Replaced(pb, title, "Recording report: 00000001.DAT"), title,
                                "Recording report: 00000001.DAT"),
                       row, ""),
              pa);
    const std::string verdicts = qktest::ReadFile(dir.file("b.tsv"));
    EXPECT_EQ(verdicts.rfind("Station\tinfo\t\nFiles\tok\tEvery file read to its end\n", 0), 0u) << verdicts;
    for (const char *bad : {"--network=x", "--station"}) {
        SCOPED_TRACE(bad);
        std::vector<std::string> args = {"00000001.DAT", "--json", "c.json", bad};
        if (std::string(bad) == "--station") args.push_back("TOOLONG");
        EXPECT_EQ(RunProgram("recreport", args, dir.path()).exitCode, 2);
    }
}

// A report per station of a network with one command, three at a time,
// and the overview page with a line per station; the station whose file
// is cut is reported with its damage and makes the run end with 1.
TEST(Recreport, InventoryOfANetwork) {
    TempDir dir;
    ASSERT_TRUE(qktest::SimulateNetwork(dir.path()));
    qktest::WriteFile(dir.file("net.txt"),
                      "# network|station|location|site|recording\n"
                      "XX|ST01|00|Hill farm|st1/00000001.DAT\n"
                      "XX|ST02||Quarry road|st2\n"
                      "XX|ST03||No GPS|st3\n"
                      "YY|ST04|||st4/00000001.DAT\n"
                      "YY|ST05||Cut|st5\n");
    RunResult r = RunProgram("recreport", {"--inventory", "net.txt", "-o", "reports", "--jobs", "3"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, qktest::NativeText("XX.ST01.00   done\n"
                                        "XX.ST02      done\n"
                                        "XX.ST03      done\n"
                                        "YY.ST04      done\n"
                                        "YY.ST05      done, with problems (exit 1)\n"
                                        "recreport: 5 stations: 4 done, 1 failed or damaged: YY.ST05\n"));
    EXPECT_NE(r.err.find("YY.ST05: recreport: st5/00000002.DAT: damaged at byte "), std::string::npos) << r.err;
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir.file("reports")))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"XX.ST01.00.html", "XX.ST01.00.json", "XX.ST02.html", "XX.ST02.json",
                                               "XX.ST03.html", "XX.ST03.json", "YY.ST04.html", "YY.ST04.json",
                                               "YY.ST05.html", "YY.ST05.json", "index.html"}));
    const std::string index = qktest::ReadFile(dir.file("reports/index.html"));
    EXPECT_NE(index.find("<tr><td><a href=\"XX.ST01.00.html\">XX.ST01.00</a></td><td>Hill farm</td><td class=\"ok\">done</td>"),
              std::string::npos)
        << index;
    EXPECT_NE(index.find("<tr><td><a href=\"YY.ST05.html\">YY.ST05</a></td><td>Cut</td><td class=\"bad\">done, with "
                         "problems (exit 1)</td><td class=\"bad\"><div>Files: 1 damaged: see below</div>"),
              std::string::npos)
        << index;
    EXPECT_NE(index.find("<a href=\"XX.ST03.html\">XX.ST03</a></td><td>No GPS</td><td class=\"bad\">done</td><td "
                         "class=\"bad\"><div>Time stamps used: No GPS stamps"),
              std::string::npos)
        << index;
    EXPECT_NE(qktest::ReadFile(dir.file("reports/YY.ST04.json")).find("\"station\": {\"network\": \"YY\", \"station\": \"ST04\""),
              std::string::npos);
}

}  // namespace
