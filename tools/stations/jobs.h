/* SPDX-License-Identifier: MIT */
// Runs programs as separate processes, a few at a time, each with its
// standard output and error in a file of its own. The stations of a
// network run this way: the recording library's time-stamp merge is
// process-wide state, so two stations never share a process.
#ifndef TOOLS_STATIONS_JOBS_H
#define TOOLS_STATIONS_JOBS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qkstations {

struct Job {
    std::vector<std::string> args;  // the program's path first
    std::string log;                // its standard output and error
    int exitCode = -1;              // after RunJobs; -1: it could not run
    std::string problem;            // why it could not run
};

// Runs every job, at most parallel at once (1 or more), and waits for all.
void RunJobs(std::vector<Job> *jobs, int parallel);

// Writes what the job wrote (its log, which is then removed) to out, each
// line after "name: ", and why it could not run, if it could not.
void ReportJob(std::FILE *out, const std::string &name, const Job &job);

// The number of processors (at least 1).
int ProcessorCount();

// ---- System layer (one implementation per platform) -------------------

// Starts args[0] with args, standard input empty and standard output and
// error into the file log (created or emptied). A handle, or -1 with the
// reason in *reason.
int64_t JobStart(const std::vector<std::string> &args, const std::string &log, std::string *reason);
// 1 when the process has ended (its exit code in *exitCode, the handle
// released), 0 while it runs, -1 on failure (the handle released).
int JobPoll(int64_t handle, int *exitCode);
// Waits a short while (about 10 ms) between polls.
void JobPause();
// The path of the running program, or "" when it cannot be found.
std::string JobSelfPath();

}  // namespace qkstations

#endif
