// SPDX-License-Identifier: MIT
// Recording file library.
#include "qkdat.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qkdat_sys.h"

// Layout of the in-memory records, which must equal the file's.
static_assert(sizeof(TimePoint) == 56, "TimePoint is 56 bytes");
// The sizes alone would not catch two int32_t fields changing places, so each offset is pinned as
// well. A mismatch stops the build instead of silently shifting every later field of files already
// written.
static_assert(offsetof(TimePoint, Type) == 0, "");
static_assert(offsetof(TimePoint, SampleFromRun) == 4, "");
static_assert(offsetof(TimePoint, SampleFromFile) == 8, "");
static_assert(offsetof(TimePoint, GpsMarkIndex) == 12, "");
static_assert(offsetof(TimePoint, Year) == 16, "");
static_assert(offsetof(TimePoint, Month) == 20, "");
static_assert(offsetof(TimePoint, Day) == 24, "");
static_assert(offsetof(TimePoint, YMDSource) == 28, "");
static_assert(offsetof(TimePoint, Hour) == 32, "");
static_assert(offsetof(TimePoint, Minute) == 36, "");
static_assert(offsetof(TimePoint, Second) == 40, "");
static_assert(offsetof(TimePoint, Microsecond) == 44, "");
static_assert(offsetof(TimePoint, HMSSource) == 48, "");
static_assert(offsetof(TimePoint, Unused1) == 52, "");
static_assert(sizeof(ChannelEntry) == 16, "ChannelEntry is 16 bytes");
static_assert(offsetof(ChannelEntry, ChannelName) == 4, "");
static_assert(sizeof(DatTag) == QKDAT_TAG_BYTES, "DatTag is 16 bytes");
static_assert(offsetof(DatTag, TagBytes) == 4, "");
static_assert(offsetof(DatTag, TagUnused1) == 8, "");
static_assert(offsetof(DatTag, TagUnused2) == 12, "");
static_assert(sizeof(DatHeader) == QKDAT_HEADER_BYTES, "DatHeader is 1496 bytes");
static_assert(offsetof(DatHeader, DatId) == 0, "");
static_assert(offsetof(DatHeader, DatRev) == 4, "");
static_assert(offsetof(DatHeader, DatProduct) == 8, "");
static_assert(offsetof(DatHeader, DatApplication) == 40, "");
static_assert(offsetof(DatHeader, DatUnused1) == 72, "");
static_assert(offsetof(DatHeader, DatUnused2) == 76, "");
static_assert(offsetof(DatHeader, FileName) == 80, "");
static_assert(offsetof(DatHeader, FileCreateTime) == 112, "");
static_assert(offsetof(DatHeader, FileSeqNum) == 116, "");
static_assert(offsetof(DatHeader, FileStartPtNum) == 120, "");
static_assert(offsetof(DatHeader, FileUnused1) == 124, "");
static_assert(offsetof(DatHeader, TimePoint) == 128, "");
static_assert(offsetof(DatHeader, Channels) == 352, "");
static_assert(offsetof(DatHeader, ChannelMarkIndex) == 356, "");
static_assert(offsetof(DatHeader, ChannelPtsPerRecord) == 360, "");
static_assert(offsetof(DatHeader, ChannelPtsPerFile) == 364, "");
static_assert(offsetof(DatHeader, Channel) == 368, "");
// 65 entries of 16 bytes take 1040 bytes, so the table ends at 368 + 1040 = 1408. The two int32_t
// fields after it bring the first double to 1416, a multiple of 8, so no padding is needed there.
// Another table length would move everything behind it.
static_assert(offsetof(DatHeader, AtodWordSize) == 1408, "");
static_assert(offsetof(DatHeader, AtodDataCoding) == 1412, "");
static_assert(offsetof(DatHeader, AtodSamplingRate) == 1416, "");
static_assert(offsetof(DatHeader, AtodSpsMeasured) == 1424, "");
static_assert(offsetof(DatHeader, AtodGain) == 1432, "");
static_assert(offsetof(DatHeader, AtodFilterCoeff) == 1440, "");
static_assert(offsetof(DatHeader, AtodFilterScale) == 1448, "");
static_assert(offsetof(DatHeader, CounterType) == 1456, "");
static_assert(offsetof(DatHeader, CounterFreq) == 1460, "");
static_assert(offsetof(DatHeader, LocationLatitude) == 1464, "");
static_assert(offsetof(DatHeader, LocationLongitude) == 1472, "");
static_assert(offsetof(DatHeader, LocationAltitude) == 1480, "");
static_assert(offsetof(DatHeader, LocationSource) == 1488, "");
static_assert(offsetof(DatHeader, LocationUnused1) == 1492, "");

namespace {

// Zero bytes written after the header structure: 1496 + 2600 = 4096, the whole header area.
const unsigned char kHeaderFill[QKDAT_HEADER_FILL] = {};

// Bounds of DatHeader::TimePoint[4]. The setters test this before they form a reference into the
// array.
bool ValidIndex(int32_t index) { return index >= 0 && index <= 3; }

// One call of the exact size; a short transfer is a failure.
bool WriteAll(int fd, const void *data, uint32_t count) {
    return QkSys.write(fd, data, count) == static_cast<int32_t>(count);
}

// The end of the file counts as a failure too: with 10 bytes left, a 16-byte tag read returns 10
// and fails. Bytes already transferred stay in data, and the position is not put back.
bool ReadAll(int fd, void *data, uint32_t count) {
    return QkSys.read(fd, data, count) == static_cast<int32_t>(count);
}

// Moves relative to the current position. Only -1 is a failure; the new position is not compared
// with the file's length, so success does not prove that the skipped bytes exist.
bool SkipForward(int fd, uint32_t count) {
    return QkSys.seek(fd, static_cast<int64_t>(count), QkSeekCur) != -1;
}

}  // namespace

extern "C" {

// The error handler QkDatError calls and its context (QkDatSetErrorHandler).
// Process-wide, as the log it stands for: the library's callers keep no
// object it could live in.
static QkDatErrorHandler g_qkErrorHandler = QkDatLogError;
static void *g_qkErrorContext = nullptr;

// The log is opened and closed for each message, so a line is handed over even if the process ends
// right afterwards. When the local time is not available both strings stay empty and the line
// begins "[] [] :".
void QkDatLogError(const char *message, void *) {
    char date[16] = "";
    char clock[16] = "";
    std::time_t now = std::time(nullptr);
    if (const std::tm *local = std::localtime(&now)) {
        std::strftime(date, sizeof date, "%m/%d/%y", local);
        std::strftime(clock, sizeof clock, "%H:%M:%S", local);
    }
    if (std::FILE *log = std::fopen("QKDAT.ERR", "a")) {
        std::fprintf(log, "[%s] [%s] : %s\n", date, clock, message);
        std::fclose(log);
    }
    std::printf("ERROR[qkdat]: %s\n", message);
}

void QkDatSetErrorHandler(QkDatErrorHandler handler, void *context) {
    g_qkErrorHandler = handler ? handler : QkDatLogError;
    // A context passed along with a null handler is dropped, so it does not outlive the handler it
    // was meant for.
    g_qkErrorContext = handler ? context : nullptr;
}

// Needs no null test: the pointer starts at QkDatLogError and the setter puts that back in place
// of null.
void QkDatError(const char *message) { g_qkErrorHandler(message, g_qkErrorContext); }

int QkDatCommit(int fd) {
    // Standard output may be a pipe or a terminal, where a disk commit can fail although the bytes
    // went out, so it counts as success.
    if (fd == QkSysStdoutFd) return 0;
    return QkSys.commit(fd) == 0 ? 0 : -1;
}

int QkDatInitHeader(DatHeader *h) {
    // Clears first, because the lines below do not reach everything: the channel table, the tails
    // of the text fields and LocationUnused1 keep these zeros.
    std::memset(h, 0, sizeof *h);
    h->DatId = QKDAT_ID;
    h->DatRev = QKDAT_REV;
    // Three bytes are the two letters and the terminator; the other 29 are already zero.
    std::memcpy(h->DatProduct, "QK", 3);
    std::memcpy(h->DatApplication, "QK", 3);
    std::memcpy(h->FileName, "*.DAT", 6);
    h->DatUnused1 = h->DatUnused2 = QkDatUnset;
    h->FileCreateTime = h->FileSeqNum = h->FileStartPtNum = h->FileUnused1 = QkDatUnset;
    for (TimePoint &tp : h->TimePoint) {
        tp.Type = 0;
        tp.YMDSource = 0;
        tp.HMSSource = 0;
        tp.SampleFromRun = tp.SampleFromFile = tp.GpsMarkIndex = QkDatUnset;
        tp.Year = tp.Month = tp.Day = QkDatUnset;
        tp.Hour = tp.Minute = tp.Second = tp.Microsecond = QkDatUnset;
        tp.Unused1 = QkDatUnset;
    }
    h->Channels = 0;
    h->ChannelMarkIndex = h->ChannelPtsPerRecord = h->ChannelPtsPerFile = QkDatUnset;
    h->AtodWordSize = 4;
    h->AtodDataCoding = 0;
    // These fields are doubles, and -12345 converts to double exactly, so a comparison with
    // QkDatUnset still works.
    h->AtodSamplingRate = h->AtodSpsMeasured = QkDatUnset;
    h->AtodGain = 1.0;
    h->AtodFilterCoeff = 0.0;
    h->AtodFilterScale = 1.0;
    h->CounterType = 0;
    h->CounterFreq = QkDatUnset;
    h->LocationLatitude = h->LocationLongitude = h->LocationAltitude = QkDatUnset;
    h->LocationSource = 0;
    return 1;
}

int QkDatSetFileInfo(DatHeader *h, const char *fileName, int32_t createTime, int32_t seqNum,
                     int32_t startPtNum) {
    if (fileName) {
        // First 31 bytes: the name, zero-filled; byte 32 keeps its value.
        std::size_t n = 0;
        while (n < 31 && fileName[n] != '\0') ++n;
        // Clearing before the copy removes the tail of a longer earlier name. n is at most 31, so
        // after QkDatInitHeader, which leaves the last byte zero, even a full-length name stays
        // terminated. fileName must not point into h->FileName, which is wiped here before it is
        // read.
        std::memset(h->FileName, 0, 31);
        std::memcpy(h->FileName, fileName, n);
    }
    if (createTime != QkDatUnset) h->FileCreateTime = createTime;
    // Zero is a valid number and is stored; any negative value, QkDatUnset included, keeps the
    // field as it was.
    if (seqNum >= 0) h->FileSeqNum = seqNum;
    if (startPtNum >= 0) h->FileStartPtNum = startPtNum;
    return 1;
}

// Only the index can make this fail; type and the sample numbers are stored as given.
int QkDatSetTimeType(DatHeader *h, int32_t index, int32_t type, int32_t sampleFromRun,
                     int32_t sampleFromFile, int32_t gpsMarkIndex) {
    if (!ValidIndex(index)) return 0;
    TimePoint &tp = h->TimePoint[index];
    tp.Type = type;
    tp.SampleFromRun = sampleFromRun;
    tp.SampleFromFile = sampleFromFile;
    tp.GpsMarkIndex = gpsMarkIndex;
    return 1;
}

int QkDatSetTimeYmd(DatHeader *h, int32_t index, int32_t year, int32_t month, int32_t day,
                    int32_t source) {
    // Everything is tested before the first store, so a refused call changes nothing. Each value
    // is tested alone: the day limit is 31 whatever the month, and source is not tested.
    if (!ValidIndex(index) || year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1 ||
        day > 31)
        return 0;
    TimePoint &tp = h->TimePoint[index];
    tp.Year = year;
    tp.Month = month;
    tp.Day = day;
    tp.YMDSource = source;
    return 1;
}

int QkDatSetTimeHms(DatHeader *h, int32_t index, int32_t hour, int32_t minute, int32_t second,
                    int32_t microsecond, int32_t source) {
    // The microsecond limit is inclusive, so code reading the field can meet 1000000, a full
    // second.
    if (!ValidIndex(index) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || microsecond < 0 || microsecond > 1000000)
        return 0;
    TimePoint &tp = h->TimePoint[index];
    tp.Hour = hour;
    tp.Minute = minute;
    tp.Second = second;
    tp.Microsecond = microsecond;
    tp.HMSSource = source;
    return 1;
}

// The arguments are whole numbers although the header fields are doubles, so a fraction of a
// degree cannot be passed through here.
int QkDatSetLocation(DatHeader *h, int32_t latitude, int32_t longitude, int32_t altitude,
                     int32_t source) {
    if (latitude < -360 || latitude > 360 || longitude < -360 || longitude > 360) return 0;
    h->LocationLatitude = latitude;
    h->LocationLongitude = longitude;
    h->LocationAltitude = altitude;
    h->LocationSource = source;
    return 1;
}

int QkDatWriteHeader(int fd, const DatHeader *h) {
    if (!WriteAll(fd, h, QKDAT_HEADER_BYTES)) {
        QkDatError("QKDAT failed to write filled part of hdr");
        return 0;
    }
    // The fill puts the first tag 4096 bytes after the header's start, where QkDatSkipHeader
    // expects it in a file whose header begins at byte 0.
    if (!WriteAll(fd, kHeaderFill, QKDAT_HEADER_FILL)) {
        QkDatError("QKDAT failed to write padded part of hdr");
        return 0;
    }
    if (QkDatCommit(fd) != 0) {
        QkDatError("QKDAT can't commit hdr to disk");
        return 0;
    }
    return 1;
}

// Moves the file on by 16 + byteCount bytes, so 1000 data bytes take 1016. The steps are not
// undone on failure: if the data write fails, the tag is already in the file.
int QkDatWriteRecord(int fd, uint32_t tagId, const void *data, uint32_t byteCount) {
    const DatTag tag = {tagId, byteCount, 0, 0};
    if (!WriteAll(fd, &tag, QKDAT_TAG_BYTES)) {
        QkDatError("QKDAT failed to write record tag");
        return 0;
    }
    // With no data the record is its tag alone, and data may be null.
    if (byteCount > 0 && !WriteAll(fd, data, byteCount)) {
        QkDatError("QKDAT failed to write record data");
        return 0;
    }
    // One commit for each record, after both parts are written, so many small records cost many
    // disk commits.
    if (QkDatCommit(fd) != 0) {
        QkDatError("QKDAT can't commit tag & data to disk");
        return 0;
    }
    return 1;
}

// Does not test the contents: DatId, DatRev and Channels arrive as the file has them, and a caller
// must check Channels before using it as a bound on the 65 entries. After a failure h may be
// partly overwritten.
int QkDatReadHeader(int fd, DatHeader *h) {
    if (!ReadAll(fd, h, QKDAT_HEADER_BYTES)) {
        QkDatError("QKDAT failed to read filled part of hdr");
        return 0;
    }
    if (!SkipForward(fd, QKDAT_HEADER_FILL)) {
        QkDatError("QKDAT failed to read padded part of hdr");
        return 0;
    }
    return 1;
}

// The position must be at a tag. Afterwards TagBytes is the count to give to QkDatReadData or
// QkDatSkipData, which leads to the next tag. Running out of file here is reported as an error
// like any other.
int QkDatReadTag(int fd, DatTag *tag) {
    if (!ReadAll(fd, tag, QKDAT_TAG_BYTES)) {
        QkDatError("QKDAT failed to read record tag");
        return 0;
    }
    return 1;
}

int QkDatReadData(int fd, void *buffer, uint32_t byteCount) {
    if (byteCount == 0) return 1;
    if (!ReadAll(fd, buffer, byteCount)) {
        QkDatError("QKDAT failed to read record data");
        return 0;
    }
    return 1;
}

int QkDatSkipHeader(int fd) {
    // An absolute seek, so it works from any position, whereas QkDatReadHeader has to start at the
    // header.
    if (QkSys.seek(fd, QKDAT_HEADER_AREA, QkSeekSet) == -1) {
        QkDatError("QKDAT failed to skip header");
        return 0;
    }
    return 1;
}

// Call it straight after QkDatReadTag, since the move is relative. For a first tag at 4096 with
// TagBytes 1000, the data starts at 4112 and the next tag is at 5112.
int QkDatSkipData(int fd, uint32_t byteCount) {
    if (byteCount == 0) return 1;
    if (!SkipForward(fd, byteCount)) {
        QkDatError("QKDAT failed to skip record data");
        return 0;
    }
    return 1;
}

}  // extern "C"
