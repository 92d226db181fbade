// SPDX-License-Identifier: MIT
// The job runner: starts jobs up to the limit and polls the running ones.
#include "jobs.h"

#include "inventory.h"

#include <sstream>
#include <thread>

#include "qkdat_sys.h"

namespace qkstations {

// Works a job list through a table of running handles that is refilled in list order as places
// come free. Each Job carries its own outcome, an exit code or a problem, which ReportJob turns
// into prefixed lines together with the log. ReportJob belongs after RunJobs and once per job,
// since it removes the log it has read.
void ReportJob(std::FILE *out, const std::string &name, const Job &job) {
    std::string whole;
    ReadWholeFile(job.log, &whole);
    std::istringstream in(whole);
    for (std::string line; std::getline(in, line);) std::fprintf(out, "%s: %s\n", name.c_str(), line.c_str());
    QkSys.remove(job.log.c_str());
    if (!job.problem.empty()) std::fprintf(out, "%s: cannot run: %s\n", name.c_str(), job.problem.c_str());
}

int ProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is not known.
    return n ? static_cast<int>(n) : 1;
}

void RunJobs(std::vector<Job> *jobs, int parallel) {
    if (parallel < 1) parallel = 1;
    struct Running {
        size_t job;
        int64_t handle;
    };
    std::vector<Running> running;
    size_t next = 0;
    while (next < jobs->size() || !running.empty()) {
        while (next < jobs->size() && static_cast<int>(running.size()) < parallel) {
            Job &job = (*jobs)[next];
            const int64_t handle = JobStart(job.args, job.log, &job.problem);
            // A job that failed to start takes no place and keeps exitCode -1.
            if (handle >= 0) running.push_back({next, handle});
            ++next;
        }
        bool ended = false;
        for (size_t i = 0; i < running.size();) {
            int code = -1;
            const int r = JobPoll(running[i].handle, &code);
            if (r == 0) {
                ++i;
                continue;
            }
            Job &job = (*jobs)[running[i].job];
            job.exitCode = r > 0 ? code : -1;
            if (r < 0) job.problem = "lost track of the process";
            // The next entry slides into place i, so i stays; JobPoll has already released the
            // handle.
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            ended = true;
        }
        // Sleeps only when no job ended in this pass, so a freed place is refilled at once.
        if (!ended && !running.empty()) JobPause();
    }
}

}  // namespace qkstations
