// SPDX-License-Identifier: MIT
// The simulated acquisition. Every quantity is computed from a model of the
// true instants: a sample clock with a drifting rate, pulses at whole UTC
// seconds, an on-board counter with its own rate error, and sentences that
// follow their pulse. Times are kept relative to the start second so that
// double precision holds nanoseconds over many hours.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "datsim.h"
#include "gavrok.h"
#include "qkdat.h"
#include "qkdat_sys.h"

namespace {

constexpr double kDreadyDelay = 42e-6;     // data-ready after the sample instant
constexpr double kCountClock = GAVROK_COUNT_CLOCK_HZ;  // count-channel clock
constexpr int kMaxEntriesPerRecord = 26;

// Small, fast, reproducible generator (xorshift64*).
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    double normal() {
        double u1 = uniform() + 1e-300, u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    bool chance(double p) { return p > 0 && uniform() < p; }
};

struct Civil {
    int year, month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
Civil ToCivil(int64_t seconds) {
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest % 3600 / 60);
    c.second = static_cast<int>(rest % 60);
    return c;
}

// An instant: whole start-relative seconds are exact, the rest a fraction.
std::string InstantText(int64_t startSeconds, double relative) {
    double whole = std::floor(relative);
    double fraction = relative - whole;
    long long ns = std::llround(fraction * 1e9);
    long long secs = startSeconds + static_cast<long long>(whole);
    if (ns >= 1000000000LL) {
        ns -= 1000000000LL;
        ++secs;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%09lld", secs, ns);
    return text;
}

std::string Sentence(const std::string &body) {
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", NmeaChecksum(body));
    return "$" + body + tail;
}

struct PendingSerial {
    double available;  // relative time at which the receiver has sent them
    GpsSerialRecord record;
};

class Simulation {
  public:
    explicit Simulation(const SimOptions &o)
        : o_(o), random_(o.seed), ppm_(o.driftPpm), countIndex_(o.countChannel ? o.markIndex + 1 : -1) {}

    int Run();

  private:
    double NextSampleTime();
    double SampleTime(int64_t i);
    uint64_t CounterAt(double relative) const;
    void Split(uint64_t value, uint32_t *low, uint32_t *high) const;
    int32_t CreateTimeField(int64_t seconds);
    GpsSerialRecord MakeSerial(uint32_t event, int64_t runSecond);
    bool OpenFile(uint32_t number, int64_t firstPoint);
    bool CloseFile();
    bool WriteEntries();
    void Truth(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Whether the instant t (seconds from the start second, as the
    // simulation runs them) lies inside the inserted leap second, and its
    // UTC time from the start second with 86400-second days: one second
    // less after the inserted second; inside it, the next midnight plus its
    // part of the inserted second (the truth file's convention).
    bool InLeap(double t) const {
        const double at = static_cast<double>(o_.leapMidnight - o_.startSeconds);
        return o_.leapMidnight != 0 && t >= at && t < at + 1.0;
    }
    double Utc(double t) const {
        return o_.leapMidnight != 0 && t >= static_cast<double>(o_.leapMidnight - o_.startSeconds) + 1.0 ? t - 1.0 : t;
    }

    const SimOptions &o_;
    Random random_;
    Random positionRandom_{0x5EED};
    double ppm_;
    int countIndex_;
    std::deque<double> times_;  // sample instants from sample number timesBase_ on
    int64_t timesBase_ = 0;
    int64_t generated_ = 0;
    double lastTime_ = 0;
    int64_t nextPulse_ = 1;  // relative second of the next pulse
    int fd_ = -1;
    std::FILE *truth_ = nullptr;
    std::vector<GpsPpsRecord> pendingPps_;
    std::deque<PendingSerial> pendingSerial_;
    int64_t wanderSecond_ = 0;
    bool toldCreateTime_ = false;
};

double Simulation::NextSampleTime() {
    if (generated_ == 0) {
        lastTime_ = o_.startFraction;
    } else {
        while (static_cast<int64_t>(lastTime_) > wanderSecond_) {
            ++wanderSecond_;
            ppm_ += o_.wanderPpm * random_.normal();
        }
        lastTime_ += 1.0 / (o_.rate * (1.0 + ppm_ * 1e-6));
    }
    ++generated_;
    return lastTime_;
}

// The instant of sample i (relative seconds); samples are asked for in
// increasing order with a small look-ahead.
double Simulation::SampleTime(int64_t i) {
    while (timesBase_ + static_cast<int64_t>(times_.size()) <= i) times_.push_back(NextSampleTime());
    while (timesBase_ < i - 64) {
        times_.pop_front();
        ++timesBase_;
    }
    return times_[static_cast<size_t>(i - timesBase_)];
}

uint64_t Simulation::CounterAt(double relative) const {
    double rate = (o_.counterType == 0 ? o_.counterFreq : 1e6) * (1.0 + o_.counterPpm * 1e-6);
    return o_.counterStart + static_cast<uint64_t>(std::floor(relative * rate));
}

void Simulation::Split(uint64_t value, uint32_t *low, uint32_t *high) const {
    if (o_.counterType == 0) {
        *low = static_cast<uint32_t>(value);
        *high = static_cast<uint32_t>(value >> 32);
    } else {
        *low = static_cast<uint32_t>(value % 1000000u);
        *high = static_cast<uint32_t>(value / 1000000u);
    }
}

GpsSerialRecord Simulation::MakeSerial(uint32_t event, int64_t runSecond) {
    GpsSerialRecord r;
    std::memset(&r, 0, sizeof r);
    r.Flags = 1;
    r.PpsEvent = event;
    // The UTC second of the pulse: across an inserted leap second the
    // seconds run on one ahead of UTC, and the inserted one is "23:59:60"
    // of the ending day.
    const bool leap = o_.leapMidnight != 0 && runSecond == o_.leapMidnight;
    const int64_t utcSecond = o_.leapMidnight != 0 && runSecond >= o_.leapMidnight ? runSecond - 1 : runSecond;
    Civil c = ToCivil(utcSecond);
    if (leap) c.second = 60;
    // The date fields: 1024 weeks early from a receiver that lost its week
    // count (the time of day is right).
    const Civil d = o_.weekRollover ? ToCivil(utcSecond - int64_t{1024} * 7 * 86400) : c;
    char hms[16], ddmmyy[16];
    std::snprintf(hms, sizeof hms, "%02d%02d%02d.00", c.hour, c.minute, c.second);
    std::snprintf(ddmmyy, sizeof ddmmyy, "%02d%02d%02d", d.day, d.month, d.year % 100);
    const bool noTime = random_.chance(o_.noTime);
    const char status = noTime ? 'V' : 'A';
    const int quality = noTime ? 0 : 1;
    std::vector<std::string> list;
    // The position fields: the recorded antenna's by default, as written.
    char lat[32] = "4807.038,N", lon[32] = "01131.000,E", alt[16] = "545.4";
    if (o_.positionGiven || o_.positionNoise > 0) {
        const double metres = 111320.0;
        double la = o_.latitude, lo = o_.longitude, al = o_.altitude;
        if (o_.positionNoise > 0) {
            la += positionRandom_.normal() * o_.positionNoise / metres;
            lo += positionRandom_.normal() * o_.positionNoise / (metres * std::cos(la * 3.141592653589793 / 180));
            al += positionRandom_.normal() * o_.positionNoise;
        }
        const double a = std::fabs(la), b = std::fabs(lo);
        std::snprintf(lat, sizeof lat, "%02d%08.5f,%c", static_cast<int>(a), (a - std::floor(a)) * 60, la < 0 ? 'S' : 'N');
        std::snprintf(lon, sizeof lon, "%03d%08.5f,%c", static_cast<int>(b), (b - std::floor(b)) * 60, lo < 0 ? 'W' : 'E');
        std::snprintf(alt, sizeof alt, "%.2f", al);
    }
    std::string kinds = o_.ggaOnly ? "GGA" : o_.sentences;
    size_t at = 0;
    while (at <= kinds.size()) {
        size_t comma = kinds.find(',', at);
        std::string kind = kinds.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char body[160];  // room for any field; a sentence too long for its slot is left out below
        body[0] = '\0';
        if (kind == "RMC")
            std::snprintf(body, sizeof body, "GPRMC,%s,%c,%s,%s,000.0,084.4,%s,003.1,W",
                          hms, status, lat, lon, ddmmyy);
        else if (kind == "GGA")
            std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,%d,%02d,0.9,%s,M,46.9,M,,",
                          hms, lat, lon, quality, o_.satellites, alt);
        else if (kind == "ZDA" && !noTime)
            std::snprintf(body, sizeof body, "GPZDA,%s,%02d,%02d,%04d,00,00", hms, d.day, d.month, d.year);
        else if (kind == "GLL")
            std::snprintf(body, sizeof body, "GPGLL,%s,%s,%s,%c", lat, lon, hms, status);
        else if (kind == "GSV")
            std::snprintf(body, sizeof body, "GPGSV,1,1,%02d,01,40,083,46,02,17,308,41", o_.satellites);
        if (body[0]) list.push_back(Sentence(body));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    int n = 0;
    for (const std::string &s : list) {
        if (n == GAVROK_NMEA_SLOTS || s.size() >= GAVROK_NMEA_SLOT_BYTES) continue;
        std::memcpy(r.NmeaStrings[n++], s.data(), s.size());
    }
    r.NmeaCount = n;
    return r;
}

void Simulation::Truth(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(truth_, fmt, args);
    va_end(args);
}

// FileCreateTime holds the creation second as a signed 32-bit count from
// 1970: up to 2038-01-19 03:14:07. A file created later (the recording
// runs on to 2106) gets the field's unset value, never a wrapped count;
// the first such file says so.
int32_t Simulation::CreateTimeField(int64_t seconds) {
    if (seconds >= INT32_MIN && seconds <= INT32_MAX && seconds != QkDatUnset) return static_cast<int32_t>(seconds);
    if (!toldCreateTime_)
        std::fprintf(stderr, "datsim: FileCreateTime cannot hold %lld; left unset (%d) from here on\n",
                     static_cast<long long>(seconds), QkDatUnset);
    toldCreateTime_ = true;
    return QkDatUnset;
}

bool Simulation::OpenFile(uint32_t number, int64_t firstPoint) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X.DAT", number);
    std::string path = o_.outDir + "/" + name;
    const double firstTime = SampleTime(firstPoint - o_.firstPoint);
    DatHeader h;
    QkDatInitHeader(&h);
    std::snprintf(h.DatApplication, sizeof h.DatApplication, "datsim");
    // A value a header field cannot hold is never stored wrapped: the
    // file's number stops the simulation, the creation time is left unset.
    if (number > static_cast<uint32_t>(INT32_MAX)) {
        std::fprintf(stderr, "datsim: file number %lu does not fit FileSeqNum (at most %ld)\n",
                     static_cast<unsigned long>(number), static_cast<long>(INT32_MAX));
        return false;
    }
    const int64_t created = o_.startSeconds + static_cast<int64_t>(std::floor(Utc(firstTime)));
    QkDatSetFileInfo(&h, name, CreateTimeField(created), static_cast<int32_t>(number), -1);
    // Sample numbers count modulo 2^32, like the counters: a file past the
    // 2^31 wrap starts at a number that reads negative, which the setter
    // (for which negative means "leave unset") would not store.
    h.FileStartPtNum = static_cast<int32_t>(static_cast<uint32_t>(firstPoint));
    // The start time as the PC clock gave it: off by the chosen error.
    double pc = Utc(firstTime) + o_.pcErrorSeconds;
    double pcWhole = std::floor(pc);
    Civil c = ToCivil(o_.startSeconds + static_cast<int64_t>(pcWhole));
    int32_t micro = static_cast<int32_t>(std::floor((pc - pcWhole) * 1e6));
    QkDatSetTimeType(&h, 0, QkTimeFirstPoint, h.FileStartPtNum, 0, -1);
    if (!QkDatSetTimeYmd(&h, 0, c.year, c.month, c.day, QkSourcePc) ||
        !QkDatSetTimeHms(&h, 0, c.hour, c.minute, c.second, micro, QkSourcePc)) {
        std::fprintf(stderr,
                     "datsim: the start time of %s (%04d-%02d-%02d %02d:%02d:%02d) does not fit the header's "
                     "time point (years 1900 to 2100)\n",
                     name, c.year, c.month, c.day, c.hour, c.minute, c.second);
        return false;
    }
    h.Channels = o_.channels;
    h.ChannelMarkIndex = o_.markIndex;
    h.ChannelPtsPerRecord = o_.pointsPerRecord;
    h.ChannelPtsPerFile = o_.pointsPerFile;
    for (int j = 0; j < o_.channels; ++j) {
        h.Channel[j].ChannelNumber = j + 1;
        const char *label = j == o_.markIndex ? "MARK" : j == countIndex_ ? "COUNT" : nullptr;
        if (label)
            std::snprintf(h.Channel[j].ChannelName, sizeof h.Channel[j].ChannelName, "%s", label);
        else
            std::snprintf(h.Channel[j].ChannelName, sizeof h.Channel[j].ChannelName, "CH%d", (j + 1) % 100);
    }
    h.AtodWordSize = 4;
    h.AtodDataCoding = 1;
    h.AtodSamplingRate = o_.rate;
    h.AtodSpsMeasured = o_.rate * (1.0 + o_.driftPpm * 1e-6);
    h.CounterType = o_.counterType;
    h.CounterFreq = o_.counterType == 0 ? static_cast<int32_t>(o_.counterFreq) : 1000000;
    // The file is made only once its header is known to be right.
    fd_ = QkSys.create(path.c_str());
    if (fd_ < 0) {
        std::fprintf(stderr, "datsim: cannot create %s\n", path.c_str());
        return false;
    }
    if (!QkDatWriteHeader(fd_, &h)) {
        std::fprintf(stderr, "datsim: cannot write %s\n", path.c_str());
        return false;
    }
    Truth("%s,%s,%lld,%s\n", InLeap(firstTime) ? "leapfile" : "file", name, static_cast<long long>(firstPoint),
          InstantText(o_.startSeconds, Utc(firstTime)).c_str());
    return true;
}

bool Simulation::WriteEntries() {
    // PPS entries are ready once their marked point is written; the
    // sentences once the receiver has sent them, a little after the pulse.
    for (size_t at = 0; at < pendingPps_.size(); at += kMaxEntriesPerRecord) {
        size_t n = std::min(pendingPps_.size() - at, static_cast<size_t>(kMaxEntriesPerRecord));
        if (!QkDatWriteRecord(fd_, QKDAT_TAG_TPPS, &pendingPps_[at], static_cast<uint32_t>(n * sizeof(GpsPpsRecord))))
            return false;
    }
    pendingPps_.clear();
    std::vector<GpsSerialRecord> ready;
    while (!pendingSerial_.empty() && pendingSerial_.front().available <= lastTime_) {
        ready.push_back(pendingSerial_.front().record);
        pendingSerial_.pop_front();
    }
    for (size_t at = 0; at < ready.size(); at += kMaxEntriesPerRecord) {
        size_t n = std::min(ready.size() - at, static_cast<size_t>(kMaxEntriesPerRecord));
        if (!QkDatWriteRecord(fd_, QKDAT_TAG_TSER, &ready[at], static_cast<uint32_t>(n * sizeof(GpsSerialRecord))))
            return false;
    }
    return true;
}

bool Simulation::CloseFile() {
    bool ok = QkDatWriteRecord(fd_, QKDAT_TAG_TEOF, nullptr, 0) == 1;
    ok = QkSysDefault.commit(fd_) == 0 && ok;
    ok = QkSys.close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
}

int Simulation::Run() {
    std::string truthPath = o_.outDir + "/truth.csv";
    truth_ = std::fopen(truthPath.c_str(), "w");
    if (!truth_) {
        std::fprintf(stderr, "datsim: cannot create %s\n", truthPath.c_str());
        return 1;
    }
    Truth("kind,id,sample,utc\n");
    // The records are committed once per file instead of once per record:
    // simulated data needs no durability record by record, and a long
    // simulation stays fast.
    QkSys.commit = [](int) { return 0; };

    int64_t totalPoints = static_cast<int64_t>(o_.pointsPerFile) * o_.files;
    if (o_.minutes > 0) totalPoints = static_cast<int64_t>(std::llround(o_.minutes * 60.0 * o_.rate));
    std::vector<int32_t> words(static_cast<size_t>(o_.pointsPerRecord) * o_.channels);
    const double twoPi = 6.283185307179586;
    int ok = 1;
    int64_t i = 0;
    uint32_t fileNumber = o_.firstFile;
    while (ok && i < totalPoints) {
        ok = OpenFile(fileNumber, o_.firstPoint + i);
        int64_t fileEnd = std::min(totalPoints, i + o_.pointsPerFile);
        while (ok && i < fileEnd) {
            int points = static_cast<int>(std::min<int64_t>(o_.pointsPerRecord, fileEnd - i));
            std::fill(words.begin(), words.end(), 0);
            for (int p = 0; p < points; ++p, ++i) {
                const double t = SampleTime(i);
                int32_t *w = &words[static_cast<size_t>(p) * o_.channels];
                for (int k = 0; k < o_.channels; ++k) {
                    if (k == o_.markIndex || k == countIndex_) continue;
                    double v = 2000000.0 * std::sin(twoPi * (0.5 + 0.3 * k) * t + k) + o_.noise * random_.normal();
                    w[k] = static_cast<int32_t>(v);
                }
                // The count word of an upcoming mark, countLead points early.
                if (countIndex_ >= 0 && i + o_.countLead > 0) {
                    double ahead = SampleTime(i + o_.countLead);
                    double before = SampleTime(i + o_.countLead - 1);
                    if (before < nextPulse_ && ahead >= nextPulse_) {
                        long long ticks = std::llround((t - static_cast<double>(nextPulse_)) * kCountClock);
                        w[countIndex_] = static_cast<int32_t>(ticks == 0 ? 1 : ticks);
                    }
                }
                if (i > 0 && t >= nextPulse_) {
                    const uint32_t event = o_.ppsStart + static_cast<uint32_t>(nextPulse_ - 1);
                    if (o_.markIndex >= 0) w[o_.markIndex] = static_cast<int32_t>(event);
                    Truth("%s,%u,%lld,%s\n", InLeap(t) ? "leapevent" : "event", event,
                          static_cast<long long>(o_.firstPoint + i), InstantText(o_.startSeconds, Utc(t)).c_str());
                    if (o_.markIndex >= 0) {
                        GpsPpsRecord pps;
                        pps.Flags = random_.chance(o_.badFlags) ? 1u : 3u;
                        pps.PpsEvent = event;
                        Split(CounterAt(static_cast<double>(nextPulse_)), &pps.CountAtPpsLow, &pps.CountAtPpsHigh);
                        Split(CounterAt(t + kDreadyDelay), &pps.CountAtDreadyLow, &pps.CountAtDreadyHigh);
                        if (!random_.chance(o_.dropPps)) pendingPps_.push_back(pps);
                        if (!random_.chance(o_.dropSerial)) {
                            double delay = o_.serialDelay + 0.1 * random_.uniform();
                            pendingSerial_.push_back({static_cast<double>(nextPulse_) + delay,
                                                      MakeSerial(event, o_.startSeconds + nextPulse_)});
                        }
                    }
                    ++nextPulse_;
                }
            }
            ok = QkDatWriteRecord(fd_, QKDAT_TAG_TA24, words.data(),
                                  static_cast<uint32_t>(points * o_.channels * 4));
            if (ok) ok = WriteEntries();
        }
        if (fd_ >= 0 && !CloseFile()) ok = 0;
        ++fileNumber;
    }
    std::fclose(truth_);
    return ok ? 0 : 1;
}

}  // namespace

unsigned NmeaChecksum(const std::string &body) {
    unsigned x = 0;
    for (unsigned char c : body) x ^= c;
    return x;
}

int RunSimulation(const SimOptions &options) {
    Simulation sim(options);
    return sim.Run();
}
