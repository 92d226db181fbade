// SPDX-License-Identifier: MIT
// The Python module qk: recordings as numpy arrays, every sample point with
// the sample clock's UTC time and its timing quality, and the GPS time
// stamps of a recording. The reading itself is read.cpp's, run with the
// interpreter's lock released; this file turns arguments into a request
// and the columns into arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "read.h"

namespace py = pybind11;

namespace qkpy {

namespace {

// The time-stamp merge below every clock and stamps object is the timing
// library's one ring: one read at a time uses it, whatever the threads.
std::mutex &LibraryLock() {
    // Constructed on the first call, which C++ makes safe between threads. The mutex is not
    // recursive, so code that runs under it must not call Read or Stamps again on the same thread.
    static std::mutex lock;
    return lock;
}

// A recording read: arrays of equal length, one entry per sample point.
struct Recording {
    // FillArrays sets these seven; until then they are null handles rather than None, so a
    // Recording must not reach Python before that call.
    py::object seconds, times, quality, leap, sample, stretch, data;
    py::list channels, segments, damage;
    // Stays None when the read brings back no header (haveHeader false).
    py::object header = py::none();
    double rate = 0;
    int64_t untimed = 0;
};

const char kModuleDoc[] = R"doc(Recordings of the 24-bit A/D boards as numpy arrays.

Every sample point comes with the UTC time the sample clock gives it (from
the GPS marks, or from the header's start time and the nominal rate) and
the timing quality in per cent, the same microsecond and the same quality
as recexport writes into its table.

    >>> import numpy as np, qk
    >>> rec = qk.read(first, seq=True)  # first: "00000001.DAT" of a sequence
    >>> rec.data.shape == (len(rec), len(rec.channels))
    True
    >>> rec.times.dtype
    dtype('<M8[ns]')
    >>> bool(rec.times[0] == np.datetime64(round(rec.seconds[0] * 1e6), "us"))
    True
    >>> int(rec.quality.max())  # between GPS stamps one second apart
    100
    >>> start, stop, stretch, first_sample = rec.segments[0]
    >>> int(rec.sample[start]) == first_sample
    True
)doc";

const char kReadDoc[] = R"doc(Reads a recording file, or with seq=True the sequence "%08X.DAT" it starts,
and gives a Recording:

  seconds   float64, UTC seconds since 1970 of each point (to the microsecond)
  times     datetime64[ns], the same instants
  quality   uint8, timing quality 0..100 of each point
  leap      bool, True for a point inside an inserted leap second
            ("23:59:60"), whose time is held at the ending day's last
            microsecond so that times never go back
  sample    int64, the run's sample number of each point
  stretch   int32, the stretch of each point: one more at each restart of
            the sample numbering
  data      int32, points x channels
  channels  the chosen channels' names; rate the nominal rate; header the
            first file's header as a dict
  segments  (start, stop, stretch, first sample) of each run of points
            whose sample numbers follow one another: rec.data[start:stop]
  damage    (file, offset, problem) of each damaged file; the points before
            the damage are read
  untimed   points the clock gives no time (left out, as recexport does)

channels: indexes from 0 as in the recording's channel table (default
every channel but the mark and count channels). start, end: the window
[start, end) in UTC: datetime (naive ones are taken as UTC), numpy
datetime64, an ISO 8601 text, or seconds since 1970. strict=True raises
qk.Error at the first damaged file instead of listing it in damage.

Raises FileNotFoundError for a missing first file, ValueError for bad
arguments, qk.Error for a recording that cannot be read.
)doc";

const char kStampsDoc[] = R"doc(The GPS time stamps of a recording or sequence as a numpy structured array,
one row per complete stamp in order: event (the PPS event number), sample
(the marked sample point), time (UTC seconds since 1970 of the pulse),
satellites, sources (the header source codes of its time of day and of its
date) and stretch. A recording without a mark channel has one stamp per
stretch: its header start time at its first sample point.
)doc";

// Needs the interpreter's lock. The class is looked up through the module at the moment of
// raising, so it is the same object a caller names in "except qk.Error". The attributes set on the
// instance hide the None defaults of the class. PyErr_SetObject comes before the throw because
// error_already_set takes over whatever error Python has pending.
[[noreturn]] void RaiseError(const std::string &message, const std::string &file, py::object offset) {
    py::object type = py::module_::import("qk").attr("Error");
    py::object error = type(message);
    error.attr("file") = file.empty() ? py::object(py::none()) : py::object(py::str(file));
    error.attr("offset") = offset;
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

// Turns a failure of either entry point into a Python exception. file may be empty, as it is from
// Stamps, and the default case then names path instead. Needs the interpreter's lock.
[[noreturn]] void RaiseFailure(Failure failure, const std::string &message, const std::string &file,
                               const std::string &path) {
    switch (failure) {
    case Failure::Stopped:
        // The exception is still pending from PyErr_CheckSignals in the goOn callback; a Python
        // call that cleared it between there and here would leave nothing to throw.
        throw py::error_already_set();  // the exception the signal handler raised
    case Failure::NotFound: {
        // With three arguments Python fills in errno, strerror and filename, so callers can read
        // them as after a failed open().
        py::object e = py::module_::import("builtins").attr("FileNotFoundError")(ENOENT, "No such file or directory", path);
        PyErr_SetObject(PyExc_FileNotFoundError, e.ptr());
        throw py::error_already_set();
    }
    case Failure::BadName:
        throw py::value_error(path + ": not a sequence name (eight hexadecimal digits): " + message);
    case Failure::MissingChannel:
        throw py::value_error(file + ": " + message);
    default:
        RaiseError((file.empty() ? path : file) + ": " + message, file.empty() ? path : file, py::none());
    }
}

// A time argument as UTC microseconds since 1970.
int64_t TimeArgument(const py::handle &value, const char *name) {
    const py::module_ datetime = py::module_::import("datetime");
    const py::module_ numpy = py::module_::import("numpy");
    // Python's bool is a subclass of int, so without this test True would pass the number branch
    // below as one second after 1970.
    if (py::isinstance<py::bool_>(value))
        throw py::value_error(std::string(name) + ": a time, not a truth value");
    if (py::isinstance(value, datetime.attr("datetime"))) {
        py::object utc = datetime.attr("timezone").attr("utc");
        // A naive datetime keeps its clock reading and is only labelled UTC; an aware one is
        // converted, so 14:00+02:00 becomes 12:00 UTC.
        py::object t = value.attr("tzinfo").is_none() ? value.attr("replace")(py::arg("tzinfo") = utc)
                                                      : value.attr("astimezone")(utc);
        // The difference is taken apart in whole numbers, so no microsecond is lost to floating
        // point. A timedelta keeps seconds and microseconds non-negative and puts the sign in
        // days: half a second before 1970 is days -1, seconds 86399, microseconds 500000, which
        // gives -1000000 + 500000 = -500000.
        py::object delta = t - datetime.attr("datetime")(1970, 1, 1, py::arg("tzinfo") = utc);
        const int64_t days = delta.attr("days").cast<int64_t>();
        const int64_t seconds = delta.attr("seconds").cast<int64_t>();
        const int64_t micro = delta.attr("microseconds").cast<int64_t>();
        return (days * 86400 + seconds) * 1000000 + micro;
    }
    py::object datetime64;
    if (py::isinstance<py::str>(value)) {
        std::string text = value.cast<std::string>();
        // numpy's datetime64 carries no time zone, so the UTC mark is dropped before parsing. The
        // error messages below quote the caller's text with the mark still on.
        if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
        // Ten characters is a full date such as 2026-03-01. Shorter texts that numpy would accept,
        // such as "2026-03" or "now", are refused here.
        if (text.size() < 10) throw py::value_error(std::string(name) + ": bad time '" + value.cast<std::string>() + "'");
        try {
            datetime64 = numpy.attr("datetime64")(text, "us");
        } catch (py::error_already_set &) {
            throw py::value_error(std::string(name) + ": bad time '" + value.cast<std::string>() +
                                  "' (ISO 8601 UTC, e.g. 2026-03-01T12:00:00Z)");
        }
    } else if (py::isinstance(value, numpy.attr("datetime64"))) {
        // Brings any unit to microseconds, the unit the final cast to int64 relies on. NaT stays
        // NaT and is caught below.
        datetime64 = value.attr("astype")("datetime64[us]");
    } else if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value) ||
               (py::isinstance(value, numpy.attr("number")) &&
                !py::isinstance(value, numpy.attr("complexfloating")))) {
        // A failed conversion, for example of an integer too large for a double, leaves NAN here,
        // and the finite test below then reports it as out of range.
        double seconds = NAN;
        try {
            seconds = value.cast<double>();
        } catch (const py::cast_error &) {
        }
        // The limit keeps the product below within int64: 1e11 seconds are 1e17 microseconds,
        // against a largest value of about 9.2e18.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11)
            throw py::value_error(std::string(name) + ": seconds out of range");
        // Rounds to the nearest microsecond instead of cutting: 0.1234567 seconds gives 123457.
        return std::llround(seconds * 1e6);
    } else {
        throw py::value_error(std::string(name) +
                              ": a datetime, numpy.datetime64, ISO 8601 text or seconds since 1970");
    }
    // NaT has to be stopped before the cast, which would turn it into the smallest int64, a number
    // that looks like a time in the far past.
    if (numpy.attr("isnat")(datetime64).cast<bool>()) throw py::value_error(std::string(name) + ": not a time");
    return datetime64.attr("astype")("int64").cast<int64_t>();
}

std::vector<int> ChannelsArgument(const py::handle &value) {
    std::vector<int> channels;
    // Text and bytes are iterable too, and the items of a bytes object are integers, so b"\x01"
    // would otherwise be read as channel 1.
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
        throw py::value_error("channels: a list of channel indexes");
    py::iterable items;
    if (py::isinstance<py::int_>(value) || py::isinstance(value, py::module_::import("numpy").attr("integer"))) {
        // A single index is treated as a list of one, so channels=2 and channels=[2] mean the
        // same. True also gets this far, as an int, and is refused in the loop.
        items = py::make_tuple(value);
    } else if (py::isinstance<py::iterable>(value)) {
        items = py::reinterpret_borrow<py::iterable>(value);
    } else {
        throw py::value_error("channels: a list of channel indexes");
    }
    for (py::handle item : items) {
        // The bool test comes first because True would pass as the integer 1. numpy's own bool is
        // not a numpy.integer and fails the second test.
        if (py::isinstance<py::bool_>(item) ||
            !(py::isinstance<py::int_>(item) || py::isinstance(item, py::module_::import("numpy").attr("integer"))))
            throw py::value_error("channels: indexes are whole numbers");
        long long c = -1;
        try {
            c = item.cast<long long>();
        } catch (const py::cast_error &) {
            c = -1;  // beyond any index
        }
        // Only the range is checked; the order given and any repeated index go into the request as
        // they are. An index that failed to convert arrives as -1 and is reported with its
        // original text.
        if (c < 0 || c >= QKDAT_MAX_CHANNELS)
            throw py::value_error("channels: bad channel index " + py::repr(item).cast<std::string>() + " (0 to 64)");
        channels.push_back(static_cast<int>(c));
    }
    // An empty list is an error, unlike None, for which Read does not call this function and
    // leaves haveChannels false.
    if (channels.empty()) throw py::value_error("channels: no channel chosen");
    return channels;
}

std::string PathArgument(const py::handle &value) {
    // Numbers and other objects are refused here with a ValueError; fsdecode would raise a
    // TypeError for them.
    if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) && !py::hasattr(value, "__fspath__"))
        throw py::value_error("path: a file name");
    py::object name = py::module_::import("os").attr("fsdecode")(value);
    // The string holds UTF-8, so the length limit below counts bytes and not characters: a name of
    // 600 two-byte letters is 1200 bytes and too long.
    std::string path = name.cast<std::string>();
    if (path.empty()) throw py::value_error("path: empty file name");
    // Python strings may contain a zero byte, but a C file call would take the name as ending
    // there and open a different file.
    if (path.find('\0') != std::string::npos) throw py::value_error("path: a name with a zero byte");
    if (path.size() > QKREC_MAX_NAME) throw py::value_error("path: name longer than 1023 bytes");
    return path;
}

// Header texts are fixed-size fields that may fill their whole size without a terminator, so the
// length is bounded by size. Latin-1 gives every byte value a character, so stray bytes in a file
// cannot make the decoding fail. The decoder returns a new reference, which the steal takes over.
py::str Latin1(const char *text, size_t size) {
    const size_t n = strnlen(text, size);
    PyObject *s = PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(n), "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// A field of a header record under its own name.
#define QK_FIELD(dict, record, name) dict[#name] = (record).name
// sizeof measures the member itself, so this fits char arrays and not pointers.
#define QK_TEXT(dict, record, name) dict[#name] = Latin1((record).name, sizeof (record).name)

// The dictionary's keys are the member names as spelled in the struct, made by the macros, so
// renaming a member there also changes the key Python callers use.
py::dict HeaderDict(const DatHeader &h) {
    py::dict d;
    QK_FIELD(d, h, DatId);
    QK_FIELD(d, h, DatRev);
    QK_TEXT(d, h, DatProduct);
    QK_TEXT(d, h, DatApplication);
    QK_TEXT(d, h, FileName);
    QK_FIELD(d, h, FileCreateTime);
    QK_FIELD(d, h, FileSeqNum);
    QK_FIELD(d, h, FileStartPtNum);
    py::list points;
    for (const TimePoint &t : h.TimePoint) {
        py::dict p;
        QK_FIELD(p, t, Type);
        QK_FIELD(p, t, SampleFromRun);
        QK_FIELD(p, t, SampleFromFile);
        QK_FIELD(p, t, GpsMarkIndex);
        QK_FIELD(p, t, Year);
        QK_FIELD(p, t, Month);
        QK_FIELD(p, t, Day);
        QK_FIELD(p, t, YMDSource);
        QK_FIELD(p, t, Hour);
        QK_FIELD(p, t, Minute);
        QK_FIELD(p, t, Second);
        QK_FIELD(p, t, Microsecond);
        QK_FIELD(p, t, HMSSource);
        points.append(p);
    }
    d["TimePoint"] = points;
    QK_FIELD(d, h, Channels);
    QK_FIELD(d, h, ChannelMarkIndex);
    QK_FIELD(d, h, ChannelPtsPerRecord);
    QK_FIELD(d, h, ChannelPtsPerFile);
    py::list channels;
    // The count comes from the file and is not relied on as a table index: a value above
    // QKDAT_MAX_CHANNELS lists that many entries and a negative one lists none. d["Channels"]
    // still shows the value as stored.
    for (int c = 0; c < h.Channels && c < QKDAT_MAX_CHANNELS; ++c) {
        py::dict e;
        QK_FIELD(e, h.Channel[c], ChannelNumber);
        QK_TEXT(e, h.Channel[c], ChannelName);
        channels.append(e);
    }
    d["Channel"] = channels;
    QK_FIELD(d, h, AtodWordSize);
    QK_FIELD(d, h, AtodDataCoding);
    QK_FIELD(d, h, AtodSamplingRate);
    QK_FIELD(d, h, AtodSpsMeasured);
    QK_FIELD(d, h, AtodGain);
    QK_FIELD(d, h, AtodFilterCoeff);
    QK_FIELD(d, h, AtodFilterScale);
    QK_FIELD(d, h, CounterType);
    QK_FIELD(d, h, CounterFreq);
    QK_FIELD(d, h, LocationLatitude);
    QK_FIELD(d, h, LocationLongitude);
    QK_FIELD(d, h, LocationAltitude);
    QK_FIELD(d, h, LocationSource);
    return d;
}

#undef QK_FIELD
#undef QK_TEXT

// A column copied into a new array, element by element through convert,
// without the interpreter's lock; its blocks are let go as they are copied,
// so the arrays are made one after the other in about the room of the
// columns they replace.
template <typename Out, typename In, typename Convert>
py::array_t<Out> ColumnArray(Column<In> *column, std::vector<py::ssize_t> shape, Convert convert) {
    // The array is created and its pointer fetched while the interpreter's lock is held; after the
    // release, convert may not touch Python objects. The product of shape must equal the column's
    // points times its width, as the copy does not check it.
    py::array_t<Out> array(shape);
    Out *out = array.mutable_data();
    py::gil_scoped_release release;
    column->Drain([&](const In *in, size_t points) {
        // A point takes width() values: a block of 1000 points in a column of width 3 copies 3000.
        // They are written in stored order, which becomes numpy's row order.
        const size_t values = points * column->width();
        for (size_t i = 0; i < values; ++i) *out++ = convert(in[i]);
    });
    return array;
}

// The points' columns into arrays.
void FillArrays(ReadResult *r, Recording *rec) {
    // Both sizes are read before the first column is drained, since draining gives up a column's
    // blocks.
    const py::ssize_t n = static_cast<py::ssize_t>(r->sample.size());
    const py::ssize_t width = static_cast<py::ssize_t>(r->chosen.size());
    const auto same = [](auto x) { return x; };
    // The times as nanoseconds first; the seconds are made from them.
    py::array_t<int64_t> ns = ColumnArray<int64_t>(&r->us, {n}, [](int64_t us) { return us * 1000; });
    // The us column has already been drained into ns, so the seconds have to come from there. The
    // nanoseconds are multiples of 1000, so the integer division restores the exact microseconds:
    // 1500000000 gives 1500000, then 1.5.
    py::array_t<double> seconds(n);
    {
        const int64_t *t = ns.data();
        double *s = seconds.mutable_data();
        py::gil_scoped_release release;
        for (py::ssize_t i = 0; i < n; ++i) s[i] = static_cast<double>(t[i] / 1000) / 1e6;
    }
    rec->seconds = seconds;
    // A view reads the same memory as datetime64 without a copy and keeps the integer array alive.
    rec->times = ns.attr("view")("datetime64[ns]");
    rec->quality = ColumnArray<uint8_t>(&r->quality, {n}, same);
    // Copied as bytes first; astype then makes a second array of numpy's bool type, True for any
    // value but 0.
    rec->leap = ColumnArray<uint8_t>(&r->leap, {n}, same).attr("astype")("bool");
    rec->sample = ColumnArray<int64_t>(&r->sample, {n}, same);
    rec->stretch = ColumnArray<int32_t>(&r->stretch, {n}, same);
    // Two-dimensional even for one channel: the shape is then (n, 1).
    rec->data = ColumnArray<int32_t>(&r->values, {n, width}, same);
}

Recording Read(const py::object &path, bool seq, const py::object &channels, const py::object &start,
               const py::object &end, bool strict) {
    ReadRequest request;
    request.path = PathArgument(path);
    request.sequence = seq;
    if (!channels.is_none()) {
        request.channels = ChannelsArgument(channels);
        request.haveChannels = true;
    }
    if (!start.is_none()) {
        request.startUs = TimeArgument(start, "start");
        request.haveStart = true;
    }
    if (!end.is_none()) {
        request.endUs = TimeArgument(end, "end");
        request.haveEnd = true;
    }
    // The window excludes its end, so equal times would select nothing and are refused as well.
    // With only one bound given there is nothing to compare.
    if (request.haveStart && request.haveEnd && request.endUs <= request.startUs)
        throw py::value_error("end must be after start");

    // Between files the read looks for signals (Ctrl-C), with the
    // interpreter's lock taken for that moment: a handler that raises ends
    // the read with its exception.
    request.goOn = [](void *) {
        // ReadRecording runs with the interpreter's lock released, so it must be taken back before
        // any Python call. Returning 0 leaves the handler's exception pending for the Stopped case
        // of RaiseFailure.
        py::gil_scoped_acquire hold;
        return PyErr_CheckSignals() == 0 ? 1 : 0;
    };
    ReadResult result;
    {
        // The interpreter's lock is released before waiting for the library lock. The other way
        // round, a waiting thread would hold the interpreter while the reading thread needs it in
        // goOn, and neither could proceed. On leaving the block the library lock goes first, then
        // the interpreter's is taken back.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> hold(LibraryLock());
        ReadRecording(request, &result);
    }
    // The interpreter's lock is held again here, as raising needs it. A failure is dealt with
    // before any column is used.
    if (result.failure != Failure::None) RaiseFailure(result.failure, result.message, result.file, request.path);
    // strict is not part of the request, so it takes effect after the read has ended and reports
    // the first entry of damage. Without it the entries are handed to the caller further down.
    if (strict && !result.damage.empty()) {
        const Damage &d = result.damage.front();
        RaiseError(d.file + ": damaged at byte " + std::to_string(d.offset) + ": " + d.problem, d.file,
                   py::int_(d.offset));
    }
    Recording rec;
    // This empties the columns of result; the names, segments, damage and header used below are
    // separate members and stay usable.
    FillArrays(&result, &rec);
    for (const std::string &name : result.names) rec.channels.append(Latin1(name.data(), name.size()));
    for (const Segment &s : result.segments)
        rec.segments.append(py::make_tuple(s.start, s.stop, s.stretch, static_cast<int64_t>(s.firstSample)));
    for (const Damage &d : result.damage) rec.damage.append(py::make_tuple(d.file, d.offset, d.problem));
    if (result.haveHeader) rec.header = HeaderDict(result.header);
    rec.rate = result.rate;
    rec.untimed = result.untimed;
    return rec;
}

py::object Stamps(const py::object &path, bool seq) {
    const std::string name = PathArgument(path);
    StampsResult result;
    {
        // Same order of the two locks as in Read, and it has to stay the same for threads mixing
        // the two calls.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> hold(LibraryLock());
        ReadStamps(name, seq, &result);
    }
    if (result.failure != Failure::None) RaiseFailure(result.failure, result.message, "", name);
    const py::module_ numpy = py::module_::import("numpy");
    py::list fields;
    // The "<" types are little-endian while the memcpy calls below store the machine's own byte
    // order, so the two agree on little-endian machines.
    fields.append(py::make_tuple("event", "<u4"));
    fields.append(py::make_tuple("sample", "<i8"));
    fields.append(py::make_tuple("time", "<f8"));
    fields.append(py::make_tuple("satellites", "<i4"));
    fields.append(py::make_tuple("sources", "<i4", py::make_tuple(2)));
    fields.append(py::make_tuple("stretch", "<i4"));
    // A dtype built from a list of fields has no padding, so a row is 4 + 8 + 8 + 4 + 8 + 4 = 36
    // bytes. Changing a field means changing its offset, those after it and rowSize together.
    // Without stamps the result is an empty array that still has the fields.
    py::object out = numpy.attr("zeros")(result.rows.size(), numpy.attr("dtype")(fields));
    // The dtype's packed layout: event 0, sample 4, time 12, satellites 20,
    // sources 24, stretch 32.
    const size_t rowSize = 36;
    py::buffer_info info = py::cast<py::array>(out).request(true);
    char *p = static_cast<char *>(info.ptr);
    for (const StampRow &r : result.rows) {
        // Copied into a 64-bit variable so that the 8 bytes written match the "<i8" field whatever
        // the member's own type.
        const int64_t sample = r.sample;
        const int32_t sources[2] = {r.timeSource, r.dateSource};
        std::memcpy(p, &r.event, 4);
        // memcpy rather than an assignment through a pointer, because in 36-byte packed rows the
        // 8-byte fields at offsets 4 and 12 are not aligned.
        std::memcpy(p + 4, &sample, 8);
        std::memcpy(p + 12, &r.seconds, 8);
        std::memcpy(p + 20, &r.satellites, 4);
        std::memcpy(p + 24, sources, 8);
        std::memcpy(p + 32, &r.stretch, 4);
        p += rowSize;
    }
    return out;
}

}  // namespace

}  // namespace qkpy

PYBIND11_MODULE(qk, m) {
    using namespace qkpy;
    m.doc() = kModuleDoc;
    m.attr("__version__") = QK_VERSION;
    // The call returns a new reference, or null with a Python error pending, which the test below
    // passes on so that the import fails with it.
    py::object error = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc("qk.Error",
                                  "A recording that cannot be read. Attributes: file (the file it "
                                  "concerns) and offset (the byte where a damaged file stops being "
                                  "usable, or None).",
                                  PyExc_Exception, nullptr));
    if (!error) throw py::error_already_set();
    // Defaults on the class, so both attributes can be read even on an Error raised from Python
    // code that did not set them.
    error.attr("file") = py::none();
    error.attr("offset") = py::none();
    // RaiseError finds the class under this name, so the two must be changed together.
    m.attr("Error") = error;

    // No constructor is bound, so Python code gets a Recording from read() and cannot build one.
    // Read-only means that the attributes cannot be rebound; the arrays and lists behind them can
    // still be changed in place.
    py::class_<Recording>(m, "Recording", "Sample points of a recording with their UTC times; see read().")
        .def_readonly("seconds", &Recording::seconds)
        .def_readonly("times", &Recording::times)
        .def_readonly("quality", &Recording::quality)
        .def_readonly("leap", &Recording::leap)
        .def_readonly("sample", &Recording::sample)
        .def_readonly("stretch", &Recording::stretch)
        .def_readonly("data", &Recording::data)
        .def_readonly("channels", &Recording::channels)
        .def_readonly("segments", &Recording::segments)
        .def_readonly("damage", &Recording::damage)
        .def_readonly("header", &Recording::header)
        .def_readonly("rate", &Recording::rate)
        .def_readonly("untimed", &Recording::untimed)
        .def("__len__", [](const Recording &r) { return py::len(r.sample); })
        .def("__repr__", [](const Recording &r) {
            // std::to_string writes a double with six decimals, so a rate of 100 shows as
            // 100.000000 sps.
            return "<qk.Recording " + std::to_string(py::len(r.sample)) + " points, " +
                   std::to_string(py::len(r.channels)) + " channels, " + std::to_string(r.rate) + " sps>";
        });

    m.def("read", &Read, kReadDoc, py::arg("path"), py::arg("seq") = false, py::arg("channels") = py::none(),
          py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("strict") = false);
    m.def("stamps", &Stamps, kStampsDoc, py::arg("path"), py::arg("seq") = false);
}
