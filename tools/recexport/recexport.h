/* SPDX-License-Identifier: MIT */
// recexport: recordings to miniSEED records or a CSV table, every sample
// point with the sample clock's UTC time and a timing quality.
//
// The program is a chain: the driver (export.cpp) reads the recordings
// through the recording library's reader and clock and hands each sample
// point of the chosen channels, with its time, to a sink: the miniSEED
// packer (mseed_sink.cpp) or the table writer (csv_sink.cpp). Sinks write
// through the output layer (output.h), which makes every file appear whole
// under its final name or not at all.
#ifndef TOOLS_RECEXPORT_RECEXPORT_H
#define TOOLS_RECEXPORT_RECEXPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace recexport {

enum class Format { Mseed, Csv };

struct Options {
    Format format = Format::Mseed;
    std::vector<std::string> inputs;
    bool sequence = false;
    std::string output;   // -o FILE, "-" for standard output
    std::string sdsDir;   // --sds DIR
    std::string network = "XX";
    std::string station = "QK01";
    std::string location;
    std::vector<std::string> channelCodes;  // empty: from the rate and the index
    std::vector<int> channels;              // empty: every data channel
    int encoding = 11;                      // 11 Steim-2, 10 Steim-1, 3 32-bit integers
    int recordLength = 4096;
    bool haveStart = false, haveEnd = false;
    int64_t startUs = 0, endUs = 0;         // microseconds since 1970, [start, end)
    bool quiet = false;
    bool mixed = false;  // recordings of several instruments, or overlapping in time, allowed
};

// Parses the command line: 0 to run, 1 after --help or --version (exit 0),
// 2 after a usage error printed on standard error (exit 2).
int ParseOptions(int argc, char **argv, Options *options);

// Runs an export; returns the exit code (0, or 1 with the reasons on
// standard error).
int RunExport(const Options &options);

// The whole program.
int RecexportMain(int argc, char **argv);

// ---- Times -----------------------------------------------------------

// Microseconds since 1970 as "YYYY-MM-DDTHH:MM:SS.ffffffZ" (28 characters
// and a zero byte); returns the length.
int FormatIsoTime(int64_t us, char *out);

// Parses "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.f...]]" with an optional "Z"
// (a space may stand for the "T"); 1 with *us, 0 when malformed.
int ParseIsoTime(const char *text, int64_t *us);

// Year and day of the year (1..366) of a time.
void YearAndDay(int64_t us, int *year, int *dayOfYear);

// The first microsecond of the UTC day holding us.
int64_t DayStart(int64_t us);

// ---- Timing quality --------------------------------------------------

// Class of a sample point's time: the recording library's quality codes
// (0 none, 1 PC clock or header, 2 extrapolated, 3 interpolated).
// The timing quality, 0..100, of a time of that class: see recexport(1).
int TimingQuality(int timeClass, double stampGap, double distance);

// ---- Codes -----------------------------------------------------------

// The default channel code of a channel: band code from the rate, "H",
// and the orientation from the channel's place among count channels.
std::string DefaultChannelCode(double rate, int place, int count);

}  // namespace recexport

#endif
