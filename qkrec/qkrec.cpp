// SPDX-License-Identifier: MIT
// The recording library of stages: the reader of a recording sequence, the
// time-stamp pass over it, and the sample clock on the pass's stamps.
#include "qkrec.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "qkdat_sys.h"
#include "qkrec_pass.h"
#include "qkrec_pass_internal.h"

namespace {

constexpr size_t kReadBlock = 256 * 1024;

void SetError(char *error, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

void SetError(char *error, size_t size, const char *format, ...) {
    if (!error || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
}

// The UTC seconds of a header's first time point (0 when it is no date).
double HeaderStartSeconds(const DatHeader &h) {
    const TimePoint &t = h.TimePoint[0];
    double seconds = 0.0;
    GavrokDateToSeconds(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Microsecond, &seconds);
    return seconds;
}

// Seconds as a time-stamp line holds them: six decimals.
double MicrosecondSeconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", seconds);
    return std::strtod(text, nullptr);
}

}  // namespace

// ---- Record kinds ---------------------------------------------------------

namespace {

// Every record kind: the reader's item, the size of its sample word or
// entry, and what the time-stamp pass into a file does with it ("TA16"
// blocks are not counted by the pass: only 24-bit data carries marks).
const QkRecKindRow kKinds[] = {
    {QKDAT_TAG_TA16, "16 bit analog data", QkRecAnalog, 2, QkRecPassUnexpected},
    {QKDAT_TAG_TA24, "24 bit analog data", QkRecAnalog, 4, QkRecPassAnalog},
    {QKDAT_TAG_TPPS, "GPS pps data", QkRecPps, sizeof(GpsPpsRecord), QkRecPassPps},
    {QKDAT_TAG_TSER, "GPS serial data", QkRecSerial, sizeof(GpsSerialRecord), QkRecPassSerial},
    {QKDAT_TAG_TEOF, "End of File", QkRecFileEnd, 0, QkRecPassEnd},
};

}  // namespace

extern "C" const QkRecKindRow *QkRecKindOf(uint32_t tagId) {
    for (const QkRecKindRow &k : kKinds)
        if (k.TagId == tagId) return &k;
    return nullptr;
}

extern "C" const QkRecKindRow *QkRecKindTable(int32_t *count) {
    if (count) *count = static_cast<int32_t>(sizeof kKinds / sizeof kKinds[0]);
    return kKinds;
}

extern "C" int QkRecReadHeader(int fd, DatHeader *header) { return QkDatReadHeader(fd, header); }

extern "C" int QkRecReadTag(int fd, DatTag *tag, const QkRecKindRow **kind) {
    const int read = QkDatReadTag(fd, tag);
    if (kind) *kind = read ? QkRecKindOf(tag->TagId) : nullptr;
    return read;
}

extern "C" int QkRecReadData(int fd, void *buffer, uint32_t byteCount) {
    return QkDatReadData(fd, buffer, byteCount);
}

extern "C" int QkRecSkipData(int fd, uint32_t byteCount) { return QkDatSkipData(fd, byteCount); }

// ---- Reader ---------------------------------------------------------------

struct QkRecReader {
    std::string folder;     // the first name's folder, with its separator
    std::string extension;  // the first name's extension, with its dot
    bool sequence = false;
    uint32_t number = 0;
    std::string name;
    int32_t fileIndex = -1;
    int fd = -1;
    DatHeader header;
    bool headerOk = false;
    enum { kOpenNext, kRecords, kEnded } state = kOpenNext;

    // The run's sample numbering: the next point of each sample width in
    // the file, where the previous file ended, and the stretch.
    uint32_t next16 = 0, next24 = 0;
    bool haveEnd = false;
    uint32_t endSample = 0;
    int32_t stretch = 0;

    // Buffered reading of the open file.
    std::vector<unsigned char> block;
    size_t blockPos = 0, blockLen = 0;
    int64_t offset = 0;  // of the next byte handed to the parser
    bool readFailed = false;

    std::vector<unsigned char> data;
    std::vector<int32_t> samples;
    std::vector<GpsPpsRecord> pps;
    std::vector<GpsSerialRecord> serial;
    std::string problem;
};

namespace {

// Reads up to count bytes into buffer (null: drops them); the number read.
size_t ReadBytes(QkRecReader &r, void *buffer, size_t count) {
    unsigned char *out = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < count) {
        if (r.blockPos == r.blockLen) {
            if (r.readFailed) break;
            int32_t n = QkSys.read(r.fd, r.block.data(), static_cast<uint32_t>(r.block.size()));
            if (n <= 0) {
                r.readFailed = true;  // the end, or a failed read: nothing more comes
                break;
            }
            r.blockPos = 0;
            r.blockLen = static_cast<size_t>(n);
        }
        size_t take = r.blockLen - r.blockPos;
        if (take > count - done) take = count - done;
        if (out) std::memcpy(out + done, r.block.data() + r.blockPos, take);
        r.blockPos += take;
        done += take;
    }
    r.offset += static_cast<int64_t>(done);
    return done;
}

void CloseFile(QkRecReader &r) {
    if (r.fd >= 0) QkSys.close(r.fd);
    r.fd = -1;
}

void StartItem(const QkRecReader &r, QkRecItem *item, int kind) {
    std::memset(item, 0, sizeof *item);
    item->Kind = kind;
    item->FileIndex = r.fileIndex;
    item->FileName = r.name.c_str();
    item->Header = r.headerOk ? &r.header : nullptr;
    item->Stretch = r.stretch;
}

// Ends the open file: where its numbering stopped, and the end item.
int EndFile(QkRecReader &r, QkRecItem *item, int64_t damageAt, const char *problem) {
    if (r.headerOk) {
        r.endSample = r.next24;
        // A file of 16-bit records only ends where those ended.
        if (r.next24 == static_cast<uint32_t>(r.header.FileStartPtNum)) r.endSample = r.next16;
        r.haveEnd = true;
    }
    CloseFile(r);
    StartItem(r, item, QkRecFileEnd);
    if (problem) {
        r.problem = problem;
        item->Damaged = 1;
        item->DamageOffset = damageAt;
        item->Problem = r.problem.c_str();
    }
    r.state = r.sequence ? QkRecReader::kOpenNext : QkRecReader::kEnded;
    return QkRecFileEnd;
}

std::string SequenceName(const QkRecReader &r) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", r.number);
    return r.folder + digits + r.extension;
}

// Opens the next file of the sequence: the file item, or the end.
int OpenNext(QkRecReader &r, QkRecItem *item) {
    if (r.fileIndex >= 0) {
        if (!r.sequence) {
            r.state = QkRecReader::kEnded;
            StartItem(r, item, QkRecEnd);
            return QkRecEnd;
        }
        ++r.number;
        r.name = SequenceName(r);
        if (!QkSys.exists(r.name.c_str())) {
            r.state = QkRecReader::kEnded;
            StartItem(r, item, QkRecEnd);
            return QkRecEnd;
        }
    }
    ++r.fileIndex;
    r.headerOk = false;
    r.blockPos = r.blockLen = 0;
    r.offset = 0;
    r.readFailed = false;
    r.fd = QkSys.openRead(r.name.c_str());
    if (r.fd >= 0 && ReadBytes(r, &r.header, sizeof r.header) == sizeof r.header &&
        r.header.DatId == QKDAT_ID &&
        ReadBytes(r, nullptr, QKDAT_HEADER_FILL) == QKDAT_HEADER_FILL) {
        r.headerOk = true;
        const uint32_t start = static_cast<uint32_t>(r.header.FileStartPtNum);
        // The numbering went back (or stood still): a new stretch.
        if (r.haveEnd && static_cast<int32_t>(start - r.endSample) < 0) ++r.stretch;
        r.next16 = r.next24 = start;
        r.state = QkRecReader::kRecords;
    } else {
        // The end item follows this file item at the next call.
        r.state = QkRecReader::kRecords;
    }
    StartItem(r, item, QkRecFile);
    return QkRecFile;
}

// The whole entries of a mark record's data; a trailing part is dropped.
template <typename Entry>
size_t Entries(const std::vector<unsigned char> &data, uint32_t bytes, std::vector<Entry> *entries) {
    const size_t count = bytes / sizeof(Entry);
    entries->resize(count);
    if (count) std::memcpy(entries->data(), data.data(), count * sizeof(Entry));
    return count;
}

int NextRecord(QkRecReader &r, QkRecItem *item) {
    if (!r.headerOk) {
        if (r.fd < 0) return EndFile(r, item, 0, "cannot be opened");
        const bool isRecording = r.offset >= 4 && r.header.DatId == QKDAT_ID;
        if (r.offset < static_cast<int64_t>(sizeof r.header) || isRecording)
            return EndFile(r, item, 0, "header cut short");
        return EndFile(r, item, 0, "not a recording");
    }
    for (;;) {
        const int64_t at = r.offset;
        DatTag tag;
        if (ReadBytes(r, &tag, sizeof tag) != sizeof tag)
            return EndFile(r, item, at, r.offset == at ? "no end record" : "record tag cut short");
        const QkRecKindRow *kind = QkRecKindOf(tag.TagId);
        const int32_t handed = kind ? kind->Item : 0;
        if (handed == QkRecFileEnd) return EndFile(r, item, 0, nullptr);
        if (handed != QkRecAnalog && handed != QkRecPps && handed != QkRecSerial) {
            if (ReadBytes(r, nullptr, tag.TagBytes) != tag.TagBytes)
                return EndFile(r, item, at, "record data cut short");
            continue;
        }
        if (tag.TagBytes > QKREC_MAX_RECORD_BYTES) return EndFile(r, item, at, "record too large");
        // The buffer only grows: analog and mark records alternate, and
        // every use below takes the record's length from its tag.
        if (r.data.size() < tag.TagBytes) r.data.resize(tag.TagBytes);
        if (ReadBytes(r, r.data.data(), tag.TagBytes) != tag.TagBytes)
            return EndFile(r, item, at, "record data cut short");
        StartItem(r, item, QkRecAnalog);
        if (handed == QkRecPps) {
            item->Kind = QkRecPps;
            item->PpsCount = static_cast<int32_t>(Entries(r.data, tag.TagBytes, &r.pps));
            item->Pps = r.pps.data();
            if (item->PpsCount == 0) continue;
            return QkRecPps;
        }
        if (handed == QkRecSerial) {
            item->Kind = QkRecSerial;
            item->SerialCount = static_cast<int32_t>(Entries(r.data, tag.TagBytes, &r.serial));
            item->Serial = r.serial.data();
            if (item->SerialCount == 0) continue;
            return QkRecSerial;
        }
        const int32_t channels = r.header.Channels;
        const uint32_t width = kind->EntryBytes;
        const bool wide = width == 4;
        if (channels <= 0) continue;
        const uint32_t points = tag.TagBytes / (width * static_cast<uint32_t>(channels));
        if (points == 0) continue;
        const size_t values = static_cast<size_t>(points) * static_cast<size_t>(channels);
        r.samples.resize(values);
        const unsigned char *p = r.data.data();
        for (size_t i = 0; i < values; ++i, p += width) {
            if (wide) {
                std::memcpy(&r.samples[i], p, 4);
            } else {
                int16_t v;
                std::memcpy(&v, p, 2);
                r.samples[i] = v;
            }
        }
        uint32_t &next = wide ? r.next24 : r.next16;
        item->FirstSample = static_cast<int32_t>(next);
        item->Points = static_cast<int32_t>(points);
        item->Channels = channels;
        item->Width = static_cast<int32_t>(width);
        item->Samples = r.samples.data();
        next += points;
        return QkRecAnalog;
    }
}

// The folder and extension of a first name, and in a sequence its number.
bool SplitName(QkRecReader &r, const char *firstName, char *error, size_t errorSize) {
    const std::string name = firstName;
    const size_t slash = name.find_last_of("/\\:");
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    const bool hasDot = dot != std::string::npos && dot >= base;
    r.folder = name.substr(0, base);
    r.extension = hasDot ? name.substr(dot) : "";
    if (!r.sequence) return true;
    const std::string stem = name.substr(base, (hasDot ? dot : name.size()) - base);
    bool hex = stem.size() == 8;
    for (char c : stem) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex) {
        SetError(error, errorSize, "%s: a sequence starts at a name of eight hexadecimal digits", firstName);
        return false;
    }
    r.number = static_cast<uint32_t>(std::strtoul(stem.c_str(), nullptr, 16));
    return true;
}

}  // namespace

extern "C" int QkRecIsRunFile(const char *firstName, int sequence, const char *path, char *which, size_t size) {
    if (!firstName || !path || std::strlen(firstName) > QKREC_MAX_NAME) return 0;
    QkRecReader r;
    r.sequence = sequence != 0;
    if (!SplitName(r, firstName, nullptr, 0)) r.sequence = false;
    std::string name = firstName;
    // The files of a sequence go on while the next name exists.
    for (;;) {
        if (QkSysSameFile(name.c_str(), path)) {
            SetError(which, size, "%s", name.c_str());
            return 1;
        }
        if (!r.sequence || !QkSys.exists(name.c_str())) return 0;
        ++r.number;
        name = SequenceName(r);
    }
}

extern "C" QkRecReader *QkRecOpen(const char *firstName, int sequence, char *error, size_t errorSize) {
    SetError(error, errorSize, "%s", "");
    if (!firstName || !*firstName) {
        SetError(error, errorSize, "no recording named");
        return nullptr;
    }
    if (std::strlen(firstName) > QKREC_MAX_NAME) {
        SetError(error, errorSize, "%.60s...: name longer than %d characters", firstName, QKREC_MAX_NAME);
        return nullptr;
    }
    QkRecReader *r = new (std::nothrow) QkRecReader;
    if (!r) {
        SetError(error, errorSize, "out of memory");
        return nullptr;
    }
    r->sequence = sequence != 0;
    r->name = firstName;
    if (!SplitName(*r, firstName, error, errorSize)) {
        delete r;
        return nullptr;
    }
    if (!QkSys.exists(firstName)) {
        SetError(error, errorSize, "%s: no such file", firstName);
        delete r;
        return nullptr;
    }
    r->block.resize(kReadBlock);
    return r;
}

extern "C" int QkRecNext(QkRecReader *r, QkRecItem *item) {
    if (!r || !item) return QkRecEnd;
    switch (r->state) {
        case QkRecReader::kOpenNext:
            return OpenNext(*r, item);
        case QkRecReader::kRecords:
            return NextRecord(*r, item);
        default:
            StartItem(*r, item, QkRecEnd);
            return QkRecEnd;
    }
}

extern "C" void QkRecClose(QkRecReader *r) {
    if (!r) return;
    CloseFile(*r);
    delete r;
}

// ---- Time stamps ----------------------------------------------------------

namespace {

// What the stamps and the clock take from a stretch's first file: its
// timing facts (an unset counter frequency is the nominal one) and, for the
// rate method, its header start time as the stretch's one stamp.
struct StretchInfo {
    QkRecTiming timing{};
    TimeStamp headerStamp{};
};

}  // namespace

struct QkRecStamps {
    QkRecReader *reader = nullptr;
    std::deque<QkRecStamp> ready;
    std::vector<StretchInfo> stretches;
    // The marks of the current file: layout for the analog feeder.
    QkRecTiming file{};
    uint32_t lastEvent = 0;  // the serial feeder's state
    double lastTime = 0.0;
    // The object's own merge ring: any number of stamps and clocks may be
    // open at once.
    GavrokCircBuff ring{};
    int32_t files = 0, damaged = 0;
    bool ended = false;
};

namespace {

StretchInfo InfoOf(const DatHeader &h) {
    StretchInfo s;
    QkRecTimingOf(&h, QkRecCounterNominalWhenUnset, &s.timing);
    TimeStamp &t = s.headerStamp;
    std::memset(&t, 0, sizeof t);
    t.Valid = GavrokStampComplete;
    t.Sample = h.FileStartPtNum;
    t.SecSince1970 = MicrosecondSeconds(HeaderStartSeconds(h));
    t.Hsrc = h.TimePoint[0].HMSSource;
    t.Ysrc = h.TimePoint[0].YMDSource;
    return s;
}

void Push(QkRecStamps &s, const TimeStamp &stamp, int32_t stretch, int32_t fileIndex) {
    QkRecStamp out;
    out.Stamp = stamp;
    out.Stamp.SecSince1970 = MicrosecondSeconds(stamp.SecSince1970);
    out.Stretch = stretch;
    out.Method = s.stretches[static_cast<size_t>(stretch)].timing.Method;
    out.FileIndex = fileIndex;
    out.DateMended = s.ring.WeekRollover != 0;
    s.ready.push_back(out);
}

void TakeMerged(QkRecStamps &s, int32_t complete, const QkRecItem &item) {
    const StretchInfo &info = s.stretches[static_cast<size_t>(item.Stretch)];
    qkrec::TakeMergedStamps(&s.ring, complete, info.timing.Method,
                            [&](const TimeStamp &stamp) { Push(s, stamp, item.Stretch, item.FileIndex); });
}

void FeedFile(QkRecStamps &s, const QkRecItem &item) {
    if (!item.Header) return;
    const DatHeader &h = *item.Header;
    if (static_cast<size_t>(item.Stretch) >= s.stretches.size()) {
        // A new stretch: the merge and the serial feeder start again.
        GavrokMergeResetIn(&s.ring);
        s.stretches.resize(static_cast<size_t>(item.Stretch) + 1);
        StretchInfo &info = s.stretches.back();
        info = InfoOf(h);
        s.lastEvent = 0;
        s.lastTime = HeaderStartSeconds(h);
        if (info.timing.Method == GavrokMethodRate) Push(s, info.headerStamp, item.Stretch, item.FileIndex);
    }
    QkRecTimingOf(&h, QkRecCounterNominalWhenUnset, &s.file);
}

void Feed(QkRecStamps &s, const QkRecItem &item) {
    int32_t complete = 0;
    switch (item.Kind) {
        case QkRecFile:
            FeedFile(s, item);
            return;
        case QkRecAnalog:
            if (item.Width != 4 || s.file.MarkIndex < 0 || s.file.MarkIndex >= s.file.Channels) return;
            GavrokMergeAnalogIn(&s.ring, item.Samples, item.Points, item.Channels, item.FirstSample, s.file.MarkIndex,
                              s.file.CountIndex, s.file.TicksPerPoint, nullptr, &complete);
            break;
        case QkRecPps:
            GavrokMergePpsIn(&s.ring, item.Pps, item.PpsCount, nullptr, &complete);
            break;
        case QkRecSerial:
            GavrokMergeSerialIn(&s.ring, item.Serial, item.SerialCount, 0, &s.lastEvent, &s.lastTime, nullptr, &complete);
            break;
        case QkRecFileEnd:
            ++s.files;
            if (item.Damaged) ++s.damaged;
            return;
        default:
            s.ended = true;
            return;
    }
    if (static_cast<size_t>(item.Stretch) < s.stretches.size()) TakeMerged(s, complete, item);
}

}  // namespace

extern "C" QkRecStamps *QkRecStampsOpen(const char *firstName, int sequence, char *error, size_t errorSize) {
    QkRecReader *reader = QkRecOpen(firstName, sequence, error, errorSize);
    if (!reader) return nullptr;
    QkRecStamps *s = new (std::nothrow) QkRecStamps;
    if (!s) {
        QkRecClose(reader);
        SetError(error, errorSize, "out of memory");
        return nullptr;
    }
    s->reader = reader;
    GavrokMergeResetIn(&s->ring);
    return s;
}

extern "C" int QkRecStampsNext(QkRecStamps *s, QkRecStamp *stamp) {
    if (!s || !stamp) return 0;
    while (s->ready.empty() && !s->ended) {
        QkRecItem item;
        QkRecNext(s->reader, &item);
        Feed(*s, item);
    }
    if (s->ready.empty()) return 0;
    *stamp = s->ready.front();
    s->ready.pop_front();
    return 1;
}

extern "C" int32_t QkRecStampsFiles(const QkRecStamps *s, int32_t *damaged) {
    if (damaged) *damaged = s ? s->damaged : 0;
    return s ? s->files : 0;
}

extern "C" void QkRecStampsClose(QkRecStamps *s) {
    if (!s) return;
    QkRecClose(s->reader);
    delete s;
}

// ---- Sample clock ---------------------------------------------------------

struct QkRecClock {
    std::string firstName;
    int sequence = 0;
    QkRecStamps *stamps = nullptr;
    QkRecStamp pending{};
    bool havePending = false;
    int32_t stretch = -1;          // of the window
    std::deque<QkRecStamp> window;  // the stamps around the latest sample asked
    bool frontDropped = false;
    GavrokTimeLine line{};
    bool lineMade = false;
};

namespace {

bool HasTime(const TimeStamp &t) { return t.Hsrc != QkSourceNone && t.Ysrc != QkSourceNone; }

bool Peek(QkRecClock &c) {
    if (!c.havePending) c.havePending = QkRecStampsNext(c.stamps, &c.pending) != 0;
    return c.havePending;
}

bool Restart(QkRecClock &c) {
    QkRecStampsClose(c.stamps);
    c.stamps = QkRecStampsOpen(c.firstName.c_str(), c.sequence, nullptr, 0);
    c.havePending = false;
    c.stretch = -1;
    c.window.clear();
    c.frontDropped = false;
    c.lineMade = false;
    return c.stamps != nullptr;
}

// Moves the window to the stamps around sample point `sample` of `stretch`:
// afterwards the first two stamps are the pair that times it.
bool MoveWindow(QkRecClock &c, int32_t stretch, int32_t sample) {
    const bool behind = stretch < c.stretch ||
                        (stretch == c.stretch && c.frontDropped && !c.window.empty() &&
                         !GavrokSampleAfter(sample, c.window.front().Stamp.Sample));
    if (behind && !Restart(c)) return false;
    if (stretch != c.stretch) {
        while (Peek(c) && c.pending.Stretch < stretch) c.havePending = false;
        c.stretch = stretch;
        c.window.clear();
        c.frontDropped = false;
        c.lineMade = false;
    }
    for (;;) {
        while (c.window.size() > 2 && GavrokSampleAfter(sample, c.window[1].Stamp.Sample)) {
            c.window.pop_front();
            c.frontDropped = true;
            c.lineMade = false;
        }
        if (c.window.size() >= 2 && !GavrokSampleAfter(sample, c.window.back().Stamp.Sample)) break;
        if (!Peek(c) || c.pending.Stretch != stretch) break;
        // A stamp whose sentences gave no time (its sources none: the
        // merge carried the last time on) times nothing; the stamps
        // around it, or the header's time, time its points instead.
        if (!HasTime(c.pending.Stamp)) {
            c.havePending = false;
            continue;
        }
        c.window.push_back(c.pending);
        c.havePending = false;
    }
    return true;
}

const StretchInfo *InfoOfStretch(const QkRecClock &c, int32_t stretch) {
    if (!c.stamps || stretch < 0 || static_cast<size_t>(stretch) >= c.stamps->stretches.size()) return nullptr;
    return &c.stamps->stretches[static_cast<size_t>(stretch)];
}

bool FromPc(const TimeStamp &t) { return t.Hsrc == QkSourcePc || t.Hsrc == QkSourceNone; }

}  // namespace

extern "C" QkRecClock *QkRecClockOpen(const char *firstName, int sequence, char *error, size_t errorSize) {
    QkRecStamps *stamps = QkRecStampsOpen(firstName, sequence, error, errorSize);
    if (!stamps) return nullptr;
    QkRecClock *c = new (std::nothrow) QkRecClock;
    if (!c) {
        QkRecStampsClose(stamps);
        SetError(error, errorSize, "out of memory");
        return nullptr;
    }
    c->firstName = firstName;
    c->sequence = sequence;
    c->stamps = stamps;
    return c;
}

namespace {

// The time of a sample point from the window's pair, its line made.
void PairTime(const QkRecClock &c, int32_t sample, double seconds, QkRecTime *time) {
    const TimeStamp &a = c.window[0].Stamp;
    const TimeStamp &b = c.window[1].Stamp;
    time->Seconds = seconds;
    time->Distance = 0.0;
    time->Stamp0Seconds = a.SecSince1970;
    time->Stamp1Seconds = b.SecSince1970;
    time->Event0 = a.PpsEvent;
    time->Event1 = b.PpsEvent;
    time->Nsat = a.Nsat;
    time->Sample0 = a.Sample;
    time->Sample1 = b.Sample;
    time->Line = c.line;
    time->DateMended = c.window[0].DateMended || c.window[1].DateMended;
    time->Leap = GavrokTimeLineLeap(&c.line, sample);
    if (FromPc(a) || FromPc(b)) {
        time->Quality = QkRecTimePc;
    } else if (GavrokSampleAfter(a.Sample, sample)) {
        time->Quality = QkRecTimeExtrapolated;
        time->Distance = a.SecSince1970 - seconds;
    } else if (GavrokSampleAfter(sample, b.Sample)) {
        time->Quality = QkRecTimeExtrapolated;
        time->Distance = seconds - b.SecSince1970;
    } else {
        time->Quality = QkRecTimeInterpolated;
    }
}

}  // namespace

extern "C" int QkRecClockAt(QkRecClock *c, int32_t stretch, int32_t sample, QkRecTime *time) {
    if (!time) return 0;
    // The common case, a sample point between the pair of the last one
    // asked: nothing moves.
    if (c && stretch == c->stretch && c->lineMade && c->window.size() >= 2 &&
        GavrokSampleAfter(sample, c->window[0].Stamp.Sample) &&
        !GavrokSampleAfter(sample, c->window[1].Stamp.Sample)) {
        double seconds;
        if (GavrokTimeLineAt(&c->line, sample, &seconds)) {
            PairTime(*c, sample, seconds, time);
            return 1;
        }
    }
    std::memset(time, 0, sizeof *time);
    if (!c || stretch < 0 || !MoveWindow(*c, stretch, sample)) return 0;
    const StretchInfo *info = InfoOfStretch(*c, stretch);
    if (!info) return 0;
    double seconds = 0.0;
    const bool pair = info->timing.Method != GavrokMethodRate && c->window.size() >= 2;
    if (!pair) {
        // One stamp, or none: its time (or the header's) at the nominal rate.
        const bool gps = info->timing.Method != GavrokMethodRate && c->window.size() == 1 &&
                         !FromPc(c->window.front().Stamp);
        const TimeStamp &base = c->window.size() == 1 ? c->window.front().Stamp : info->headerStamp;
        GavrokTimeLine &line = time->Line;
        if (!GavrokTimeLineRate(&base, info->timing.Rate, &line) || !GavrokTimeLineAt(&line, sample, &seconds))
            return 0;
        time->Seconds = seconds;
        time->Quality = gps ? QkRecTimeExtrapolated : QkRecTimePc;
        time->Stamp0Seconds = time->Stamp1Seconds = base.SecSince1970;
        time->Event0 = time->Event1 = base.PpsEvent;
        time->Nsat = base.Nsat;
        // Every later sample point of the stretch has this line while no
        // further stamp comes.
        time->Sample0 = base.Sample;
        time->Sample1 = INT32_MAX;
        time->DateMended = c->window.size() == 1 && c->window.front().DateMended;
        if (gps) time->Distance = seconds > base.SecSince1970 ? seconds - base.SecSince1970 : base.SecSince1970 - seconds;
        return 1;
    }
    const TimeStamp &a = c->window[0].Stamp;
    const TimeStamp &b = c->window[1].Stamp;
    if (!c->lineMade) {
        QkRecTimeLineOf(&info->timing, &a, &b, &c->line);
        c->lineMade = true;
    }
    if (!GavrokTimeLineAt(&c->line, sample, &seconds)) return 0;
    PairTime(*c, sample, seconds, time);
    return 1;
}

extern "C" int QkRecLineMicroseconds(const QkRecTime *time, int32_t sample, int count, int64_t *us) {
    if (!time || !us || count < 1) return 0;
    constexpr int kChunk = 256;
    double seconds[kChunk];
    for (int done = 0; done < count;) {
        const int n = count - done < kChunk ? count - done : kChunk;
        const int32_t from = static_cast<int32_t>(static_cast<uint32_t>(sample) + static_cast<uint32_t>(done));
        if (GavrokTimeLineRun(&time->Line, from, n, seconds) != n) return 0;
        for (int k = 0; k < n; ++k) us[done + k] = QkRecMicroseconds(seconds[k]);
        done += n;
    }
    return count;
}

extern "C" void QkRecRunInit(QkRecRun *run) {
    if (!run) return;
    std::memset(run, 0, sizeof *run);
    run->Stretch = -1;
}

extern "C" int QkRecClockRun(QkRecClock *clock, QkRecRun *run, int32_t stretch, int32_t sample, int count,
                             int64_t *us) {
    if (!clock || !run || !us || count < 1) return 0;
    const QkRecTime &last = run->Last;
    run->Asked = 0;
    // Points after the first stamp of the last answer's pair, up to its
    // second, lie on its line; an extrapolated time's distance (and so its
    // quality) changes with every point, so it is asked point by point.
    // So is a point on a line across a leap second, which says of each
    // point whether it lies inside the inserted second (Last.Leap).
    if (stretch == run->Stretch && last.Quality != QkRecTimeExtrapolated && last.Quality != QkRecTimeNone &&
        last.Line.Leap == 0 && GavrokSampleAfter(sample, last.Sample0) && !GavrokSampleAfter(sample, last.Sample1)) {
        const uint32_t left = static_cast<uint32_t>(GavrokSampleDelta(last.Sample1, sample)) + 1;
        const int n = left < static_cast<uint32_t>(count) ? static_cast<int>(left) : count;
        const int timed = QkRecLineMicroseconds(&last, sample, n, us);
        if (timed > 0) return timed;
    }
    const int answered = QkRecClockAt(clock, stretch, sample, &run->Last);
    run->Stretch = answered ? stretch : -1;
    run->Percent = QkRecTimeQuality(&last);
    run->Asked = 1;
    us[0] = QkRecMicroseconds(last.Seconds);
    return answered && last.Quality != QkRecTimeNone ? 1 : 0;
}

extern "C" void QkRecClockClose(QkRecClock *c) {
    if (!c) return;
    QkRecStampsClose(c->stamps);
    delete c;
}

// ---- Measured rate --------------------------------------------------------

extern "C" void QkRecRateAdd(QkRecRate *rate, int32_t quality, double intervals, double seconds) {
    const bool gps = quality == QkRecTimeInterpolated || quality == QkRecTimeExtrapolated;
    if (!rate || !gps || !(intervals > 0)) return;
    rate->Intervals += intervals;
    rate->Seconds += seconds;
}

extern "C" int QkRecRateOf(const QkRecRate *rate, double *samplesPerSecond) {
    if (!rate || !samplesPerSecond || !(rate->Seconds > 0)) return 0;
    *samplesPerSecond = rate->Intervals / rate->Seconds;
    return 1;
}
