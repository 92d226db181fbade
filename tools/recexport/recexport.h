/* SPDX-License-Identifier: MIT */
// recexport: recordings to miniSEED records or a CSV table, every sample
// point with the sample clock's UTC time and a timing quality, or to the
// station's metadata (StationXML, the SAC converter's metadata lines); and
// a network's stations from an inventory, each in a process of its own.
//
// The program is a chain: the driver (export.cpp) reads the recordings
// through the recording library's reader and clock and hands each sample
// point of the chosen channels, with its time, to a sink: the miniSEED
// packer (mseed_sink.cpp), the table writer (csv_sink.cpp) or the station
// metadata (station.cpp), as the format table (formats.cpp) says. Sinks write
// through the output layer (output.h), which makes every file appear whole
// under its final name or not at all.
#ifndef TOOLS_RECEXPORT_RECEXPORT_H
#define TOOLS_RECEXPORT_RECEXPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace recexport {

enum class Format { Mseed, Csv, StationXml, SacMeta };

// One output format: its --format name, how its sink is made and what it
// takes. Every reader of formats (the option parser, the help text, the
// driver) reads this table; a new format is a row and its sink.
struct FormatRow {
    char name[16];      // the --format name, held in the row (read-only data)
    Format format;      // the sink MakeSink makes for it
    bool threaded;      // packed on a second thread (MakeThreadedSink)
    bool sds;           // can write an SDS archive (--sds)
    bool station;       // station metadata: takes the position and response options
    bool resample;      // can be resampled onto the nominal rate (--resample)
    char help[48];      // its line in the help text
};

// The formats, and their number.
extern const FormatRow kFormats[];
extern const size_t kFormatCount;

// The row of a --format name, or null.
const FormatRow *FindFormat(const std::string &name);
// The row of a format (every format has one).
const FormatRow &RowOf(Format format);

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
    // --resample: the samples on the nominal rate, each at a whole number
    // of sample periods from 1970 (resample.h), instead of every recorded
    // sample at the sample clock's time.
    bool resample = false;

    // Station metadata (stationxml, sacmeta and the station part).
    std::string site;                       // --site: the site's name (default the station code)
    bool havePosition = false;              // --latitude/--longitude/--elevation given
    int positionGiven = 0;                  // which of them: bits 1, 2, 4
    double latitude = 0, longitude = 0, elevation = 0;  // degrees, degrees, metres
    std::vector<double> sensitivity;        // --sensitivity: V per unit, one or one per channel
    std::string sensitivityUnit = "m/s";    // --sensitivity-unit
    double sensitivityFrequency = 1.0;      // --sensitivity-frequency: Hz
    std::vector<double> countsPerVolt;      // --counts-per-volt: one or one per channel
    std::string source = "recexport";       // --source: StationXML's Source
    bool haveCreated = false;               // --created: StationXML's Created (default now)
    int64_t createdUs = 0;
    // --station-part FILE: besides the export, the station's StationXML
    // element alone into FILE (what --inventory joins into one document).
    std::string stationPart;
    // --inventory FILE: every station of FILE, --jobs at a time.
    std::string inventory;
    int jobs = 0;                           // 0: the number of cores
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

// Exports every station of options.inventory into the SDS archive
// options.output, with one StationXML for them all; returns the exit code
// (1 when any station failed; the others are still done).
int RunInventory(const Options &options);

// ---- Times -----------------------------------------------------------

// Microseconds since 1970 as "YYYY-MM-DDTHH:MM:SS.ffffffZ" (28 characters
// and a zero byte); returns the length.
int FormatIsoTime(int64_t us, char *out);

// Parses "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.f...]]" with an optional "Z"
// (a space may stand for the "T"); 1 with *us, 0 when malformed.
int ParseIsoTime(const char *text, int64_t *us);

// The current UTC time, microseconds since 1970.
int64_t CurrentTimeUs();

// Year and day of the year (1..366) of a time.
void YearAndDay(int64_t us, int *year, int *dayOfYear);

// The first microsecond of the UTC day holding us.
int64_t DayStart(int64_t us);

// ---- Codes -----------------------------------------------------------

// The default channel code of a channel: band code from the rate, "H",
// and the orientation from the channel's place among count channels.
std::string DefaultChannelCode(double rate, int place, int count);

}  // namespace recexport

#endif
