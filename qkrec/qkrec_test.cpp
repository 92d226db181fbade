// SPDX-License-Identifier: MIT
// Tests of the recording library of stages on simulated recordings: the
// reader against the listing's sample values, the clock against the
// listing's time column and against the simulation's true times, stretches
// of restarted numbering, damaged files.
#include "qkrec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using qktest::RunProgram;
using qktest::TempDir;

// Runs the simulator inside the temporary directory, so "--out ." puts the recording there. The
// function returns void because ASSERT_EQ needs that; a failed assertion leaves this helper, not
// the test that called it.
void Simulate(const TempDir &dir, const std::vector<std::string> &options) {
    std::vector<std::string> args = {"--out", "."};
    args.insert(args.end(), options.begin(), options.end());
    qktest::RunResult r = RunProgram("datsim", args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// The listing's analog lines of one file: sample number, values, time text.
struct ListedPoint {
    std::vector<int32_t> values;
    // Kept as the printed text, so that times are compared digit for digit and not within a
    // tolerance.
    std::string time;
};

// Takes the listing apart by white space: point number, an index that is read and dropped, one
// value per channel, then the time. With 4 channels the time is therefore the seventh field. A
// wrong channel count would shift the time onto a value or past it.
std::map<int32_t, ListedPoint> ListedPoints(const std::string &asc, int channels) {
    std::map<int32_t, ListedPoint> points;
    std::istringstream in(qktest::PortableText(asc));
    std::string line;
    while (std::getline(in, line)) {
        // Analog lines start with the point number ("-" past 2^31).
        if (line.size() < 15 || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) continue;
        std::istringstream fields(line);
        int64_t sample;
        int index;
        // A line that starts with a digit but does not go on with two whole numbers is no analog
        // line.
        if (!(fields >> sample >> index)) continue;
        ListedPoint p;
        for (int k = 0; k < channels; ++k) {
            long v;
            fields >> v;
            p.values.push_back(static_cast<int32_t>(v));
        }
        fields >> p.time;
        // The key is the signed 32-bit number, the same form the reader's sample numbers take.
        // Should a number come twice in one file, the later line replaces the earlier.
        points[static_cast<int32_t>(sample)] = p;
    }
    return points;
}

// Six decimals, to match the listing's time column as text.
std::string TimeText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// Every sample point of the sequence read through the reader and timed by
// the clock, against rectext's /tsec listing of the same files.
void CheckAgainstListing(const TempDir &dir, int channels, int files, int wantQuality) {
    // The listing must be made first: the loop below opens its .ASC files one by one as the reader
    // reaches each recording file.
    qktest::RunResult listed = RunProgram("rectext", {"00000001.DAT", "/seq", "/tsec"}, dir.path());
    ASSERT_EQ(listed.exitCode, 0) << listed.out;
    const std::string first = dir.file("00000001.DAT");
    char error[256];
    QkRecReader *reader = QkRecOpen(first.c_str(), 1, error, sizeof error);
    ASSERT_NE(reader, nullptr) << error;
    // The clock goes over the recording on its own, apart from the reader. The two meet just
    // through the stretch and sample number that the reader's items carry.
    QkRecClock *clock = QkRecClockOpen(first.c_str(), 1, error, sizeof error);
    ASSERT_NE(clock, nullptr) << error;
    std::map<int32_t, ListedPoint> listing;
    int filesSeen = 0, compared = 0;
    std::map<int, int> qualities;
    QkRecItem item;
    while (QkRecNext(reader, &item) != QkRecEnd) {
        // A file's item comes before its analog items, so the listing is changed here before any
        // point of that file is looked up.
        if (item.Kind == QkRecFile) {
            ASSERT_NE(item.Header, nullptr);
            char asc[16];
            // File indexes count from 0 and the sequence starts at 00000001, so index 0 gives
            // 00000001.ASC. The name is hexadecimal: index 9 would give 0000000A.ASC.
            std::snprintf(asc, sizeof asc, "%08X.ASC", 1 + item.FileIndex);
            listing = ListedPoints(qktest::ReadFile(dir.file(asc)), channels);
            ++filesSeen;
        }
        if (item.Kind == QkRecFileEnd) {
            EXPECT_EQ(item.Damaged, 0) << item.Problem;
        }
        if (item.Kind != QkRecAnalog) continue;
        ASSERT_EQ(item.Channels, channels);
        for (int32_t p = 0; p < item.Points; ++p) {
            // Added as unsigned numbers because a signed sum past 2^31 - 1 would be undefined.
            // 2147483647 plus 1 becomes -2147483648, which is also how the listing's key reads.
            const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(item.FirstSample) + static_cast<uint32_t>(p));
            SCOPED_TRACE("sample " + std::to_string(sample));
            // A point the listing lacks makes at() throw, which fails the test instead of
            // comparing with an empty entry.
            const ListedPoint &want = listing.at(sample);
            // The samples lie point after point, with the channels of one point side by side. With
            // 4 channels, point 2 takes elements 8 to 11.
            std::vector<int32_t> got(item.Samples + p * channels, item.Samples + (p + 1) * channels);
            ASSERT_EQ(got, want.values);
            QkRecTime t;
            ASSERT_EQ(QkRecClockAt(clock, item.Stretch, sample, &t), 1);
            ASSERT_EQ(TimeText(t.Seconds), want.time);
            ++qualities[t.Quality];
            ++compared;
        }
    }
    EXPECT_EQ(filesSeen, files);
    EXPECT_GT(compared, 0);
    if (wantQuality == QkRecTimeInterpolated) {
        // The first points come before the first pulse, the last after the last.
        EXPECT_GT(qualities[QkRecTimeExtrapolated], 0);
        EXPECT_GT(qualities[QkRecTimeInterpolated], compared / 2);
    } else {
        // Without marks there is nothing to interpolate between, so one quality must hold for the
        // whole recording.
        EXPECT_EQ(qualities[wantQuality], compared);
    }
    QkRecClockClose(clock);
    QkRecClose(reader);
}

TEST(QkRecClock, TimesEveryPointAsTheListingDoes) {
    struct Case {
        const char *name;
        std::vector<std::string> options;
        int channels;
        int quality;
    };
    const Case cases[] = {
        {"pps counter", {"--files", "3"}, 4, QkRecTimeInterpolated},
        {"seconds counter", {"--files", "2", "--counter-type", "1"}, 4, QkRecTimeInterpolated},
        {"count channel", {"--files", "2", "--channels", "10", "--mark", "7", "--count-channel"}, 10,
         QkRecTimeInterpolated},
        {"no mark channel", {"--files", "2", "--no-mark"}, 4, QkRecTimePc},
        {"after 2038", {"--files", "2", "--start", "2200000000"}, 4, QkRecTimeInterpolated},
        {"numbers across 2^31", {"--files", "2", "--first-point", "2147483000"}, 4, QkRecTimeInterpolated},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Simulate(dir, c.options);
        // Reads the value of "--files" by its place, so a new case must name that option first,
        // and a count other than 2 or 3 needs a change here.
        const int files = c.options[1] == "3" ? 3 : 2;
        CheckAgainstListing(dir, c.channels, files, c.quality);
    }
}

// The true times of the marked points, by sample number.
std::map<int64_t, double> TrueEventTimes(const std::string &truthPath) {
    std::map<int64_t, double> times;
    // Keyed by the 64-bit number of the truth file, so numbers past 2^31 stay positive and in
    // order here; callers narrow them when they ask the clock.
    for (const qktest::TruthRow &row : qktest::ReadTruth(truthPath, "event")) times[row.sample] = row.utc;
    return times;
}

TEST(QkRecClock, MatchesTheTrueTimesAcrossLostMarksAndARestartedNumbering) {
    TempDir dir;
    // Two runs in one sequence: the second restarts the numbering an hour
    // later, so timing its points from the first run's stamps would be an
    // hour off.
    TempDir second;
    Simulate(dir, {"--files", "3", "--drop-pps", "0.2", "--drop-serial", "0.2", "--seed", "7"});
    // Numbered from 4 so that its files continue the first run's 1 to 3 and the sequence reads on
    // into them.
    Simulate(second, {"--files", "2", "--first-file", "4", "--start", "1772370000", "--seed", "8"});
    // Just the recordings are copied. The second run's truth.csv stays in its own directory, since
    // both runs use the same sample numbers and one table could not hold both.
    for (const char *name : {"00000004.DAT", "00000005.DAT"})
        qktest::WriteFile(dir.file(name), qktest::ReadFile(second.file(name)));
    // The index is the stretch number: 0 for the first run, 1 for the restarted numbering.
    const std::map<int64_t, double> truth[2] = {TrueEventTimes(dir.file("truth.csv")),
                                                 TrueEventTimes(second.file("truth.csv"))};
    const std::string first = dir.file("00000001.DAT");
    QkRecClock *clock = QkRecClockOpen(first.c_str(), 1, nullptr, 0);
    ASSERT_NE(clock, nullptr);
    for (int stretch = 0; stretch < 2; ++stretch) {
        int checked = 0;
        for (const auto &[sample, utc] : truth[stretch]) {
            QkRecTime t;
            ASSERT_EQ(QkRecClockAt(clock, stretch, static_cast<int32_t>(sample), &t), 1);
            SCOPED_TRACE("stretch " + std::to_string(stretch) + " sample " + std::to_string(sample));
            EXPECT_NEAR(t.Seconds, utc, 5e-6);
            if (t.Quality == QkRecTimeExtrapolated) {
                // A marked point whose own pulse or sentence was dropped at the edge of a run has
                // no stamp on one side. The distance is in seconds, so a stamp must still lie
                // within 3 seconds of it.
                EXPECT_LT(t.Distance, 3.0);
            } else {
                EXPECT_EQ(t.Quality, QkRecTimeInterpolated);
            }
            ++checked;
        }
        // Guards against an empty truth table, with which the loop above would pass without
        // checking anything.
        EXPECT_GT(checked, 10);
    }
    // Asking behind the kept stamps reads again and gives the same time.
    QkRecTime early, again;
    ASSERT_EQ(QkRecClockAt(clock, 0, truth[0].begin()->first, &early), 1);
    // The answer is overwritten by the next call; what counts is that the clock has moved on to
    // the second stretch before it is asked about the first again.
    ASSERT_EQ(QkRecClockAt(clock, 1, 500, &again), 1);
    ASSERT_EQ(QkRecClockAt(clock, 0, truth[0].begin()->first, &again), 1);
    EXPECT_EQ(early.Seconds, again.Seconds);
    QkRecClockClose(clock);

    // The stamps name their stretch; the second run's events start again.
    QkRecStamps *stamps = QkRecStampsOpen(first.c_str(), 1, nullptr, 0);
    ASSERT_NE(stamps, nullptr);
    QkRecStamp s;
    int perStretch[2] = {0, 0};
    while (QkRecStampsNext(stamps, &s)) {
        // These bounds are asserted, not merely expected, because the stretch is used as an index
        // into a two-element array below.
        ASSERT_GE(s.Stretch, 0);
        ASSERT_LE(s.Stretch, 1);
        EXPECT_EQ(s.Method, GavrokMethodPps);
        EXPECT_EQ(s.Stamp.Valid, static_cast<uint32_t>(GavrokStampComplete));
        ++perStretch[s.Stretch];
    }
    // Starts at -1 so that the 0 checked below must have been written by the call. The five files
    // are the first run's three and the second's two.
    int32_t damaged = -1;
    EXPECT_EQ(QkRecStampsFiles(stamps, &damaged), 5);
    EXPECT_EQ(damaged, 0);
    QkRecStampsClose(stamps);
    EXPECT_GT(perStretch[0], 10);
    EXPECT_GT(perStretch[1], 10);
}

// A recording over the leap second at the end of 2016, timed by pulse
// counter, by count channel and by time-only sentences: every point's time
// follows the one before, the marked points are within 2 us of the truth
// on both sides, and the points inside the inserted second (a second of
// points) hold 2016-12-31 23:59:59.999999 and say so.
TEST(QkRecClock, LeapSecondKeepsTimesInOrderAndRight) {
    // 2017-01-01 00:00:00 UTC, the first second after the inserted one. The recording starts 30
    // seconds before it, so the leap second falls near the middle of the 6000 points.
    const double midnight = 1483228800.0;
    const std::vector<std::vector<std::string>> layouts = {
        {}, {"--channels", "10", "--mark", "8", "--count-channel"}, {"--gga-only"}};
    for (const std::vector<std::string> &layout : layouts) {
        SCOPED_TRACE(layout.empty() ? "pulse counter" : layout[0]);
        TempDir dir;
        std::vector<std::string> options = {"--files", "6", "--start", "1483228770", "--leap-second", "1483228800"};
        options.insert(options.end(), layout.begin(), layout.end());
        Simulate(dir, options);
        std::map<int64_t, double> truth = TrueEventTimes(dir.file("truth.csv"));
        std::set<int64_t> inLeap;
        for (const qktest::TruthRow &row : qktest::ReadTruth(dir.file("truth.csv"), "leapevent")) inLeap.insert(row.sample);
        // Marks come once a second, so just one falls inside the inserted second. It is kept apart
        // from the ordinary events, whose points must not be flagged as leap.
        ASSERT_EQ(inLeap.size(), 1u);
        QkRecClock *clock = QkRecClockOpen(dir.file("00000001.DAT").c_str(), 1, nullptr, 0);
        ASSERT_NE(clock, nullptr);
        double last = 0;
        int held = 0, checked = 0;
        for (int32_t sample = 0; sample < 6000; ++sample) {
            QkRecTime t;
            ASSERT_EQ(QkRecClockAt(clock, 0, sample, &t), 1) << sample;
            // Equal times are allowed, since the points held in the leap second share one time.
            ASSERT_GE(t.Seconds, last) << sample;
            last = t.Seconds;
            if (t.Leap) {
                // One microsecond before midnight: 1483228800000000 - 1 = 1483228799999999.
                // Compared in whole microseconds, so the rounding of the double does not matter.
                EXPECT_EQ(QkRecMicroseconds(t.Seconds), static_cast<int64_t>(midnight) * 1000000 - 1) << sample;
                ++held;
            }
            if (inLeap.count(sample)) {
                EXPECT_EQ(t.Leap, 1) << sample;
            }
            auto it = truth.find(sample);
            // Points between marks have no true time to compare with; the order and leap checks
            // above still cover them.
            if (it == truth.end()) continue;
            EXPECT_EQ(t.Leap, 0) << sample;
            EXPECT_NEAR(t.Seconds, it->second, 2e-6) << sample;
            ++checked;
        }
        // The inserted second holds 100 points at this recording's rate. More would mean that
        // neighbours were held too, fewer that some points slipped past the hold.
        EXPECT_EQ(held, 100);
        EXPECT_GT(checked, 50);
        QkRecClockClose(clock);
    }
}

// A recording made after 2038 whose sample numbers pass 2^31: every marked
// point keeps its true time.
TEST(QkRecClock, MatchesTheTrueTimesAfter2038AcrossTheNumberWrap) {
    TempDir dir;
    // Numbers from 2147483000 pass 2^31 - 1 after 648 points, so the wrap falls inside the first
    // file's 1000 points.
    Simulate(dir, {"--files", "2", "--start", "2200000000", "--first-point", "2147483000"});
    const std::map<int64_t, double> truth = TrueEventTimes(dir.file("truth.csv"));
    QkRecClock *clock = QkRecClockOpen(dir.file("00000001.DAT").c_str(), 1, nullptr, 0);
    ASSERT_NE(clock, nullptr);
    int afterWrap = 0;
    for (const auto &[sample, utc] : truth) {
        SCOPED_TRACE("sample " + std::to_string(sample));
        QkRecTime t;
        // The clock takes the recording's 32-bit number: the truth's 2147483648 is asked for as
        // -2147483648.
        ASSERT_EQ(QkRecClockAt(clock, 0, static_cast<int32_t>(static_cast<uint32_t>(sample)), &t), 1);
        EXPECT_NEAR(t.Seconds, utc, 5e-6);
        if (sample > INT32_MAX) ++afterWrap;
    }
    EXPECT_GT(afterWrap, 5);
    QkRecClockClose(clock);
}

TEST(QkRecReader, HandsOutWhatPrecedesDamageAndSaysWhere) {
    TempDir dir;
    Simulate(dir, {"--files", "2"});
    // The uncut bytes are kept in memory because each case overwrites the file on disk with a
    // shorter copy.
    const std::string whole = qktest::ReadFile(dir.file("00000002.DAT"));
    struct Case {
        const char *name;
        size_t length;
        // Where the damage is reported: the start of the record that is not whole, not the byte
        // where the file stops. A file cut at 4096 + 816 + 100 = 5012 is reported at 4912, and one
        // cut within its header at 0.
        int64_t offset;
        const char *problem;
    };
    // Records of 50 points of 4 channels: tag 16 bytes, data 800 bytes.
    const Case cases[] = {
        {"inside a record's data", 4096 + 816 + 100, 4096 + 816, "record data cut short"},
        {"inside a tag", 4096 + 816 + 10, 4096 + 816, "record tag cut short"},
        {"no end record", 4096 + 816, 4096 + 816, "no end record"},
        {"inside the header", 1000, 0, "header cut short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qktest::WriteFile(dir.file("00000002.DAT"), whole.substr(0, c.length));
        QkRecReader *reader = QkRecOpen(dir.file("00000001.DAT").c_str(), 1, nullptr, 0);
        ASSERT_NE(reader, nullptr);
        QkRecItem item;
        int points[2] = {0, 0};
        std::vector<std::string> ends;
        while (QkRecNext(reader, &item) != QkRecEnd) {
            if (item.Kind == QkRecAnalog) points[item.FileIndex] += item.Points;
            if (item.Kind != QkRecFileEnd) continue;
            // Kind of damage and place go into one text, such as "record tag cut short@4912", so
            // that one comparison checks both.
            ends.push_back(item.Damaged ? std::string(item.Problem) + "@" + std::to_string(item.DamageOffset)
                                        : "whole");
        }
        // Asking again after the end must give the end again.
        EXPECT_EQ(QkRecNext(reader, &item), QkRecEnd);
        QkRecClose(reader);
        EXPECT_EQ(points[0], 1000);
        // One whole record of 50 points precedes the cut in the first three cases and must still
        // be handed out. With a cut header no point can be read.
        EXPECT_EQ(points[1], c.offset > 0 ? 50 : 0);
        // A file gives one end item even when its header is cut, so both files must appear here.
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends[0], "whole");
        EXPECT_EQ(ends[1], std::string(c.problem) + "@" + std::to_string(c.offset));
    }
}

TEST(QkRecReader, RefusesWhatIsNoSequenceStart) {
    TempDir dir;
    Simulate(dir, {"--files", "1"});
    char error[256];
    EXPECT_EQ(QkRecOpen(dir.file("missing.DAT").c_str(), 0, error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("no such file"), std::string::npos);
    // The same bytes under another name: the refusal below can then come from the name alone, and
    // the last open, with 0 for the second argument, shows that the content is readable.
    qktest::WriteFile(dir.file("run1.DAT"), qktest::ReadFile(dir.file("00000001.DAT")));
    EXPECT_EQ(QkRecOpen(dir.file("run1.DAT").c_str(), 1, error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("eight hexadecimal digits"), std::string::npos);
    QkRecReader *alone = QkRecOpen(dir.file("run1.DAT").c_str(), 0, error, sizeof error);
    ASSERT_NE(alone, nullptr);
    QkRecClose(alone);
}

}  // namespace

namespace {

// std::to_string prints a double with six decimals, so two stamps count as equal when their times
// agree to the printed microsecond.
std::string StampLine(const QkRecStamp &s) {
    return std::to_string(s.Stretch) + " " + std::to_string(s.Stamp.Sample) + " " +
           std::to_string(s.Stamp.SecSince1970);
}

// Reads the object to its end, so it has nothing left to give afterwards; closing it stays with
// the caller.
std::vector<std::string> StampLines(QkRecStamps *stamps) {
    std::vector<std::string> lines;
    QkRecStamp s;
    while (QkRecStampsNext(stamps, &s)) lines.push_back(StampLine(s));
    return lines;
}

}  // namespace

// Each stamps object merges in its own ring: two recordings read in turn,
// item by item, give exactly the stamps each gives alone, and a clock of the
// one may be asked while the other's stamps are read.
TEST(QkRecStamps, ObjectsOpenSideBySideDoNotMix) {
    TempDir a, b;
    Simulate(a, {"--files", "2"});
    // Another start time and lost pulses make the two recordings' stamps differ, so a stamp that
    // strayed into the wrong object would change the lines.
    Simulate(b, {"--files", "2", "--start", "2200000000", "--drop-pps", "0.2"});
    const std::string fa = a.file("00000001.DAT"), fb = b.file("00000001.DAT");
    QkRecStamps *alone = QkRecStampsOpen(fa.c_str(), 1, nullptr, 0);
    ASSERT_NE(alone, nullptr);
    const std::vector<std::string> wantA = StampLines(alone);
    QkRecStampsClose(alone);
    alone = QkRecStampsOpen(fb.c_str(), 1, nullptr, 0);
    ASSERT_NE(alone, nullptr);
    const std::vector<std::string> wantB = StampLines(alone);
    QkRecStampsClose(alone);
    // Two empty lists would compare equal and prove nothing.
    ASSERT_GT(wantA.size(), 10u);
    ASSERT_GT(wantB.size(), 10u);

    QkRecStamps *sa = QkRecStampsOpen(fa.c_str(), 1, nullptr, 0);
    QkRecStamps *sb = QkRecStampsOpen(fb.c_str(), 1, nullptr, 0);
    QkRecClock *clock = QkRecClockOpen(fa.c_str(), 1, nullptr, 0);
    ASSERT_TRUE(sa && sb && clock);
    std::vector<std::string> gotA, gotB;
    QkRecStamp s;
    bool moreA = true, moreB = true;
    int32_t sample = 0;
    while (moreA || moreB) {
        // The assignment inside the condition stores whether a stamp came. After the first 0 the
        // object is not asked again, and the other one is read on alone to its end.
        if (moreA && (moreA = QkRecStampsNext(sa, &s) != 0)) gotA.push_back(StampLine(s));
        if (moreB && (moreB = QkRecStampsNext(sb, &s) != 0)) gotB.push_back(StampLine(s));
        QkRecTime t;
        // The answer is not checked. The call is there to make the clock read its own stamps
        // between the reads of the other two objects.
        QkRecClockAt(clock, 0, sample, &t);
        sample += 100;
    }
    QkRecClockClose(clock);
    QkRecStampsClose(sa);
    QkRecStampsClose(sb);
    EXPECT_EQ(gotA, wantA);
    EXPECT_EQ(gotB, wantB);
}
