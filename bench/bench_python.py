#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the Python module qk against the table route on an hour of
simulated 1000 sps recording (4 channels, one the mark channel): qk.read of
the sequence into numpy arrays, against recexport's CSV table loaded with
pandas (the export and the load, and the load alone), with each process's
peak memory. Runs are interleaved; the table shows medians. Everything
runs under Debian's /usr/bin/python3, the interpreter the module is built
for.

usage: bench_python.py BIN_DIR [--module DIR] [--runs N] [--work DIR] [--minutes M]
  BIN_DIR   the build's programs (datsim, recexport)
  --module  where qk is (default BIN_DIR/../python)
"""
import argparse
import glob
import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import run, simulate_sequence  # noqa: E402  (one runner for every benchmark)

PYTHON = "/usr/bin/python3"

READ_QK = """
import time, qk
t = time.perf_counter()
rec = qk.read("00000001.DAT", seq=True)
assert rec.data.shape == (%d, 3), rec.data.shape
print("%%.3f" %% (time.perf_counter() - t))
"""

READ_PANDAS = """
import time, pandas
t = time.perf_counter()
frame = pandas.read_csv("out.csv", parse_dates=["time"])
assert len(frame) == %d
print("%%.3f" %% (time.perf_counter() - t))
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--module")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work", default="/dev/shm/qk-bench-python")
    parser.add_argument("--minutes", type=float, default=60)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    module = os.path.abspath(args.module or os.path.join(bin_dir, "..", "python"))
    if not glob.glob(os.path.join(module, "qk*.so")):
        print("bench_python: no module qk in %s (built with pybind11-dev)" % module)
        return
    recexport = os.path.join(bin_dir, "recexport")
    os.environ["PYTHONPATH"] = module

    points = simulate_sequence(bin_dir, args.work, args.minutes)
    dat = sorted(glob.glob(os.path.join(args.work, "*.DAT")))
    size = sum(os.path.getsize(f) for f in dat)
    csv = os.path.join(args.work, "out.csv")

    export = [recexport, "--seq", "00000001.DAT", "-f", "csv", "-o", "out.csv", "-q"]
    cases = ["qk.read", "recexport csv + pandas", "pandas read_csv alone"]
    times = {name: [] for name in cases}
    inner = {name: [] for name in cases}
    peaks = {name: 0 for name in cases}
    for _ in range(args.runs):
        for name in cases:
            if name == "qk.read":
                elapsed, peak = run([PYTHON, "-c", READ_QK % points], args.work,
                                    stdout=open(os.path.join(args.work, ".inner"), "w"))
            else:
                elapsed, peak = 0.0, 0
                if name.startswith("recexport") or not os.path.exists(csv):
                    if os.path.exists(csv):
                        os.remove(csv)
                    e, p = run(export, args.work)
                    if name.startswith("recexport"):
                        elapsed, peak = e, p
                e, p = run([PYTHON, "-c", READ_PANDAS % points], args.work,
                           stdout=open(os.path.join(args.work, ".inner"), "w"))
                elapsed += e
                peak = max(peak, p)
            with open(os.path.join(args.work, ".inner")) as f:
                inner[name].append(float(f.read().split()[-1]))
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
    print("Python benchmark: %d files, %.1f MB of recording (%g minutes, 4 channels at 1000 sps, "
          "%d points), median of %d interleaved runs" % (len(dat), size / 1e6, args.minutes, points,
                                                        args.runs))
    print("%-24s %10s %14s %10s" % ("", "seconds", "of it loading", "peak MB"))
    for name in cases:
        print("%-24s %10.2f %14.2f %10.1f" % (name, statistics.median(times[name]),
                                               statistics.median(inner[name]), peaks[name] / 1024))
    print("(seconds: the whole process or processes, interpreter start included; "
          "loading: the read call alone)")
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
