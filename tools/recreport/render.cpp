// SPDX-License-Identifier: MIT
// The report's two forms: JSON figures and the HTML page.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

#include "gavrok.h"
#include "qkrec.h"
#include "report.h"

namespace {

// The attribute lets the compiler check the arguments against the format: argument 1 is the
// format, checking starts at argument 2. It sits on a separate declaration because GCC does not
// accept an attribute in this place on a function definition.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Returns printf-style text as a string. One call yields at most 1023 bytes; what goes beyond is
// cut off. Longer texts, such as the list of gaps, are therefore built by appending the results of
// several calls, so that the limit falls on one piece and not on the whole.
std::string Format(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf ends the text with a null byte even when it has to cut it, so the return below can
    // read text as a C string.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The next character of UTF-8 text from byte *at on (moved past it): its
// code point, or U+FFFD for a byte that starts no valid sequence (a stray
// continuation byte, a cut or overlong sequence, a surrogate, a code point
// beyond U+10FFFF), which then stands for that one byte. Every string of
// the report goes out through it, so that each reads as its bytes say.
uint32_t NextCharacter(const std::string &s, size_t *at) {
    // Precondition: *at < s.size(). Both callers test it in their loop condition before the call.
    const unsigned char c = static_cast<unsigned char>(s[*at]);
    // The position moves past the first byte before any check, so a failed sequence uses up one
    // byte and the callers' loops make progress on bad input too.
    ++*at;
    if (c < 0x80) return c;
    int more;
    uint32_t cp, least;
    // c0 and c1 are left out since they could start only overlong forms, and f5 and above since
    // they would go beyond U+10FFFF. The lead byte gives the number of continuation bytes, its own
    // payload bits and, in least, the smallest code point that needs this length.
    if (c >= 0xc2 && c <= 0xdf) more = 1, cp = c & 0x1fu, least = 0x80;
    else if (c >= 0xe0 && c <= 0xef) more = 2, cp = c & 0x0fu, least = 0x800;
    else if (c >= 0xf0 && c <= 0xf4) more = 3, cp = c & 0x07u, least = 0x10000;
    else return 0xfffd;
    // A separate index, copied back to *at only on success. In e2 82 'A' the third byte fails, so
    // e2 becomes U+FFFD, then 82 becomes another as a stray byte, and 'A' is still read as itself.
    size_t i = *at;
    for (int k = 0; k < more; ++k, ++i) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 0xfffd;
        // Six payload bits are added per continuation byte: for e2 82 ac, cp goes from 0x2 to 0x82
        // to 0x20ac, the euro sign.
        cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3fu);
    }
    // The loop checks the form of the bytes, this line the value: e0 80 80 is well formed but
    // gives 0, below least = 0x800, and so counts as overlong.
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0xfffd;
    *at = i;
    return cp;
}

// A JSON string in ASCII: every other character as \u escapes (a pair of
// them beyond U+FFFF).
std::string JsonString(const std::string &s) {
    std::string out = "\"";
    // No increment here: NextCharacter moves at by one to four bytes.
    for (size_t at = 0; at < s.size();) {
        const uint32_t c = NextCharacter(s, &at);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
            // Control characters must be escaped in JSON. The markup characters need not be, but
            // the same strings go into a script element of the page, where a raw "</script>" would
            // end it early.
            out += Format("\\u%04x", c);  // also keeps "</script>" out of the page
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x10000) {
            out += Format("\\u%04x", c);
        } else {
            const uint32_t v = c - 0x10000;
            out += Format("\\u%04x\\u%04x", 0xd800 + (v >> 10), 0xdc00 + (v & 0x3ff));
        }
    }
    return out + "\"";
}

}  // namespace

// Text in the UTF-8 page: the markup characters as entities, the rest as
// UTF-8.
std::string Html(const std::string &s) {
    // Decoding and encoding again, instead of copying bytes, keeps the page valid UTF-8 whatever
    // the input holds: a bad byte comes out as the three bytes of U+FFFD. A good character returns
    // to its own bytes, as U+00E9 does to c3 a9.
    std::string out;
    for (size_t at = 0; at < s.size();) {
        const uint32_t c = NextCharacter(s, &at);
        // The single quote is not replaced, so the result may stand in element text or in an
        // attribute within double quotes, but not in one within single quotes.
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) out += {static_cast<char>(0xc0 | c >> 6), static_cast<char>(0x80 | (c & 0x3f))};
        else if (c < 0x10000)
            out += {static_cast<char>(0xe0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3f)),
                    static_cast<char>(0x80 | (c & 0x3f))};
        else
            out += {static_cast<char>(0xf0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3f)),
                    static_cast<char>(0x80 | (c >> 6 & 0x3f)), static_cast<char>(0x80 | (c & 0x3f))};
    }
    return out;
}

namespace {

// A number, or null when it is none.
std::string Num(double v, const char *format = "%.9g") {
    // JSON has no notation for NaN or infinity, and printf would write "nan" or "inf", which a
    // JSON reader rejects. The result is a bare token, so callers put no quotes around it.
    if (!std::isfinite(v)) return "null";
    return Format(format, v);
}

// A percentage for people to read: 3 of 1200 gives "0.25 %". A whole of zero gives "-", since no
// share can be told and the division would fail.
std::string Share(uint64_t part, uint64_t whole) {
    return whole ? Format("%.2f %%", 100.0 * static_cast<double>(part) / static_cast<double>(whole)) : "-";
}

// The same proportion as a fraction, for thresholds and JSON: 3 of 1200 gives 0.0025. A whole of
// zero counts as 0, so nothing expected means nothing lost.
double Rate(uint64_t part, uint64_t whole) {
    return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Held at zero because the counts are unsigned: 11 found of 10 expected would otherwise wrap round
// to a huge number of missing ones.
uint64_t Missing(uint64_t found, uint64_t expected) { return expected > found ? expected - found : 0; }

// Below two minutes the milliseconds are kept; from there on the fraction is dropped, not rounded.
// 3725.9 s becomes 3725 and reads "1h 02m 05s".
std::string Duration(double s) {
    if (s < 120) return Format("%.3f s", s);
    const long long whole = static_cast<long long>(s);
    return Format("%lldh %02lldm %02llds", whole / 3600, whole / 60 % 60, whole % 60);
}

// The names go into the JSON as keys without escaping, so they must stay plain ASCII without
// quotes or backslashes. Values with no case here share the key "unknown".
const char *MethodName(int method) {
    switch (method) {
        case GavrokMethodRate: return "rate";
        case GavrokMethodPps: return "pps";
        case GavrokMethodCountChannel: return "count_channel";
        default: return "unknown";
    }
}

constexpr double kPi = 3.14159265358979323846;

// JSON keys indexed by time quality, worst to best, in the same order as kClockNames and the
// counts in Report::quality. Reordering one of them without the others would put figures under the
// wrong name. An entry holds at most 15 characters and its null byte.
const char kQualityKeys[kQualityLevels][16] = {"none", "pc", "extrapolated", "interpolated"};

// Where a time came from, by its QkRecQuality, as the summary names it.
const char kClockNames[kQualityLevels][24] = {"no time", "PC clock", "GPS-extrapolated", "GPS"};

// A quality outside the table is shown as "no time" instead of being read past the end of the
// array.
const char *ClockName(int quality) { return kClockNames[quality >= 0 && quality < kQualityLevels ? quality : 0]; }

// A sample point's UTC text, marked when the time is not from GPS stamps:
// a time from the PC clock (or the header) must never pass for GPS time.
std::string PointTime(double seconds, int quality) {
    // Relies on the order of the quality values: extrapolated and interpolated times both rest on
    // GPS stamps and rank above the PC clock and none.
    if (quality >= QkRecTimeExtrapolated) return UtcText(seconds);
    return UtcText(seconds) + (quality == QkRecTimePc ? " (PC clock)" : " (no time: carried on at the nominal rate)");
}

// The whole second of a GPS stamp, as a verdict names it.
std::string StampTime(double seconds) { return UtcText(seconds, 0); }

// A data channel's least and greatest value over the run.
void ChannelRange(const Report &r, size_t k, double *lo, double *hi) {
    *lo = INFINITY;
    *hi = -INFINITY;
    // Takes the extremes of channel k over the envelope's buckets. Without buckets lo stays
    // +infinity and hi -infinity; the two differ, so the callers' lo == hi test does not report a
    // channel without data as flat.
    for (size_t b = 0; b < r.envelope.Buckets(); ++b) {
        *lo = std::min(*lo, r.envelope.Lo(b, k));
        *hi = std::max(*hi, r.envelope.Hi(b, k));
    }
}

// One line of the summary. The value may hold line ends, which the page's style keeps as line
// breaks. The level serves as a CSS class in the page and is written there unescaped, so it must
// stay one of the plain words listed.
struct Row {
    std::string figure, value, verdict, level;  // level: ok, warn, bad, info
};

// The most two fixes of a steady antenna may lie apart, in metres.
constexpr double kSteadyMetres = 100;

// How far apart the fixes furthest apart lie, north-south and east-west,
// in metres.
double PositionExtentNorth(const Report &r) { return (r.latitudes.hi - r.latitudes.lo) * 111320.0; }
// A degree of longitude shrinks with the cosine of the latitude, taken here at the mean latitude.
// At 60° the cosine is 0.5, so 0.001° is 55.66 m east-west, against 111.32 m for the same angle
// north-south.
double PositionExtentEast(const Report &r) {
    return (r.longitudes.hi - r.longitudes.lo) * 111320.0 * std::cos(r.latitude.mean * kPi / 180.0);
}

// "NET.STA.LOC" of the codes given, the missing ones left out.
std::string StationName(const Report &r) {
    std::string name;
    // The dot goes in only when a code is already there, so a missing code leaves no doubled or
    // leading dot: network "XX", no station and location "00" give "XX.00".
    for (const std::string *code : {&r.network, &r.station, &r.location})
        if (!code->empty()) name += (name.empty() ? "" : ".") + *code;
    return name;
}

// Builds the rows of the verdict table; WriteHtml and WriteVerdicts both take them from here, so
// the page and the text agree. A row pairs a value with a verdict and a level, which are chosen by
// separate conditions on the same figures: change a threshold in both. Rows for the station,
// header start, residual and counter difference appear only when the report has such data; the
// others have a wording for the empty case.
std::vector<Row> Summary(const Report &r) {
    std::vector<Row> rows;
    // Meaningful only when r.timed is set; the row below checks that before using it.
    const double span = r.lastUtc - r.firstUtc;
    if (!StationName(r).empty())
        rows.push_back({"Station", StationName(r) + (r.site.empty() ? "" : ": " + r.site), "", "info"});
    // The value shows the first file's name and, with more than one file, the last one's. The
    // temporary strings whose c_str() is passed live until the end of the whole statement, so
    // Format can still read them.
    rows.push_back({"Files", Format("%llu file(s), %s", static_cast<unsigned long long>(r.files.size()), r.files.empty() ? "" : (r.files.front().name + (r.files.size() > 1 ? " … " + r.files.back().name : "")).c_str()),
                    r.damaged ? Format("%d damaged: see below", r.damaged) : "Every file read to its end",
                    r.damaged ? "bad" : "ok"});
    // The two ends are marked separately, since a run can begin on the PC clock and end on GPS
    // time.
    rows.push_back({"Time span", r.timed ? PointTime(r.firstUtc, r.firstQuality) + " to " + PointTime(r.lastUtc, r.lastQuality) + " (" + Duration(span) + ")" : "no time",
                    r.timed ? "" : "No sample point could be timed", r.timed ? "info" : "bad"});
    std::string gaps;
    // Points into r.gaps, which does not change here. Null means there were no gaps, and the row
    // below tests it before reading through it.
    const GapFacts *longest = nullptr;
    double missingSeconds = 0;
    uint64_t missingFiles = 0;
    for (size_t i = 0; i < r.gaps.size(); ++i) {
        const GapFacts &g = r.gaps[i];
        // The first gap is taken whatever its length; after that a gap must be strictly longer, so
        // the earliest of equal gaps is named.
        if (!longest || g.seconds > longest->seconds) longest = &g;
        // A negative length does not reduce the total: gaps of 5, -0.5 and 2 s give 7 s missing.
        // WriteJson sums in the same way, so the two reports agree.
        if (g.seconds > 0) missingSeconds += g.seconds;
        missingFiles += g.missingFiles.size();
        // The first 12 gaps are listed in full and the thirteenth pass adds one line for the rest:
        // with 15 gaps, "… 3 more". The loop still runs to the end because the totals and the
        // longest gap need the later ones too.
        if (i < 12) {
            gaps += Format("after %s: %.6f s from %s", g.after.c_str(), g.seconds, PointTime(g.startUtc, g.startQuality).c_str());
            if (g.missingPoints) gaps += Format(", %lld sample points lost", static_cast<long long>(g.missingPoints));
            if (!g.missingFiles.empty())
                gaps += Format(", %llu file(s) missing (%s%s)", static_cast<unsigned long long>(g.missingFiles.size()), g.missingFiles.front().c_str(),
                               g.missingFiles.size() > 1 ? " …" : "");
            gaps += "\n";
        } else if (i == 12) {
            gaps += Format("… %llu more\n", static_cast<unsigned long long>(r.gaps.size() - 12));
        }
    }
    // The value is the list of gaps, one to a line. The verdict sums it up in one sentence, as
    // WriteVerdicts prints the verdict but not the value.
    rows.push_back({"Gaps between files", r.gaps.empty() ? "none" : gaps,
                    // The longest gap, where it is, and all the data missing.
                    !longest ? "No gaps: the files follow one another"
                             : Format("%llu gap(s), longest %.3f s after %s at %s; %.3f s of data missing in all%s",
                                      static_cast<unsigned long long>(r.gaps.size()), longest->seconds, longest->after.c_str(),
                                      PointTime(longest->startUtc, longest->startQuality).c_str(), missingSeconds,
                                      missingFiles ? Format(", %llu file(s)", static_cast<unsigned long long>(missingFiles)).c_str() : ""),
                    r.gaps.empty() ? "ok" : "bad"});
    std::string damaged;
    for (const FileFacts &f : r.files)
        if (f.damaged) damaged += Format("%s at byte %lld: %s\n", f.name.c_str(), static_cast<long long>(f.damageOffset), f.problem.c_str());
    // One line per damaged file with the byte where reading stopped. Whether the row is bad
    // follows r.damaged, the count also shown in the "Files" row.
    rows.push_back({"Damaged files", r.damaged ? damaged : "none",
                    r.damaged ? "Data after the damage could not be read" : "None", r.damaged ? "bad" : "ok"});
    std::string names, flat;
    for (int k = 0; k < r.channels; ++k) {
        // channelNames must have at least r.channels entries, as no bound is checked here.
        names += (k ? ", " : "") + r.channelNames[static_cast<size_t>(k)];
        if (k == r.markChannel) names += " (mark)";
        if (k == r.countChannel) names += " (count)";
    }
    // dataChannels holds channel numbers, which index both the names and the envelope's columns.
    // The mark and count channels are judged only if they are listed there.
    for (int k : r.dataChannels) {
        double lo, hi;
        ChannelRange(r, static_cast<size_t>(k), &lo, &hi);
        // Exact comparison is meant: one differing sample anywhere in the run is enough for a
        // channel not to be flat.
        if (lo == hi) flat += (flat.empty() ? "" : ", ") + r.channelNames[static_cast<size_t>(k)];
    }
    rows.push_back({"Channels", Format("%d: %s", r.channels, names.c_str()),
                    flat.empty() ? "Every data channel recorded a signal" : "Flat (constant) channel(s): " + flat,
                    flat.empty() ? "ok" : "bad"});
    if (r.rateMeasured) {
        // Judged by the furthest the rate went from nominal, not by the
        // run's mean: a rate that averages 30 ppm may have reached 80.
        const bool windowed = r.ppm.Buckets() > 0;
        // Without windows the ppm extremes hold no measurement, so the drift counts as zero and
        // the judgement falls back on the mean rate of the run.
        const double wander = windowed ? r.ppmMax - r.ppmMin : 0;
        // The extreme further from zero decides, with its sign kept: -60 and +20 ppm give worst =
        // -60 and the time of the minimum.
        const bool lowWorst = std::fabs(r.ppmMin) > std::fabs(r.ppmMax);
        const double worst = !windowed ? r.ratePpm : lowWorst ? r.ppmMin : r.ppmMax;
        const std::string where = windowed ? Format("%+.1f ppm at %s", worst, StampTime(lowWorst ? r.ppmMinAt : r.ppmMaxAt).c_str())
                                           : Format("%+.1f ppm over the run", worst);
        std::string verdict = std::fabs(worst) < 50 ? "Within 50 ppm of nominal all through the run (furthest " + where + ")"
                              : std::fabs(worst) < 200 ? "More than 50 ppm off nominal: " + where
                                                       : "Far off nominal: " + where + "; check the board's clock";
        // Drift is judged apart from the offset: -60 to +20 ppm is a wander of 80 ppm, and even a
        // rate close to nominal gets this addition once it moves by more than 5 ppm.
        if (wander > 5) {
            // The two extremes are named in the order they occurred, so that the sentence shows
            // which way the rate went.
            const bool minFirst = r.ppmMinAt <= r.ppmMaxAt;
            verdict += Format("; it drifted by %.1f ppm over the run (%+.1f ppm at %s, %+.1f ppm at %s)", wander,
                              minFirst ? r.ppmMin : r.ppmMax, StampTime(minFirst ? r.ppmMinAt : r.ppmMaxAt).c_str(),
                              minFirst ? r.ppmMax : r.ppmMin, StampTime(minFirst ? r.ppmMaxAt : r.ppmMinAt).c_str());
        }
        // For "ok" the rate must be both near nominal and steady: a worst of 20 ppm with a wander
        // of 8 gives "warn", though the verdict begins with "Within 50 ppm". From 200 ppm on it is
        // "bad".
        rows.push_back({"Sampling rate", Format("nominal %.6g sps; measured by GPS %.6f sps (%+.3f ppm); over the run %+.3f to %+.3f ppm",
                                                r.nominalRate, r.rateSps, r.ratePpm, r.ppmMin, r.ppmMax),
                        verdict, std::fabs(worst) < 50 && wander <= 5 ? "ok" : std::fabs(worst) < 200 ? "warn" : "bad"});
    } else {
        // An unmeasured rate is a warning, not an error: the samples may be sound, there is just
        // nothing to check them against.
        rows.push_back({"Sampling rate", Format("nominal %.6g sps; not measured", r.nominalRate),
                        "No GPS stamps to measure it by", "warn"});
    }
    // The expected count is the base for both the share shown and the level. 5 lost of 1000 is a
    // rate of 0.005 and gives "warn"; 10 of 1000 reaches 0.01 and gives "bad". With no pulse
    // expected the row warns, since "every pulse recorded" would mislead.
    const uint64_t ppsMissing = Missing(r.ppsFound, r.expected);
    rows.push_back({"PPS events", Format("%llu found of %llu expected, %llu missing (%s)%s%s", static_cast<unsigned long long>(r.ppsFound),
                                         static_cast<unsigned long long>(r.expected), static_cast<unsigned long long>(ppsMissing),
                                         Share(ppsMissing, r.expected).c_str(),
                                         r.ppsInvalid ? Format("; %llu with invalid flags", static_cast<unsigned long long>(r.ppsInvalid)).c_str() : "",
                                         // Pulses where no data were recorded are no lost pulses.
                                         r.ppsInMissingData ? Format("; %llu more fell where data are missing (see the gaps)", static_cast<unsigned long long>(r.ppsInMissingData)).c_str() : ""),
                    r.expected == 0 ? "No marked pulses in the recording" : ppsMissing == 0 ? "Every pulse recorded" : Format("%s of the pulses were lost", Share(ppsMissing, r.expected).c_str()),
                    r.expected == 0 ? "warn" : ppsMissing == 0 ? "ok" : Rate(ppsMissing, r.expected) < 0.01 ? "warn" : "bad"});
    // Sentences have an expected count of their own, serialExpected, which need not equal the one
    // for pulses.
    const uint64_t serialMissing = Missing(r.serialFound, r.serialExpected);
    std::string kinds;
    for (const auto &k : r.sentenceKinds) kinds += Format("%s%s %llu", kinds.empty() ? "" : ", ", k.first.c_str(), static_cast<unsigned long long>(k.second));
    // Unreadable sentences are listed like one more kind, after the readable ones. They also keep
    // the row below from being "ok", even when no pulse lacks its sentences.
    if (r.badSentences) kinds += Format("%sunreadable %llu", kinds.empty() ? "" : ", ", static_cast<unsigned long long>(r.badSentences));
    // One missing set is tolerated for the last pulse, but only while no sentence was unreadable.
    // Otherwise the loss rate decides: below 1 % "warn", from there on "bad".
    rows.push_back({"Serial events", Format("%llu found, %llu missing (%s); sentences: %s", static_cast<unsigned long long>(r.serialFound),
                                            static_cast<unsigned long long>(serialMissing), Share(serialMissing, r.serialExpected).c_str(),
                                            kinds.empty() ? "none" : kinds.c_str()),
                    r.expected == 0 ? "No marked pulses in the recording" : serialMissing == 0 ? "Sentences for every pulse" : serialMissing == 1 ? "Sentences for every pulse but one (the last one may fall after the end)" : Format("%s of the pulses have no sentences", Share(serialMissing, r.serialExpected).c_str()),
                    // The last pulse's sentences may come after the recording ended.
                    r.expected == 0 ? "warn" : serialMissing <= 1 && !r.badSentences ? "ok" : Rate(serialMissing, r.serialExpected) < 0.01 ? "warn" : "bad"});
    std::string methods;
    for (const auto &m : r.methods) methods += Format("%s%s %llu", methods.empty() ? "" : ", ", MethodName(m.first), static_cast<unsigned long long>(m.second));
    // A single GPS stamp is enough for "ok" here; how well the stamps cover the run is judged by
    // the rows on the longest stretch and the timing quality. Without one, the count of points
    // timed by the PC clock tells which of the two bad cases it is.
    rows.push_back({"Time stamps used", Format("%llu (GPS %llu, PC clock %llu); method: %s", static_cast<unsigned long long>(r.stamps),
                                               static_cast<unsigned long long>(r.gpsStamps), static_cast<unsigned long long>(r.pcStamps), methods.empty() ? "none" : methods.c_str()),
                    r.gpsStamps ? "GPS timing" : r.quality[QkRecTimePc] ? "No GPS stamps: times come from the PC clock" : "No GPS stamps: the sample points have no time",
                    r.gpsStamps ? "ok" : "bad"});
    // Without a GPS stamp there is no GPS timing to have lost: the run's
    // times are the PC clock's (or none).
    const char *noGps = r.markChannel < 0 ? "No GPS timing: the recording has no mark channel" : "No GPS stamps: no GPS timing at all";
    // With GPS stamps the start of the stretch is shown unmarked. Without them it goes through
    // PointTime with the first point's quality, so a PC clock time is labelled as such. The limits
    // include their ends: 2.5 s is still "ok", 2.6 s is "warn", 60 s too, and 60.5 s is "bad".
    rows.push_back({"Longest stretch without a GPS stamp",
                    r.timed ? Format("%.3f s from %s", r.longestNoGps, (r.gpsStamps ? UtcText(r.longestNoGpsAt) : PointTime(r.longestNoGpsAt, r.firstQuality)).c_str()) : "-",
                    !r.gpsStamps ? noGps : r.longestNoGps <= 2.5 ? "Continuous GPS timing" : r.longestNoGps <= 60 ? "Short losses of GPS timing" : "Long loss of GPS timing",
                    !r.gpsStamps ? "bad" : r.longestNoGps <= 2.5 ? "ok" : r.longestNoGps <= 60 ? "warn" : "bad"});
    // The total comes from the quality counts themselves, so the four shares below refer to the
    // same base and add up to 100 % apart from rounding.
    uint64_t points = 0;
    for (uint64_t q : r.quality) points += q;
    const uint64_t q3 = r.quality[3], q2 = r.quality[2], q1 = r.quality[1], q0 = r.quality[0];
    // Points without a time are named before those on the PC clock, as the graver case: if both
    // occur, the verdict speaks of the former. One such point of either kind makes the row "bad".
    rows.push_back({"Timing quality", Format("GPS-interpolated %s, extrapolated %s (up to %.3f s from a stamp), PC clock %s, none %s, of %llu sample points",
                                             Share(q3, points).c_str(), Share(q2, points).c_str(), r.maxExtrapolation, Share(q1, points).c_str(),
                                             Share(q0, points).c_str(), static_cast<unsigned long long>(points)),
                    q1 + q0 == 0 ? "Every sample point has a GPS time" : q0 ? "Some sample points have no time at all" : Format("%s of the sample points carry only the PC clock's time", Share(q1, points).c_str()),
                    q1 + q0 == 0 ? "ok" : "bad"});
    // Min, Median and Max are asked for only when there is at least one count to take them from.
    if (r.satellites.Count())
        rows.push_back({"Satellites", Format("min %d, median %d, max %d", r.satellites.Min(), r.satellites.Median(), r.satellites.Max()),
                        r.satellites.Min() >= 4 ? Format("Enough for a fix all the time (fewest %d at %s)", r.satellites.Min(), StampTime(r.satellitesMinAt).c_str())
                                                : Format("Fewer than 4 at times: %d at %s", r.satellites.Min(), StampTime(r.satellitesMinAt).c_str()),
                        r.satellites.Min() >= 4 ? "ok" : "warn"});
    else
        rows.push_back({"Satellites", "none reported", "No GPS sentences with satellites", "warn"});
    // n is the number of fixes behind the means; without one there is no mean position to show or
    // to take the cosine from.
    if (r.latitude.n) {
        // The spread is the deviation in degrees turned into metres, with the same factors as the
        // extents, so the two kinds of figure can be compared.
        const double north = r.latitude.Deviation() * 111320.0;
        const double east = r.longitude.Deviation() * 111320.0 * std::cos(r.latitude.mean * kPi / 180.0);
        // Judged by the two fixes furthest apart, not by the spread: one
        // fix a kilometre off hardly moves the spread of thousands.
        const double northExtent = PositionExtentNorth(r), eastExtent = PositionExtentEast(r);
        // The axis with the larger extent decides, and its Extent also gives the times of the two
        // outermost fixes. With 40 m north-south and 130 m east-west, longitudes is taken and the
        // row warns of 130.0 m east-west.
        const bool alongNorth = northExtent >= eastExtent;
        const Extent &e = alongNorth ? r.latitudes : r.longitudes;
        const double worst = std::max(northExtent, eastExtent);
        // In the warning, min and max over loAt and hiAt put the earlier fix first, whichever of
        // the two had the greater coordinate.
        rows.push_back({"Position", Format("%.6f°, %.6f°, %.1f m (spread %.1f m north, %.1f m east, %.1f m up; %llu fixes)",
                                           r.latitude.mean, r.longitude.mean, r.altitude.mean, north, east, r.altitude.Deviation(),
                                           static_cast<unsigned long long>(r.latitude.n)),
                        worst < kSteadyMetres ? Format("Steady position: the fixes lie within %.1f m north-south and %.1f m east-west", northExtent, eastExtent)
                                              : Format("The position wandered: fixes %.1f m apart %s, near %s and near %s", worst,
                                                       alongNorth ? "north-south" : "east-west", StampTime(std::min(e.loAt, e.hiAt)).c_str(),
                                                       StampTime(std::max(e.loAt, e.hiAt)).c_str()),
                        worst < kSteadyMetres ? "ok" : "warn"});
    } else {
        rows.push_back({"Position", "none", "No fix sentences with a position", "warn"});
    }
    if (r.haveHeaderStart) {
        // Header minus sample clock: positive means the header's time is later, so the PC clock
        // ran ahead. A header at 100.25 s against 100.00 s gives +0.25 and "ahead of".
        const double d = r.headerStart - r.clockStart;
        // The difference is a check of the PC clock only when the first sample's time comes from
        // GPS, quality 2 or 3. Below that the figures are still shown, but the verdict makes no
        // claim and the level is "warn".
        rows.push_back({"Header start time", Format("header %s, %s %s: %+.6f s", UtcText(r.headerStart).c_str(), ClockName(r.clockStartQuality), UtcText(r.clockStart).c_str(), d),
                        r.clockStartQuality < 2 ? "The first sample has no GPS time to compare with" : std::fabs(d) < 1 ? Format("The PC clock was %.3f s %s GPS", std::fabs(d), d >= 0 ? "ahead of" : "behind") : Format("The PC clock was off by %.3f s", d),
                        r.clockStartQuality < 2 ? "warn" : std::fabs(d) < 1 ? "ok" : "warn"});
    }
    // Judged by the largest residual, not the rms, because one stray pulse hardly moves the rms of
    // a long run. The limit is 10 µs.
    if (r.residuals)
        rows.push_back({"PPS timing residual", Format("rms %.3f µs, largest %.3f µs (%llu stamps)", r.residualRms, r.residualMax, static_cast<unsigned long long>(r.residuals)),
                        r.residualMax < 10 ? Format("Pulses and samples agree (largest %.3f µs at %s)", r.residualMax, StampTime(r.residualMaxAt).c_str())
                                           : Format("Some pulses stray from the sample clock: %.3f µs at %s", r.residualMax, StampTime(r.residualMaxAt).c_str()),
                        r.residualMax < 10 ? "ok" : "warn"});
    // Ticks divided by the counter's frequency are seconds, times 1e6 microseconds: 4000 ticks at
    // 16 MHz are 250 µs. haveDp must therefore imply a counterFreq other than zero. The row
    // informs and passes no judgement.
    if (r.haveDp)
        rows.push_back({"D−P counter difference", Format("%.0f to %.0f ticks (%.1f to %.1f µs)", r.dpMin, r.dpMax, r.dpMin / r.counterFreq * 1e6, r.dpMax / r.counterFreq * 1e6),
                        "", "info"});
    return rows;
}

// Writes column 0 of a series as three parallel arrays, in which index b means the same bucket.
// Times are milliseconds after t0; format applies to the values alone. They go through Num, so a
// bound that is not finite becomes null and keeps its place in the array.
void Series(FILE *out, const char *name, const MinMaxSeries &s, double t0, const char *format, bool comma = true) {
    std::fprintf(out, "\"%s\":{\"t\":[", name);
    for (size_t b = 0; b < s.Buckets(); ++b) std::fprintf(out, "%s%.3f", b ? "," : "", s.Time(b) * 1000.0 - t0);
    std::fputs("],\"lo\":[", out);
    for (size_t b = 0; b < s.Buckets(); ++b) std::fprintf(out, "%s%s", b ? "," : "", Num(s.Lo(b, 0), format).c_str());
    std::fputs("],\"hi\":[", out);
    for (size_t b = 0; b < s.Buckets(); ++b) std::fprintf(out, "%s%s", b ? "," : "", Num(s.Hi(b, 0), format).c_str());
    std::fprintf(out, "]}%s\n", comma ? "," : "");
}

// The chart data as the page's REPORT object.
void ChartData(const Report &r, FILE *out) {
    // The chart's zero: the first sample's time in whole milliseconds. Other times are written
    // relative to it, which keeps them short with three decimals, that is microseconds. A start at
    // 1000.2504 s gives t0 = 1000250, and 1001 s is then written as 750.000.
    const double t0 = std::floor(r.firstUtc * 1000.0);
    std::fprintf(out, "{\"t0\":%.0f,\"fitStamps\":21,\n\"gaps\":[", t0);
    for (size_t i = 0; i < r.gaps.size(); ++i)
        std::fprintf(out, "%s[%.3f,%.3f]", i ? "," : "", r.gaps[i].startUtc * 1000.0 - t0, r.gaps[i].endUtc * 1000.0 - t0);
    std::fputs("],\n\"damaged\":[", out);
    bool first = true;
    // The time where the last timed file seen so far ended, or the start of the run before there
    // is one. A damaged file without times of its own is thus marked at the end of the data before
    // it.
    double last = r.firstUtc;
    for (const FileFacts &f : r.files) {
        // Must come before the test for damage: files in good order are skipped below, yet their
        // end times are needed for a later damaged file.
        if (f.timed) last = f.lastUtc;
        if (!f.damaged) continue;
        std::fprintf(out, "%s%.3f", first ? "" : ",", last * 1000.0 - t0);
        first = false;
    }
    // The envelope's channels share one time array, so lo and hi of a channel have as many entries
    // as "t".
    const MinMaxSeries &e = r.envelope;
    std::fprintf(out, "],\n\"envelope\":{\"width\":%llu,\"t\":[", static_cast<unsigned long long>(e.Width()));
    for (size_t b = 0; b < e.Buckets(); ++b) std::fprintf(out, "%s%.3f", b ? "," : "", e.Time(b) * 1000.0 - t0);
    std::fputs("],\"channels\":[", out);
    for (size_t j = 0; j < r.dataChannels.size(); ++j) {
        // j counts the data channels and numbers the output; k is the channel's number in the
        // recording, by which names and envelope columns are found.
        const size_t k = static_cast<size_t>(r.dataChannels[j]);
        std::fprintf(out, "%s\n{\"name\":%s,\"lo\":[", j ? "," : "", JsonString(r.channelNames[k]).c_str());
        for (size_t b = 0; b < e.Buckets(); ++b) std::fprintf(out, "%s%.0f", b ? "," : "", e.Lo(b, k));
        std::fputs("],\"hi\":[", out);
        for (size_t b = 0; b < e.Buckets(); ++b) std::fprintf(out, "%s%.0f", b ? "," : "", e.Hi(b, k));
        std::fputs("]}", out);
    }
    std::fputs("]},\n", out);
    // No times are written for the quality band.
    const MinMaxSeries &q = r.qualityBand;
    std::fputs("\"quality\":{\"lo\":[", out);
    for (size_t b = 0; b < q.Buckets(); ++b) std::fprintf(out, "%s%.0f", b ? "," : "", q.Lo(b, 0));
    std::fputs("],\"hi\":[", out);
    for (size_t b = 0; b < q.Buckets(); ++b) std::fprintf(out, "%s%.0f", b ? "," : "", q.Hi(b, 0));
    std::fputs("]},\n", out);
    Series(out, "residual", r.residual, t0, "%.3f");
    Series(out, "ppm", r.ppm, t0, "%.4f");
    Series(out, "dp", r.dp, t0, "%.0f");
    Series(out, "nsat", r.nsat, t0, "%.0f");
    std::fputs("\"detail\":{\"t\":[", out);
    // Single samples instead of buckets: one time per sample point, shared by the channels below.
    for (size_t i = 0; i < r.detailTime.size(); ++i) std::fprintf(out, "%s%.3f", i ? "," : "", r.detailTime[i] * 1000.0 - t0);
    std::fputs("],\"channels\":[", out);
    // detailValues is interleaved by sample point, with n values for one point in the order of
    // dataChannels. With n = 3, channel j = 1 of point i = 2 is at 2 * 3 + 1 = 7.
    const size_t n = r.dataChannels.size();
    // Without detail samples the channel list stays empty, rather than naming channels with no
    // values.
    for (size_t j = 0; j < (r.detailTime.empty() ? 0 : n); ++j) {
        std::fprintf(out, "%s\n{\"name\":%s,\"v\":[", j ? "," : "",
                     JsonString(r.channelNames[static_cast<size_t>(r.dataChannels[j])]).c_str());
        for (size_t i = 0; i < r.detailTime.size(); ++i) std::fprintf(out, "%s%d", i ? "," : "", r.detailValues[i * n + j]);
        std::fputs("]}", out);
    }
    std::fputs("]}}", out);
}

// The td classes are the levels that Summary gives its rows, so a new level needs a colour here.
// pre-line turns the line ends in a value into line breaks. gapkey and damagekey colour the two
// samples in the page's legend.
const char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:1250px}"
    "h1{font-size:1.5em}h2{font-size:1.1em;margin:1.2em 0 .2em}"
    "table.summary{border-collapse:collapse;width:100%}"
    "table.summary td,table.summary th{border:1px solid #ccc;padding:.3em .5em;vertical-align:top;text-align:left}"
    "table.summary td.value{white-space:pre-line}"
    "td.ok{background:#e3f5e1}td.warn{background:#fff4d6}td.bad{background:#fbe0de}td.info{background:#f4f4f4}"
    ".note{color:#555;font-size:.9em;margin:.1em 0}.chart{width:100%;height:220px}"
    ".legendkey{font-size:.9em}.gapkey{background:rgba(220,40,40,.18)}.damagekey{background:rgba(240,140,0,.55)}";

}  // namespace

// UTC text in ISO 8601 form with the wanted number of decimals, six at most; zero or less gives
// whole seconds. Digits beyond those wanted are cut off, not rounded: 12.6 s with no decimals ends
// in ":12Z".
std::string UtcText(double seconds, int decimals) {
    int32_t y, mo, d, h, mi, s, us;
    // floor instead of a cast, so that the fraction is not negative for times before the epoch
    // either: -0.25 becomes -1 and 750000 µs.
    double whole = std::floor(seconds);
    long long micro = std::llround((seconds - whole) * 1e6);
    // Rounding to microseconds can reach a full second: a fraction of 0.9999997 gives 1000000,
    // which would print as seven digits. It is carried over into the seconds before the date is
    // worked out, so that minute, day and year follow.
    if (micro >= 1000000) {
        whole += 1;
        micro -= 1000000;
    }
    // The value passed has no fraction left; the decimals come from micro, not from us.
    GavrokSecondsToDate(whole, &y, &mo, &d, &h, &mi, &s, &us);
    std::string text = Format("%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    if (decimals > 0) {
        // Leading zeros must be there before the cut: 1500 µs is "001500", and three decimals of
        // it are "001".
        const std::string frac = Format("%06lld", micro);
        text += "." + frac.substr(0, static_cast<size_t>(std::min(decimals, 6)));
    }
    return text + "Z";
}

// Writes the report as one JSON object, member by member, with the commas placed by hand: a new
// member must keep them right. Figures that were not measured are null, and strings pass through
// JsonString. Returns 1 on success and 0 if the stream has an error; data still buffered can fail
// later, when the caller flushes or closes the stream.
int WriteJson(const Report &r, FILE *out) {
    const uint64_t ppsMissing = Missing(r.ppsFound, r.expected), serialMissing = Missing(r.serialFound, r.serialExpected);
    std::fprintf(out, "{\n  \"program\": \"recreport\",\n  \"version\": \"%s\",\n", QK_VERSION);
    // Unlike the summary's "Station" row, the object is also written when only the site is known.
    // Without any of them the member is left out.
    if (!StationName(r).empty() || !r.site.empty())
        std::fprintf(out, "  \"station\": {\"network\": %s, \"station\": %s, \"location\": %s, \"site\": %s},\n",
                     r.network.empty() ? "null" : JsonString(r.network).c_str(),
                     r.station.empty() ? "null" : JsonString(r.station).c_str(),
                     JsonString(r.location).c_str(), r.site.empty() ? "null" : JsonString(r.site).c_str());
    // File times and the span depend on r.timed, as the fields hold no usable time otherwise.
    std::fprintf(out, "  \"files\": {\"count\": %llu, \"damaged\": %d, \"first_utc\": %s, \"last_utc\": %s, \"span_seconds\": %s, \"list\": [",
                 static_cast<unsigned long long>(r.files.size()), r.damaged, r.timed ? JsonString(UtcText(r.firstUtc)).c_str() : "null",
                 r.timed ? JsonString(UtcText(r.lastUtc)).c_str() : "null", r.timed ? Num(r.lastUtc - r.firstUtc, "%.6f").c_str() : "null");
    for (size_t i = 0; i < r.files.size(); ++i) {
        const FileFacts &f = r.files[i];
        // Offset and problem are null unless the file is damaged, so a reader can tell damage at
        // byte 0 from no damage.
        std::fprintf(out, "%s\n    {\"name\": %s, \"part\": %d, \"stretch\": %d, \"header\": %s, \"first_sample\": %d, \"points\": %llu, \"first_utc\": %s, \"last_utc\": %s, \"damaged\": %s, \"damage_offset\": %s, \"problem\": %s}",
                     i ? "," : "", JsonString(f.name).c_str(), f.part, f.stretch, f.header ? "true" : "false", f.firstSample,
                     static_cast<unsigned long long>(f.points), f.timed ? JsonString(UtcText(f.firstUtc)).c_str() : "null",
                     f.timed ? JsonString(UtcText(f.lastUtc)).c_str() : "null", f.damaged ? "true" : "false",
                     f.damaged ? Format("%lld", static_cast<long long>(f.damageOffset)).c_str() : "null",
                     f.damaged ? JsonString(f.problem).c_str() : "null");
    }
    std::fputs("]},\n  \"gaps\": [", out);
    for (size_t i = 0; i < r.gaps.size(); ++i) {
        const GapFacts &g = r.gaps[i];
        // Times carry no mark of their source here, unlike in the summary's list of gaps, so that
        // they stay plain timestamps for a program to read.
        std::fprintf(out, "%s\n    {\"after\": %s, \"before\": %s, \"start_utc\": %s, \"end_utc\": %s, \"seconds\": %s, \"missing_points\": %lld, \"missing_files\": [",
                     i ? "," : "", JsonString(g.after).c_str(), JsonString(g.before).c_str(), JsonString(UtcText(g.startUtc)).c_str(),
                     JsonString(UtcText(g.endUtc)).c_str(), Num(g.seconds, "%.6f").c_str(), static_cast<long long>(g.missingPoints));
        for (size_t k = 0; k < g.missingFiles.size(); ++k) std::fprintf(out, "%s%s", k ? ", " : "", JsonString(g.missingFiles[k]).c_str());
        std::fputs("]}", out);
    }
    // The data missing in all: time, sample points and files of the gaps.
    double missingSeconds = 0;
    // Negative lengths and point counts are left out of the sums below, so one gap cannot cancel
    // what another lost.
    long long missingPoints = 0;
    unsigned long long missingFiles = 0;
    for (const GapFacts &g : r.gaps) {
        if (g.seconds > 0) missingSeconds += g.seconds;
        if (g.missingPoints > 0) missingPoints += g.missingPoints;
        missingFiles += g.missingFiles.size();
    }
    std::fprintf(out, "],\n  \"missing_data\": {\"gaps\": %llu, \"seconds\": %s, \"points\": %lld, \"files\": %llu",
                 static_cast<unsigned long long>(r.gaps.size()), Num(missingSeconds, "%.6f").c_str(), missingPoints, missingFiles);
    std::fprintf(out, "},\n  \"channels\": {\"count\": %d, \"mark\": %d, \"count_channel\": %d, \"names\": [", r.channels, r.markChannel, r.countChannel);
    for (size_t k = 0; k < r.channelNames.size(); ++k) std::fprintf(out, "%s%s", k ? ", " : "", JsonString(r.channelNames[k]).c_str());
    std::fputs("], \"flat\": [", out);
    bool first = true;
    // The same test for flat channels as in Summary; the two must stay alike for the page and the
    // JSON to name the same channels.
    for (int k : r.dataChannels) {
        double lo, hi;
        ChannelRange(r, static_cast<size_t>(k), &lo, &hi);
        if (lo != hi) continue;
        std::fprintf(out, "%s%s", first ? "" : ", ", JsonString(r.channelNames[static_cast<size_t>(k)]).c_str());
        first = false;
    }
    // The mean rate and the extremes have separate conditions: rateMeasured covers the first, the
    // presence of ppm windows the second. A run can thus have a measured rate and null extremes.
    std::fprintf(out, "]},\n  \"rate\": {\"nominal_sps\": %s, \"measured_sps\": %s, \"ppm\": %s, \"ppm_min\": %s, \"ppm_max\": %s, \"ppm_min_utc\": %s, \"ppm_max_utc\": %s},\n",
                 Num(r.nominalRate).c_str(), r.rateMeasured ? Num(r.rateSps, "%.9f").c_str() : "null",
                 r.rateMeasured ? Num(r.ratePpm, "%.4f").c_str() : "null", r.ppm.Buckets() ? Num(r.ppmMin, "%.4f").c_str() : "null",
                 r.ppm.Buckets() ? Num(r.ppmMax, "%.4f").c_str() : "null",
                 r.ppm.Buckets() ? JsonString(UtcText(r.ppmMinAt)).c_str() : "null",
                 r.ppm.Buckets() ? JsonString(UtcText(r.ppmMaxAt)).c_str() : "null");
    // drop_rate is a fraction, not a percentage: 3 missing of 1200 is written as 0.002500. It is 0
    // when no pulse was expected, so a reader must look at "expected" as well.
    std::fprintf(out, "  \"pps\": {\"expected\": %llu, \"marks\": %llu, \"found\": %llu, \"missing\": %llu, \"invalid\": %llu, \"drop_rate\": %s, \"in_missing_data\": %llu},\n",
                 static_cast<unsigned long long>(r.expected), static_cast<unsigned long long>(r.marks),
                 static_cast<unsigned long long>(r.ppsFound), static_cast<unsigned long long>(ppsMissing),
                 static_cast<unsigned long long>(r.ppsInvalid), Num(Rate(ppsMissing, r.expected), "%.6f").c_str(),
                 static_cast<unsigned long long>(r.ppsInMissingData));
    std::fprintf(out, "  \"serial\": {\"found\": %llu, \"missing\": %llu, \"drop_rate\": %s, \"bad_sentences\": %llu, \"in_missing_data\": %llu, \"sentences\": {",
                 static_cast<unsigned long long>(r.serialFound), static_cast<unsigned long long>(serialMissing),
                 Num(Rate(serialMissing, r.serialExpected), "%.6f").c_str(), static_cast<unsigned long long>(r.badSentences),
                 static_cast<unsigned long long>(r.serialInMissingData));
    first = true;
    for (const auto &k : r.sentenceKinds) {
        std::fprintf(out, "%s%s: %llu", first ? "" : ", ", JsonString(k.first).c_str(), static_cast<unsigned long long>(k.second));
        first = false;
    }
    std::fprintf(out, "}},\n  \"stamps\": {\"count\": %llu, \"gps\": %llu, \"pc\": %llu, \"methods\": {",
                 static_cast<unsigned long long>(r.stamps), static_cast<unsigned long long>(r.gpsStamps), static_cast<unsigned long long>(r.pcStamps));
    first = true;
    for (const auto &m : r.methods) {
        std::fprintf(out, "%s\"%s\": %llu", first ? "" : ", ", MethodName(m.first), static_cast<unsigned long long>(m.second));
        first = false;
    }
    // The residual and counter figures are null when nothing was measured, which keeps them apart
    // from a measured zero.
    std::fprintf(out, "}, \"longest_without_gps_seconds\": %s, \"longest_without_gps_utc\": %s, \"residual_rms_us\": %s, \"residual_max_us\": %s, \"dp_min_ticks\": %s, \"dp_max_ticks\": %s, \"residual_max_utc\": %s},\n",
                 Num(r.longestNoGps, "%.6f").c_str(), r.timed ? JsonString(UtcText(r.longestNoGpsAt)).c_str() : "null",
                 r.residuals ? Num(r.residualRms, "%.4f").c_str() : "null", r.residuals ? Num(r.residualMax, "%.4f").c_str() : "null",
                 r.haveDp ? Num(r.dpMin, "%.0f").c_str() : "null", r.haveDp ? Num(r.dpMax, "%.0f").c_str() : "null",
                 r.residuals ? JsonString(UtcText(r.residualMaxAt)).c_str() : "null");
    uint64_t points = 0;
    for (uint64_t q : r.quality) points += q;
    std::fprintf(out, "  \"quality\": {\"points\": %llu, \"max_extrapolation_seconds\": %s", static_cast<unsigned long long>(points),
                 Num(r.maxExtrapolation, "%.6f").c_str());
    // Runs from the best quality down to none and writes two members for each, a count and its
    // share: "interpolated" and "interpolated_share". The leading comma is right on the first pass
    // too, since two members come before the loop.
    for (int q = kQualityLevels - 1; q >= 0; --q)
        std::fprintf(out, ", \"%s\": %llu, \"%s_share\": %s", kQualityKeys[q], static_cast<unsigned long long>(r.quality[q]),
                     kQualityKeys[q], Num(Rate(r.quality[q], points), "%.6f").c_str());
    std::fputs("},\n", out);
    // When there is nothing to report, the member is written as null instead of being left out, so
    // its key is there either way. Position and header_start do the same.
    if (r.satellites.Count())
        std::fprintf(out, "  \"satellites\": {\"min\": %d, \"median\": %d, \"max\": %d, \"min_utc\": %s},\n", r.satellites.Min(),
                     r.satellites.Median(), r.satellites.Max(), JsonString(UtcText(r.satellitesMinAt)).c_str());
    else
        std::fputs("  \"satellites\": null,\n", out);
    // The same conversions to metres as in Summary. Here the spread and the extent are both given
    // and the judgement is left to the reader.
    if (r.latitude.n)
        std::fprintf(out, "  \"position\": {\"fixes\": %llu, \"latitude\": %s, \"longitude\": %s, \"altitude\": %s, \"spread_north_m\": %s, \"spread_east_m\": %s, \"spread_up_m\": %s, \"extent_north_m\": %s, \"extent_east_m\": %s},\n",
                     static_cast<unsigned long long>(r.latitude.n), Num(r.latitude.mean, "%.7f").c_str(),
                     Num(r.longitude.mean, "%.7f").c_str(), Num(r.altitude.mean, "%.2f").c_str(),
                     Num(r.latitude.Deviation() * 111320.0, "%.2f").c_str(),
                     Num(r.longitude.Deviation() * 111320.0 * std::cos(r.latitude.mean * kPi / 180.0), "%.2f").c_str(),
                     Num(r.altitude.Deviation(), "%.2f").c_str(), Num(PositionExtentNorth(r), "%.2f").c_str(),
                     Num(PositionExtentEast(r), "%.2f").c_str());
    else
        std::fputs("  \"position\": null,\n", out);
    // The last member: both branches end without a comma and close the whole object, so a new
    // member has to go before this one.
    if (r.haveHeaderStart)
        std::fprintf(out, "  \"header_start\": {\"header_utc\": %s, \"clock_utc\": %s, \"difference_seconds\": %s, \"clock_quality\": \"%s\"}\n}\n",
                     JsonString(UtcText(r.headerStart)).c_str(), JsonString(UtcText(r.clockStart)).c_str(),
                     Num(r.headerStart - r.clockStart, "%.6f").c_str(),
                     kQualityKeys[r.clockStartQuality >= 0 && r.clockStartQuality < kQualityLevels ? r.clockStartQuality : 0]);
    else
        std::fputs("  \"header_start\": null\n}\n", out);
    return std::ferror(out) ? 0 : 1;
}

// One line per summary row: figure, level and verdict, separated by tabs. The value is left out.
// Returns 1, or 0 if the stream has an error.
int WriteVerdicts(const Report &r, FILE *out) {
    for (const Row &row : Summary(r)) {
        // The two tabs put in here are the separators, and the loop below spares them by position:
        // for "Files" and "ok" they are at 5 and 5 + 1 + 2 = 8. Other tabs would shift the fields
        // for a reader that splits at tabs.
        std::string line = row.figure + "\t" + row.level + "\t" + row.verdict;
        // Fields of one line: their own tabs and line ends become spaces.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '\n' || line[i] == '\r' || (line[i] == '\t' && i != row.figure.size() &&
                                                       i != row.figure.size() + 1 + row.level.size()))
                line[i] = ' ';
        std::fprintf(out, "%s\n", line.c_str());
    }
    return std::ferror(out) ? 0 : 1;
}

// Printed with %s by WriteHtml, so the array must end in a null byte.
extern const char kPageScript[];

// Writes the whole page into one stream: head, summary table, chart data and page script. script
// and style are put in as they are, so they must not contain their own closing tags. Returns 1, or
// 0 if the stream has an error.
int WriteHtml(const Report &r, const std::string &script, const std::string &style, FILE *out) {
    std::string title = r.files.empty() ? "recreport" : "Recording report: " + r.files.front().name;
    // The station codes and the site are joined by ", " only if both are there; with one of them
    // it stands alone.
    const std::string station = StationName(r) + (r.site.empty() ? "" : (StationName(r).empty() ? "" : ", ") + r.site);
    // A known station replaces the title made from the file name, which then follows in brackets.
    if (!station.empty()) title = "Recording report: " + station + (r.files.empty() ? "" : " (" + r.files.front().name + ")");
    std::fprintf(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%s</title>\n",
                 Html(title).c_str());
    // kStyle comes after the style passed in, so on equal specificity its rules win. The script
    // passed in stands in the head and has run before the body's scripts use it.
    std::fprintf(out, "<style>\n%s\n</style>\n<style>%s</style>\n<script>\n%s\n</script>\n</head>\n<body>\n",
                 style.c_str(), kStyle, script.c_str());
    std::fprintf(out, "<h1>%s</h1>\n<p>Made by recreport %s. Every time is UTC. On the charts, "
                 "<span class=\"legendkey gapkey\">&nbsp;shaded&nbsp;</span> stretches are gaps between files and "
                 "<span class=\"legendkey damagekey\">&nbsp;orange&nbsp;</span> lines mark where a damaged file stops.</p>\n",
                 Html(title).c_str(), QK_VERSION);
    std::fputs("<table class=\"summary\">\n<tr><th>Figure</th><th>Value</th><th>Verdict</th></tr>\n", out);
    // Line ends in the value pass through Html unchanged and become line breaks through the
    // "value" class. The level goes into the class attribute as it is, being one of Summary's
    // fixed words.
    for (const Row &row : Summary(r))
        std::fprintf(out, "<tr><td>%s</td><td class=\"value\">%s</td><td class=\"%s\">%s</td></tr>\n", Html(row.figure).c_str(),
                     Html(row.value).c_str(), row.level.c_str(), Html(row.verdict).c_str());
    // The order matters: the charts' container and REPORT must exist before the page script at the
    // end of the body runs.
    std::fputs("</table>\n<div id=\"charts\"></div>\n<script>\nvar REPORT = ", out);
    // The JSON is written straight into the script as a JavaScript value. It is not passed through
    // Html, since entities are not decoded inside a script element; JsonString has already escaped
    // the markup characters in the names.
    ChartData(r, out);
    std::fprintf(out, ";\n</script>\n<script>\n%s</script>\n</body>\n</html>\n", kPageScript);
    return std::ferror(out) ? 0 : 1;
}
