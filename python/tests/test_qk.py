# SPDX-License-Identifier: MIT
"""The module qk against recexport's table: for simulated recordings every
point's sample number, values, microsecond and timing quality as the table
has them; time windows and channel choices as recexport's options give
them; damage, bad arguments and unreadable input as exceptions or lists;
the GPS time stamps against the simulation's truth; the docstring's
example."""
import concurrent.futures
import datetime
import doctest
import os
import random
import shutil
import signal
import struct
import subprocess
import time

import numpy as np
import pytest

import qk

BIN = os.environ.get("QK_BIN_DIR", "")


def run(program, *args, cwd, status=0):
    done = subprocess.run([os.path.join(BIN, program), *args], cwd=cwd, capture_output=True, text=True)
    assert done.returncode == status, (program, args, done.stderr)
    return done


def simulate(directory, *options):
    run("datsim", "--out", ".", "--file-points", "500", *options, cwd=directory)


def export_csv(directory, *options, status=0):
    run("recexport", "--seq", "00000001.DAT", "-f", "csv", "-o", "t.csv", *options, cwd=directory,
        status=status)
    return np.genfromtxt(os.path.join(directory, "t.csv"), delimiter=",", names=True, dtype=None,
                         encoding="utf-8", ndmin=1)


def check_equal_to_table(rec, table):
    names = table.dtype.names
    assert len(rec) == len(table)
    assert rec.sample.dtype == np.int64 and rec.data.dtype == np.int32
    assert np.array_equal(rec.sample, table["sample"])
    assert np.abs(rec.seconds - table["seconds"]).max() <= 0.5e-6
    assert np.array_equal(rec.quality, table["quality"])
    values = np.column_stack([table[n] for n in names[3:-1]])
    assert rec.data.shape == values.shape
    assert np.array_equal(rec.data, values)
    # The ISO column and the datetime64 column name the same microsecond.
    iso = table["time"].astype("U26").astype("datetime64[us]")
    assert np.array_equal(rec.times.astype("datetime64[us]"), iso)
    assert np.array_equal(rec.times.astype(np.int64), np.round(rec.seconds * 1e6).astype(np.int64) * 1000)


def restart(directory):
    # Two runs into one sequence: the second starts its numbering again.
    simulate(directory, "--files", "2", "--seed", "3")
    other = os.path.join(directory, "second")
    os.mkdir(other)
    simulate(other, "--files", "2", "--first-file", "3", "--first-point", "0", "--start", "1772366500",
             "--seed", "4")
    for name in ("00000003.DAT", "00000004.DAT"):
        shutil.move(os.path.join(other, name), directory)


def damaged(directory):
    simulate(directory, "--files", "2")
    path = os.path.join(directory, "00000002.DAT")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:10000])  # cut inside a record


# name: how the recording is made, recexport's exit status, the stretches.
SCENARIOS = {
    "plain": (lambda d: simulate(d, "--files", "3"), 0, 1),
    "lost_marks": (lambda d: simulate(d, "--files", "4", "--drop-pps", "0.3", "--drop-serial", "0.3",
                                      "--seed", "5"), 0, 1),
    "restart": (restart, 0, 2),
    "no_mark": (lambda d: simulate(d, "--files", "2", "--no-mark", "--channels", "3"), 0, 1),
    "count_channel": (lambda d: simulate(d, "--files", "2", "--channels", "10", "--mark", "7",
                                         "--count-channel"), 0, 1),
    "damaged": (damaged, 1, 1),
    # Over the leap second at the end of 2016, and from a receiver that lost
    # its GPS week count.
    "leap_second": (lambda d: simulate(d, "--files", "6", "--start", "1483228790", "--leap-second",
                                       "1483228800"), 0, 1),
    "week_rollover": (lambda d: simulate(d, "--files", "2", "--week-rollover"), 0, 1),
}


@pytest.mark.parametrize("name", sorted(SCENARIOS))
def test_points_equal_the_table(tmp_path, name):
    make, status, stretches = SCENARIOS[name]
    make(str(tmp_path))
    table = export_csv(str(tmp_path), status=status)
    rec = qk.read(str(tmp_path / "00000001.DAT"), seq=True)
    check_equal_to_table(rec, table)
    # The points of an inserted leap second, and only they, are flagged, at
    # the ending day's last microsecond.
    assert rec.leap.dtype == bool
    assert rec.leap.sum() == (100 if name == "leap_second" else 0)
    assert np.all(rec.times[rec.leap] == np.datetime64("2016-12-31T23:59:59.999999"))
    assert np.all(np.diff(rec.seconds) >= 0) or name == "restart"
    if name == "week_rollover":
        assert rec.quality.max() == 50 and rec.times[0] > np.datetime64("2026-01-01")
    assert list(np.unique(rec.stretch)) == list(range(stretches))
    # Segments cover the points in order; each is one stretch of following
    # sample numbers.
    assert rec.segments[0][0] == 0 and rec.segments[-1][1] == len(rec)
    for (start, stop, stretch, first), following in zip(rec.segments, rec.segments[1:] + [None]):
        assert np.all(rec.stretch[start:stop] == stretch) and rec.sample[start] == first
        assert np.all(np.diff(rec.sample[start:stop]) == 1)
        if following:
            assert following[0] == stop
    assert len(rec.segments) == stretches
    assert rec.rate == 100.0 and rec.header["AtodSamplingRate"] == 100.0
    assert rec.channels == [c["ChannelName"] for i, c in enumerate(rec.header["Channel"])
                            if i != rec.header["ChannelMarkIndex"] and (name != "count_channel" or i != 8)]
    if name == "damaged":
        (file, offset, problem), = rec.damage
        assert file.endswith("00000002.DAT") and offset < 10000 and problem
        with pytest.raises(qk.Error) as raised:
            qk.read(str(tmp_path / "00000001.DAT"), seq=True, strict=True)
        assert raised.value.file == file and raised.value.offset == offset
        assert "damaged at byte %d" % offset in str(raised.value)
    else:
        assert rec.damage == []


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    directory = tmp_path_factory.mktemp("rec")
    simulate(str(directory), "--files", "3")
    return directory


@pytest.mark.parametrize("start,end", [
    ("2026-03-01T12:00:02Z", "2026-03-01T12:00:07.5Z"),
    (datetime.datetime(2026, 3, 1, 12, 0, 2), datetime.datetime(2026, 3, 1, 12, 0, 7, 500000)),
    (datetime.datetime(2026, 3, 1, 13, 0, 2, tzinfo=datetime.timezone(datetime.timedelta(hours=1))),
     np.datetime64("2026-03-01T12:00:07.500")),
    (1772366402, 1772366407.5),
    (np.float64(1772366402.0), "2026-03-01 12:00:07.500000"),
])
def test_window_as_recexport_start_end(recording, start, end):
    table = export_csv(str(recording), "--start", "2026-03-01T12:00:02Z", "--end", "2026-03-01T12:00:07.5Z")
    rec = qk.read(str(recording / "00000001.DAT"), seq=True, start=start, end=end)
    check_equal_to_table(rec, table)
    assert rec.seconds[0] >= 1772366402 and rec.seconds[-1] < 1772366407.5


def test_window_open_ended_and_empty(recording):
    first = str(recording / "00000001.DAT")
    whole = qk.read(first, seq=True)
    later = qk.read(first, seq=True, start=whole.seconds[100])
    assert np.array_equal(later.sample, whole.sample[100:])
    earlier = qk.read(first, seq=True, end=whole.seconds[100])
    assert np.array_equal(earlier.sample, whole.sample[:100])
    none = qk.read(first, seq=True, start="2030-01-01")
    assert len(none) == 0 and none.data.shape == (0, 3) and none.segments == []


def test_chosen_channels_as_recexport(recording):
    table = export_csv(str(recording), "-c", "3,0")
    rec = qk.read(str(recording / "00000001.DAT"), seq=True, channels=[3, 0])
    check_equal_to_table(rec, table)
    names = [c["ChannelName"] for c in rec.header["Channel"]]
    assert rec.channels == [names[3], names[0]]


def test_single_file(recording):
    one = qk.read(recording / "00000002.DAT")  # a path object; one file only
    whole = qk.read(str(recording / "00000001.DAT"), seq=True)
    assert np.array_equal(one.sample, whole.sample[500:1000])
    assert one.header["FileSeqNum"] == 2


@pytest.mark.parametrize("kwargs,error", [
    (dict(path="missing/00000001.DAT"), FileNotFoundError),
    (dict(path="missing/00000001.DAT", seq=True), FileNotFoundError),
    (dict(path="{dir}/renamed.DAT", seq=True), ValueError),
    (dict(path=""), ValueError),
    (dict(path=5), ValueError),
    (dict(path="{dir}/00000001.DAT", channels=[65]), ValueError),
    (dict(path="{dir}/00000001.DAT", channels=[-1]), ValueError),
    (dict(path="{dir}/00000001.DAT", channels=[]), ValueError),
    (dict(path="{dir}/00000001.DAT", channels="0,1"), ValueError),
    (dict(path="{dir}/00000001.DAT", channels=[1.5]), ValueError),
    (dict(path="{dir}/00000001.DAT", channels=[10 ** 30]), ValueError),
    (dict(path="{dir}/00000001.DAT", channels=[9]), ValueError),  # not in the recording
    (dict(path="{dir}/00000001.DAT", start="yesterday"), ValueError),
    (dict(path="{dir}/00000001.DAT", start="2026-02-30"), ValueError),
    (dict(path="{dir}/00000001.DAT", start=float("nan")), ValueError),
    (dict(path="{dir}/00000001.DAT", start=[1]), ValueError),
    (dict(path="{dir}/00000001.DAT", start=np.complex128(1j)), ValueError),
    (dict(path="{dir}/00000001.DAT", end=10 ** 400), ValueError),
    (dict(path="{dir}/00000001.DAT", start=np.datetime64("NaT")), ValueError),
    (dict(path="{dir}/00000001.DAT", start=5, end=5), ValueError),
    (dict(path="{dir}/notarecording.DAT"), qk.Error),
    (dict(path="{dir}"), qk.Error),
])
def test_bad_input_raises(recording, kwargs, error):
    directory = str(recording)
    shutil.copy(os.path.join(directory, "00000001.DAT"), os.path.join(directory, "renamed.DAT"))
    with open(os.path.join(directory, "notarecording.DAT"), "wb") as f:
        f.write(b"not a recording" * 400)
    kwargs = dict(kwargs)
    if isinstance(kwargs["path"], str):
        kwargs["path"] = kwargs["path"].format(dir=directory)
    with pytest.raises(error):
        rec = qk.read(**kwargs)
        # An unreadable file reads as nothing with its damage listed;
        # strict makes that an exception.
        assert len(rec) == 0 and rec.damage
        qk.read(**kwargs, strict=True)


def test_unreadable_header_listed_as_damage(recording):
    path = str(recording / "garbage.DAT")
    with open(path, "wb") as f:
        f.write(b"\x01" * 5000)
    rec = qk.read(path)
    assert len(rec) == 0 and rec.header is None and rec.channels == []
    (file, offset, _), = rec.damage
    assert file == path and offset == 0
    with pytest.raises(qk.Error) as raised:
        qk.read(path, strict=True)
    assert raised.value.file == path and raised.value.offset == 0
    assert issubclass(qk.Error, Exception)


def test_file_with_fewer_channels(tmp_path):
    # The second file of a sequence claims fewer channels than the first:
    # the chosen channel is not in it.
    simulate(str(tmp_path), "--files", "2")
    path = tmp_path / "00000002.DAT"
    data = bytearray(path.read_bytes())
    data[352:356] = (2).to_bytes(4, "little")  # Channels
    path.write_bytes(bytes(data))
    with pytest.raises(qk.Error) as raised:
        qk.read(str(tmp_path / "00000001.DAT"), seq=True)
    assert raised.value.file == str(path) and raised.value.offset is None
    assert "has 2 channels, channel 2 is not there" in str(raised.value)
    with pytest.raises(ValueError):
        qk.read(str(tmp_path / "00000001.DAT"), seq=True, channels=[2])
    # Read as its header says: its records hold twice the points of two
    # channels, as every program reads them.
    assert len(qk.read(str(tmp_path / "00000001.DAT"), seq=True, channels=[0, 1])) == 500 + 1000


def test_signal_ends_a_long_read(tmp_path):
    # A handler that raises (as Ctrl-C's does) ends the read between files.
    simulate(str(tmp_path), "--files", "300", "--file-points", "100")
    class Interrupted(Exception):
        pass

    def handler(signum, frame):
        raise Interrupted()
    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.002)
        with pytest.raises(Interrupted):
            qk.read(str(tmp_path / "00000001.DAT"), seq=True)
            time.sleep(1)  # a read that ended first: the signal comes here
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert len(qk.read(str(tmp_path / "00000001.DAT"), seq=True)) == 30000


def test_reads_from_threads_agree(recording):
    first = str(recording / "00000001.DAT")
    alone = qk.read(first, seq=True)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        reads = list(pool.map(lambda _: qk.read(first, seq=True), range(8)))
    for rec in reads:
        assert np.array_equal(rec.seconds, alone.seconds) and np.array_equal(rec.data, alone.data)
        assert np.array_equal(rec.quality, alone.quality)


# Header fields set to hostile values: (offset, struct format, value).
HOSTILE_FIELDS = [
    (352, "<i", 0), (352, "<i", 1), (352, "<i", 1000), (352, "<i", -1),  # Channels
    (356, "<i", -5), (356, "<i", 200),                                   # ChannelMarkIndex
    (360, "<i", 0), (1408, "<i", 7), (1408, "<i", 0),                    # points per record, word size
    (1456, "<i", 99), (1460, "<i", 0), (1460, "<i", -1),                 # counter type, frequency
    (1416, "<d", float("nan")), (1416, "<d", 0.0), (1416, "<d", -5.0),   # sampling rate
    (1416, "<d", 1e300), (1416, "<d", float("inf")),
]


def test_hostile_bytes_never_crash(tmp_path):
    # Changed header fields, then bytes changed at random and files cut: a
    # read gives consistent arrays (with any damage listed) or one of the
    # module's exceptions; the stamps likewise.
    simulate(str(tmp_path), "--files", "2", "--file-points", "300")
    first = tmp_path / "00000001.DAT"
    good = first.read_bytes()
    rng = random.Random(11)
    variants = []
    for offset, form, value in HOSTILE_FIELDS:
        data = bytearray(good)
        struct.pack_into(form, data, offset, value)
        variants.append(bytes(data))
    for _ in range(60):
        data = bytearray(good)
        for _ in range(rng.randint(1, 20)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        variants.append(bytes(data[:rng.randrange(len(data))] if rng.random() < 0.3 else data))
    for data in variants:
        first.write_bytes(data)
        try:
            rec = qk.read(str(first), seq=True)
            n = len(rec)
            assert rec.seconds.shape == rec.times.shape == rec.quality.shape == rec.stretch.shape == (n,)
            assert rec.data.shape == (n, len(rec.channels))
            assert sum(stop - start for start, stop, _, _ in rec.segments) == n
        except (qk.Error, ValueError):
            pass
        try:
            qk.stamps(str(first), seq=True)
        except (qk.Error, ValueError):
            pass


def truth_events(path):
    rows = np.genfromtxt(path, delimiter=",", names=True, dtype=None, encoding="utf-8")
    return {int(r["id"]): (int(r["sample"]), float(r["utc"])) for r in rows if r["kind"] == "event"}


def test_stamps_against_truth(tmp_path):
    simulate(str(tmp_path), "--files", "3", "--drop-pps", "0.2", "--seed", "7")
    stamps = qk.stamps(str(tmp_path / "00000001.DAT"), seq=True)
    assert stamps.dtype.names == ("event", "sample", "time", "satellites", "sources", "stretch")
    truth = truth_events(str(tmp_path / "truth.csv"))
    assert 0 < len(stamps) < len(truth)
    assert np.all(np.diff(stamps["event"].astype(np.int64)) >= 1)
    for s in stamps:
        sample, utc = truth[int(s["event"])]
        assert s["sample"] == sample
        # The pulse's whole second; the marked point follows it closely.
        assert s["time"] == np.floor(utc) and s["satellites"] > 0 and s["stretch"] == 0
        assert list(s["sources"]) == [3, 3]  # time of day and date from GPS
    one = qk.stamps(tmp_path / "00000001.DAT")
    assert np.array_equal(one, stamps[: len(one)]) and len(one) < len(stamps)


def test_stamps_without_mark_channel(tmp_path):
    simulate(str(tmp_path), "--files", "2", "--no-mark", "--channels", "3")
    stamps = qk.stamps(str(tmp_path / "00000001.DAT"), seq=True)
    assert len(stamps) == 1 and stamps["sample"][0] == 0


@pytest.mark.parametrize("call", [qk.stamps, qk.read])
def test_missing_file_is_file_not_found(call, tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        call(str(tmp_path / "00000001.DAT"), seq=True)
    assert raised.value.filename == str(tmp_path / "00000001.DAT")


def test_docstring_example(tmp_path):
    simulate(str(tmp_path), "--files", "2")
    globs = {"first": str(tmp_path / "00000001.DAT")}
    finder = doctest.DocTestFinder()
    runner = doctest.DocTestRunner()
    tests = finder.find(qk, "qk", globs=globs)
    assert sum(len(t.examples) for t in tests) >= 4
    for t in tests:
        runner.run(t)
    assert runner.summarize(verbose=False).failed == 0
