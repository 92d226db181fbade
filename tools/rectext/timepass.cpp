// SPDX-License-Identifier: MIT
// The time-stamp pass shared by rectext and stampfix.
#include "timepass.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "field_read.h"
#include "qkdat_sys.h"

namespace {

// Writes each time stamp the merge hands out, as many attempts as it
// reported complete slots (an attempt may find the head incomplete).
void TakeStamps(int32_t complete, const PassFile &file, StampOutput *output) {
    for (int32_t n = 0; n < complete; ++n) {
        TimeStamp stamp;
        if (!GavrokMergeNext(&stamp)) continue;
        if (file.method == GavrokMethodCountChannel && stamp.Hsrc == QkSourceGps) stamp.Hsrc = QkSourceGpsCounter;
        PutStamp(output, stamp);
    }
}

// A read that failed: the file is cut or damaged.
int Damaged(const char *message) {
    std::printf("%s\n", message);
    return kRecordDamaged;
}

int TooLarge(const char *what, uint32_t count, uint32_t maximum) {
    std::printf("Size of %s data %u exceeds maximum of %u.\n", what, count, maximum);
    std::printf("Please recompile with larger maximum.\n");
    return -1;
}

// A failed read of a record's data, with its message.
int ReadFailed(const char *what) {
    std::printf("Could not read .DAT %s data\n", what);
    return kRecordDamaged;
}

// The byte count of a whole record.
int64_t RecordBytes(const DatTag &tag) { return QKDAT_TAG_BYTES + static_cast<int64_t>(tag.TagBytes); }

}  // namespace

int ParseInputName(const char *inputName, bool sequence, char *stem, int32_t *sequenceNumber) {
    const char *dot = std::strrchr(inputName, '.');
    if (!dot || dot - inputName > kMaxStemDot) return kNameInvalid;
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
    if (!sequence) return kNameOk;
    // The stem read as "%X" would read it (field_read.h).
    uint32_t number;
    const char *cursor = stem;
    if (qkfield::ScanHex(cursor, &number)) *sequenceNumber = static_cast<int32_t>(number);
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%08X", static_cast<uint32_t>(*sequenceNumber));
    return std::strcmp(formatted, stem) == 0 ? kNameOk : kNameNotSequential;
}

int FieldLength(const char *field, int limit) {
    int n = 0;
    while (n < limit && field[n] != '\0') ++n;
    return n;
}

bool ReadPassHeader(const DatHeader *h) {
    if (h->DatId != QKDAT_ID) {
        std::printf("ERROR: This is not a valid .DAT file.");
        return false;
    }
    if (h->DatRev != QKDAT_REV) {
        std::printf("WARNING: Header version mismatch ");
        std::printf("(%d in file, %d in program)\n", h->DatRev, QKDAT_REV);
    }
    // A 32-byte text field is whole when the byte after it is zero; the
    // count never runs past the byte after the field.
    if (FieldLength(h->DatProduct, 33) > 32 || FieldLength(h->DatApplication, 33) > 32 ||
        FieldLength(h->FileName, 33) > 32) {
        std::printf("ERROR: Invalid strings in .DAT header.");
        return false;
    }
    return true;
}

PassFile PassFileOf(const DatHeader &h) {
    PassFile f;
    f.channels = h.Channels;
    f.markIndex = h.ChannelMarkIndex;
    f.method = GavrokTimingMethod(h.Channels, h.ChannelMarkIndex, &f.countIndex);
    f.ticksPerPoint = GAVROK_COUNT_CLOCK_HZ / h.AtodSamplingRate + 0.5;
    f.counterFreq = h.CounterFreq;
    f.sample = h.FileStartPtNum;
    return f;
}

int ReadMarkRecord(int fd, MarkBuffers *b, uint32_t *words, uint32_t *ppsCount,
                   uint32_t *serialCount, int64_t *at) {
    *words = *ppsCount = *serialCount = 0;
    for (;;) {
        DatTag tag;
        if (!QkDatReadTag(fd, &tag)) return Damaged("Could not read .DAT tag");
        switch (tag.TagId) {
            case QKDAT_TAG_TA24:
                *words = tag.TagBytes / 4;
                if (*words > kMaxAnalogWords) return TooLarge("analog", *words, kMaxAnalogWords);
                if (!QkDatReadData(fd, b->analog, tag.TagBytes)) return ReadFailed("analog");
                break;
            case QKDAT_TAG_TPPS:
                *ppsCount = tag.TagBytes / sizeof(GpsPpsRecord);
                if (*ppsCount > kMaxPpsEntries) return TooLarge("PPS", *ppsCount, kMaxPpsEntries);
                if (!QkDatReadData(fd, b->pps, tag.TagBytes)) return ReadFailed("PPS");
                break;
            case QKDAT_TAG_TSER:
                *serialCount = tag.TagBytes / sizeof(GpsSerialRecord);
                if (*serialCount > kMaxSerialEntries) return TooLarge("serial", *serialCount, kMaxSerialEntries);
                if (!QkDatReadData(fd, b->serial, tag.TagBytes)) return ReadFailed("serial");
                break;
            case QKDAT_TAG_TEOF:
                return 0;
            default:
                std::printf("Unexpected tag TagId found 0x%X\n", static_cast<unsigned>(tag.TagId));
                // Reading on after a failed skip would take data for tags.
                if (!QkDatSkipData(fd, tag.TagBytes)) return Damaged("Could not skip .DAT data");
                if (at) *at += RecordBytes(tag);
                continue;
        }
        if (at) *at += RecordBytes(tag);
        return 1;
    }
}

int FeedMarkRecords(int fd, MarkBuffers *b, PassFile *file, MergeState *merge, StampOutput *output,
                    int64_t *damagedAt) {
    uint32_t words, ppsCount, serialCount;
    int64_t at = QKDAT_HEADER_AREA;
    for (;;) {
        const int read = ReadMarkRecord(fd, b, &words, &ppsCount, &serialCount, &at);
        if (read == 0) return 1;
        if (read < 0) {
            if (damagedAt) *damagedAt = at;
            return read;
        }
        int32_t complete = 0;
        if (words != 0) {
            // Without channels a block has no sample points: nothing is fed.
            if (file->channels <= 0) continue;
            int32_t points = static_cast<int32_t>(words / static_cast<uint32_t>(file->channels));
            GavrokMergeAnalog(b->analog, points, file->channels, file->sample, file->markIndex,
                              file->countIndex, file->ticksPerPoint, nullptr, &complete);
            file->sample = static_cast<int32_t>(static_cast<uint32_t>(file->sample) +
                                                static_cast<uint32_t>(points));
        } else if (ppsCount != 0) {
            GavrokMergePps(b->pps, static_cast<int32_t>(ppsCount), nullptr, &complete);
        } else if (serialCount != 0) {
            GavrokMergeSerial(b->serial, static_cast<int32_t>(serialCount), 0, &merge->lastEvent,
                              &merge->lastTime, nullptr, &complete);
        }
        TakeStamps(complete, *file, output);
    }
}

void NextSequenceName(int32_t *number, char *name, size_t size) {
    *number = static_cast<int32_t>(static_cast<uint32_t>(*number) + 1u);
    std::snprintf(name, size, "%08X.DAT", static_cast<uint32_t>(*number));
}

namespace {

// The sample-point numbering starts again: the file begins at or below the
// number the previous file ended at (the difference is taken modulo 2^32,
// as the counter runs).
bool NumberingRestarts(const DatHeader &h, const PassFile &previous) {
    return static_cast<int32_t>(static_cast<uint32_t>(h.FileStartPtNum) - static_cast<uint32_t>(previous.sample)) < 0;
}

void DamagedFile(PassWalk *walk, int64_t at) {
    std::fprintf(stderr, "%s: %s is cut or damaged at byte %lld: its time stamps end there\n", walk->program,
                 walk->name, static_cast<long long>(at));
    walk->damaged = true;
}

}  // namespace

bool WalkPass(PassWalk *walk, MarkBuffers *buffers, PassFile *file, MergeState *merge, StampOutput *output) {
    walk->damaged = false;
    if (walk->stretches) {
        walk->stretches->fileStretch.clear();
        walk->stretches->firstStamp.assign(1, output->stamps);
    }
    bool haveFile = false;  // *file holds the previous file's header values
    for (bool first = true;; first = false) {
        if (!QkSys.exists(walk->name)) {
            std::printf("No more files to process.  Stopping at %s.\n", walk->name);
            return true;
        }
        std::printf("Reading file %s ...\n", walk->name);
        const int fd = QkSys.openRead(walk->name);
        if (fd < 0) {
            std::printf("ERROR: Can not open input file %s\n", walk->name);
            return true;
        }
        DatHeader h;
        int result = 1;
        int64_t damagedAt = 0;
        if (!QkDatReadHeader(fd, &h)) {
            std::printf("ERROR: Could not read .DAT header\n");
            result = kRecordDamaged;
            // No stretch: nothing of the file was read.
            if (walk->stretches) walk->stretches->fileStretch.push_back(-1);
        } else if (!ReadPassHeader(&h)) {
            result = kRecordFatal;
        } else {
            const bool restart = haveFile && NumberingRestarts(h, *file);
            if (restart) {
                // A new stretch: nothing of the last one is merged with it.
                GavrokMergeReset();
                if (walk->stretches) walk->stretches->firstStamp.push_back(output->stamps);
            }
            if (walk->stretches)
                walk->stretches->fileStretch.push_back(
                    static_cast<int32_t>(walk->stretches->firstStamp.size()) - 1);
            *file = PassFileOf(h);
            haveFile = true;
            if (first || restart) {
                const TimePoint &t = h.TimePoint[0];
                GavrokDateToSeconds(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Microsecond,
                                    &merge->lastTime);
            }
            if (walk->onHeader && !walk->onHeader(walk->context, walk->name, h, file))
                result = kRecordFatal;
            else
                result = FeedMarkRecords(fd, buffers, file, merge, output, &damagedAt);
        }
        QkSys.close(fd);
        if (result == kRecordFatal) return false;
        if (result == kRecordDamaged) {
            DamagedFile(walk, damagedAt);
            // What was fed of a record cut short is never merged with the
            // next file's marks.
            GavrokMergeReset();
        }
        ++walk->filesRead;
        if (!walk->sequence) return true;
        NextSequenceName(&walk->number, walk->name, sizeof walk->name);
    }
}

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

