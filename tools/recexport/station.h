/* SPDX-License-Identifier: MIT */
// A station's metadata from a run: its codes, its position (the median of
// the recordings' GPS fixes, or the user's), its channels with their
// orientation and rate, the run's first and last sample times and the
// response the user gave; written as StationXML or as the metadata lines
// of the SAC converter's -m file.
#ifndef TOOLS_RECEXPORT_STATION_H
#define TOOLS_RECEXPORT_STATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "gavrok_marks.h"
#include "sink.h"

namespace recexport {

// GPS position fixes, kept in bounded memory: offsets from the first fix
// (1e-7 degrees, millimetres); past kMaxFixes every other one is dropped
// and only every second fix after that is kept, and so on, so a long run
// keeps an even sample of its fixes.
class PositionFixes {
  public:
    static constexpr size_t kMaxFixes = 1u << 20;
    // A fix in degrees (north, east positive) and metres above sea level.
    void Add(double latitude, double longitude, double altitude);
    // The fixes of the GGA sentences with a fix (quality above 0) of a
    // serial entry.
    void AddSentences(const GpsSerialRecord &entry);
    size_t size() const { return fixes_.size(); }
    // The median of each coordinate, and the median distance of the fixes
    // from it north, east and up (metres). False without fixes.
    bool Centre(double *latitude, double *longitude, double *altitude, double *north, double *east,
                double *up) const;

  private:
    struct Fix {
        int32_t lat, lon, alt;  // 1e-7 degrees, 1e-7 degrees, mm from the first fix
    };
    double lat0_ = 0, lon0_ = 0, alt0_ = 0;
    std::vector<Fix> fixes_;
    uint64_t seen_ = 0;
    uint64_t stride_ = 1;  // every stride_-th fix is kept
};

struct StationChannel {
    std::string code;
    bool oriented = false;         // azimuth and dip known (Z, N or E)
    double azimuth = 0, dip = 0;   // degrees, dip down from horizontal
    bool haveSensor = false;       // sensitivity given (V per unit)
    double sensitivity = 0;
    bool haveDigitizer = false;    // counts per volt given
    double countsPerVolt = 0;
};

struct StationFacts {
    std::string network, station, location, site;
    double latitude = 0, longitude = 0, elevation = 0;
    double rate = 0;                    // nominal samples per second
    int64_t startUs = 0, endUs = 0;     // the first and last sample times
    std::string unit = "m/s";           // what the sensor measures
    double frequency = 1;               // where its sensitivity holds
    std::vector<StationChannel> channels;
};

// The channel's orientation from the last letter of its code: Z azimuth 0
// dip -90, N azimuth 0 dip 0, E azimuth 90 dip 0; others unknown.
void Orientation(StationChannel *channel);

// The document's start up to and including the opening of the network, its
// end from the network's close.
std::string StationXmlHead(const std::string &source, int64_t createdUs);
std::string StationXmlNetworkOpen(const std::string &network);
std::string StationXmlNetworkClose();
std::string StationXmlTail();
// The Station element, indented for its place in a Network.
std::string StationXmlStation(const StationFacts &facts);
// One line per channel: Net, Sta, Loc ("--" when empty), Chan, Lat, Lon,
// Elevation, Depth, Azimuth, Incidence (SAC convention: degrees from
// vertical up), Instrument, Scale, Scale frequency, Scale units, Rate,
// Start, End (whole seconds around the run), after a comment line naming
// them.
std::string SacMetaLines(const StationFacts &facts);

// Sinks of the station formats: the StationXML document, the SAC metadata
// lines, and the station's element alone (for an inventory's document).
enum class StationOutput { Document, SacMeta, Part };
std::unique_ptr<Sink> MakeStationSink(const Options &options, StationOutput kind, const std::string &file);
// Hands every call to both sinks (the first first).
std::unique_ptr<Sink> MakeTeeSink(std::unique_ptr<Sink> first, std::unique_ptr<Sink> second);

}  // namespace recexport

#endif
