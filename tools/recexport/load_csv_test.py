# SPDX-License-Identifier: MIT
"""Loads a table of recexport with numpy and with pandas, in one call each,
and prints what a user would look at; run by recexport_test."""
import sys

import numpy
import pandas

path, rows = sys.argv[1], int(sys.argv[2])

table = numpy.genfromtxt(path, delimiter=",", names=True, dtype=None, encoding="utf-8")
assert table.shape == (rows,), table.shape
assert table["sample"].dtype.kind in "iu"
print("numpy: %d rows, columns %s" % (len(table), " ".join(table.dtype.names)))

frame = pandas.read_csv(path, parse_dates=["time"])
assert len(frame) == rows
equal = bool(((frame["time"] - pandas.Timestamp("1970-01-01", tz="UTC")).dt.total_seconds()
              - frame["seconds"]).abs().max() < 1e-6)
print("pandas: %d rows, time %s, %s" % (len(frame), frame["time"].dtype,
                                        "equal to seconds" if equal else "NOT equal to seconds"))
