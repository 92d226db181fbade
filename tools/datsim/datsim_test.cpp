// SPDX-License-Identifier: MIT
// Tests of the simulated acquisition: the physics of what it writes, checked
// against its ground truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_expect.h"
#include "gavrok.h"
#include "qkdat.h"
#include "qkdat_sys.h"
#include "recording.h"
#include "testsupport.h"

namespace {

struct TruthEvent {
    int64_t sample;
    long double utc;
};

struct Recording {
    std::map<uint32_t, TruthEvent> events;        // by PpsEvent
    std::map<std::string, TruthEvent> files;      // by name
    std::vector<GpsPpsRecord> pps;
    std::vector<GpsSerialRecord> serial;
    std::map<int64_t, std::vector<int32_t>> marked;  // sample -> its point
    std::vector<std::pair<int64_t, std::vector<int32_t>>> points;
    DatHeader header;
};

// Runs datsim into dir with the given options and reads its truth.csv
// into events (by PpsEvent) and files (by name).
void RunDatsim(const qktest::TempDir &dir, const std::vector<std::string> &args,
               std::map<uint32_t, TruthEvent> *events, std::map<std::string, TruthEvent> *files) {
    std::vector<std::string> all = {"--out", dir.path()};
    all.insert(all.end(), args.begin(), args.end());
    auto r = qktest::RunProgram("datsim", all, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream truth(qktest::ReadFile(dir.file("truth.csv")));
    std::string line;
    std::getline(truth, line);
    while (std::getline(truth, line)) {
        std::string kind, id, sample, utc;
        std::istringstream l(line);
        std::getline(l, kind, ',');
        std::getline(l, id, ',');
        std::getline(l, sample, ',');
        std::getline(l, utc, ',');
        TruthEvent e{std::stoll(sample), std::stold(utc)};
        if (kind == "event")
            (*events)[static_cast<uint32_t>(std::stoul(id))] = e;
        else
            (*files)[id] = e;
    }
}

Recording Simulate(const std::vector<std::string> &args) {
    qktest::TempDir dir;
    Recording rec;
    RunDatsim(dir, args, &rec.events, &rec.files);
    for (const auto &f : rec.files) {
        int fd = QkSys.openRead(dir.file(f.first).c_str());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(QkDatReadHeader(fd, &rec.header), 1);
        int64_t sample = rec.header.FileStartPtNum;
        DatTag tag;
        static unsigned char data[100000];
        while (QkDatReadTag(fd, &tag) && tag.TagId != QKDAT_TAG_TEOF) {
            EXPECT_EQ(QkDatReadData(fd, data, tag.TagBytes), 1);
            if (tag.TagId == QKDAT_TAG_TA24) {
                int channels = rec.header.Channels;
                for (uint32_t at = 0; at < tag.TagBytes; at += 4 * channels, ++sample) {
                    std::vector<int32_t> point(channels);
                    std::memcpy(point.data(), data + at, 4 * channels);
                    rec.points.push_back({sample, point});
                }
            } else if (tag.TagId == QKDAT_TAG_TPPS) {
                for (uint32_t at = 0; at + 24 <= tag.TagBytes; at += 24) {
                    GpsPpsRecord p;
                    std::memcpy(&p, data + at, 24);
                    rec.pps.push_back(p);
                }
            } else if (tag.TagId == QKDAT_TAG_TSER) {
                for (uint32_t at = 0; at + 596 <= tag.TagBytes; at += 596) {
                    GpsSerialRecord s;
                    std::memcpy(&s, data + at, 596);
                    rec.serial.push_back(s);
                }
            }
        }
        EXPECT_EQ(tag.TagId, QKDAT_TAG_TEOF);
        QkSys.close(fd);
    }
    return rec;
}

}  // namespace

struct PhysicsCase {
    const char *name;
    std::vector<std::string> args;
    double tickSeconds;  // one counter tick
};

TEST(Datsim, MarksCountersAndCountChannelFollowTheTrueInstants) {
    const PhysicsCase cases[] = {
        {"type 0 counter", {"--files", "3", "--counter-type", "0"}, 1.0 / 1193254},
        {"type 1 counter", {"--files", "3", "--counter-type", "1", "--counter-start", "4294000000000"}, 1e-6},
        {"count channel", {"--channels", "10", "--count-channel", "--rate", "500", "--file-points", "3000"}, 1.0 / 1193254},
    };
    for (const PhysicsCase &c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec = Simulate(c.args);
        ASSERT_GE(rec.events.size(), 5u);
        const int mark = rec.header.ChannelMarkIndex;
        const int count = c.args[1] == "10" ? mark + 1 : -1;
        // Consecutive events, exactly one second of true time apart (the
        // marked point is the first after the pulse: within one sample).
        const double samplePeriod = 1.0 / rec.header.AtodSamplingRate;
        uint32_t previous = 0;
        for (const auto &e : rec.events) {
            if (previous) {
                EXPECT_EQ(e.first, previous + 1);
                long double pulse = std::floor(e.second.utc);
                EXPECT_LT(e.second.utc - pulse, samplePeriod * 1.001L);
            }
            previous = e.first;
        }
        // The mark channel holds the event number at the marked point, 0 elsewhere.
        std::map<int64_t, uint32_t> markAt;
        for (const auto &e : rec.events) markAt[e.second.sample] = e.first;
        for (const auto &p : rec.points) {
            auto it = markAt.find(p.first);
            EXPECT_EQ(static_cast<uint32_t>(p.second[mark]), it == markAt.end() ? 0u : it->second);
            if (count >= 0 && it != markAt.end()) {
                // Ticks of 1.25 MHz from the pulse to the marked point.
                long double delay = rec.events[it->second].utc - std::floor(rec.events[it->second].utc);
                EXPECT_LE(std::fabs(static_cast<double>(p.second[count] - delay * 1250000.0L)), 1.0);
            }
        }
        // Counter difference = pulse to data-ready (42 us after the sample).
        ASSERT_EQ(rec.pps.size(), rec.events.size());
        for (const GpsPpsRecord &p : rec.pps) {
            EXPECT_EQ(p.Flags, 3u);
            const TruthEvent &e = rec.events.at(p.PpsEvent);
            double trueDelay = static_cast<double>(e.utc - std::floor(e.utc)) + 42e-6;
            int32_t ticks = GavrokCountDelta(p.CountAtDreadyLow, p.CountAtDreadyHigh, p.CountAtPpsLow,
                                             p.CountAtPpsHigh, rec.header.CounterType);
            EXPECT_NEAR(ticks * c.tickSeconds, trueDelay, c.tickSeconds * 1.01 + trueDelay * 5e-6);
        }
        // Every event's sentences check and carry the pulse's UTC second;
        // those of the last pulse may come after the recording stopped.
        ASSERT_GE(rec.serial.size() + 1, rec.events.size());
        for (const GpsSerialRecord &s : rec.serial) {
            ASSERT_GE(s.NmeaCount, 1);
            for (int k = 0; k < s.NmeaCount; ++k) {
                NmeaFields f;
                EXPECT_EQ(GavrokNmeaSplit(s.NmeaStrings[k], &f), 1) << s.NmeaStrings[k];
            }
            double seconds = 0;
            int32_t ds = 0, ts = 0;
            EXPECT_EQ(GavrokNmeaDateTime(s.NmeaStrings[0], &seconds, &ds, &ts), 1);
            EXPECT_EQ(seconds, static_cast<double>(std::floor(rec.events.at(s.PpsEvent).utc)));
        }
    }
}

TEST(Datsim, FaultsAndOptionErrors) {
    Recording rec = Simulate({"--files", "4", "--drop-pps", "0.3", "--bad-flags", "0.2", "--seed", "7"});
    size_t bad = 0;
    for (const GpsPpsRecord &p : rec.pps) bad += p.Flags != 3u;
    EXPECT_LT(rec.pps.size(), rec.events.size());
    EXPECT_GT(bad, 0u);

    qktest::TempDir dir;
    const std::vector<std::string> refused[] = {
        {"--channels", "66"}, {"--channels", "8", "--count-channel"}, {"--rate", "0"}, {"--bogus", "1"}, {"--files"}};
    for (const auto &args : refused) {
        SCOPED_TRACE(args[0]);
        auto r = qktest::RunProgram("datsim", args, dir.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_FALSE(r.err.empty());
    }
}

// --help and --version answer on standard output with exit code 0 and
// write nothing.
TEST(DatsimCommandLine, HelpAndVersion) {
    qktest::TempDir dir;
    auto r = qktest::RunProgram("datsim", {"--version"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, qktest::NativeText(qktest::VersionText("datsim", "")));
    EXPECT_EQ(r.err, "");
    r = qktest::RunProgram("datsim", {"--help"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind(qktest::NativeText("Usage: datsim [options]\n"), 0), 0u) << r.out;
    EXPECT_NE(r.out.find(qktest::NativeText("  --version             the version\n")), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A header field gets the simulated value only when it can hold it: the
// last value that fits is stored as it is, the first that does not stops
// the run with a reason (the file number, the start time of time point 0)
// or, for the creation time, which the recording runs on past, leaves the
// field unset; never a wrapped value.
TEST(Datsim, HeaderFieldsHoldTheirValuesOrTheRunSaysSo) {
    namespace off = qktest::off;
    struct FieldCase {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
        const char *file;    // the first file
        size_t fieldOffset;  // the field of its header checked; 0: no file made
        int32_t field;
        const char *err;     // a line of standard error; "": nothing there
    };
    const FieldCase cases[] = {
        {"FileSeqNum, last that fits", {"--first-file", "2147483647"}, 0, "7FFFFFFF.DAT", off::FileSeqNum, INT32_MAX, ""},
        {"FileSeqNum, first that does not", {"--first-file", "2147483646", "--files", "3"}, 1, "7FFFFFFE.DAT", off::FileSeqNum,
         2147483646, "datsim: file number 2147483648 does not fit FileSeqNum (at most 2147483647)\n"},
        {"FileCreateTime, last that fits", {"--start", "2147483647"}, 0, "00000001.DAT", off::FileCreateTime, INT32_MAX, ""},
        {"FileCreateTime, first that does not", {"--start", "2147483648"}, 0, "00000001.DAT", off::FileCreateTime, QkDatUnset,
         "datsim: FileCreateTime cannot hold 2147483648; left unset (-12345) from here on\n"},
        {"time point 0, last second of 2100", {"--start", "4133980799", "--pc-error", "0"}, 0,
         "00000001.DAT", off::TimePoint0 + off::TpYear, 2100, "datsim: FileCreateTime cannot hold 4133980799;"},
        {"time point 0, first second of 2101", {"--start", "4133980800", "--pc-error", "0"}, 1, "00000001.DAT", 0, 0,
         "datsim: the start time of 00000001.DAT (2101-01-01 00:00:00) does not fit the header's time point"},
        {"--first-point past its field", {"--first-point", "2147483648"}, 2, "00000001.DAT", 0, 0,
         "datsim: --first-point must be a whole number from -2147483648 to 2147483647\n"},
        {"--first-file below 0", {"--first-file", "-1"}, 2, "00000001.DAT", 0, 0, "datsim: --first-file must be"},
        {"--pps-start past 2^32", {"--pps-start", "4294967296"}, 2, "00000001.DAT", 0, 0, "datsim: --pps-start must be"},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.name);
        qktest::TempDir dir;
        std::vector<std::string> args = {"--out", dir.path(), "--files", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = qktest::RunProgram("datsim", args, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(qktest::PortableText(r.err).find(c.err), std::string::npos) << r.err;
        if (!*c.err) {
            EXPECT_EQ(r.err, "");
        }
        const std::string first = dir.file(c.file);
        if (c.fieldOffset == 0) {
            EXPECT_FALSE(std::filesystem::exists(first));
            continue;
        }
        const std::string bytes = qktest::ReadFile(first);
        ASSERT_GE(bytes.size(), c.fieldOffset + 4);
        int32_t value;
        std::memcpy(&value, bytes.data() + c.fieldOffset, 4);
        EXPECT_EQ(value, c.field);
    }
}

// --- The merge over simulated recordings ---------------------------------------

namespace {

struct MergeRun {
    std::vector<uint32_t> expected;  // events with a mark, a valid PPS entry and a serial entry
    std::vector<TimeStamp> stamps;
    std::map<uint32_t, TruthEvent> events;  // truth
};

// Simulates a recording and feeds its records, in the order of the files,
// to the merge, as the programs' time-stamp pass does.
MergeRun MergeSimulated(const std::vector<std::string> &args) {
    qktest::TempDir dir;
    MergeRun run;
    std::map<std::string, TruthEvent> files;
    RunDatsim(dir, args, &run.events, &files);
    std::map<uint32_t, int> contributions;
    GavrokMergeReset();
    uint32_t lastEvent = 0;
    double lastTime = 0;
    bool first = true;
    for (const auto &file : files) {  // in the order of their names
        int fd = QkSys.openRead(dir.file(file.first).c_str());
        EXPECT_GE(fd, 0);
        DatHeader h;
        EXPECT_EQ(QkDatReadHeader(fd, &h), 1);
        if (first) {
            first = false;
            const TimePoint &p = h.TimePoint[0];
            GavrokDateToSeconds(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Microsecond, &lastTime);
        }
        int32_t countIndex = -1;
        GavrokTimingMethod(h.Channels, h.ChannelMarkIndex, &countIndex);
        const double ticks = 1250000.0 / h.AtodSamplingRate + 0.5;
        int32_t sample = h.FileStartPtNum;
        DatTag tag;
        static int32_t data[100000];
        while (QkDatReadTag(fd, &tag) && tag.TagId != QKDAT_TAG_TEOF) {
            EXPECT_EQ(QkDatReadData(fd, data, tag.TagBytes), 1);
            int32_t complete = 0;
            if (tag.TagId == QKDAT_TAG_TA24) {
                const int32_t points = static_cast<int32_t>(tag.TagBytes / 4 / h.Channels);
                for (int32_t i = 0; i < points; ++i)
                    if (int32_t v = data[i * h.Channels + h.ChannelMarkIndex]) contributions[static_cast<uint32_t>(v)] |= 1;
                GavrokMergeAnalog(data, points, h.Channels, sample, h.ChannelMarkIndex, countIndex, ticks, nullptr,
                                  &complete);
                sample += points;
            } else if (tag.TagId == QKDAT_TAG_TPPS) {
                std::vector<GpsPpsRecord> pps(tag.TagBytes / sizeof(GpsPpsRecord));
                std::memcpy(pps.data(), data, pps.size() * sizeof pps[0]);
                for (const GpsPpsRecord &p : pps)
                    if (p.Flags == 3) contributions[p.PpsEvent] |= 2;
                GavrokMergePps(pps.data(), static_cast<int32_t>(pps.size()), nullptr, &complete);
            } else if (tag.TagId == QKDAT_TAG_TSER) {
                std::vector<GpsSerialRecord> serial(tag.TagBytes / sizeof(GpsSerialRecord));
                std::memcpy(serial.data(), data, serial.size() * sizeof serial[0]);
                for (const GpsSerialRecord &s : serial) contributions[s.PpsEvent] |= 4;
                GavrokMergeSerial(serial.data(), static_cast<int32_t>(serial.size()), 0, &lastEvent, &lastTime,
                                  nullptr, &complete);
            }
            TimeStamp t;
            for (int32_t n = 0; n < complete; ++n)
                if (GavrokMergeNext(&t)) run.stamps.push_back(t);
        }
        QkSys.close(fd);
    }
    for (const auto &c : contributions)
        if (c.second == 7) run.expected.push_back(c.first);
    return run;
}

}  // namespace

// PPS and serial entries lost alone, together, or with sentences that give
// only the time of day and a PC clock hours off: every event whose three
// contributions are all in the recording gives its time stamp, at the UTC
// second of its pulse.
TEST(Datsim, EveryCompleteEventGivesItsTimeStamp) {
    const std::vector<std::string> cases[] = {
        {"--drop-pps", "0.3", "--drop-serial", "0.3", "--seed", "5"},
        {"--drop-pps", "0.2", "--drop-serial", "0.2", "--seed", "9"},
        {"--drop-pps", "0.3", "--bad-flags", "0.1"},
        {"--drop-serial", "0.3", "--serial-delay", "1.5"},
        {"--gga-only", "--pc-error", "-18000", "--drop-serial", "0.5"},
        {"--gga-only", "--pc-error", "7200"},
    };
    for (const auto &args : cases) {
        std::string what;
        for (const std::string &a : args) what += a + " ";
        SCOPED_TRACE(what);
        std::vector<std::string> all = {"--minutes", "5", "--start", "1798761450"};  // across midnight into 2027
        all.insert(all.end(), args.begin(), args.end());
        MergeRun run = MergeSimulated(all);
        std::vector<uint32_t> got;
        for (const TimeStamp &t : run.stamps) got.push_back(t.PpsEvent);
        EXPECT_EQ(got, run.expected);
        EXPECT_GT(run.expected.size(), 50u);
        for (const TimeStamp &t : run.stamps)
            EXPECT_EQ(t.SecSince1970, std::floor(static_cast<double>(run.events.at(t.PpsEvent).utc))) << t.PpsEvent;
    }
}
