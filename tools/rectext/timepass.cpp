// SPDX-License-Identifier: MIT
// The time-stamp pass shared by rectext and stampfix.
#include "timepass.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qkdat_sys.h"

namespace {

// Writes each time stamp the merge hands out, as many attempts as it
// reported complete slots (an attempt may find the head incomplete).
void TakeStamps(int32_t complete, const PassFile &file, StampOutput *output) {
    for (int32_t n = 0; n < complete; ++n) {
        TimeStamp stamp;
        if (!GavrokMergeNext(&stamp)) continue;
        if (file.method == GavrokMethodCountChannel && stamp.Hsrc == QkSourceGps) stamp.Hsrc = QkSourceGpsCounter;
        GavrokWriteTimeStamp(output->stream, &stamp, output->headerFlag);
        output->headerFlag = 0;
    }
}

int TooLarge(const char *what, uint32_t count, uint32_t maximum) {
    std::printf("Size of %s data %u exceeds maximum of %u.\n", what, count, maximum);
    std::printf("Please recompile with larger maximum.\n");
    return -1;
}

// A failed read of a record's data: -1 with its message.
int ReadFailed(const char *what) {
    std::printf("Could not read .DAT %s data\n", what);
    return -1;
}

}  // namespace

bool ScanHexNumber(const char *s, uint32_t *value) {
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2])))
        s += 2;
    uint32_t v = 0;
    bool any = false;
    for (; std::isxdigit(static_cast<unsigned char>(*s)); ++s) {
        int c = std::toupper(static_cast<unsigned char>(*s));
        v = v * 16u + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        any = true;
    }
    if (!any) return false;
    *value = negative ? 0u - v : v;
    return true;
}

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
    uint32_t number;
    if (ScanHexNumber(stem, &number)) *sequenceNumber = static_cast<int32_t>(number);
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%08X", static_cast<uint32_t>(*sequenceNumber));
    return std::strcmp(formatted, stem) == 0 ? kNameOk : kNameNotSequential;
}

int FieldLength(const char *field, int limit) {
    int n = 0;
    while (n < limit && field[n] != '\0') ++n;
    return n;
}

bool ReadPassHeader(int fd, DatHeader *h) {
    if (!QkDatReadHeader(fd, h)) {
        std::printf("ERROR: Could not read .DAT header\n");
        return false;
    }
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
                   uint32_t *serialCount) {
    *words = *ppsCount = *serialCount = 0;
    for (;;) {
        DatTag tag;
        if (!QkDatReadTag(fd, &tag)) {
            std::printf("Could not read .DAT tag\n");
            return -1;
        }
        switch (tag.TagId) {
            case QKDAT_TAG_TA24:
                *words = tag.TagBytes / 4;
                if (*words > kMaxAnalogWords) return TooLarge("analog", *words, kMaxAnalogWords);
                if (!QkDatReadData(fd, b->analog, tag.TagBytes)) return ReadFailed("analog");
                return 1;
            case QKDAT_TAG_TPPS:
                *ppsCount = tag.TagBytes / sizeof(GpsPpsRecord);
                if (*ppsCount > kMaxPpsEntries) return TooLarge("PPS", *ppsCount, kMaxPpsEntries);
                if (!QkDatReadData(fd, b->pps, tag.TagBytes)) return ReadFailed("PPS");
                return 1;
            case QKDAT_TAG_TSER:
                *serialCount = tag.TagBytes / sizeof(GpsSerialRecord);
                if (*serialCount > kMaxSerialEntries) return TooLarge("serial", *serialCount, kMaxSerialEntries);
                if (!QkDatReadData(fd, b->serial, tag.TagBytes)) return ReadFailed("serial");
                return 1;
            case QKDAT_TAG_TEOF:
                return 0;
            default:
                std::printf("Unexpected tag TagId found 0x%X\n", static_cast<unsigned>(tag.TagId));
                // Reading on after a failed skip would take data for tags.
                if (!QkDatSkipData(fd, tag.TagBytes)) {
                    std::printf("Could not skip .DAT data\n");
                    return -1;
                }
                break;
        }
    }
}

bool FeedMarkRecords(int fd, MarkBuffers *b, PassFile *file, MergeState *merge, StampOutput *output) {
    uint32_t words, ppsCount, serialCount;
    for (;;) {
        const int read = ReadMarkRecord(fd, b, &words, &ppsCount, &serialCount);
        if (read <= 0) return read == 0;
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

bool WalkPass(PassWalk *walk, MarkBuffers *buffers, PassFile *file, MergeState *merge, StampOutput *output) {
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
        bool ok = ReadPassHeader(fd, &h);
        if (ok) {
            *file = PassFileOf(h);
            if (first) {
                const TimePoint &t = h.TimePoint[0];
                GavrokDateToSeconds(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Microsecond,
                                    &merge->lastTime);
            }
            ok = (!walk->onHeader || walk->onHeader(walk->context, walk->name, h, file)) &&
                 FeedMarkRecords(fd, buffers, file, merge, output);
        }
        QkSys.close(fd);
        if (!ok) return false;
        ++walk->filesRead;
        if (!walk->sequence) return true;
        NextSequenceName(&walk->number, walk->name, sizeof walk->name);
    }
}
