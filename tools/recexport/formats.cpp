// SPDX-License-Identifier: MIT
// The output formats: one row each, read by the option parser, the help
// text and the driver.
#include <memory>
#include <string>

#include "recexport.h"
#include "resample.h"
#include "sink.h"
#include "station.h"

namespace recexport {

const FormatRow kFormats[] = {
    // name         format               threaded sds    station resample help
    {"mseed",      Format::Mseed,       true,    true,  false,  true,    "miniSEED records (default)"},
    {"csv",        Format::Csv,         false,   false, false,  true,    "a CSV table, a row per sample point"},
    {"stationxml", Format::StationXml,  false,   false, true,   false,   "the station as FDSN StationXML 1.2"},
    {"sacmeta",    Format::SacMeta,     false,   false, true,   false,   "metadata lines for mseed2sac -m"},
};
const size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

const FormatRow *FindFormat(const std::string &name) {
    for (const FormatRow &row : kFormats)
        if (name == row.name) return &row;
    return nullptr;
}

const FormatRow &RowOf(Format format) {
    for (const FormatRow &row : kFormats)
        if (row.format == format) return row;
    return kFormats[0];
}

std::unique_ptr<Sink> MakeSink(const Options &options) {
    std::unique_ptr<Sink> sink;
    switch (options.format) {
    case Format::Mseed: sink = MakeMseedSink(options); break;
    // The table has a thread of its own already, which writes its text behind.
    case Format::Csv: sink = MakeCsvSink(options); break;
    case Format::StationXml: sink = MakeStationSink(options, StationOutput::Document, options.output); break;
    case Format::SacMeta: sink = MakeStationSink(options, StationOutput::SacMeta, options.output); break;
    }
    // Resampled, the table's text is made on a thread of its own too: the
    // resampling thread has enough to do.
    if (RowOf(options.format).threaded || (options.resample && options.format == Format::Csv))
        sink = MakeThreadedSink(std::move(sink));
    // Resampling takes a thread of its own, between the driver's (reading
    // and timing) and the format's.
    if (options.resample) sink = MakeThreadedSink(MakeResampler(options, std::move(sink)));
    if (!options.stationPart.empty())
        sink = MakeTeeSink(std::move(sink), MakeStationSink(options, StationOutput::Part, options.stationPart));
    return sink;
}

}  // namespace recexport
