// SPDX-License-Identifier: MIT
// A network's export: every station of an inventory into one SDS archive,
// each station by a recexport process of its own (the time-stamp merge is
// process-wide), with the station's StationXML element written beside; the
// elements are then joined, network by network, into "stations.xml" in the
// archive, and one summary is printed.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "inventory.h"
#include "jobs.h"
#include "output.h"
#include "recexport.h"
#include "station.h"

namespace recexport {

namespace {

// Turns the run's options and a list of stations into one command line per station, runs them as
// jobs, then gathers their results. The options common to all stations are put into arguments once
// and appended to each command. Stations, jobs, part files and elements are parallel lists: index
// i means the same station in each, so they must stay in the same order and of the same length.
// Results are read back only after the jobs have been run.
const char kEncodingNames[][8] = {"int32", "steim1", "steim2"};

// The whole of a file (false when it cannot be read).
bool ReadFile(const std::string &path, std::string *text) {
    const int fd = OutOpenRead(path.c_str());
    if (fd < 0) return false;
    char buffer[1 << 14];
    long n;
    while ((n = OutRead(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(n));
    OutClose(fd);
    // The loop ends with n at 0 at the end of the file and below 0 on a read error. After an
    // error, text keeps whatever was read before it.
    return n == 0;
}

// The options of the run that every station's process takes as they are.
std::vector<std::string> SharedArgs(const Options &o) {
    std::vector<std::string> a;
    a.push_back("--encoding");
    // Encoding 3 gives "int32", 10 gives "steim1" and any other value "steim2".
    a.push_back(kEncodingNames[o.encoding == 3 ? 0 : o.encoding == 10 ? 1 : 2]);
    a.push_back("--record-length");
    a.push_back(std::to_string(o.recordLength));
    if (o.resample) a.push_back("--resample");
    if (!o.channels.empty()) {
        std::string list;
        // The comma goes before every number but the first: channels 0 and 2 become "0,2".
        for (int c : o.channels) list += (list.empty() ? "" : ",") + std::to_string(c);
        a.push_back("--channels");
        a.push_back(list);
    }
    char time[40];
    if (o.haveStart) {
        // push_back copies the text into a string, so the same buffer can serve the end time
        // below.
        FormatIsoTime(o.startUs, time);
        a.push_back("--start");
        a.push_back(time);
    }
    if (o.haveEnd) {
        FormatIsoTime(o.endUs, time);
        a.push_back("--end");
        a.push_back(time);
    }
    a.push_back("--sensitivity-unit");
    a.push_back(o.sensitivityUnit);
    char frequency[40];
    // 17 significant digits bring a double back exactly when the station's process reads it, where
    // fewer could change it.
    std::snprintf(frequency, sizeof frequency, "%.17g", o.sensitivityFrequency);
    a.push_back("--sensitivity-frequency");
    a.push_back(frequency);
    return a;
}

}  // namespace

// Returns 2 when the inventory cannot be read, 1 when the setup, a station or the writing of
// stations.xml fails, else 0.
int RunInventory(const Options &o) {
    std::vector<qkstations::Station> stations;
    std::string error;
    if (!qkstations::ReadInventory(o.inventory, &stations, &error)) {
        std::fprintf(stderr, "recexport: %s\n", error.c_str());
        return 2;
    }
    const std::string self = qkstations::JobSelfPath();
    if (self.empty()) {
        std::fprintf(stderr, "recexport: cannot find the program's own path to run the stations\n");
        return 1;
    }
    if (OutMakeDirs(o.output.c_str()) != 0) {
        std::fprintf(stderr, "recexport: %s: cannot make the folder: %s\n", o.output.c_str(), OutLastError().c_str());
        return 1;
    }
    // Each station's log and StationXML element, under names of their own
    // in the archive's root, removed once read.
    std::vector<qkstations::Job> jobs;
    std::vector<std::string> parts;
    const std::vector<std::string> shared = SharedArgs(o);
    for (const qkstations::Station &s : stations) {
        const std::string stem = o.output + "/.recexport." + s.Name();
        // Stored before the arguments are built, which take this path from parts.back().
        parts.push_back(stem + ".xml");
        qkstations::Job job;
        job.log = stem + ".log";
        job.args = {self, "--sds", o.output, "-n", s.network, "-s", s.station, "--site", s.site,
                    "--station-part", parts.back()};
        if (!s.location.empty()) job.args.insert(job.args.end(), {"-l", s.location});
        if (!s.channelCodes.empty()) job.args.insert(job.args.end(), {"--channel-codes", s.channelCodes});
        if (!s.sensitivity.empty()) job.args.insert(job.args.end(), {"--sensitivity", s.sensitivity});
        if (!s.countsPerVolt.empty()) job.args.insert(job.args.end(), {"--counts-per-volt", s.countsPerVolt});
        // The latitude alone decides whether all three coordinates are passed.
        if (!s.latitude.empty())
            job.args.insert(job.args.end(),
                            {"--latitude", s.latitude, "--longitude", s.longitude, "--elevation", s.elevation});
        job.args.insert(job.args.end(), shared.begin(), shared.end());
        if (s.sequence) job.args.push_back("--seq");
        // By convention "--" ends the options, so a recording whose name starts with a dash is
        // still taken as a file.
        job.args.insert(job.args.end(), {"--", s.recording});
        jobs.push_back(job);
    }
    // A job count of 0 or less means one job per processor.
    qkstations::RunJobs(&jobs, o.jobs > 0 ? o.jobs : qkstations::ProcessorCount());

    // The stations' messages, each line under the station's name, then the
    // network's document of the elements that were written.
    std::vector<std::string> networks;
    std::vector<std::string> elements(stations.size());
    int failed = 0;
    std::string failedNames;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const qkstations::Job &job = jobs[i];
        const std::string name = stations[i].Name();
        qkstations::ReportJob(stderr, name, job);
        const bool haveElement = ReadFile(parts[i], &elements[i]);
        OutRemove(parts[i].c_str());
        // A station can fail and still have left an element, which then goes into the document all
        // the same.
        if (job.exitCode != 0 || !haveElement) {
            ++failed;
            failedNames += (failedNames.empty() ? "" : ", ") + name;
        }
        bool known = false;
        // Keeps each network once, in the order of its first station with an element.
        for (const std::string &n : networks) known = known || n == stations[i].network;
        if (!known && haveElement) networks.push_back(stations[i].network);
        const std::string code = std::to_string(job.exitCode);
        const std::string result = job.exitCode == 0 && haveElement ? "done"
                                   : job.exitCode == 0 ? "failed: no station metadata"
                                   : job.exitCode < 0  ? "failed: could not run"
                                   : haveElement       ? "failed (exit " + code + "): see its messages"
                                                       : "failed (exit " + code + "): see its messages; not in stations.xml";
        std::printf("%-12s %s\n", name.c_str(), result.c_str());
    }
    std::string document = StationXmlHead(o.source, o.haveCreated ? o.createdUs : CurrentTimeUs());
    for (const std::string &network : networks) {
        document += StationXmlNetworkOpen(network);
        // A network's stations need not be adjacent: for networks A, B, A, the first and third
        // elements go under A, then the second under B.
        for (size_t i = 0; i < stations.size(); ++i)
            if (stations[i].network == network) document += elements[i];
        document += StationXmlNetworkClose();
    }
    document += StationXmlTail();
    int status = failed ? 1 : 0;
    if (networks.empty()) {
        std::fprintf(stderr, "recexport: no station has metadata: no stations.xml written\n");
    } else {
        OutFile file(1 << 16);
        // The order matters: a failed open or write skips Commit.
        if (!file.Open(o.output + "/stations.xml", false) || !file.Write(document.data(), document.size()) ||
            !file.Commit()) {
            std::fprintf(stderr, "recexport: %s\n", file.error().c_str());
            status = 1;
        }
    }
    // A station adds at most one to failed, so the subtraction cannot wrap: 5 stations with 2
    // failed print "3 done, 2 failed: " and the two names.
    std::printf("recexport: %zu stations: %zu done, %d failed%s%s\n", stations.size(), stations.size() - failed,
                failed, failed ? ": " : "", failedNames.c_str());
    return status;
}

}  // namespace recexport
