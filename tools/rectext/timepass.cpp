// SPDX-License-Identifier: MIT
// The time-stamp pass shared by rectext and stampfix.
#include "timepass.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kCountClockHz = 1250000.0;

// Writes each time stamp the merge hands out, as many attempts as it
// reported complete slots (an attempt may find the head incomplete).
void TakeStamps(int32_t complete, const PassFile &file, std::FILE *stream, int *headerFlag) {
    for (int32_t n = 0; n < complete; ++n) {
        TimeStamp stamp;
        if (!GavrokMergeNext(&stamp)) continue;
        if (file.method == 3 && stamp.Hsrc == QkSourceGps) stamp.Hsrc = QkSourceGpsCounter;
        GavrokWriteTimeStamp(stream, &stamp, *headerFlag);
        *headerFlag = 0;
    }
}

[[noreturn]] void TooLarge(const char *what, uint32_t count, uint32_t maximum) {
    std::printf("Size of %s data %u exceeds maximum of %u.\n", what, count, maximum);
    std::printf("Please recompile with larger maximum.\n");
    CleanupExit(1);
}

}  // namespace

void (*g_programExit)(int code) = std::exit;

void ProgramExit(int code) {
    g_programExit(code);
    std::abort();  // a replacement that returned
}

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

void ReadPassHeader(int fd, DatHeader *h) {
    if (!QkDatReadHeader(fd, h)) {
        std::printf("ERROR: Could not read .DAT header\n");
        CleanupExit(1);
    }
    if (h->DatId != QKDAT_ID) {
        std::printf("ERROR: This is not a valid .DAT file.");
        CleanupExit(1);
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
        CleanupExit(1);
    }
}

PassFile PassFileOf(const DatHeader &h) {
    PassFile f;
    f.channels = h.Channels;
    f.markIndex = h.ChannelMarkIndex;
    f.method = GavrokTimingMethod(h.Channels, h.ChannelMarkIndex, &f.countIndex);
    f.ticksPerPoint = kCountClockHz / h.AtodSamplingRate + 0.5;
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
            CleanupExit(1);
        }
        switch (tag.TagId) {
            case QKDAT_TAG_TA24:
                *words = tag.TagBytes / 4;
                if (*words > kMaxAnalogWords) TooLarge("analog", *words, kMaxAnalogWords);
                if (!QkDatReadData(fd, b->analog, tag.TagBytes)) {
                    std::printf("Could not read .DAT analog data\n");
                    CleanupExit(1);
                }
                return 1;
            case QKDAT_TAG_TPPS:
                *ppsCount = tag.TagBytes / sizeof(GpsPpsRecord);
                if (*ppsCount > kMaxPpsEntries) TooLarge("PPS", *ppsCount, kMaxPpsEntries);
                if (!QkDatReadData(fd, b->pps, tag.TagBytes)) {
                    std::printf("Could not read .DAT PPS data\n");
                    CleanupExit(1);
                }
                return 1;
            case QKDAT_TAG_TSER:
                *serialCount = tag.TagBytes / sizeof(GpsSerialRecord);
                if (*serialCount > kMaxSerialEntries) TooLarge("serial", *serialCount, kMaxSerialEntries);
                if (!QkDatReadData(fd, b->serial, tag.TagBytes)) {
                    std::printf("Could not read .DAT serial data\n");
                    CleanupExit(1);
                }
                return 1;
            case QKDAT_TAG_TEOF:
                return 0;
            default:
                std::printf("Unexpected tag TagId found 0x%X\n", static_cast<unsigned>(tag.TagId));
                // Reading on after a failed skip would take data for tags.
                if (!QkDatSkipData(fd, tag.TagBytes)) {
                    std::printf("Could not skip .DAT data\n");
                    CleanupExit(1);
                }
                break;
        }
    }
}

void FeedMarkRecords(int fd, MarkBuffers *b, PassFile *file, MergeState *merge,
                     std::FILE *stampStream, int *headerFlag) {
    uint32_t words, ppsCount, serialCount;
    while (ReadMarkRecord(fd, b, &words, &ppsCount, &serialCount)) {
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
        TakeStamps(complete, *file, stampStream, headerFlag);
    }
}
