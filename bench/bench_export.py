#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times recexport against rectext on an hour of simulated 1000 sps
recording (4 channels, one the mark channel): Steim-2 miniSEED against `rectext /tsec`, the CSV
table against `rectext /tymd`, each also resampled onto the nominal rate
(--resample), with each program's peak memory. Runs are
interleaved; the table shows medians.

usage: bench_export.py BIN_DIR [--runs N] [--work DIR] [--minutes M]
"""
import argparse
import glob
import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import run, simulate_sequence  # noqa: E402  (one runner for every benchmark)




def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work", default="/dev/shm/qk-bench-export")
    parser.add_argument("--minutes", type=float, default=60)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    recexport = os.path.join(bin_dir, "recexport")
    if not os.path.exists(recexport):
        print("bench_export: no recexport in %s (built only with libmseed)" % bin_dir)
        return
    rectext = os.path.join(bin_dir, "rectext")

    simulate_sequence(bin_dir, args.work, args.minutes)
    dat = sorted(glob.glob(os.path.join(args.work, "*.DAT")))
    size = sum(os.path.getsize(f) for f in dat)

    def clean():
        for pattern in ("*.ASC", "*.mseed", "*.csv", "TIMESTMP.TMP", "QKDAT.ERR"):
            for f in glob.glob(os.path.join(args.work, pattern)):
                os.remove(f)

    cases = [
        ("rectext /tsec", [rectext, "00000001.DAT", "/seq", "/tsec"]),
        ("recexport steim2", [recexport, "--seq", "00000001.DAT", "-o", "out.mseed", "-q"]),
        ("  --resample", [recexport, "--seq", "00000001.DAT", "-o", "out.mseed", "-q", "--resample"]),
        ("rectext /tymd", [rectext, "00000001.DAT", "/seq", "/tymd"]),
        ("recexport csv", [recexport, "--seq", "00000001.DAT", "-f", "csv", "-o", "out.csv", "-q"]),
        ("  --resample ", [recexport, "--seq", "00000001.DAT", "-f", "csv", "-o", "out.csv", "-q", "--resample"]),
    ]
    times = {name: [] for name, _ in cases}
    peaks = {name: 0 for name, _ in cases}
    outputs = {}
    for _ in range(args.runs):
        for name, argv in cases:
            clean()
            elapsed, peak = run(argv, args.work)
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
            outputs[name] = sum(os.path.getsize(f) for pattern in ("*.ASC", "out.*")
                                for f in glob.glob(os.path.join(args.work, pattern)))
    clean()
    print("recexport benchmark: %d files, %.1f MB of recording (%g minutes, 4 channels "
          "at 1000 sps), median of %d runs" % (len(dat), size / 1e6, args.minutes, args.runs))
    print("%-18s %10s %12s %12s" % ("", "seconds", "peak MB", "output MB"))
    for name, _ in cases:
        print("%-18s %10.2f %12.1f %12.1f" % (name, statistics.median(times[name]),
                                               peaks[name] / 1024, outputs[name] / 1e6))
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
