#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times recreport against rectext (decimal listing) on the same recording:
an hour of 4 channels at 1000 sps in one file, simulated into /dev/shm.
Also the peak memory of both, and recreport's peak memory on a run a sixth
as long, which shows that it does not grow with the run's length.

usage: bench_report.py BIN_DIR [--runs N] [--work DIR] [--minutes M]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import run  # noqa: E402  (one runner for every benchmark)




def simulate(datsim, d, minutes):
    os.makedirs(d)
    points = int(round(minutes * 60 * 1000))
    subprocess.check_call([datsim, "--out", d, "--rate", "1000", "--minutes", str(minutes),
                           "--file-points", str(points)], stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default="/dev/shm/qk-bench-report")
    parser.add_argument("--minutes", type=float, default=60)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    recreport = os.path.join(bin_dir, "recreport")
    rectext = os.path.join(bin_dir, "rectext")
    datsim = os.path.join(bin_dir, "datsim")

    shutil.rmtree(args.work, ignore_errors=True)
    long_dir = os.path.join(args.work, "long")
    short_dir = os.path.join(args.work, "short")
    simulate(datsim, long_dir, args.minutes)
    simulate(datsim, short_dir, args.minutes / 6)

    times = {"recreport": [], "rectext": []}
    mem = {"recreport": 0, "rectext": 0, "short": 0}
    for _ in range(args.runs):
        for f in os.listdir(long_dir):
            if f.endswith(".ASC"):
                os.remove(os.path.join(long_dir, f))
        t, m = run([rectext, "00000001.DAT"], long_dir)
        times["rectext"].append(t)
        mem["rectext"] = max(mem["rectext"], m)
        t, m = run([recreport, "00000001.DAT", "-o", "report.html", "--json", "report.json"], long_dir)
        times["recreport"].append(t)
        mem["recreport"] = max(mem["recreport"], m)
    _, mem["short"] = run([recreport, "00000001.DAT", "-o", "report.html"], short_dir)
    size = os.path.getsize(os.path.join(long_dir, "report.html"))

    print("recreport: %g minutes of 4 channels at 1000 sps, one file, %d runs (median)" % (args.minutes, args.runs))
    print("  %-28s %8.2f s  peak %6.1f MB" % ("rectext (decimal listing)", statistics.median(times["rectext"]),
                                               mem["rectext"] / 1024.0))
    print("  %-28s %8.2f s  peak %6.1f MB  (page %.1f MB)" % ("recreport (HTML + JSON)",
                                                              statistics.median(times["recreport"]),
                                                              mem["recreport"] / 1024.0, size / 1e6))
    print("  %-28s %8s    peak %6.1f MB" % ("recreport, a sixth as long", "", mem["short"] / 1024.0))
    ratio = statistics.median(times["recreport"]) / statistics.median(times["rectext"])
    print("  recreport / rectext time: %.2f (goal: at most 1); recreport peak under 64 MB: %s"
          % (ratio, "yes" if mem["recreport"] < 64 * 1024 else "NO"))
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
