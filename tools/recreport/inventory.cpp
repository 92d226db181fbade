// SPDX-License-Identifier: MIT
// A network's reports: one recreport process per station of an inventory
// (so that one station's failure never touches another), each writing its page, its JSON
// and its verdicts into the folder; then the overview page "index.html"
// with a line per station and one summary.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "inventory.h"
#include "jobs.h"
#include "qkdat_sys.h"
#include "report.h"

namespace {

// The read's result is not checked: the caller judges a station by whether any verdict can be
// parsed from the text.
std::string ReadText(const std::string &path) {
    std::string text;
    qkstations::ReadWholeFile(path, &text);
    return text;
}

// ParseVerdicts fills these by position, so their order must stay that of the fields on a line.
struct Verdict {
    std::string figure, level, text;
};

// The lines of a --verdicts file.
std::vector<Verdict> ParseVerdicts(const std::string &text) {
    std::vector<Verdict> verdicts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Cuts at the first two tabs only, so the text may hold tabs itself: in "gaps\tbad\t3
        // long" a is 4 and b is 8, giving "gaps", "bad" and "3 long". With fewer than two tabs b
        // is npos and the line is skipped.
        const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        verdicts.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return verdicts;
}

const char kOverviewStyle[] =
    "body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
    "td,th{border:1px solid #ccc;padding:4px 8px;vertical-align:top;text-align:left}"
    ".ok{color:#070}.warn{color:#a60}.bad{color:#b00;font-weight:bold}";

}  // namespace

// Returns 2 when the inventory cannot be read, and 1 when the setup fails or any station exits
// with other than 0, even though the other stations' pages are still made.
int RunReportInventory(const ReportOptions &o) {
    std::vector<qkstations::Station> stations;
    std::string error;
    if (!qkstations::ReadInventory(o.inventory, &stations, &error)) {
        std::fprintf(stderr, "recreport: %s\n", error.c_str());
        return 2;
    }
    const std::string self = qkstations::JobSelfPath();
    if (self.empty()) {
        std::fprintf(stderr, "recreport: cannot find the program's own path to run the stations\n");
        return 1;
    }
    if (QkSysMakeDirs(o.html.c_str()) != 0) {
        std::fprintf(stderr, "recreport: %s: cannot make the folder: %s\n", o.html.c_str(), std::strerror(errno));
        return 1;
    }
    // Options that are the same for every station, built once and appended to each command line.
    std::vector<std::string> shared = {"--dygraphs", o.dygraphs, "--columns", std::to_string(o.columns)};
    char number[40];
    // 17 significant digits let the station's process read back exactly the same double.
    std::snprintf(number, sizeof number, "%.17g", o.detailSeconds);
    shared.insert(shared.end(), {"--detail-seconds", number, "--detail"});
    // The buffer can be reused because the insert above has already copied it into a string.
    std::snprintf(number, sizeof number, "%.17g", o.detailStart);
    // This is the value of the "--detail" that ends the list above, so nothing may be pushed
    // between them.
    shared.push_back(o.detailAbsolute ? UtcText(o.detailStart) : number);

    std::vector<qkstations::Job> jobs;
    for (const qkstations::Station &s : stations) {
        const std::string stem = o.html + "/" + s.Name();
        qkstations::Job job;
        // The leading dot keeps the log and the verdicts apart from the station's page and JSON.
        job.log = o.html + "/." + s.Name() + ".log";
        job.args = {self, "-o", stem + ".html", "--json", stem + ".json", "--verdicts",
                    o.html + "/." + s.Name() + ".verdicts", "--network", s.network, "--station", s.station,
                    "--location", s.location, "--site", s.site};
        job.args.insert(job.args.end(), shared.begin(), shared.end());
        if (s.sequence) job.args.push_back("--seq");
        // The "--" goes last, before the recording, so that by the usual convention a name
        // starting with a dash is not taken for an option.
        job.args.insert(job.args.end(), {"--", s.recording});
        jobs.push_back(job);
    }
    qkstations::RunJobs(&jobs, o.jobs > 0 ? o.jobs : qkstations::ProcessorCount());

    std::string rows;
    int failed = 0;
    std::string failedNames;
    // One job was pushed per station in inventory order, so the same index fits both lists.
    for (size_t i = 0; i < jobs.size(); ++i) {
        const qkstations::Job &job = jobs[i];
        const qkstations::Station &s = stations[i];
        const std::string name = s.Name();
        qkstations::ReportJob(stderr, name, job);
        // Must match the path given after "--verdicts" above. The file only carries the verdicts
        // to this process and is removed once read.
        const std::string verdictsFile = o.html + "/." + name + ".verdicts";
        const std::vector<Verdict> verdicts = ParseVerdicts(ReadText(verdictsFile));
        QkSys.remove(verdictsFile.c_str());
        // Decides whether the name links to a page, and whether a positive exit code reads as
        // "done, with problems" or "failed".
        const bool reported = !verdicts.empty();
        // Exit 1 with a report: damaged files, reported in it.
        const std::string result = job.exitCode == 0 ? "done"
                                   : reported        ? "done, with problems (exit " + std::to_string(job.exitCode) + ")"
                                   : job.exitCode > 0 ? "failed (exit " + std::to_string(job.exitCode) + ")"
                                                      : "failed: could not run";
        // A station that reported problems counts here too, so "done" in the totals means exit 0
        // only.
        if (job.exitCode != 0) {
            ++failed;
            failedNames += (failedNames.empty() ? "" : ", ") + name;
        }
        std::printf("%-12s %s\n", name.c_str(), result.c_str());
        std::string bad, warn;
        for (const Verdict &v : verdicts) {
            // Any level but "bad" picks warn here, but the test below adds only "bad" and "warn",
            // so other levels stay off the overview.
            std::string &list = v.level == "bad" ? bad : warn;
            if (v.level == "bad" || v.level == "warn")
                list += "<div>" + Html(v.figure) + ": " + Html(v.text) + "</div>";
        }
        // A bare file name is enough for the link, as index.html lies in the same folder.
        const std::string page = name + ".html";
        // The result's colour is the worst of exit code and verdicts: exit 0 with one "warn" gives
        // "warn", while exit 3 gives "bad" even without verdicts. The bad and warn lists were
        // escaped as they were built and must not be escaped again.
        rows += "<tr><td>" + (reported ? "<a href=\"" + Html(page) + "\">" + Html(name) + "</a>" : Html(name)) +
                "</td><td>" + Html(s.site) + "</td><td class=\"" +
                (job.exitCode == 0 ? (bad.empty() ? (warn.empty() ? "ok" : "warn") : "bad") : "bad") + "\">" +
                Html(result) + "</td><td class=\"bad\">" + bad + "</td><td class=\"warn\">" + warn + "</td></tr>\n";
    }
    const int status = WriteOutputFile(o.html + "/index.html", [&](FILE *f) {
        std::fprintf(f,
                     "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<title>Network report</title>\n<style>%s</style>\n</head>\n<body>\n<h1>Network report</h1>\n"
                     "<p>Made by recreport %s from %s: %zu stations, %zu done, %d with problems.</p>\n"
                     "<table>\n<tr><th>Station</th><th>Site</th><th>Result</th><th>Bad</th><th>To check</th></tr>\n"
                     "%s</table>\n</body>\n</html>\n",
                     kOverviewStyle, QK_VERSION, Html(o.inventory).c_str(), stations.size(),
                     stations.size() - static_cast<size_t>(failed), failed, rows.c_str());
        return std::ferror(f) ? 0 : 1;
    });
    // With 5 stations of which A and B exit with 1, this ends "5 stations: 3 done, 2 failed or
    // damaged: A, B".
    std::printf("recreport: %zu stations: %zu done, %d failed or damaged%s%s\n", stations.size(),
                stations.size() - static_cast<size_t>(failed), failed, failed ? ": " : "", failedNames.c_str());
    return failed || status ? 1 : 0;
}
