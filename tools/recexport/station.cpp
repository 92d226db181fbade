// SPDX-License-Identifier: MIT
// Station metadata: the position from the GPS fixes, and the StationXML
// and SAC metadata writers with the sinks that feed them.
#include "station.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gavrok_nmea.h"
#include "output.h"
#include "position.h"

#ifndef QK_VERSION
#define QK_VERSION "1.0.0"
#endif

namespace recexport {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Metres per degree of latitude (and of longitude at the equator).
constexpr double kMetresPerDegree = 111320.0;

std::string Text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char *fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

std::string Xml(const std::string &text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += ch;
        }
    }
    return out;
}

std::string Time(int64_t us) {
    char text[40];
    FormatIsoTime(us, text);
    return text;
}

// The median of values (reordered).
double Median(std::vector<double> *values) {
    const size_t mid = values->size() / 2;
    std::nth_element(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(mid), values->end());
    const double upper = (*values)[mid];
    if (values->size() % 2) return upper;
    const double lower = *std::max_element(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2;
}

std::string Units(const char *indent, const char *element, const std::string &name) {
    return Text("%s<%s>\n%s  <Name>%s</Name>\n%s</%s>\n", indent, element, indent, Xml(name).c_str(), indent, element);
}

}  // namespace

void PositionFixes::Add(double latitude, double longitude, double altitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude) ||
        std::fabs(latitude) > 90 || std::fabs(longitude) > 180 || std::fabs(altitude) > 1e5)
        return;
    if (seen_++ == 0) {
        lat0_ = latitude;
        lon0_ = longitude;
        alt0_ = altitude;
    }
    if ((seen_ - 1) % stride_) return;
    double dlon = longitude - lon0_;
    if (dlon > 180) dlon -= 360;  // across the date line
    if (dlon < -180) dlon += 360;
    fixes_.push_back(Fix{static_cast<int32_t>(std::lround((latitude - lat0_) * 1e7)),
                         static_cast<int32_t>(std::lround(dlon * 1e7)),
                         static_cast<int32_t>(std::lround((altitude - alt0_) * 1e3))});
    if (fixes_.size() >= kMaxFixes) {
        size_t kept = 0;
        for (size_t i = 0; i < fixes_.size(); i += 2) fixes_[kept++] = fixes_[i];
        fixes_.resize(kept);
        stride_ *= 2;
    }
}

void PositionFixes::AddSentences(const GpsSerialRecord &entry) {
    const int32_t n = GavrokSerialSentenceCount(&entry);
    for (int32_t k = 0; k < n; ++k) {
        char text[GAVROK_NMEA_SLOT_BYTES + 1];
        std::memcpy(text, entry.NmeaStrings[k], GAVROK_NMEA_SLOT_BYTES);
        text[GAVROK_NMEA_SLOT_BYTES] = '\0';
        NmeaFields fields;
        double lat = 0, lon = 0, alt = 0;
        if (GavrokNmeaSplit(text, &fields) && qkstations::GgaFix(text, fields, &lat, &lon, &alt)) Add(lat, lon, alt);
    }
}

bool PositionFixes::Centre(double *latitude, double *longitude, double *altitude, double *north, double *east,
                           double *up) const {
    if (fixes_.empty()) return false;
    std::vector<double> v(fixes_.size());
    double centre[3], spread[3];
    for (int c = 0; c < 3; ++c) {
        for (size_t i = 0; i < fixes_.size(); ++i)
            v[i] = c == 0 ? fixes_[i].lat : c == 1 ? fixes_[i].lon : fixes_[i].alt;
        centre[c] = Median(&v);
        for (double &x : v) x = std::fabs(x - centre[c]);
        spread[c] = Median(&v);
    }
    *latitude = lat0_ + centre[0] * 1e-7;
    *longitude = lon0_ + centre[1] * 1e-7;
    if (*longitude > 180) *longitude -= 360;
    if (*longitude < -180) *longitude += 360;
    *altitude = alt0_ + centre[2] * 1e-3;
    *north = spread[0] * 1e-7 * kMetresPerDegree;
    *east = spread[1] * 1e-7 * kMetresPerDegree * std::cos(*latitude * kPi / 180);
    *up = spread[2] * 1e-3;
    return true;
}

void Orientation(StationChannel *channel) {
    const char last = channel->code.empty() ? 0 : channel->code.back();
    channel->oriented = last == 'Z' || last == 'N' || last == 'E';
    channel->azimuth = last == 'E' ? 90 : 0;
    channel->dip = last == 'Z' ? -90 : 0;
}

std::string StationXmlHead(const std::string &source, int64_t createdUs) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\">\n"
           "  <Source>" + Xml(source) + "</Source>\n"
           "  <Module>recexport " QK_VERSION "</Module>\n"
           "  <Created>" + Time(createdUs) + "</Created>\n";
}

std::string StationXmlNetworkOpen(const std::string &network) {
    return "  <Network code=\"" + Xml(network) + "\">\n";
}

std::string StationXmlNetworkClose() { return "  </Network>\n"; }

std::string StationXmlTail() { return "</FDSNStationXML>\n"; }

std::string StationXmlStation(const StationFacts &f) {
    const std::string start = Time(f.startUs), end = Time(f.endUs);
    const std::string position = Text("<Latitude unit=\"DEGREES\">%.7f</Latitude>\n%%s"
                                        "<Longitude unit=\"DEGREES\">%.7f</Longitude>\n%%s"
                                        "<Elevation unit=\"METERS\">%.2f</Elevation>\n",
                                        f.latitude, f.longitude, f.elevation);
    auto indented = [&](const char *indent) {
        std::string text = indent + position;
        for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, indent);
        return text;
    };
    std::string x = "    <Station code=\"" + Xml(f.station) + "\" startDate=\"" + start + "\">\n";
    x += indented("      ");
    x += "      <Site>\n        <Name>" + Xml(f.site) + "</Name>\n      </Site>\n";
    x += Text("      <TotalNumberChannels>%lu</TotalNumberChannels>\n", static_cast<unsigned long>(f.channels.size()));
    for (const StationChannel &c : f.channels) {
        x += "      <Channel code=\"" + Xml(c.code) + "\" locationCode=\"" + Xml(f.location) + "\" startDate=\"" +
             start + "\" endDate=\"" + end + "\">\n";
        x += indented("        ");
        x += "        <Depth unit=\"METERS\">0</Depth>\n";
        if (c.oriented)
            x += Text("        <Azimuth unit=\"DEGREES\">%g</Azimuth>\n        <Dip unit=\"DEGREES\">%g</Dip>\n",
                        c.azimuth, c.dip);
        x += Text("        <SampleRate unit=\"SAMPLES/S\">%.10g</SampleRate>\n", f.rate);
        if (!c.haveDigitizer) {
            x += "      </Channel>\n";
            continue;
        }
        // Sensor (unit to volts) then digitizer (volts to counts); the
        // overall sensitivity is their product, in counts per unit.
        const std::string input = c.haveSensor ? f.unit : "V";
        const double overall = (c.haveSensor ? c.sensitivity : 1.0) * c.countsPerVolt;
        x += "        <Response>\n          <InstrumentSensitivity>\n";
        x += Text("            <Value>%.9g</Value>\n            <Frequency>%.9g</Frequency>\n", overall, f.frequency);
        x += Units("            ", "InputUnits", input) + Units("            ", "OutputUnits", "count");
        x += "          </InstrumentSensitivity>\n";
        int stage = 1;
        if (c.haveSensor) {
            x += Text("          <Stage number=\"%d\">\n            <Coefficients>\n", stage++);
            x += Units("              ", "InputUnits", f.unit) + Units("              ", "OutputUnits", "V");
            x += "              <CfTransferFunctionType>ANALOG (RADIANS/SECOND)</CfTransferFunctionType>\n"
                 "            </Coefficients>\n";
            x += Text("            <StageGain>\n              <Value>%.9g</Value>\n              <Frequency>%.9g</Frequency>\n"
                        "            </StageGain>\n          </Stage>\n",
                        c.sensitivity, f.frequency);
        }
        x += Text("          <Stage number=\"%d\">\n            <Coefficients>\n", stage);
        x += Units("              ", "InputUnits", "V") + Units("              ", "OutputUnits", "count");
        x += "              <CfTransferFunctionType>DIGITAL</CfTransferFunctionType>\n"
             "            </Coefficients>\n";
        x += Text("            <Decimation>\n              <InputSampleRate unit=\"HERTZ\">%.10g</InputSampleRate>\n"
                    "              <Factor>1</Factor>\n              <Offset>0</Offset>\n"
                    "              <Delay unit=\"SECONDS\">0</Delay>\n              <Correction unit=\"SECONDS\">0</Correction>\n"
                    "            </Decimation>\n",
                    f.rate);
        x += Text("            <StageGain>\n              <Value>%.9g</Value>\n              <Frequency>%.9g</Frequency>\n"
                    "            </StageGain>\n          </Stage>\n        </Response>\n      </Channel>\n",
                    c.countsPerVolt, f.frequency);
    }
    x += "    </Station>\n";
    return x;
}

std::string SacMetaLines(const StationFacts &f) {
    // Whole seconds around the run, so that the converter's match on the
    // time window takes every trace of it.
    const int64_t second = 1000000;
    const int64_t from = f.startUs - ((f.startUs % second) + second) % second;
    const int64_t to = f.endUs - ((f.endUs % second) + second) % second + second;
    char start[40], end[40];
    FormatIsoTime(from, start);
    FormatIsoTime(to, end);
    start[19] = end[19] = '\0';  // "YYYY-MM-DDTHH:MM:SS"
    std::string out = "#net,sta,loc,chan,lat,lon,elev,depth,azimuth,SACdip,instrument,scale,scalefreq,scaleunits,"
                      "samplerate,start,end\n";
    for (const StationChannel &c : f.channels) {
        out += Text("%s,%s,%s,%s,%.7f,%.7f,%.2f,0,", f.network.c_str(), f.station.c_str(),
                      f.location.empty() ? "--" : f.location.c_str(), c.code.c_str(), f.latitude, f.longitude,
                      f.elevation);
        // Comma-separated lines carry the incidence: degrees down from up.
        out += c.oriented ? Text("%g,%g,", c.azimuth, c.dip + 90) : std::string(",,");
        out += ",";  // no instrument name
        if (c.haveDigitizer)
            out += Text("%.9g,%.9g,%s,", (c.haveSensor ? c.sensitivity : 1.0) * c.countsPerVolt, f.frequency,
                          c.haveSensor ? f.unit.c_str() : "V");
        else
            out += ",,,";
        out += Text("%.10g,%s,%s\n", f.rate, start, end);
    }
    return out;
}

namespace {

// Gathers the run's channels, times and fixes, and writes the station's
// metadata at the end.
class StationSink : public Sink {
  public:
    StationSink(const Options &o, StationOutput kind, const std::string &file) : o_(o), kind_(kind), file_(file) {}

    bool Layout(const std::vector<ChannelInfo> &channels) override {
        for (size_t i = 0; i < channels.size(); ++i) {
            StationChannel c;
            c.code = channels[i].code;
            Orientation(&c);
            for (int list = 0; list < 2; ++list) {
                const std::vector<double> &values = list ? o_.countsPerVolt : o_.sensitivity;
                if (values.empty()) continue;
                if (values.size() != 1 && values.size() != channels.size()) {
                    error_ = Text("%lu %s values given for %lu channels", static_cast<unsigned long>(values.size()),
                                  list ? "--counts-per-volt" : "--sensitivity",
                                  static_cast<unsigned long>(channels.size()));
                    return false;
                }
                const double v = values[values.size() == 1 ? 0 : i];
                if (list) c.countsPerVolt = v, c.haveDigitizer = true;
                else c.sensitivity = v, c.haveSensor = true;
            }
            facts_.channels.push_back(c);
        }
        return true;
    }
    // The first nominal rate is the channels' rate.
    void NominalRate(double rate) override {
        if (facts_.rate == 0) facts_.rate = rate;
    }
    bool Points(const PointColumns &p) override {
        if (p.count == 0) return true;
        if (!havePoints_ || p.us[0] < facts_.startUs) facts_.startUs = p.us[0];
        if (!havePoints_ || p.us[p.count - 1] > facts_.endUs) facts_.endUs = p.us[p.count - 1];
        havePoints_ = true;
        return true;
    }
    bool Break() override { return true; }
    void Serial(const GpsSerialRecord *entries, int32_t count) override {
        if (!o_.havePosition)
            for (int32_t i = 0; i < count; ++i) fixes_.AddSentences(entries[i]);
    }
    bool Finish() override;
    void Abort() override { out_.Discard(); }
    const std::string &Error() const override { return error_; }
    void Summary(std::FILE *out) const override {
        for (const std::string &note : notes_) std::fprintf(out, "recexport: %s\n", note.c_str());
    }

  private:
    const Options &o_;
    StationOutput kind_;
    std::string file_;
    StationFacts facts_;
    PositionFixes fixes_;
    bool havePoints_ = false;
    OutFile out_{1 << 16};
    std::vector<std::string> notes_;
    std::string error_;
};

bool StationSink::Finish() {
    if (!havePoints_) {
        error_ = "no sample point with a time: no station metadata written";
        return false;
    }
    facts_.network = o_.network;
    facts_.station = o_.station;
    facts_.location = o_.location;
    facts_.site = o_.site.empty() ? o_.station : o_.site;
    facts_.unit = o_.sensitivityUnit;
    facts_.frequency = o_.sensitivityFrequency;
    if (o_.havePosition) {
        facts_.latitude = o_.latitude;
        facts_.longitude = o_.longitude;
        facts_.elevation = o_.elevation;
        notes_.push_back("station position as given");
    } else {
        double north = 0, east = 0, up = 0;
        if (!fixes_.Centre(&facts_.latitude, &facts_.longitude, &facts_.elevation, &north, &east, &up)) {
            error_ = "no GPS position fix in the recordings: give --latitude, --longitude and --elevation";
            return false;
        }
        notes_.push_back(Text("station position: median of %lu GPS fixes: %.7f, %.7f, %.2f m; "
                              "spread (median distance) %.2f m north, %.2f m east, %.2f m up",
                              static_cast<unsigned long>(fixes_.size()), facts_.latitude, facts_.longitude, facts_.elevation, north, east, up));
    }
    if (o_.countsPerVolt.empty())
        notes_.push_back("no response given (--sensitivity, --counts-per-volt): the channels have none");
    std::string text;
    if (kind_ == StationOutput::SacMeta) {
        text = SacMetaLines(facts_);
    } else if (kind_ == StationOutput::Part) {
        text = StationXmlStation(facts_);
    } else {
        const int64_t created = o_.haveCreated ? o_.createdUs : CurrentTimeUs();
        text = StationXmlHead(o_.source, created) + StationXmlNetworkOpen(facts_.network) +
               StationXmlStation(facts_) + StationXmlNetworkClose() + StationXmlTail();
    }
    if (!out_.Open(file_, false) || !out_.Write(text.data(), text.size()) || !out_.Commit()) {
        error_ = out_.error();
        return false;
    }
    return true;
}

// Both sinks, in turn.
class TeeSink : public Sink {
  public:
    TeeSink(std::unique_ptr<Sink> a, std::unique_ptr<Sink> b) : a_(std::move(a)), b_(std::move(b)) {}
    bool Layout(const std::vector<ChannelInfo> &c) override { return Check(a_->Layout(c) && b_->Layout(c)); }
    void NominalRate(double rate) override {
        a_->NominalRate(rate);
        b_->NominalRate(rate);
    }
    bool Points(const PointColumns &p) override { return Check(a_->Points(p) && b_->Points(p)); }
    bool Break() override { return Check(a_->Break() && b_->Break()); }
    void Serial(const GpsSerialRecord *entries, int32_t count) override {
        a_->Serial(entries, count);
        b_->Serial(entries, count);
    }
    bool Finish() override { return Check(a_->Finish() && b_->Finish()); }
    void Abort() override {
        a_->Abort();
        b_->Abort();
    }
    const std::string &Error() const override { return error_; }
    void Summary(std::FILE *out) const override {
        a_->Summary(out);
        b_->Summary(out);
    }

  private:
    bool Check(bool ok) {
        if (!ok) error_ = !a_->Error().empty() ? a_->Error() : b_->Error();
        return ok;
    }
    std::unique_ptr<Sink> a_, b_;
    std::string error_;
};

}  // namespace

std::unique_ptr<Sink> MakeStationSink(const Options &options, StationOutput kind, const std::string &file) {
    return std::unique_ptr<Sink>(new StationSink(options, kind, file));
}

std::unique_ptr<Sink> MakeTeeSink(std::unique_ptr<Sink> first, std::unique_ptr<Sink> second) {
    return std::unique_ptr<Sink>(new TeeSink(std::move(first), std::move(second)));
}

}  // namespace recexport
