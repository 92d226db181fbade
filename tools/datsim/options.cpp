// SPDX-License-Identifier: MIT
// datsim's command line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datsim.h"
#include "qk_cli.h"

namespace {

// Turns the command line into a SimOptions: the loop in ParseSimOptions takes one option at a
// time, converts its value through Number, checks whole-number options against a table, and stores
// the result. Rules that involve several fields wait until the loop has ended, so options may come
// in any order and a repeated one replaces the earlier value. Fields whose option is absent keep
// what the caller's struct held, apart from the mark index and the file count, which can be
// derived at the end.
const char kHelp[] =
    "Usage: datsim [options]\n"
    "Writes a simulated GPS-marked recording sequence (\"%08X.DAT\") and\n"
    "truth.csv, the true UTC instant of every marked sample point and of\n"
    "every file's first sample point (to the nanosecond).\n"
    "\n"
    "  --out DIR             output directory (default .)\n"
    "  --seed N              random seed (default 1)\n"
    "  --start SECONDS       UTC start second since 1970 (default 1772366400)\n"
    "  --rate SPS            nominal sampling rate (default 100)\n"
    "  --channels N          channels, 1 to 65 (default 4)\n"
    "  --mark INDEX          mark channel index (default: last channel)\n"
    "  --no-mark             no mark channel (and no GPS marks)\n"
    "  --count-channel       channel after the mark holds pulse-to-sample ticks\n"
    "                        (needs more than 8 channels, mark not last)\n"
    "  --count-lead N        count word N points before the mark (default 0)\n"
    "  --record-points N     sample points per analog record (default 50)\n"
    "  --file-points N       sample points per file (default 1000)\n"
    "  --files N             number of files (default 3)\n"
    "  --minutes M           length of the recording; sets the number of files\n"
    "  --first-file N        sequence number of the first file (default 1)\n"
    "  --first-point N       FileStartPtNum of the first file (default 0)\n"
    "  --drift-ppm X         sample clock rate error (default 25)\n"
    "  --wander-ppm X        random walk of that error per second (default 0.5)\n"
    "  --noise COUNTS        noise on each data channel, standard deviation\n"
    "                        (default 5000; 0: the sinusoids alone)\n"
    "  --counter-type T      0: plain count; 1: 1 MHz seconds/microseconds pair\n"
    "  --counter-freq HZ     nominal counter frequency for type 0 (default 1193254)\n"
    "  --counter-ppm X       counter rate error (default -3)\n"
    "  --counter-start N     counter value at the start\n"
    "  --pps-start N         PpsEvent of the first pulse (default 1000)\n"
    "  --sentences LIST      sentence kinds: RMC,GGA,ZDA,GLL,GSV (default RMC,GGA,GSV)\n"
    "  --gga-only            time without date: GGA sentences only\n"
    "  --week-rollover       sentence dates 1024 weeks early, as a receiver that\n"
    "                        lost its GPS week count sends them\n"
    "  --leap-second S       insert a leap second (\"23:59:60\") before the UTC\n"
    "                        midnight S (seconds since 1970); truth.csv then\n"
    "                        gives times after it one second less than the\n"
    "                        seconds run, and instants inside it as rows of kind\n"
    "                        \"leapevent\" (and \"leapfile\") at S plus their part\n"
    "                        of the inserted second\n"
    "  --position LAT,LON,ALT  antenna position in the sentences: degrees north,\n"
    "                        east, metres (default 48.1173,11.516667,545.4)\n"
    "  --position-noise M    scatter of each fix around it, metres (default 0)\n"
    "  --pc-error S          error of the header start time (default 0.35)\n"
    "  --serial-delay S      sentences follow their pulse by this (default 0.45)\n"
    "  --drop-pps P          fraction of PPS entries lost\n"
    "  --drop-serial P       fraction of serial entries lost\n"
    "  --bad-flags P         fraction of PPS entries with invalid Flags\n"
    "  --no-time P           fraction of events whose sentences carry no usable time\n"
    "  --help                this text\n"
    "  --version             the version\n";

// The whole-number options and the values their fields can take; a value
// outside them is refused, never cast round into another one.
struct WholeOption {
    const char *name;
    // Both ends are allowed values. They are doubles because the value compared with them comes
    // from strtod.
    double lowest, highest;
};
// The bounds make the later integer casts exact. 18446744073709549568 is the largest double below
// 2^64; the next one up is 2^64 itself, which uint64_t cannot hold. Beyond 2^53 (9007199254740992)
// doubles skip whole numbers, so a start second there could silently become its neighbour. The
// leap second starts at 86400 because a leapMidnight of 0 means that none is inserted.
constexpr WholeOption kWholeOptions[] = {
    {"--seed", 0, 18446744073709549568.0},
    {"--start", -9007199254740992.0, 9007199254740992.0},
    {"--first-file", 0, 4294967295.0},
    {"--first-point", -2147483648.0, 2147483647.0},
    {"--counter-start", 0, 18446744073709549568.0},
    {"--pps-start", 0, 4294967295.0},
    {"--leap-second", 86400, 9007199254740992.0},
};

// False, with the reason on standard error, for a whole-number option
// whose value is not a whole number in its range.
bool WholeInRange(const std::string &option, double value) {
    for (const WholeOption &w : kWholeOptions) {
        if (option != w.name) continue;
        // NaN fails both comparisons and infinity fails one of them, so neither gets as far as a
        // cast.
        if (value >= w.lowest && value <= w.highest && value == std::floor(value)) return true;
        std::fprintf(stderr, "datsim: %s must be a whole number from %.0f to %.0f\n", w.name, w.lowest, w.highest);
        return false;
    }
    // Names missing from the table pass, unknown ones included; the option chain in
    // ParseSimOptions deals with those.
    return true;
}

// True only if the whole text is one number: "12x" stops at the x, and an empty text leaves end at
// its start. strtod also reads "nan" and "inf", so range tests on the value have to cope with
// them.
bool Number(const char *text, double *value) {
    char *end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

// Returns 0 to run, 1 when help or version text was printed, and 2 after a message on standard
// error. On 1 or 2 the struct may already hold the options read so far.
int ParseSimOptions(int argc, char **argv, SimOptions *o) {
    // The default mark index depends on --channels and --count-channel, which may still follow, so
    // it is set after the loop unless this is true.
    bool markGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 1;
        }
        if (a == "--version") {
            QkCliPrintVersion(stdout, "datsim", nullptr);
            return 1;
        }
        if (a == "--no-mark") {
            // -1 stands for no mark channel; the simulation then writes neither mark words nor PPS
            // and serial entries.
            o->markIndex = -1;
            markGiven = true;
            continue;
        }
        if (a == "--count-channel") {
            o->countChannel = true;
            continue;
        }
        if (a == "--gga-only") {
            o->ggaOnly = true;
            continue;
        }
        if (a == "--week-rollover") {
            o->weekRollover = true;
            continue;
        }
        // Options without a value have been handled above, so whatever gets here, known or not,
        // needs a following argument.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "datsim: %s needs a value (see --help)\n", a.c_str());
            return 2;
        }
        // The next argument is taken whatever it looks like, which lets negative numbers such as
        // "--drift-ppm -5" through.
        const char *v = argv[++i];
        double x = 0;
        // The outcome is only kept here, because --out, --sentences and --position take text that
        // need not be a number.
        bool numeric = Number(v, &x);
        if (a == "--out") o->outDir = v;
        else if (a == "--sentences") o->sentences = v;
        else if (a == "--position") {
            char tail = 0;
            // The trailing %c detects leftovers: "48,11,500m" converts four items instead of three
            // and is refused. The negated comparisons also refuse NaN. Latitude stops short of 90
            // because MakeSerial divides the longitude scatter by its cosine.
            if (std::sscanf(v, "%lf,%lf,%lf%c", &o->latitude, &o->longitude, &o->altitude, &tail) != 3 ||
                !(std::fabs(o->latitude) < 90) || !(std::fabs(o->longitude) <= 180) || !(std::fabs(o->altitude) < 10000)) {
                std::fprintf(stderr, "datsim: --position LAT,LON,ALT: degrees within range, metres\n");
                return 2;
            }
            // Makes MakeSerial format the position from these fields instead of using its fixed
            // text.
            o->positionGiven = true;
        }
        else if (!numeric) {
            std::fprintf(stderr, "datsim: unknown option or bad value: %s %s\n", a.c_str(), v);
            return 2;
        } else if (!WholeInRange(a, x)) {
            // WholeInRange has already printed the reason.
            return 2;
        } else if (a == "--seed") o->seed = static_cast<uint64_t>(x);
        else if (a == "--start") o->startSeconds = static_cast<int64_t>(x);
        else if (a == "--leap-second" && std::fmod(x, 86400.0) == 0) o->leapMidnight = static_cast<int64_t>(x);
        else if (a == "--rate") o->rate = x;
        else if (a == "--channels") o->channels = static_cast<int>(x);
        else if (a == "--mark") { o->markIndex = static_cast<int>(x); markGiven = true; }
        else if (a == "--count-lead") o->countLead = static_cast<int>(x);
        else if (a == "--record-points") o->pointsPerRecord = static_cast<int>(x);
        else if (a == "--file-points") o->pointsPerFile = static_cast<int>(x);
        else if (a == "--files") o->files = static_cast<int>(x);
        else if (a == "--minutes") o->minutes = x;
        else if (a == "--first-file") o->firstFile = static_cast<uint32_t>(x);
        else if (a == "--first-point") o->firstPoint = static_cast<int32_t>(x);
        else if (a == "--drift-ppm") o->driftPpm = x;
        else if (a == "--wander-ppm") o->wanderPpm = x;
        else if (a == "--noise") {
            // Written as a negated range so that NaN is refused too.
            if (!(x >= 0 && x <= 1e6)) {
                std::fprintf(stderr, "datsim: --noise must be from 0 to 1000000 counts\n");
                return 2;
            }
            o->noise = x;
        }
        else if (a == "--counter-type") o->counterType = static_cast<int>(x);
        else if (a == "--counter-freq") o->counterFreq = x;
        else if (a == "--counter-ppm") o->counterPpm = x;
        else if (a == "--counter-start") o->counterStart = static_cast<uint64_t>(x);
        else if (a == "--pps-start") o->ppsStart = static_cast<uint32_t>(x);
        else if (a == "--pc-error") o->pcErrorSeconds = x;
        else if (a == "--serial-delay") o->serialDelay = x;
        else if (a == "--drop-pps") o->dropPps = x;
        else if (a == "--drop-serial") o->dropSerial = x;
        else if (a == "--bad-flags") o->badFlags = x;
        else if (a == "--no-time") o->noTime = x;
        else if (a == "--position-noise" && x >= 0 && x <= 1000) o->positionNoise = x;
        else {
            // Known options whose branch carries a condition also end here when it fails:
            // --leap-second 100000 is whole and in range but not a multiple of 86400.
            std::fprintf(stderr, "datsim: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    // With a count channel the mark moves down one to leave the last channel for the count: 16
    // channels give mark 14 and count 15, or mark 15 without it.
    if (!markGiven) o->markIndex = o->countChannel ? o->channels - 2 : o->channels - 1;
    const char *problem = nullptr;
    // The first broken rule is the one reported, and later rules lean on earlier ones: the record
    // size test can take channels as 1 to 65. At 50 points per record, 28 channels (1400 words)
    // pass and 29 (1450) do not.
    if (o->channels < 1 || o->channels > 65) problem = "--channels must be 1 to 65";
    else if (o->markIndex < -1 || o->markIndex >= o->channels) problem = "--mark must name a channel";
    else if (o->countChannel && (o->channels <= 8 || o->markIndex < 0 || o->markIndex + 1 >= o->channels))
        problem = "--count-channel needs more than 8 channels and a mark channel that is not the last";
    else if (!(o->rate >= 1.0 && o->rate <= 100000.0)) problem = "--rate must be 1 to 100000";
    else if (o->pointsPerRecord < 1 || static_cast<long>(o->pointsPerRecord) * o->channels > 1408)
        problem = "--record-points times --channels must be 1 to 1408";
    else if (o->pointsPerFile < 1 || o->files < 1) problem = "--file-points and --files must be positive";
    else if (o->countLead < 0 || o->countLead > 32) problem = "--count-lead must be 0 to 32";
    else if (o->counterType == 0 && !(o->counterFreq >= 1000.0)) problem = "--counter-freq must be 1000 or more";
    if (problem) {
        std::fprintf(stderr, "datsim: %s\n", problem);
        return 2;
    }
    // A positive length replaces --files, rounding up to whole files: 1 minute at rate 100 is 6000
    // points, and with 1000 per file (6000 + 999) / 1000 truncates to 6. It follows the checks
    // because it divides by pointsPerFile.
    if (o->minutes > 0) {
        double points = o->minutes * 60.0 * o->rate;
        o->files = static_cast<int>((points + o->pointsPerFile - 1) / o->pointsPerFile);
    }
    return 0;
}
