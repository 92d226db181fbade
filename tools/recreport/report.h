/* SPDX-License-Identifier: MIT */
// recreport: a station-health report of recordings, as one self-contained
// HTML page and as JSON figures.
//
// The analysis reads each part of the run (a recording, or a sequence from
// its first name) in two streaming passes with bounded memory: the
// time-stamp pass for the stamp figures, then the reader beside the sample
// clock for the channels, marks, sentences, files and timing quality.
#ifndef TOOLS_RECREPORT_REPORT_H
#define TOOLS_RECREPORT_REPORT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qkrec.h"
#include "series.h"

struct ReportOptions {
    std::vector<std::string> inputs;
    bool sequence = false;
    std::string html;  // empty: none
    std::string json;  // empty: none
    std::string dygraphs;  // empty: the program's folder, then Debian's (recreport.cpp)
    // The stretch kept at full resolution: from detailStart (seconds after
    // the run's first sample, or absolute UTC seconds when detailAbsolute)
    // for detailSeconds (0: none).
    double detailStart = 0;
    bool detailAbsolute = false;
    double detailSeconds = 10;
    size_t columns = 2000;
    bool progress = false;  // a progress line on standard error
    // The station's names (empty: not given; the outputs then name only
    // the files, as without them).
    std::string network, station, location, site;
    std::string verdicts;   // --verdicts FILE: the summary's verdicts as lines
    // --inventory FILE: a report per station of FILE into the folder -o
    // names, and an overview page; --jobs of them at once (0: the cores).
    std::string inventory;
    int jobs = 0;
};

// Parses the command line; 0 to run, 1 after --help/--version (exit 0),
// 2 after a usage error (message on err).
int ParseReportOptions(int argc, char **argv, ReportOptions *options, FILE *out, FILE *err);

struct FileFacts {
    std::string name;
    int part = 0;
    int stretch = 0;
    bool header = false;
    int32_t firstSample = 0;
    uint64_t points = 0;
    double firstUtc = 0, lastUtc = 0;  // of its first and last sample point
    int firstQuality = 0, lastQuality = 0;  // how those were timed (QkRecQuality)
    bool timed = false;
    bool damaged = false;
    int64_t damageOffset = 0;
    std::string problem;
};

struct GapFacts {
    std::string after, before;        // file names
    double startUtc = 0, endUtc = 0;  // last point before, first point after
    int startQuality = 0;             // how startUtc was timed (QkRecQuality)
    double seconds = 0;               // time missing (negative: overlap)
    int64_t missingPoints = 0;        // by the sample numbering (0: unknown)
    std::vector<std::string> missingFiles;
};

enum { kQualityLevels = 4 };

struct Report {
    // The station's names, as given (empty: none).
    std::string network, station, location, site;

    // Files and time span.
    std::vector<FileFacts> files;
    std::vector<GapFacts> gaps;
    int damaged = 0;
    double firstUtc = 0, lastUtc = 0;
    int firstQuality = 0, lastQuality = 0;  // how those were timed (QkRecQuality)
    bool timed = false;

    // Channels (of the first file with a header).
    int channels = 0, markChannel = -1, countChannel = -1;
    std::vector<std::string> channelNames;
    std::vector<int> dataChannels;  // indexes shown as envelopes
    double nominalRate = 0;
    int counterType = 0;
    double counterFreq = 0;

    // Stamps.
    uint64_t stamps = 0, gpsStamps = 0, pcStamps = 0;
    std::map<int, uint64_t> methods;
    double rateSps = 0, ratePpm = 0;  // measured over the whole run
    bool rateMeasured = false;
    QkRecRate rateRuns{};             // the runs it is measured over (qkrec.h)
    double ppmMin = 0, ppmMax = 0;    // of the windowed rate over time
    double ppmMinAt = 0, ppmMaxAt = 0;  // the pulses where they were reached
    double residualRms = 0, residualMax = 0;  // µs
    double residualMaxAt = 0;
    uint64_t residuals = 0;
    double dpMin = 0, dpMax = 0;      // counter ticks
    bool haveDp = false;
    // The longest stretch of recorded data without a GPS stamp (time where
    // no data were recorded is no loss of GPS), and where it began.
    double longestNoGps = 0, longestNoGpsAt = 0;
    Histogram satellites;
    double satellitesMinAt = 0;       // the first stamp with the fewest

    // Marks and sentences. Pulses are expected only where data were
    // recorded: from the first to the last marked event of each stretch of
    // continuous sample numbering. Pulses that fell where data are missing
    // (in a gap, or the last one before it whose entries went with the
    // lost data) are counted apart, not as lost. Found: the entries of the
    // expected pulses.
    uint64_t marks = 0, ppsFound = 0, ppsInvalid = 0, serialFound = 0, expected = 0;
    uint64_t serialExpected = 0;
    uint64_t ppsInMissingData = 0, serialInMissingData = 0;
    std::map<std::string, uint64_t> sentenceKinds;
    uint64_t badSentences = 0;
    Spread latitude, longitude, altitude;
    // The fixes' extremes, each with the time of the data read when it came.
    Extent latitudes, longitudes;

    // Timing quality, in sample points.
    uint64_t quality[kQualityLevels] = {0, 0, 0, 0};
    double maxExtrapolation = 0;

    // The header's start time against the clock.
    bool haveHeaderStart = false;
    double headerStart = 0, clockStart = 0;
    int clockStartQuality = 0;

    // Chart series.
    size_t columns = 2000;
    MinMaxSeries envelope{2000, 1};     // every channel, per sample point
    MinMaxSeries qualityBand{2000, 1};  // the timing quality, same buckets
    MinMaxSeries residual{2000, 1}, ppm{2000, 1}, dp{2000, 1}, nsat{2000, 1};
    bool detailSet = false;
    double detailFrom = 0, detailTo = 0;
    std::vector<double> detailTime;  // the full-resolution stretch
    std::vector<int32_t> detailValues;  // point-major, data channels
    std::vector<int8_t> detailQuality;
};

// Runs the analysis; 0 on success, 1 when an input cannot be opened (reason
// on err). Damaged files are figures of the report, not failures.
int Analyse(const ReportOptions &options, Report *report, FILE *err);

// The figures as JSON / the page as HTML, into a stream.
int WriteJson(const Report &report, FILE *out);
int WriteHtml(const Report &report, const std::string &script, const std::string &style, FILE *out);

// The summary's verdicts, one line each: figure, level (ok, warn, bad,
// info) and verdict, separated by tabs (tabs and line ends in them become
// spaces).
int WriteVerdicts(const Report &report, FILE *out);

// A report per station of options.inventory into the folder options.html,
// and the overview page "index.html" there; the exit code (1 when any
// station failed, the others still done).
int RunReportInventory(const ReportOptions &options);

// Writes the file whole or not at all through writer(stream) (1 written,
// 0 failed); 0, or 1 with the reason on standard error.
int WriteOutputFile(const std::string &path, const std::function<int(FILE *)> &writer);

// The whole program; the exit code.
int RecreportMain(int argc, char **argv);

// Text with HTML's special characters (& < > ") as entities.
std::string Html(const std::string &text);

// UTC text of seconds since 1970: "2026-03-01T12:00:00.250000Z".
std::string UtcText(double seconds, int decimals = 6);

#endif
