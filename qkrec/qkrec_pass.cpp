// SPDX-License-Identifier: MIT
// The time-stamp pass into a file (rectext's and stampfix's), the timing
// facts of a file, the time line of a stamp pair, header checks and
// sequence names.
#include "qkrec_pass.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "field_read.h"
#include "qkdat_sys.h"
#include "qkrec_pass_internal.h"

namespace qkrec {

void Teller::Say(int stream, const char *format, ...) const {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (say) {
        say(context, stream, text);
    } else {
        std::fputs(text, stream == QkRecNotice ? stderr : stdout);
    }
}

namespace {

// A read that failed: the file is cut or damaged.
int Damaged(const Teller &tell, const char *message) {
    tell.Say(QkRecConsole, "%s\n", message);
    return kRecordDamaged;
}

int TooLarge(const Teller &tell, const char *what, uint32_t count, uint32_t maximum) {
    tell.Say(QkRecConsole, "Size of %s data %u exceeds maximum of %u.\n", what, count, maximum);
    tell.Say(QkRecConsole, "Please recompile with larger maximum.\n");
    return kRecordFatal;
}

// A failed read of a record's data, with its message.
int ReadFailed(const Teller &tell, const char *what) {
    tell.Say(QkRecConsole, "Could not read .DAT %s data\n", what);
    return kRecordDamaged;
}

// The byte count of a whole record.
int64_t RecordBytes(const DatTag &tag) { return QKDAT_TAG_BYTES + static_cast<int64_t>(tag.TagBytes); }

}  // namespace

int ReadMarkRecord(const Teller &tell, int fd, MarkBuffers *b, uint32_t *words, uint32_t *ppsCount,
                   uint32_t *serialCount, int64_t *at) {
    *words = *ppsCount = *serialCount = 0;
    for (;;) {
        DatTag tag;
        const QkRecKindRow *kind;
        if (!QkRecReadTag(fd, &tag, &kind)) return Damaged(tell, "Could not read .DAT tag");
        switch (kind ? kind->PassUse : QkRecPassUnexpected) {
            case QkRecPassAnalog:
                *words = tag.TagBytes / 4;
                if (*words > kMaxAnalogWords) return TooLarge(tell, "analog", *words, kMaxAnalogWords);
                if (!QkRecReadData(fd, b->analog, tag.TagBytes)) return ReadFailed(tell, "analog");
                break;
            case QkRecPassPps:
                *ppsCount = tag.TagBytes / sizeof(GpsPpsRecord);
                if (*ppsCount > kMaxPpsEntries) return TooLarge(tell, "PPS", *ppsCount, kMaxPpsEntries);
                if (!QkRecReadData(fd, b->pps, tag.TagBytes)) return ReadFailed(tell, "PPS");
                break;
            case QkRecPassSerial:
                *serialCount = tag.TagBytes / sizeof(GpsSerialRecord);
                if (*serialCount > kMaxSerialEntries)
                    return TooLarge(tell, "serial", *serialCount, kMaxSerialEntries);
                if (!QkRecReadData(fd, b->serial, tag.TagBytes)) return ReadFailed(tell, "serial");
                break;
            case QkRecPassEnd:
                return 0;
            default:
                // A kind that carries no marks: stepped over, by name when
                // the pass was not meant to meet it.
                if (!kind || kind->PassUse == QkRecPassUnexpected)
                    tell.Say(QkRecConsole, "Unexpected tag TagId found 0x%X\n", static_cast<unsigned>(tag.TagId));
                // Reading on after a failed skip would take data for tags.
                if (!QkRecSkipData(fd, tag.TagBytes)) return Damaged(tell, "Could not skip .DAT data");
                if (at) *at += RecordBytes(tag);
                continue;
        }
        if (at) *at += RecordBytes(tag);
        return 1;
    }
}

}  // namespace qkrec

using namespace qkrec;

// ---- Timing facts, lines, microseconds ------------------------------------

extern "C" void QkRecTimingOf(const DatHeader *h, int counterRule, QkRecTiming *t) {
    std::memset(t, 0, sizeof *t);
    t->Channels = h->Channels;
    t->MarkIndex = h->ChannelMarkIndex;
    t->Method = GavrokTimingMethod(h->Channels, h->ChannelMarkIndex, &t->CountIndex);
    t->CounterType = h->CounterType;
    t->Rate = h->AtodSamplingRate;
    t->TicksPerPoint = GAVROK_COUNT_CLOCK_HZ / h->AtodSamplingRate + 0.5;
    if (!(h->AtodSamplingRate > 0.000001)) {
        // No rate (0, the unset value, not a number): readers take 1 sps,
        // and ticks per point are not known from the header. A count
        // channel's pair of stamps still knows them (see QkRecTimeLineOf);
        // 1250000 / 0 would give every point a time that is not a number.
        t->Rate = 1.0;
        t->TicksPerPoint = 0.0;
    }
    t->CounterFreq = h->CounterFreq;
    if (counterRule == QkRecCounterNominalWhenUnset && h->CounterFreq == QkDatUnset) {
        t->CounterFreq = h->CounterType != 0 ? GAVROK_COUNTER_HZ_TYPE1 : GAVROK_COUNTER_HZ_TYPE0;
        t->CounterFreqAssumed = 1;
    }
}

namespace {

// The ticks per point a count channel's line uses: the header's, or, when
// the header has no rate, those that put the pair's pulses whole seconds of
// count-clock ticks apart (the stamps' own measure of the sample interval).
double PairTicksPerPoint(const QkRecTiming &t, const TimeStamp *stamp0, const TimeStamp *stamp1) {
    if (t.TicksPerPoint > 0.0 || !stamp0 || !stamp1) return t.TicksPerPoint;
    const int32_t points = GavrokSampleDelta(stamp1->Sample, stamp0->Sample);
    if (points <= 0) return 0.0;
    const double pulses = static_cast<double>(static_cast<uint32_t>(stamp1->PpsEvent - stamp0->PpsEvent));
    return (pulses * GAVROK_COUNT_CLOCK_HZ + stamp1->CountObc - stamp0->CountObc) / points;
}

}  // namespace

extern "C" int QkRecTimeLineOf(const QkRecTiming *t, const TimeStamp *stamp0, const TimeStamp *stamp1,
                               GavrokTimeLine *line) {
    switch (t->Method) {
        case GavrokMethodCountChannel:
            return GavrokTimeLineCountChannel(stamp0, stamp1, PairTicksPerPoint(*t, stamp0, stamp1), line);
        case GavrokMethodPps:
            return GavrokTimeLinePps(stamp0, stamp1, t->CounterFreq, t->CounterType, line);
        default:
            return GavrokTimeLineRate(stamp0, t->Rate, line);
    }
}

extern "C" int64_t QkRecMicroseconds(double seconds) {
    uint64_t whole;
    uint32_t micro;
    if (QkRecMicrosecondParts(seconds, &whole, &micro)) return static_cast<int64_t>(whole * 1000000u + micro);
    // Outside the fast range: the C library's own rounding of "%.6f".
    char text[400];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    const char *p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    int64_t value = 0;
    for (; *p; ++p) {
        if (*p == '.') continue;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;  // NaN, infinity
        if (value > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

// ---- Headers and names ----------------------------------------------------

extern "C" int QkRecFieldLength(const char *field, int limit) {
    int n = 0;
    while (n < limit && field[n] != '\0') ++n;
    return n;
}

extern "C" int QkRecCheckHeader(const DatHeader *h, int *otherVersion) {
    if (otherVersion) *otherVersion = 0;
    if (h->DatId != QKDAT_ID) return QkRecHeaderNotRecording;
    if (otherVersion) *otherVersion = h->DatRev != QKDAT_REV;
    // A 32-byte text field is whole when the byte after it is zero; the
    // count never runs past the byte after the field.
    if (QkRecFieldLength(h->DatProduct, 33) > 32 || QkRecFieldLength(h->DatApplication, 33) > 32 ||
        QkRecFieldLength(h->FileName, 33) > 32)
        return QkRecHeaderBadStrings;
    return QkRecHeaderOk;
}

extern "C" int QkRecParseInputName(const char *inputName, int sequence, char *stem, int32_t *sequenceNumber) {
    const char *dot = std::strrchr(inputName, '.');
    if (!dot || dot - inputName > QKREC_MAX_STEM_DOT) return QkRecNameInvalid;
    size_t stemLength = static_cast<size_t>(dot - inputName);
    std::memcpy(stem, inputName, stemLength);
    stem[stemLength] = '\0';
    // Only the file's own name is upper-cased: a directory part keeps its
    // case, so an output beside the input is found on case-sensitive systems.
    size_t nameStart = 0;
    for (size_t i = 0; i < stemLength; ++i)
        if (stem[i] == '/' || stem[i] == '\\' || stem[i] == ':') nameStart = i + 1;
    for (size_t i = nameStart; i < stemLength; ++i)
        stem[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(stem[i])));
    *sequenceNumber = -1;
    if (!sequence) return QkRecNameOk;
    // The stem read as "%X" would read it (field_read.h).
    uint32_t number;
    const char *cursor = stem;
    if (qkfield::ScanHex(cursor, &number)) *sequenceNumber = static_cast<int32_t>(number);
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%08X", static_cast<uint32_t>(*sequenceNumber));
    return std::strcmp(formatted, stem) == 0 ? QkRecNameOk : QkRecNameNotSequential;
}

extern "C" void QkRecNextSequenceName(int32_t *number, char *name, size_t size) {
    *number = static_cast<int32_t>(static_cast<uint32_t>(*number) + 1u);
    std::snprintf(name, size, "%08X.DAT", static_cast<uint32_t>(*number));
}

// ---- The pass -------------------------------------------------------------

struct QkRecPass {
    QkRecPassSetup setup{};
    Teller tell;
    WorkFile stampFile;
    StampReader reader;
    StampStretches stretches;
    MarkBuffers buffers;
    MergeState merge = {0, 0.0};
    // The pass's own merge ring: passes, stamps and clocks of other runs
    // may be open beside it.
    GavrokCircBuff ring{};
    QkRecTiming timing{};  // of the last file read
    int32_t sample = 0;    // number of the next sample point fed
    bool haveFile = false;
    bool damaged = false;
    int32_t filesRead = 0;
    char name[QKREC_MAX_INPUT_NAME + 1] = {};
    int32_t number = 0;
};

namespace {

// The record loop of one file: every record up to "TEOF" is fed to the
// merge, and every time stamp it hands out is written to the output. 1 at
// the end of the file, kRecordFatal or kRecordDamaged (*damagedAt receives
// the byte where the last whole record ends).
int FeedMarkRecords(QkRecPass &p, int fd, StampOutput *output, int64_t *damagedAt) {
    MarkBuffers *b = &p.buffers;
    const QkRecTiming &file = p.timing;
    uint32_t words, ppsCount, serialCount;
    int64_t at = QKDAT_HEADER_AREA;
    for (;;) {
        const int read = ReadMarkRecord(p.tell, fd, b, &words, &ppsCount, &serialCount, &at);
        if (read == 0) return 1;
        if (read < 0) {
            if (damagedAt) *damagedAt = at;
            return read;
        }
        int32_t complete = 0;
        if (words != 0) {
            // Without channels a block has no sample points: nothing is fed.
            if (file.Channels <= 0) continue;
            int32_t points = static_cast<int32_t>(words / static_cast<uint32_t>(file.Channels));
            GavrokMergeAnalogIn(&p.ring, b->analog, points, file.Channels, p.sample, file.MarkIndex, file.CountIndex,
                              file.TicksPerPoint, nullptr, &complete);
            p.sample = static_cast<int32_t>(static_cast<uint32_t>(p.sample) + static_cast<uint32_t>(points));
        } else if (ppsCount != 0) {
            GavrokMergePpsIn(&p.ring, b->pps, static_cast<int32_t>(ppsCount), nullptr, &complete);
        } else if (serialCount != 0) {
            GavrokMergeSerialIn(&p.ring, b->serial, static_cast<int32_t>(serialCount), 0, &p.merge.lastEvent,
                              &p.merge.lastTime, nullptr, &complete);
        }
        TakeMergedStamps(&p.ring, complete, file.Method, [output](const TimeStamp &stamp) { PutStamp(output, stamp); });
    }
}

// The sample-point numbering starts again: the file begins at or below the
// number the previous file ended at (the difference is taken modulo 2^32,
// as the counter runs).
bool NumberingRestarts(const DatHeader &h, int32_t previousEnd) {
    return static_cast<int32_t>(static_cast<uint32_t>(h.FileStartPtNum) - static_cast<uint32_t>(previousEnd)) < 0;
}

void DamagedFile(QkRecPass &p, int64_t at) {
    p.tell.Say(QkRecNotice, "%s: %s is cut or damaged at byte %lld: its time stamps end there\n",
               p.setup.Program, p.name, static_cast<long long>(at));
    p.damaged = true;
}

// Without marks the header's start time is a file's only stamp.
void PutHeaderStamp(StampOutput *output, const DatHeader &h) {
    const TimePoint &t = h.TimePoint[0];
    TimeStamp s;
    std::memset(&s, 0, sizeof s);
    GavrokDateToSeconds(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Microsecond, &s.SecSince1970);
    s.Valid = GavrokStampComplete;
    s.Sample = h.FileStartPtNum;
    s.Hsrc = t.HMSSource;
    s.Ysrc = t.YMDSource;
    PutStamp(output, s);
}

// The header checks of the pass: not a recording and invalid text fields
// are fatal; another header version warns.
bool PassHeaderUsable(const Teller &tell, const DatHeader &h) {
    int otherVersion = 0;
    const int check = QkRecCheckHeader(&h, &otherVersion);
    if (check == QkRecHeaderNotRecording) {
        tell.Say(QkRecConsole, "ERROR: This is not a valid .DAT file.");
        return false;
    }
    if (otherVersion) {
        tell.Say(QkRecConsole, "WARNING: Header version mismatch ");
        tell.Say(QkRecConsole, "(%d in file, %d in program)\n", h.DatRev, QKDAT_REV);
    }
    if (check == QkRecHeaderBadStrings) {
        tell.Say(QkRecConsole, "ERROR: Invalid strings in .DAT header.");
        return false;
    }
    return true;
}

// The files of the pass, from the first on: each file that exists is read
// until one is missing, or after the first when the walk is no sequence.
// A cut or damaged file keeps the stamps up to its last whole record, is
// named in a notice with the byte where its records end, and the walk goes
// on with the next file. False after a fatal error; a file that cannot be
// opened ends the walk as a missing one does, with its message.
bool WalkPass(QkRecPass &p, StampOutput *output) {
    const Teller &tell = p.tell;
    p.damaged = false;
    p.stretches.fileStretch.clear();
    p.stretches.firstStamp.assign(1, output->stamps);
    for (bool first = true;; first = false) {
        if (!QkSys.exists(p.name)) {
            tell.Say(QkRecConsole, "No more files to process.  Stopping at %s.\n", p.name);
            return true;
        }
        tell.Say(QkRecConsole, "Reading file %s ...\n", p.name);
        const int fd = QkSys.openRead(p.name);
        if (fd < 0) {
            tell.Say(QkRecConsole, "ERROR: Can not open input file %s\n", p.name);
            return true;
        }
        DatHeader h;
        int result = 1;
        int64_t damagedAt = 0;
        if (!QkRecReadHeader(fd, &h)) {
            tell.Say(QkRecConsole, "ERROR: Could not read .DAT header\n");
            result = kRecordDamaged;
            // No stretch: nothing of the file was read.
            p.stretches.fileStretch.push_back(-1);
        } else if (!PassHeaderUsable(tell, h)) {
            result = kRecordFatal;
        } else {
            const bool restart = p.haveFile && NumberingRestarts(h, p.sample);
            if (restart) {
                // A new stretch: nothing of the last one is merged with it.
                GavrokMergeResetIn(&p.ring);
                p.stretches.firstStamp.push_back(output->stamps);
            }
            p.stretches.fileStretch.push_back(static_cast<int32_t>(p.stretches.firstStamp.size()) - 1);
            QkRecTimingOf(&h, p.setup.CounterRule, &p.timing);
            p.sample = h.FileStartPtNum;
            p.haveFile = true;
            if (first || restart) {
                const TimePoint &t = h.TimePoint[0];
                GavrokDateToSeconds(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Microsecond,
                                    &p.merge.lastTime);
            }
            if (p.setup.OnHeader && !p.setup.OnHeader(p.setup.Context, p.name, &h, &p.timing)) {
                result = kRecordFatal;
            } else {
                if (p.setup.HeaderStamps && p.timing.Method == GavrokMethodRate) PutHeaderStamp(output, h);
                result = FeedMarkRecords(p, fd, output, &damagedAt);
            }
        }
        QkSys.close(fd);
        if (result == kRecordFatal) return false;
        if (result == kRecordDamaged) {
            DamagedFile(p, damagedAt);
            // What was fed of a record cut short is never merged with the
            // next file's marks.
            GavrokMergeResetIn(&p.ring);
        }
        ++p.filesRead;
        if (!p.setup.Sequence) return true;
        QkRecNextSequenceName(&p.number, p.name, sizeof p.name);
    }
}

void SayPrinted(void *, int stream, const char *text) { std::fputs(text, stream == QkRecNotice ? stderr : stdout); }

}  // namespace

extern "C" QkRecPass *QkRecPassOpen(const QkRecPassSetup *setup) {
    if (!setup || !setup->FirstName || !setup->StampFile) return nullptr;
    QkRecPass *p = new (std::nothrow) QkRecPass;
    if (!p) return nullptr;
    p->setup = *setup;
    if (!p->setup.Program) p->setup.Program = "";
    p->tell.say = setup->Say ? setup->Say : SayPrinted;
    p->tell.context = setup->Context;
    std::snprintf(p->name, sizeof p->name, "%s", setup->FirstName);
    p->number = setup->SequenceNumber;
    if (!OpenWorkFile(&p->stampFile, p->tell, p->setup.Program, setup->StampFile, setup->FirstName,
                      setup->Sequence != 0, setup->SequenceNumber)) {
        delete p;
        return nullptr;
    }
    return p;
}

extern "C" int QkRecPassRun(QkRecPass *p) {
    if (!p) return 0;
    StampOutput output = {&p->stampFile.writer, 1, 0};
    GavrokMergeResetIn(&p->ring);
    if (!WalkPass(*p, &output)) return 0;
    // The stamps are read back from the same open file: no other run's
    // file can come in between. A stamp that did not reach the file is a
    // failure of the run, never a reason to blame the recording.
    // Its first line is read when the first stamps are asked for.
    return FinishWorkFile(&p->stampFile, p->tell, p->setup.Program, p->setup.StampFile) ? 1 : 0;
}

extern "C" int32_t QkRecPassFilesRead(const QkRecPass *p) { return p ? p->filesRead : 0; }

extern "C" int QkRecPassDamaged(const QkRecPass *p) { return p && p->damaged ? 1 : 0; }

extern "C" uint32_t QkRecPassLastEvent(const QkRecPass *p) { return p ? p->merge.lastEvent : 0; }

extern "C" void QkRecPassTiming(const QkRecPass *p, QkRecTiming *timing) {
    if (!timing) return;
    if (p) {
        *timing = p->timing;
    } else {
        std::memset(timing, 0, sizeof *timing);
    }
}

extern "C" int32_t QkRecPassFileStretch(const QkRecPass *p, int32_t fileIndex) {
    if (!p || fileIndex < 0 || static_cast<size_t>(fileIndex) >= p->stretches.fileStretch.size()) return -2;
    return p->stretches.fileStretch[static_cast<size_t>(fileIndex)];
}

extern "C" int QkRecPassEnterFile(QkRecPass *p, int32_t fileIndex, QkRecPair *pair) {
    if (!p || !pair) return 0;
    if (!p->reader.file) p->reader = FirstStampReader(&p->stampFile);
    int loaded = 0;
    if (!EnterFileStretch(&p->reader, p->stretches, fileIndex, &pair->Stamp0, &pair->Stamp1, &loaded)) return 0;
    pair->Loaded = loaded;
    pair->LineMade = 0;
    if (loaded < 1) pair->Stamp0.Valid = 0;
    if (loaded < 2) pair->Stamp1.Valid = 0;
    return 1;
}

extern "C" int QkRecPassAdvance(QkRecPass *p, int32_t sample, QkRecPair *pair) {
    if (!p || !pair) return 0;
    while (GavrokSampleAfter(sample, pair->Stamp1.Sample)) {
        TimeStamp next = pair->Stamp1;
        if (!ReadStretchStamp(&p->reader, &next)) return 0;
        pair->Stamp0 = pair->Stamp1;
        pair->Stamp1 = next;
        pair->LineMade = 0;
    }
    return 1;
}

extern "C" int QkRecPairTime(QkRecPair *pair, const QkRecTiming *timing, int32_t sample, double *seconds) {
    if (!pair || !timing || !seconds) return 0;
    if (!pair->LineMade) {
        QkRecTimeLineOf(timing, &pair->Stamp0, &pair->Stamp1, &pair->Line);
        pair->LineMade = 1;
    }
    return GavrokTimeLineAt(&pair->Line, sample, seconds);
}

extern "C" void QkRecPassTimes(QkRecPass *p, QkRecPair *pair, const QkRecTiming *timing, int32_t first, int count,
                               double *seconds, unsigned char *timed) {
    const bool moves = timing->Method != GavrokMethodRate;
    for (int i = 0; i < count; ++i) {
        const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i));
        if (moves && GavrokSampleAfter(sample, pair->Stamp1.Sample)) QkRecPassAdvance(p, sample, pair);
        if (!pair->LineMade) {
            QkRecTimeLineOf(timing, &pair->Stamp0, &pair->Stamp1, &pair->Line);
            pair->LineMade = 1;
        }
        timed[i] = GavrokTimeLineAt(&pair->Line, sample, &seconds[i]) != 0;
    }
}

extern "C" void QkRecPassClose(QkRecPass *p) {
    if (!p) return;
    CloseWorkFile(&p->stampFile);
    delete p;
}

// ---- Reading the time-stamp file back -------------------------------------

namespace qkrec {

namespace {

// Reads the next line of the stamp file into *stamp; false at the file's
// end or for a line without a field.
bool ReadStampLine(StampReader *r, TimeStamp *stamp) {
    char line[GAVROK_TIME_STAMP_LINE_BYTES];
    return ReadWorkLine(r->file, line, sizeof line) && GavrokScanTimeStamp(line, stamp) != 0;
}

}  // namespace

StampReader FirstStampReader(WorkFile *file) {
    SkipWorkLine(file);
    StampReader reader;
    reader.file = file;
    return reader;
}

bool ReadStretchStamp(StampReader *r, TimeStamp *stamp) {
    if (r->next >= r->end) return false;
    TimeStamp read = *stamp;
    if (!ReadStampLine(r, &read)) return false;
    ++r->next;
    *stamp = read;
    return true;
}

bool EnterFileStretch(StampReader *r, const StampStretches &s, int32_t fileIndex, TimeStamp *stamp0,
                      TimeStamp *stamp1, int *loaded) {
    *loaded = 0;
    if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= s.fileStretch.size()) return false;
    const int32_t stretch = s.fileStretch[static_cast<size_t>(fileIndex)];
    if (stretch < 0 || stretch == r->stretch) return false;
    r->stretch = stretch;
    const size_t at = static_cast<size_t>(stretch);
    const int64_t begin = s.firstStamp[at];
    r->end = at + 1 < s.firstStamp.size() ? s.firstStamp[at + 1] : INT64_MAX;
    // Stretches are entered in file order: the stamps before this one's
    // first are passed over.
    TimeStamp skipped{};
    while (r->next < begin && ReadStampLine(r, &skipped)) ++r->next;
    if (ReadStretchStamp(r, stamp0)) ++*loaded;
    if (*loaded == 1 && ReadStretchStamp(r, stamp1)) ++*loaded;
    return true;
}

}  // namespace qkrec
