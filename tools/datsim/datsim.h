/* SPDX-License-Identifier: MIT */
// datsim: a simulated GPS-marked acquisition. Writes a "%08X.DAT" recording
// sequence through the recording file library, and a ground-truth file with
// the true UTC instant of every marked sample point and of every file's
// first sample point.
#ifndef TOOLS_DATSIM_DATSIM_H
#define TOOLS_DATSIM_DATSIM_H

#include <cstdint>
#include <string>

struct SimOptions {
    std::string outDir = ".";
    uint64_t seed = 1;
    int64_t startSeconds = 1772366400;  // 2026-03-01 12:00:00 UTC
    double startFraction = 0.25;        // first sample this far after the start second
    double rate = 100.0;                // nominal sample points per second
    int channels = 4;
    int markIndex = 3;                  // -1: no mark channel
    bool countChannel = false;          // channel markIndex + 1 holds pulse-to-sample ticks
    int countLead = 0;                  // count word this many points before the mark
    int pointsPerRecord = 50;
    int pointsPerFile = 1000;
    int files = 3;
    double minutes = 0;                 // when set, the number of files follows from it
    uint32_t firstFile = 1;
    int32_t firstPoint = 0;             // FileStartPtNum of the first file
    double driftPpm = 25.0;             // sample clock rate error
    double wanderPpm = 0.5;             // random walk of that error per second
    double noise = 5000.0;              // standard deviation of each data channel's noise, counts
    int counterType = 0;
    double counterFreq = 1193254.0;     // nominal; type 1 always counts 1 MHz
    double counterPpm = -3.0;           // counter rate error
    uint64_t counterStart = 0xFFFFFFFFull - 1193254ull * 20;  // wraps its low word soon
    uint32_t ppsStart = 1000;           // PpsEvent of the first pulse
    std::string sentences = "RMC,GGA,GSV";
    double pcErrorSeconds = 0.35;       // header start time error of the PC clock
    double serialDelay = 0.45;          // sentences arrive this long after their pulse
    double dropPps = 0;                 // fault rates, 0 to 1
    double dropSerial = 0;
    double badFlags = 0;
    double noTime = 0;                  // sentences without a usable time
    bool ggaOnly = false;               // time without date: "GPGGA" only
    // A positive leap second inserted before this UTC midnight (seconds
    // since 1970, a whole day); 0 for none. The simulation's seconds run on
    // through it; its sentences say "235960" for the inserted second.
    int64_t leapMidnight = 0;
    bool weekRollover = false;          // sentence dates 1024 weeks early (a receiver
                                        // that lost its GPS week count)
    int satellites = 9;
    // The antenna's position in the position sentences (degrees north and
    // east, metres above sea level), and the spread of each fix around it
    // (metres, normal, each axis); the noise has a generator of its own, so
    // that it changes nothing else of the simulation.
    bool positionGiven = false;
    double latitude = 48.1173, longitude = 11.516666666666667, altitude = 545.4;
    double positionNoise = 0;
};

// Parses the command line; returns 0 to run, 1 after printing help (exit 0),
// 2 after printing an error (exit 2).
int ParseSimOptions(int argc, char **argv, SimOptions *options);

// Runs the simulation; returns the exit code.
int RunSimulation(const SimOptions &options);

// NMEA checksum of the characters between '$' and '*'.
unsigned NmeaChecksum(const std::string &body);

#endif
