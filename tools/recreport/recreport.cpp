// SPDX-License-Identifier: MIT
// recreport's command line and its outputs.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "gavrok.h"
#include "inventory.h"
#include "out_file.h"
#include "qkdat_sys.h"
#include "qkrec.h"
#include "report.h"

namespace {

// Debian's folder of the chart library (the package libjs-dygraphs).
const char kDebianDygraphs[] = "/usr/share/javascript/dygraphs";

// What a user can do when the chart library is not found, on this
// platform, and the characters that end a folder in a program's path.
#ifdef _WIN32
const char kDygraphsAdvice[] =
    "put dygraph.min.js and dygraph.min.css beside recreport.exe, or name their folder with --dygraphs";
// Windows takes either slash in a path, so the last of either kind ends the folder.
const char kPathSeparators[] = "/\\";
#else
const char kDygraphsAdvice[] = "install the package libjs-dygraphs, or name its folder with --dygraphs";
// A backslash is an ordinary character in a POSIX file name and must not cut the path.
const char kPathSeparators[] = "/";
#endif

// Printed as it stands by --help. The defaults and the Debian folder are repeated here as plain
// text, so a change to either has to be made here too; a test expects the text to begin with
// "Usage: recreport".
const char kHelp[] =
    "Usage: recreport [options] FILE.DAT... -o REPORT.html [--json FIGURES.json]\n"
    "Writes a station-health report of recordings: one self-contained HTML page\n"
    "(summary with verdicts, zoomable charts in UTC) and/or the same figures as JSON.\n"
    "\n"
    "  --seq                 each FILE starts a \"%08X\" sequence (read on to the\n"
    "                        first missing number)\n"
    "  -o, --output FILE     the HTML report\n"
    "  --json FILE           the figures as JSON\n"
    "  --detail START        keep every sample point from START: UTC\n"
    "                        (2026-03-01T12:00:00Z) or seconds after the first\n"
    "                        sample point (default 0)\n"
    "  --detail-seconds S    length of that stretch (default 10; 0: none)\n"
    "  --columns N           chart columns over the run (default 2000)\n"
    "  --dygraphs DIR        folder of dygraph.min.js and dygraph.min.css\n"
    "                        (default: the program's own folder, then\n"
    "                        /usr/share/javascript/dygraphs)\n"
    "  -n, --network CODE, -s, --station CODE, -l, --location CODE, --site NAME\n"
    "                        the station's names, in the title, the summary\n"
    "                        and the JSON\n"
    "  --verdicts FILE       the summary's verdicts as lines: figure, level\n"
    "                        (ok, warn, bad, info), verdict, tab-separated\n"
    "  --inventory FILE      a report per station of FILE into the folder -o\n"
    "                        names, and an overview page index.html there\n"
    "  --jobs N              stations reported at once (default: the cores)\n"
    "  --help                this text\n"
    "  --version             the program's version\n";

// strtod stops at the first character it cannot use, so end must have moved and must stand at the
// terminator: "10" passes, "" and "10x" do not. isfinite turns away "inf", "nan" and overflows
// such as "1e999". *value is written even when the result is false.
bool Number(const char *text, double *value) {
    char *end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(*value);
}

// "YYYY-MM-DDTHH:MM:SS[.ffffff][Z]" (or a space for the T) as UTC seconds.
bool UtcSeconds(const char *text, double *seconds) {
    int y, mo, d, h, mi, consumed = 0;
    double s;
    char sep;
    // %n stores the number of characters read and is not counted in the result, so 7 means that
    // every field matched and consumed is set.
    if (std::sscanf(text, "%4d-%2d-%2d%c%2d:%2d:%lf%n", &y, &mo, &d, &sep, &h, &mi, &s, &consumed) != 7) return false;
    if (sep != 'T' && sep != ' ') return false;
    const char *rest = text + consumed;
    if (*rest == 'Z') ++rest;
    // Text left over after the optional Z is refused. Seconds below 61 pass, which leaves room for
    // the 60 of a leap second.
    if (*rest || s < 0 || s >= 61) return false;
    double base = 0;
    const int whole = static_cast<int>(s);
    // Only the whole seconds go through the calendar conversion; the fraction is added afterwards.
    // For 12:00:10.25 whole is 10 and 0.25 is added to base. *seconds is left alone on failure, so
    // the caller can try another reading of the text.
    if (!GavrokDateToSeconds(y, mo, d, h, mi, whole, 0, &base)) return false;
    *seconds = base + (s - whole);
    return true;
}


// Where the chart library is looked for: the folder named with
// --dygraphs alone, else the program's own folder (where the Windows
// package puts the files), then Debian's folder of libjs-dygraphs.
std::vector<std::string> DygraphsFolders(const ReportOptions &o) {
    if (!o.dygraphs.empty()) return {o.dygraphs};
    std::vector<std::string> folders;
    char self[QkSysTempNameBytes];
    if (QkSysProgramPath(self, sizeof self) == 0) {
        const std::string program = self;
        const size_t cut = program.find_last_of(kPathSeparators);
        // The cut drops the separator, and LoadDygraphs puts a "/" back. A program at /recreport
        // gives an empty folder, which becomes "/dygraph.min.js", still the right place. A path
        // without a separator adds no folder.
        if (cut != std::string::npos) folders.push_back(program.substr(0, cut));
    }
    folders.push_back(kDebianDygraphs);
    return folders;
}

// The script and style of the chart library from the first folder that
// has both; false with the message printed when none has.
bool LoadDygraphs(const ReportOptions &o, std::string *script, std::string *style) {
    // Both files must come from the same folder: a script whose style is missing is passed over
    // and the next folder starts again with its own script. The folder list is never empty, so
    // missing names a file by the time the message is printed.
    const std::vector<std::string> folders = DygraphsFolders(o);
    std::string missing;
    for (const std::string &folder : folders) {
        missing = folder + "/dygraph.min.js";
        if (!qkstations::ReadWholeFile(missing, script)) continue;
        missing = folder + "/dygraph.min.css";
        if (qkstations::ReadWholeFile(missing, style)) return true;
    }
    std::string tried;
    // missing names the file that failed in the last folder, so only the folders before it are
    // listed. With /opt/r searched first, the message names the file in Debian's folder and adds
    // "(nor in /opt/r)". With --dygraphs there is one folder and nothing is added.
    for (size_t i = 0; i + 1 < folders.size(); ++i) tried += " (nor in " + folders[i] + ")";
    std::fprintf(stderr, "recreport: cannot write %s: cannot read %s%s; %s\n", o.html.c_str(), missing.c_str(),
                 tried.c_str(), kDygraphsAdvice);
    return false;
}

}  // namespace

// Writes a file whole or not at all through writer(stream): a temporary
// file beside it, registered for removal on an interrupt, renamed once
// every byte is out.
int WriteOutputFile(const std::string &path, const std::function<int(FILE *)> &writer) {
    // Returns 0 on success and 1 after printing a message, while writer returns nonzero on
    // success; the two must not be mixed up. The destination keeps its old content until
    // QkOutCommit.
    QkOutFile out;
    QkOutInit(&out);
    FILE *f = QkOutOpenBinary(&out, path.c_str());
    if (!f) {
        std::fprintf(stderr, "recreport: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    if (!writer(f)) {
        // A writer that gives up leaves a partial temporary file, which is dropped here instead of
        // being committed. The message is a fixed one because errno need not describe a failure
        // inside the writer.
        QkOutAbandon(&out);
        std::fprintf(stderr, "recreport: cannot write %s: the data did not reach the file\n", path.c_str());
        return 1;
    }
    if (QkOutCommit(&out) != 0) {
        std::fprintf(stderr, "recreport: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

// Fills *o from left to right and returns 0 to go on, 1 when help or the version was printed, and
// 2 for a usage error already reported on err. The first argument that ends the parse decides: an
// unknown option before --help gives 2, one after it is never looked at. Checks that need the
// whole command line come after the loop.
int ParseReportOptions(int argc, char **argv, ReportOptions *o, FILE *out, FILE *err) {
    bool onlyNames = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (onlyNames) {
            o->inputs.push_back(a);
            continue;
        }
        if (a == "--") {  // every argument after it is a recording
            onlyNames = true;
            continue;
        }
        // The codes' short names, as recexport has them.
        if (a == "-n") a = "--network";
        else if (a == "-s") a = "--station";
        else if (a == "-l") a = "--location";
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, out);
            return 1;
        }
        if (a == "--version") {
            std::fprintf(out, "recreport %s\n", QK_VERSION);
            return 1;
        }
        if (a == "--seq") {
            o->sequence = true;
            continue;
        }
        // A lone "-" is no option and falls through to the recordings. Names are compared whole,
        // so "--network=x" is unknown.
        if (a.size() > 1 && a[0] == '-') {
            const bool known = a == "-o" || a == "--output" || a == "--json" || a == "--detail" ||
                               a == "--detail-seconds" || a == "--columns" || a == "--dygraphs" ||
                               a == "--network" || a == "--station" || a == "--location" || a == "--site" || a == "--verdicts" ||
                               a == "--inventory" || a == "--jobs";
            if (!known) {
                std::fprintf(err, "recreport: unknown option %s (see --help)\n", a.c_str());
                return 2;
            }
            if (i + 1 >= argc) {
                std::fprintf(err, "recreport: %s needs a value (see --help)\n", a.c_str());
                return 2;
            }
            // The next argument is the value whatever it looks like: after -o, even "--json" is
            // taken as a file name. The ++i keeps the loop from reading it again as an option or a
            // recording.
            const char *v = argv[++i];
            double x = 0;
            if (a == "-o" || a == "--output") {
                o->html = v;
            } else if (a == "--json") {
                o->json = v;
            } else if (a == "--dygraphs") {
                o->dygraphs = v;
            } else if (a == "--network" || a == "--station" || a == "--location") {
                const size_t most = a == "--network" ? 2 : a == "--station" ? 5 : 2;
                std::string code;
                // The stored code can differ from what was typed: a test gives st01 and finds ST01
                // in the JSON.
                if (!qkstations::StationCode(v, a == "--location" ? 0 : 1, most, &code)) {
                    std::fprintf(err, "recreport: %s %s: up to %zu letters or digits\n", a.c_str(), v, most);
                    return 2;
                }
                (a == "--network" ? o->network : a == "--station" ? o->station : o->location) = code;
            } else if (a == "--site") {
                o->site = v;
            } else if (a == "--verdicts") {
                o->verdicts = v;
            } else if (a == "--inventory") {
                o->inventory = v;
            } else if (a == "--jobs") {
                // The range is checked before the cast, so the conversion to int cannot overflow;
                // the comparison with floor refuses 2.5.
                if (!Number(v, &x) || x < 1 || x > 256 || x != std::floor(x)) {
                    std::fprintf(err, "recreport: --jobs %s: a whole number 1 to 256\n", v);
                    return 2;
                }
                o->jobs = static_cast<int>(x);
            } else if (a == "--detail") {
                // The UTC form is tried first, then plain seconds. "2026" alone matches just the
                // first field, so it is read as 2026 seconds after the first sample point.
                // detailAbsolute tells the two meanings of detailStart apart.
                if (UtcSeconds(v, &x)) {
                    o->detailAbsolute = true;
                } else if (!Number(v, &x) || x < 0) {
                    std::fprintf(err, "recreport: --detail %s: not a UTC time or seconds (see --help)\n", v);
                    return 2;
                }
                o->detailStart = x;
            } else if (a == "--detail-seconds") {
                if (!Number(v, &x) || x < 0) {
                    std::fprintf(err, "recreport: --detail-seconds %s: not a number of seconds\n", v);
                    return 2;
                }
                o->detailSeconds = x;
            } else {
                // Reached by --columns alone, the one name in known without a branch above. A new
                // option added to known needs its own branch, or its value would be read as a
                // column count.
                if (!Number(v, &x) || x < 10 || x > 100000 || x != std::floor(x)) {
                    std::fprintf(err, "recreport: --columns %s: a whole number 10 to 100000\n", v);
                    return 2;
                }
                o->columns = static_cast<size_t>(x);
            }
            continue;
        }
        o->inputs.push_back(a);
    }
    // With an inventory, -o names a folder and the recordings come from the inventory, so
    // recordings, --json and --verdicts are refused. The checks below are for a single report and
    // are not reached.
    if (!o->inventory.empty()) {
        if (!o->inputs.empty() || o->html.empty() || !o->json.empty() || !o->verdicts.empty()) {
            std::fprintf(err, "recreport: --inventory FILE -o DIR names the recordings and the folder of the reports\n");
            return 2;
        }
        return 0;
    }
    if (o->inputs.empty()) {
        std::fprintf(err, "recreport: no recording named (see --help)\n");
        return 2;
    }
    if (o->html.empty() && o->json.empty() && o->verdicts.empty()) {
        std::fprintf(err, "recreport: no output named: give -o REPORT.html and/or --json FILE\n");
        return 2;
    }
    // An output may never replace a recording the run reads, nor the
    // other output.
    if (!o->html.empty() && !o->json.empty() &&
        (o->html == o->json || QkSysSameFile(o->html.c_str(), o->json.c_str()))) {
        // Equal names are compared as text first, which needs no file to exist; QkSysSameFile is
        // there for two different names of one file.
        std::fprintf(err, "recreport: the report and the JSON file are both %s (see --help)\n", o->json.c_str());
        return 2;
    }
    char which[QKREC_MAX_NAME + 1];
    // Inside this loop out is an output's path and hides the stream parameter of that name;
    // messages go to err.
    for (const std::string *out : {&o->html, &o->json}) {
        if (out->empty()) continue;
        for (const std::string &input : o->inputs) {
            // With --seq an input stands for its whole sequence: naming 00000001.DAT also protects
            // 00000002.DAT, even when the output is written ./00000002.DAT. which receives the
            // recording's name for the message.
            if (QkRecIsRunFile(input.c_str(), o->sequence ? 1 : 0, out->c_str(), which, sizeof which)) {
                std::fprintf(err, "recreport: %s is the recording %s of this run; it is left as it is (see --help)\n",
                             out->c_str(), which);
                return 2;
            }
        }
    }
    return 0;
}

// Exits with 0 when all went well, 1 when a file could not be read or written or a recording is
// damaged, and 2 for a usage error. The parser's 1, help or version printed, becomes 0 here.
int RecreportMain(int argc, char **argv) {
    ReportOptions o;
    const int parsed = ParseReportOptions(argc, argv, &o, stdout, stderr);
    if (parsed == 1) return 0;
    if (parsed != 0) return 2;
    // Descriptor 2 is the standard error stream; progress is asked for only when that is a
    // terminal, not when it goes to a file.
    o.progress = QkSysIsTerminal(2) != 0;
    // An interrupt removes the temporary files of the outputs.
    QkSysCatchInterrupts();
    // Interrupts are caught before this branch so that both kinds of run have it. The inventory
    // run takes over here, and its result is the exit code.
    if (!o.inventory.empty()) return RunReportInventory(o);
    std::string script, style;
    if (!o.html.empty()) {
        // Loaded before the recordings are analysed, so a missing library ends the run early and
        // with no output written. A run without -o does not need the library.
        if (!LoadDygraphs(o, &script, &style)) return 1;
        // Inlined in the page: nothing in them may end their element.
        for (std::string *text : {&script, &style}) {
            // Replaces the two characters "</" with "<\/", so "</script" becomes "<\/script". The
            // new text no longer matches, so the search can go on from the same place without
            // looping forever.
            for (const char *end : {"</script", "</style", "</SCRIPT", "</STYLE"}) {
                size_t at = 0;
                while ((at = text->find(end, at)) != std::string::npos) text->replace(at, 2, "<\\/");
            }
        }
    }
    Report report;
    // When the analysis fails no output is opened, and files from an earlier run stay as they are.
    if (Analyse(o, &report, stderr) != 0) return 1;
    // The writers are handed the report and not the options, so the names have to be copied before
    // the first output is written.
    report.network = o.network;
    report.station = o.station;
    report.location = o.location;
    report.site = o.site;
    int status = 0;
    if (!o.html.empty() &&
        WriteOutputFile(o.html, [&](FILE *f) { return WriteHtml(report, script, style, f); }) != 0)
        status = 1;
    // A failed output sets the status but does not stop the others: the figures are still written
    // when the page could not be.
    if (!o.json.empty() && WriteOutputFile(o.json, [&](FILE *f) { return WriteJson(report, f); }) != 0) status = 1;
    if (!o.verdicts.empty() && WriteOutputFile(o.verdicts, [&](FILE *f) { return WriteVerdicts(report, f); }) != 0)
        status = 1;
    // Damage is reported after the outputs are written, since a report of the readable part is
    // still wanted. A file cut in half thus gives a page, figures and exit code 1.
    for (const FileFacts &f : report.files) {
        if (!f.damaged) continue;
        std::fprintf(stderr, "recreport: %s: damaged at byte %lld: %s\n", f.name.c_str(),
                     static_cast<long long>(f.damageOffset), f.problem.c_str());
        status = 1;
    }
    return status;
}
