#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Usage: fuzz/make_seeds.py BIN_DIR

BIN_DIR holds a build's datsim and rectext (any native preset). Recordings
come from datsim (small, so that mutations stay cheap) and from the layouts
the tests build byte by byte; time-stamp text from a rectext run. Each seed
is named after its content's hash, as libFuzzer names the inputs it adds.
Inputs that once broke a property (corpus/<target>/regression-*) are kept
as they are.
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER, FILL = 1496, 2600


def write_seed(target, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def clear(target):
    d = os.path.join(HERE, "corpus", target)
    if os.path.isdir(d):
        for n in os.listdir(d):
            if not n.startswith("regression-"):
                os.unlink(os.path.join(d, n))


def compact(recording):
    """The recording without its 2600 fill bytes."""
    return recording[:HEADER] + recording[HEADER + FILL:]


def datsim(bin_dir, args):
    """The files of one datsim run, in sequence order."""
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([os.path.join(bin_dir, "datsim"), "--out", d] + args, check=True,
                       stdout=subprocess.DEVNULL)
        names = sorted(n for n in os.listdir(d) if n.endswith(".DAT"))
        return [open(os.path.join(d, n), "rb").read() for n in names]


def tag(name, data):
    return name.encode() + struct.pack("<III", len(data), 0, 0) + data


def default_header(channels, mark, start=0):
    """A header as the recording library's defaults leave it, with a few fields set."""
    h = bytearray(HEADER)
    struct.pack_into("<4si32s32sii32siiii", h, 0, b"QKQK", 105, b"QK", b"QK", -12345, -12345,
                     b"*.DAT", -12345, -12345, start, -12345)
    for i in range(4):
        struct.pack_into("<14i", h, 128 + 56 * i, 0, -12345, -12345, -12345, 2026, 3, 1, 3,
                         12, 0, 0, 0, 3, -12345)
    struct.pack_into("<iiii", h, 352, channels, mark, 50, 1000)
    for j in range(channels):
        struct.pack_into("<i12s", h, 368 + 16 * j, j, ("CH%d" % j).encode())
    struct.pack_into("<iidddddii", h, 1408, 4, 1, 100.0, 100.0, 1.0, 0.0, 1.0, 0, 1193254)
    struct.pack_into("<dddii", h, 1464, 48.1, 11.5, 520.0, 3, 0)
    return bytes(h)


def nmea(body):
    s = 0
    for c in body.encode():
        s ^= c
    return "$%s*%02X\r\n" % (body, s)


SENTENCES = [
    "GPRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,010326,003.1,W",
    "GPGGA,120000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
    "GPZDA,120000.00,01,03,2026,00,00",
    "GPGLL,4807.038,N,01131.000,E,120000,A",
    "GPGSV,2,1,08,01,40,083,46,02,17,308,41",
    "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K",
    "GPRMC,235959,V,4807.038,S,01131.000,W,022.4,084.4,311299,003.1,W",
    "GPGGA,000001,4807.038,S,01131.000,W,2,08,0.9,545.4,M,46.9,M,,",
    "GNRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,010326,003.1,W",
]


def serial_entry(event, sentences):
    slots = b"".join(s.encode().ljust(83, b"\0") for s in sentences).ljust(7 * 83, b"\0")
    return struct.pack("<IIi", 0, event, len(sentences)) + slots + b"\0\0\0"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bin_dir = os.path.abspath(sys.argv[1])
    for t in ("rectext", "rectext_time", "stampfix", "rawtext", "nmea", "timestamp", "merge", "qkrec_clock",
              "recexport_archive", "recreport_json"):
        clear(t)

    small = ["--file-points", "150", "--record-points", "50"]
    configs = [
        small,
        small + ["--counter-type", "1", "--sentences", "ZDA,GLL"],
        small + ["--channels", "10", "--count-channel"],
        small + ["--no-mark"],
        small + ["--gga-only", "--drop-pps", "0.3", "--bad-flags", "0.3"],
    ]

    # One recording: header checks, record loop, listings.
    for cfg in configs:
        rec = datsim(bin_dir, cfg + ["--files", "1"])[0]
        write_seed("rectext", bytes([2]) + compact(rec))
        write_seed("rectext", bytes([3]) + compact(rec))
    odd = default_header(3, 2) + tag("TA16", struct.pack("<6h", 1, -1, 0, 32767, -32768, 5)) \
        + tag("ABCD", bytes(range(25))) + tag("TPPS", bytes(50)) + tag("TEOF", b"")
    write_seed("rectext", bytes([2]) + odd)
    write_seed("rectext", bytes([0]) + odd[:HEADER] + bytes(FILL) + odd[HEADER:])

    # Two-file sequences for the time columns.
    for cfg in configs:
        first, second = datsim(bin_dir, cfg + ["--files", "2"])
        a, b = compact(first), compact(second)
        for control in (0, 2):
            write_seed("rectext_time", bytes([control]) + struct.pack("<H", len(a)) + a + b)
        write_seed("qkrec_clock", struct.pack("<H", len(a)) + a + b)

    # stampfix: one file with enough marks for two time stamps.
    for cfg in configs[:3] + [configs[4]]:
        rec = datsim(bin_dir, ["--file-points", "400", "--record-points", "100", "--files", "1"] + cfg[4:])[0]
        write_seed("stampfix", bytes([2]) + compact(rec))
        write_seed("stampfix", bytes([3]) + compact(rec))

    # rawtext: header files of several layouts, short data files.
    def raw_header(channels, coding, names, text=b"QK recorder"):
        h = bytearray(256)
        h[0:len(text)] = text
        struct.pack_into("<iiiidddd", h, 32, channels, 100, 4, coding, 100.0, 1.0, 0.0, 1.0)
        for k, n in enumerate(names):
            struct.pack_into("<i12s", h, 80 + 16 * k, k + 1, n)
        return bytes(h)

    data = b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in
                    [0x800000, 0x7FFFFF, 0, 1, -1, 0x123456, 5, 0, 0xFF800000, 42, 7, 0])
    headers = [
        raw_header(3, 1, [b"A", b"MARK", b"CNT"]),
        raw_header(4, 0, [b"DGTL", b"X", b"Y", b"MARK"]),
        raw_header(11, 1, [b"C%d" % k for k in range(11)]),
        raw_header(0, 1, []),
    ]
    for h in headers:
        for control in (0, 1, 2):
            write_seed("rawtext", bytes([control]) + struct.pack("<H", len(h)) + h + data)
    write_seed("rawtext", bytes([0]) + struct.pack("<H", 40) + headers[0][:40] + data[:10])

    # NMEA sentences as received, and bodies to be framed.
    for s in SENTENCES:
        write_seed("nmea", bytes([0]) + nmea(s).encode())
        write_seed("nmea", bytes([1]) + s.encode())
    write_seed("nmea", bytes([0]) + nmea(SENTENCES[0]).lower().encode())

    # Time-stamp text from a rectext run, after the method's parameters.
    for cfg in configs[:3]:
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([os.path.join(bin_dir, "datsim"), "--out", d, "--files", "1",
                            "--file-points", "600", "--record-points", "100"] + cfg[4:],
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run([os.path.join(bin_dir, "rectext"), "00000001.DAT", "/tsec"], cwd=d,
                           check=True, stdout=subprocess.DEVNULL)
            text = open(os.path.join(d, "TIMESTMP.TMP"), "rb").read()
        for counter_type in (0, 1):
            params = struct.pack("<dddii", 100.0, 1193254.0, 12500.5, counter_type, 150)
            write_seed("timestamp", params + text)

    # Merge feeds: events 5, 6, 7 stream by stream, in two orders.
    def analog(events, first):
        words = []
        for e in events:
            words += [1, 2, 3, e] + [0, 0, 0, 0] * 3
        points = len(words) // 4
        return bytes([0, 4 - 1, 3 + 2, 0, points]) + struct.pack("<i", first) + bytes([0]) + \
            b"".join(struct.pack("<i", w) for w in words)

    def pps(events):
        body = b"".join(bytes([3]) + struct.pack("<IIIII", e, 1000 * e, 0, 1000 * e + 7, 0) for e in events)
        return bytes([1, len(events)]) + body

    def serial(events):
        body = b""
        for e in events:
            s = SENTENCES[0].encode()
            body += bytes([0]) + struct.pack("<I", e) + bytes([1 + 2]) + bytes([0x80 | len(s)]) + s
        return bytes([2, len(events) - 1, 0]) + body

    # recreport's JSON of one recording of each layout.
    for cfg in configs:
        write_seed("recreport_json", compact(datsim(bin_dir, cfg + ["--files", "1"])[0]))

    # recexport into an archive whose first day file is then damaged: the
    # place (16 bits), the kind (flip, cut, bytes put in) and its bytes.
    rec = compact(datsim(bin_dir, small + ["--files", "1"])[0])
    for place, kind, change in ((700, 0, b"\x40"), (1000, 1, b""), (0, 2, b"not miniSEED")):
        write_seed("recexport_archive", struct.pack("<HBB", place, kind, len(change)) + change + rec)
    write_seed("merge", analog([5, 6, 7], 100) + pps([5, 6, 7]) + serial([5, 6, 7]))
    write_seed("merge", serial([5, 6]) + pps([6, 7]) + analog([5, 6, 7], 0) + bytes([3]) +
               analog([9], 0) + serial([9]) + pps([9]))


if __name__ == "__main__":
    main()
