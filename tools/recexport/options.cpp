// SPDX-License-Identifier: MIT
// The command line, GNU style: long options with "--name value" or
// "--name=value", short options with their value attached or following.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inventory.h"
#include "qkrec.h"
#include "recexport.h"

#ifndef QK_VERSION
// Stands in when the build passes no QK_VERSION of its own; --version prints the text either way.
#define QK_VERSION "1.0.0"
#endif

namespace recexport {

namespace {

// The help comes in two halves because the list of formats between them is printed from kFormats
// when --help runs. This half therefore has to end with the line that introduces the list.
const char kHelpHead[] =
    "Usage: recexport [OPTION]... RECORDING...\n"
    "  or:  recexport --inventory=FILE -o ARCHIVE [--jobs=N]\n"
    "Export recordings to miniSEED records (or a CSV table, or the station's\n"
    "metadata), every sample with the sample clock's UTC time and a timing\n"
    "quality.\n"
    "\n"
    "Input and output:\n"
    "      --seq                 each RECORDING is the first file of a sequence\n"
    "  -f, --format=FORMAT       one of:\n";

// Nothing ties this text to the code: a changed limit or default, or a new row in kSpecs, has to
// be written here by hand as well. It goes out through fputs, so a '%' in it would need no
// doubling.
const char kHelpTail[] =
    "  -o, --output=FILE         write one file (\"-\": standard output)\n"
    "      --sds=DIR             write into the SDS archive DIR (miniSEED only)\n"
    "      --resample            samples on the nominal rate, each at a whole\n"
    "                            number of periods from 1970 UTC, interpolated\n"
    "                            from the recording by the sample clock: what\n"
    "                            readers that join records into one trace need\n"
    "                            (miniSEED, CSV; default: every recorded sample\n"
    "                            at its own time); see recexport(1)\n"
    "\n"
    "Codes:\n"
    "  -n, --network=CODE        network code (default XX)\n"
    "  -s, --station=CODE        station code (default QK01)\n"
    "  -l, --location=CODE       location code (default empty)\n"
    "      --channel-codes=LIST  channel codes of the chosen channels, in order\n"
    "                            (default: band from the rate, H, Z/N/E or 1,2,...)\n"
    "\n"
    "miniSEED:\n"
    "  -e, --encoding=ENC        steim2 (default), steim1 or int32\n"
    "  -r, --record-length=BYTES 512 to 8192, a power of two (default 4096)\n"
    "\n"
    "Station metadata (stationxml, sacmeta):\n"
    "      --site=NAME           the site's name (default: the station code)\n"
    "      --latitude=DEG, --longitude=DEG, --elevation=M\n"
    "                            the station's position (all three; default: the\n"
    "                            median of the recordings' GPS fixes)\n"
    "      --sensitivity=LIST    sensor sensitivity in V per unit, one value or\n"
    "                            one per channel (needs --counts-per-volt)\n"
    "      --sensitivity-unit=U  the unit the sensor measures (default m/s)\n"
    "      --sensitivity-frequency=HZ  where the sensitivity holds (default 1)\n"
    "      --counts-per-volt=LIST  digitizer gain, one value or one per channel\n"
    "      --source=TEXT         StationXML Source (default recexport)\n"
    "      --created=TIME        StationXML Created (default: now)\n"
    "      --station-part=FILE   also write the station's StationXML element\n"
    "\n"
    "A network:\n"
    "      --inventory=FILE      export every station of FILE into the SDS\n"
    "                            archive named by -o, with one StationXML\n"
    "                            \"stations.xml\" in it; see recexport(1)\n"
    "      --jobs=N              stations exported at once (default: the cores)\n"
    "\n"
    "Selection:\n"
    "  -c, --channels=LIST       channel indexes from 0 (default: all but the\n"
    "                            mark and count channels)\n"
    "      --start=TIME          only samples at or after TIME (ISO 8601 UTC)\n"
    "      --end=TIME            only samples before TIME\n"
    "      --mixed               export recordings of different instruments, or\n"
    "                            whose times overlap, as one station anyway\n"
    "\n"
    "  -q, --quiet               no run summary on standard error\n"
    "      --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 damaged input or a file that could not be\n"
    "written (the reason on standard error), or a station of an inventory\n"
    "that failed; 2 bad command line.\n";

// One row per option. ParseOptions uses it to tell how an argument is spelled and whether a value
// belongs to it; Apply then picks the action by longName.
struct Spec {
    // Room for 23 characters and the ending zero. The longest name now, "sensitivity-frequency",
    // has 21.
    char longName[24];  // held in the row: the table is read-only data
    // 0 for an option with a long name only. It can't match by accident, as the character compared
    // with it comes from inside an argument and is never 0.
    char shortName;
    bool takesValue;
};

// A new row also needs a branch in Apply. Without one the option is accepted and its value dropped
// in silence, since Apply falls through to its return of 0.
const Spec kSpecs[] = {
    {"seq", 0, false},          {"format", 'f', true},        {"output", 'o', true},
    {"sds", 0, true},           {"network", 'n', true},       {"station", 's', true},
    {"location", 'l', true},    {"channel-codes", 0, true},   {"encoding", 'e', true},
    {"record-length", 'r', true}, {"channels", 'c', true},    {"start", 0, true},
    {"end", 0, true},           {"quiet", 'q', false},        {"help", 0, false},
    {"version", 0, false},      {"site", 0, true},            {"latitude", 0, true},
    {"longitude", 0, true},     {"elevation", 0, true},       {"sensitivity", 0, true},
    {"sensitivity-unit", 0, true}, {"sensitivity-frequency", 0, true}, {"counts-per-volt", 0, true},
    {"source", 0, true},        {"created", 0, true},         {"station-part", 0, true},
    {"inventory", 0, true},     {"jobs", 0, true},            {"mixed", 0, false},
    {"resample", 0, false},
};

// A finite number of the whole text, within [lo, hi].
bool Real(const std::string &text, double lo, double hi, double *out) {
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so "12abc" leaves *end at 'a' and is
    // refused. Empty text leaves *end at the closing zero and needs its own test. NaN needs
    // isfinite, because both range comparisons are false for it. Both bounds are allowed values,
    // and *out keeps its old value on a refusal.
    if (text.empty() || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Printable text without the characters the metadata files separate with.
bool PlainText(const std::string &text) {
    // The limit counts bytes, not letters: text in UTF-8 reaches it sooner. The cast in the loop
    // below matters for such text too, as its bytes from 0x80 up would be negative in a signed
    // char and be taken for control characters.
    if (text.empty() || text.size() > 200) return false;
    for (char ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == ',' || ch == '|') return false;
    return true;
}

// Here fmt is a printf format that takes one string, so it must come from the program and never
// from the command line. Messages with nothing to show start with "%s" and pass "". The result is
// always 2, the exit status of a bad command line, so that a caller can report and leave in one
// statement.
int Usage(const char *fmt, const std::string &what) {
    std::fprintf(stderr, "recexport: ");
    std::fprintf(stderr, fmt, what.c_str());
    std::fprintf(stderr, "\nTry 'recexport --help' for more information.\n");
    return 2;
}

// Empty parts are kept, for the caller to refuse: "0,,2" gives "0", "" and "2", and "0,1," ends
// with an empty part. Empty text gives one empty part, so the list is never empty.
std::vector<std::string> SplitList(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        // After a comma at the very end, start equals the text's size. That is still a valid
        // position for find and substr, and yields the empty last part.
        start = comma + 1;
    }
    return parts;
}

// Carries out one option and returns 0 to go on, 1 when --help or --version has printed its text,
// or 2 after a usage message. Checks that involve a single value are made here; those between
// options wait in ParseOptions, since the order of options is free. A refused list may leave its
// field partly filled, which does no harm as the run ends there.
int Apply(const Spec &spec, const std::string &value, Options *o) {
    const std::string name = spec.longName;
    if (name == "seq") o->sequence = true;
    else if (name == "quiet") o->quiet = true;
    else if (name == "mixed") o->mixed = true;
    else if (name == "resample") o->resample = true;
    else if (name == "format") {
        const FormatRow *row = FindFormat(value);
        if (!row) return Usage("unknown format '%s' (see --help)", value);
        o->format = row->format;
    } else if (name == "output") o->output = value;
    else if (name == "sds") o->sdsDir = value;
    else if (name == "network") {
        // The two numbers are the shortest and longest length accepted. The location code below
        // starts from 0, so an empty value is a valid way to set it.
        if (!qkstations::StationCode(value, 1, 2, &o->network))
            return Usage("bad network code '%s' (1 or 2 letters or digits)", value);
    } else if (name == "station") {
        if (!qkstations::StationCode(value, 1, 5, &o->station))
            return Usage("bad station code '%s' (1 to 5 letters or digits)", value);
    } else if (name == "location") {
        if (!qkstations::StationCode(value, 0, 2, &o->location))
            return Usage("bad location code '%s' (0 to 2 letters or digits)", value);
    } else if (name == "channel-codes") {
        // Cleared first, so that a repeated option replaces the earlier list and doesn't add to
        // it. The other list options do the same.
        o->channelCodes.clear();
        for (const std::string &part : SplitList(value)) {
            std::string code;
            if (!qkstations::StationCode(part, 3, 3, &code))
                return Usage("bad channel code '%s' (3 letters or digits)", part);
            // Two channels under one code would share a trace: refused.
            for (const std::string &earlier : o->channelCodes)
                if (earlier == code) return Usage("channel code '%s' given twice", code);
            o->channelCodes.push_back(code);
        }
    } else if (name == "encoding") {
        // The numbers are miniSEED's own codes for these encodings.
        if (value == "steim2") o->encoding = 11;
        else if (value == "steim1") o->encoding = 10;
        else if (value == "int32") o->encoding = 3;
        else return Usage("unknown encoding '%s' (steim2, steim1 or int32)", value);
    } else if (name == "record-length") {
        char *end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        // A power of two has a single bit set, so n & (n - 1) is 0: 4096 & 4095 gives 0, while
        // 3000 & 2999 gives 2992 and is refused. Zero would pass that test as well, but the lower
        // bound has already stopped it.
        if (value.empty() || *end || n < 512 || n > 8192 || (n & (n - 1)))
            return Usage("bad record length '%s' (512, 1024, 2048, 4096 or 8192)", value);
        o->recordLength = static_cast<int>(n);
    } else if (name == "channels") {
        o->channels.clear();
        for (const std::string &part : SplitList(value)) {
            char *end = nullptr;
            const long n = std::strtol(part.c_str(), &end, 10);
            // A number too large for long comes back from strtol as its largest value, which the
            // upper bound refuses. The cast to int below thus only sees 0 to 64.
            if (part.empty() || *end || n < 0 || n > 64) return Usage("bad channel index '%s' (0 to 64)", part);
            o->channels.push_back(static_cast<int>(n));
        }
    } else if (name == "start") {
        if (!ParseIsoTime(value.c_str(), &o->startUs)) return Usage("bad time '%s' (ISO 8601, e.g. 2026-03-01T12:00:00Z)", value);
        // The flag tells the later checks that a start was given; no value of startUs is set aside
        // to mean "none".
        o->haveStart = true;
    } else if (name == "end") {
        if (!ParseIsoTime(value.c_str(), &o->endUs)) return Usage("bad time '%s' (ISO 8601, e.g. 2026-03-01T12:00:00Z)", value);
        o->haveEnd = true;
    } else if (name == "site") {
        if (!PlainText(value)) return Usage("bad site name '%s' (printable, no ',' or '|')", value);
        o->site = value;
    } else if (name == "latitude" || name == "longitude" || name == "elevation") {
        // Three options share this branch: the name picks the limit and the field, and the range
        // runs from minus the limit to the limit. A latitude of 90 passes, 90.5 does not.
        const double limit = name == "latitude" ? 90 : name == "longitude" ? 180 : 12000;
        double *field = name == "latitude" ? &o->latitude : name == "longitude" ? &o->longitude : &o->elevation;
        // The format is put together from the option's name in kSpecs, not from typed text, so its
        // one "%s" is the only conversion in it. The temporary string lives until Usage has
        // returned.
        if (!Real(value, name == "elevation" ? -12000 : -limit, limit, field))
            return Usage(("bad " + name + (name == "elevation" ? " '%s' (metres)" : " '%s' (degrees)")).c_str(), value);
        o->havePosition = true;
        // One bit per option: latitude 1, longitude 2, elevation 4. ParseOptions wants 7; latitude
        // and elevation alone make 5. Or-ing keeps the sum right when an option is repeated.
        o->positionGiven |= name == "latitude" ? 1 : name == "longitude" ? 2 : 4;
    } else if (name == "sensitivity" || name == "counts-per-volt") {
        std::vector<double> *list = name == "sensitivity" ? &o->sensitivity : &o->countsPerVolt;
        list->clear();
        for (const std::string &part : SplitList(value)) {
            double v = 0;
            // The lower bound, just above zero, is what refuses 0 and negative gains.
            if (!Real(part, 1e-30, 1e30, &v)) return Usage("bad gain '%s' (a positive number)", part);
            list->push_back(v);
        }
    } else if (name == "sensitivity-unit") {
        // A tighter limit than PlainText's own 200 bytes.
        if (!PlainText(value) || value.size() > 32) return Usage("bad unit '%s'", value);
        o->sensitivityUnit = value;
    } else if (name == "sensitivity-frequency") {
        if (!Real(value, 0, 1e6, &o->sensitivityFrequency)) return Usage("bad frequency '%s' (Hz)", value);
    } else if (name == "source") {
        if (!PlainText(value)) return Usage("bad source '%s'", value);
        o->source = value;
    } else if (name == "created") {
        if (!ParseIsoTime(value.c_str(), &o->createdUs)) return Usage("bad time '%s' (ISO 8601, e.g. 2026-03-01T12:00:00Z)", value);
        o->haveCreated = true;
    } else if (name == "station-part") {
        o->stationPart = value;
    } else if (name == "inventory") {
        o->inventory = value;
    } else if (name == "jobs") {
        char *end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || n < 1 || n > 256) return Usage("bad number of jobs '%s' (1 to 256)", value);
        o->jobs = static_cast<int>(n);
    } else if (name == "help") {
        std::fputs(kHelpHead, stdout);
        // The 28 spaces put each format in the column where the descriptions of the other options
        // start.
        for (size_t f = 0; f < kFormatCount; ++f)
            std::printf("                            %-11s %s\n", kFormats[f].name, kFormats[f].help);
        std::fputs(kHelpTail, stdout);
        // Not an error: 1 stops the parsing, and RecexportMain turns it into exit status 0.
        return 1;
    } else if (name == "version") {
        std::printf("recexport (qk) %s\n", QK_VERSION);
        return 1;
    }
    return 0;
}

}  // namespace

// Fills *o from the arguments in two passes of thought: the loop splits each argument into an
// option and its value and hands them to Apply, then the checks after it compare the options with
// each other. The first problem ends it, so one message is printed at most. Returns what Apply
// does: 0 to run, 1 for help or version shown, 2 for a bad command line.
int ParseOptions(int argc, char **argv, Options *o) {
    bool onlyNames = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as recordings, as does whatever follows "--".
        // That is how a file whose name starts with '-' can be given.
        if (onlyNames || arg.size() < 2 || arg[0] != '-') {
            o->inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyNames = true;
            continue;
        }
        const Spec *spec = nullptr;
        std::string value;
        bool haveValue = false;
        if (arg[1] == '-') {
            const size_t eq = arg.find('=');
            // For "--format=csv" the '=' is at 8, so the name is the 6 characters from 2 on. Names
            // must match in full; an abbreviation is unknown.
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            for (const Spec &s : kSpecs)
                if (name == s.longName) spec = &s;
            if (!spec) return Usage("unknown option '%s'", arg);
            if (eq != std::string::npos) {
                if (!spec->takesValue) return Usage("option '--%s' takes no value", name);
                value = arg.substr(eq + 1);
                // Kept apart from the text, because "--location=" gives an empty value on purpose
                // and must not take the next argument instead.
                haveValue = true;
            }
        } else {
            for (const Spec &s : kSpecs)
                if (s.shortName == arg[1]) spec = &s;
            if (!spec) return Usage("unknown option '%s'", arg);
            if (arg.size() > 2) {
                // Short options can't be joined: "-qf" is refused, since -q takes no value. With
                // an option that takes one, the rest is the value as it stands, so "-o=x" names
                // the file "=x".
                if (!spec->takesValue) return Usage("unknown option '%s'", arg);
                value = arg.substr(2);
                haveValue = true;
            }
        }
        if (spec->takesValue && !haveValue) {
            if (i + 1 >= argc) return Usage("option '%s' needs a value", arg);
            // The next argument is taken whatever it looks like, which lets "--elevation -12" and
            // "-o -" work. The step of i keeps it from being read again as an option or a
            // recording.
            value = argv[++i];
        }
        const int r = Apply(*spec, value, o);
        // Options act in the order given: --help ends the parsing before a mistake to its right is
        // seen, but not before one to its left.
        if (r) return r;
    }
    // Looked up after the loop, when the last --format has had its say.
    const FormatRow &row = RowOf(o->format);
    if (!o->inventory.empty()) {
        if (!o->inputs.empty()) return Usage("%s--inventory names the recordings: give no RECORDING", "");
        if (o->output.empty() || !o->sdsDir.empty() || o->format != Format::Mseed)
            return Usage("%s--inventory writes an SDS archive: give -o ARCHIVE", "");
    } else {
        if (o->inputs.empty()) return Usage("%sno recording given", "");
        // Equal means both are missing or both are given, and either is refused. An option with an
        // empty value, such as "--output=", counts as missing.
        if (o->output.empty() == o->sdsDir.empty()) return Usage("%sgive either -o FILE or --sds DIR", "");
        if (!o->sdsDir.empty() && !row.sds) return Usage("--sds writes miniSEED only, not %s", row.name);
    }
    if (o->resample && !row.resample) return Usage("--resample writes miniSEED or CSV, not %s", row.name);
    if (o->havePosition && o->positionGiven != 7)
        return Usage("%sgive --latitude, --longitude and --elevation together", "");
    if (!o->sensitivity.empty() && o->countsPerVolt.empty())
        return Usage("%s--sensitivity needs --counts-per-volt (the response is given in counts)", "");
    // Equal times are refused too: the end itself is excluded, so no sample could lie between
    // them.
    if (o->haveStart && o->haveEnd && o->endUs <= o->startUs) return Usage("%s--end must be after --start", "");
    // The output may never replace a recording the run reads (under any
    // of its names).
    if (!o->output.empty() && o->output != "-") {
        // Receives the name of the recording that the output would replace, for the message.
        char which[QKREC_MAX_NAME + 1];
        for (const std::string &input : o->inputs)
            if (QkRecIsRunFile(input.c_str(), o->sequence ? 1 : 0, o->output.c_str(), which, sizeof which))
                return Usage("%s", o->output + " is the recording " + which + " of this run; it is left as it is");
    }
    return 0;
}

// Maps the parser's 1 to a successful exit and its 2 to the usage status. Otherwise a non-empty
// inventory name decides between the two kinds of run, whose own result becomes the exit status.
int RecexportMain(int argc, char **argv) {
    Options options;
    const int r = ParseOptions(argc, argv, &options);
    if (r == 1) return 0;
    if (r == 2) return 2;
    return options.inventory.empty() ? RunExport(options) : RunInventory(options);
}

}  // namespace recexport
