#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times rectext and stampfix against a plain reference converter and
against copying the same bytes, on an hour of simulated 1000 sps recording.

Every timed rectext output is compared byte for byte with the reference
converter's output. Runs are interleaved pair by pair; the table shows
medians and the median of the pair-by-pair ratios.

usage: bench.py BIN_DIR [--runs N] [--work DIR] [--minutes M]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def run(argv, cwd, stdout=subprocess.DEVNULL):
    """Runs a command; returns (wall seconds, peak resident KB). The peak is
    measured by /usr/bin/time, which sees only the program itself."""
    report = os.path.join(cwd, ".peak")
    start = time.perf_counter()
    status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report] + argv, cwd=cwd,
                             stdout=stdout, stderr=subprocess.STDOUT)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s in %s" % (" ".join(argv), cwd))
    with open(report) as f:
        peak = int(f.read().split()[-1])
    os.remove(report)
    return elapsed, peak


def simulate_sequence(bin_dir, work, minutes):
    """Writes minutes of 1000 sps recording into an emptied work: 4 channels
    (3 of data and the mark channel) in 6 files, as the "4ch-seq" set.
    Gives the number of sample points."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    points = int(minutes * 60 * 1000)
    subprocess.check_call([os.path.join(bin_dir, "datsim"), "--out", work, "--rate", "1000",
                           "--channels", "4", "--minutes", str(minutes), "--record-points", "250",
                           "--files", "6", "--file-points", str(-(-points // 6))],
                          stdout=subprocess.DEVNULL)
    return points


def shell(command, cwd):
    return run(["sh", "-c", command], cwd)


def remove(paths):
    for p in paths:
        if os.path.exists(p):
            os.remove(p)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--work", default="/dev/shm/qk-bench")
    parser.add_argument("--minutes", type=float, default=60)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    rectext = os.path.join(bin_dir, "rectext")
    plain = os.path.join(bin_dir, "rectext_plain")
    stampfix = os.path.join(bin_dir, "stampfix")
    datsim = os.path.join(bin_dir, "datsim")

    shutil.rmtree(args.work, ignore_errors=True)
    sets = {
        "4ch": ["--channels", "4", "--record-points", "250", "--files", "1"],
        "9ch": ["--channels", "9", "--count-channel", "--record-points", "150", "--files", "1"],
        "4ch-seq": ["--channels", "4", "--record-points", "250", "--files", "6"],
    }
    points = int(args.minutes * 60 * 1000)
    for name, extra in sets.items():
        d = os.path.join(args.work, name)
        os.makedirs(os.path.join(d, "fast"))
        os.makedirs(os.path.join(d, "plain"))
        per_file = points if "--files" in extra and extra[extra.index("--files") + 1] == "1" else -(-points // 6)
        subprocess.check_call([datsim, "--out", d, "--rate", "1000", "--minutes", str(args.minutes),
                               "--file-points", str(per_file)] + extra, stdout=subprocess.DEVNULL)
        for f in os.listdir(d):
            if f.endswith(".DAT"):
                for sub in ("fast", "plain"):
                    os.link(os.path.join(d, f), os.path.join(d, sub, f))

    # (label, data set, rectext arguments)
    cases = [
        ("decimal 4ch", "4ch", []),
        ("/hex 4ch", "4ch", ["/hex"]),
        ("/tsec 4ch", "4ch", ["/tsec"]),
        ("/tymd 4ch", "4ch", ["/tymd"]),
        ("decimal 9ch", "9ch", []),
        ("/tsec 9ch (count channel)", "9ch", ["/tsec"]),
        ("/tymd 9ch (count channel)", "9ch", ["/tymd"]),
        ("/seq /tymd 4ch, 6 files", "4ch-seq", ["/seq", "/tymd"]),
    ]
    results = {label: {"fast": [], "plain": [], "floor": [], "mem": 0, "bytes": 0} for label, _, _ in cases}
    stampfix_times = {"stampfix": [], "read": [], "mem": 0}

    for r in range(args.runs):
        for label, data, extra in cases:
            base = os.path.join(args.work, data)
            outputs = []
            for kind, program in (("fast", rectext), ("plain", plain)):
                cwd = os.path.join(base, kind)
                remove([os.path.join(cwd, f) for f in os.listdir(cwd) if f.endswith(".ASC")])
                t, mem = run([program, "00000001.DAT"] + extra, cwd)
                results[label][kind].append(t)
                if kind == "fast":
                    results[label]["mem"] = max(results[label]["mem"], mem)
                outputs.append(sorted(f for f in os.listdir(cwd) if f.endswith(".ASC")))
            if outputs[0] != outputs[1]:
                sys.exit("different output files for " + label)
            size = 0
            for f in outputs[0]:
                a = os.path.join(base, "fast", f)
                b = os.path.join(base, "plain", f)
                if subprocess.call(["cmp", "-s", a, b]) != 0:
                    sys.exit("output differs from the reference: %s %s" % (label, f))
                size += os.path.getsize(a)
            results[label]["bytes"] = size
            # The floor: the same output bytes copied to a new file.
            copy_cmd = "rm -f copy.out; cat %s > copy.out" % " ".join(outputs[0])
            t, _ = shell(copy_cmd, os.path.join(base, "fast"))
            results[label]["floor"].append(t)
            os.remove(os.path.join(base, "fast", "copy.out"))
        seq = os.path.join(args.work, "4ch-seq", "fast")
        t, mem = run([stampfix, "00000001.DAT", "/seq"], seq)
        stampfix_times["stampfix"].append(t)
        stampfix_times["mem"] = max(stampfix_times["mem"], mem)
        t, _ = shell("cat *.DAT > /dev/null", seq)
        stampfix_times["read"].append(t)
        print("run %d of %d done" % (r + 1, args.runs), file=sys.stderr)

    def ratio(a, b):
        return statistics.median(x / y for x, y in zip(a, b))

    print()
    print("%-28s %9s %9s %9s %9s %9s %9s %8s" %
          ("case", "out MB", "fast s", "MB/s", "plain s", "x plain", "x floor", "peak MB"))
    for label, _, _ in cases:
        r = results[label]
        fast = statistics.median(r["fast"])
        mb = r["bytes"] / 1e6
        print("%-28s %9.1f %9.3f %9.0f %9.3f %9.2f %9.2f %8.1f" %
              (label, mb, fast, mb / fast, statistics.median(r["plain"]),
               ratio(r["plain"], r["fast"]), ratio(r["fast"], r["floor"]), r["mem"] / 1024))
    for label in ("/tsec 4ch", "/tymd 4ch"):
        print("%s costs %.2f x the decimal listing" %
              (label, ratio(results[label]["fast"], results["decimal 4ch"]["fast"])))
    s = stampfix_times
    print("stampfix on 6 files: %.3f s, reading them: %.3f s, ratio %.2f, peak %.1f MB" %
          (statistics.median(s["stampfix"]), statistics.median(s["read"]), ratio(s["stampfix"], s["read"]),
           s["mem"] / 1024))
    print("(medians of %d interleaved runs; ratios are medians of pair-by-pair ratios)" % args.runs)
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
