/* SPDX-License-Identifier: MIT */
/* Recording file library: the ".DAT" recording format and the functions that
 * initialise, set, read, write and skip its header and records.
 *
 * The structures below have exactly the byte layout of the file
 * (little-endian host); a header or tag moves with a single read or write.
 * Every function returns 1 on success and 0 on failure unless its comment
 * says otherwise. The functions that touch a file report each failure
 * through QkDatError before they return 0; the setters report nothing and
 * leave the header unchanged when they return 0. Nothing is allocated.
 */
#ifndef QKDAT_QKDAT_H
#define QKDAT_QKDAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Value of a header field that no writer has filled in. */
#define QkDatUnset (-12345)

#define QKDAT_HEADER_BYTES 1496
#define QKDAT_HEADER_FILL 2600
#define QKDAT_HEADER_AREA 4096
#define QKDAT_TAG_BYTES 16
#define QKDAT_MAX_CHANNELS 65
#define QKDAT_REV 105

/* "QKQK" read as a little-endian word. */
#define QKDAT_ID 0x4B514B51u

/* Record kinds: four ASCII characters in file order, read as a word. */
#define QKDAT_TAG_TA16 0x36314154u /* "TA16" */
#define QKDAT_TAG_TA24 0x34324154u /* "TA24" */
#define QKDAT_TAG_TPPS 0x53505054u /* "TPPS" */
#define QKDAT_TAG_TSER 0x52455354u /* "TSER" */
#define QKDAT_TAG_TEOF 0x464f4554u /* "TEOF" */

/* Time-point type codes. */
enum { QkTimeNone = 0, QkTimeFirstPoint = 1, QkTimeLastPoint = 2,
       QkTimeFirstGpsPoint = 3, QkTimeLastGpsPoint = 4 };

/* Source codes of dates, times and locations. */
enum { QkSourceNone = 0, QkSourceCalculation = 1, QkSourcePc = 2,
       QkSourceGps = 3, QkSourceUser = 4, QkSourceAcqProgram = 5,
       QkSourceGpsCounter = 6 };

/* One known time of a sample point (56 bytes).
 *   0 Type  4 SampleFromRun  8 SampleFromFile  12 GpsMarkIndex
 *  16 Year 20 Month 24 Day 28 YMDSource
 *  32 Hour 36 Minute 40 Second 44 Microsecond 48 HMSSource 52 Unused1 */
typedef struct TimePoint {
    int32_t Type;
    int32_t SampleFromRun;
    int32_t SampleFromFile;
    int32_t GpsMarkIndex;
    int32_t Year;
    int32_t Month;
    int32_t Day;
    int32_t YMDSource;
    int32_t Hour;
    int32_t Minute;
    int32_t Second;
    int32_t Microsecond;
    int32_t HMSSource;
    int32_t Unused1;
} TimePoint;

/* One channel table entry (16 bytes): 0 ChannelNumber, 4 ChannelName. */
typedef struct ChannelEntry {
    int32_t ChannelNumber;
    char ChannelName[12];
} ChannelEntry;

/* The recording header (1496 bytes, no gaps).
 *    0 DatId            4 DatRev           8 DatProduct[32]  40 DatApplication[32]
 *   72 DatUnused1      76 DatUnused2      80 FileName[32]   112 FileCreateTime
 *  116 FileSeqNum     120 FileStartPtNum 124 FileUnused1    128 TimePoint[4]
 *  352 Channels       356 ChannelMarkIndex 360 ChannelPtsPerRecord
 *  364 ChannelPtsPerFile 368 Channel[65]
 * 1408 AtodWordSize  1412 AtodDataCoding 1416 AtodSamplingRate
 * 1424 AtodSpsMeasured 1432 AtodGain   1440 AtodFilterCoeff 1448 AtodFilterScale
 * 1456 CounterType   1460 CounterFreq   1464 LocationLatitude
 * 1472 LocationLongitude 1480 LocationAltitude 1488 LocationSource
 * 1492 LocationUnused1 */
typedef struct DatHeader {
    uint32_t DatId;
    int32_t DatRev;
    char DatProduct[32];
    char DatApplication[32];
    int32_t DatUnused1;
    int32_t DatUnused2;
    char FileName[32];
    int32_t FileCreateTime;
    int32_t FileSeqNum;
    int32_t FileStartPtNum;
    int32_t FileUnused1;
    struct TimePoint TimePoint[4];
    int32_t Channels;
    int32_t ChannelMarkIndex;
    int32_t ChannelPtsPerRecord;
    int32_t ChannelPtsPerFile;
    ChannelEntry Channel[QKDAT_MAX_CHANNELS];
    int32_t AtodWordSize;
    int32_t AtodDataCoding;
    double AtodSamplingRate;
    double AtodSpsMeasured;
    double AtodGain;
    double AtodFilterCoeff;
    double AtodFilterScale;
    int32_t CounterType;
    int32_t CounterFreq;
    double LocationLatitude;
    double LocationLongitude;
    double LocationAltitude;
    int32_t LocationSource;
    int32_t LocationUnused1;
} DatHeader;

/* The 16-byte tag before every record. */
typedef struct DatTag {
    uint32_t TagId;
    uint32_t TagBytes;
    uint32_t TagUnused1;
    uint32_t TagUnused2;
} DatTag;

/* Reports a failed file operation: hands the message to the error
 * handler (QkDatSetErrorHandler), by default QkDatLogError. Never ends the
 * process. */
void QkDatError(const char *message);

/* The default error handler: appends "[date] [time] : message" to
 * "QKDAT.ERR" in the current directory (silently skipped when the log
 * cannot be opened) and prints "ERROR[qkdat]: message" on standard output.
 * context is not used. */
void QkDatLogError(const char *message, void *context);

/* Where QkDatError sends each message: handler(message, context). A null
 * handler restores the default, QkDatLogError. One handler for the
 * process, set before the library is used (not while another thread
 * reports through it). */
typedef void (*QkDatErrorHandler)(const char *message, void *context);
void QkDatSetErrorHandler(QkDatErrorHandler handler, void *context);

/* Commits the file's written data to disk. The descriptor of standard
 * output is not committed. Returns 0 on success, -1 on failure. */
int QkDatCommit(int fd);

/* Gives every header field its default value. Always 1. */
int QkDatInitHeader(DatHeader *header);

/* Sets FileName (first 31 characters; absent name keeps the field),
 * FileCreateTime (unless QkDatUnset), FileSeqNum and FileStartPtNum (when 0
 * or more). Always 1. */
int QkDatSetFileInfo(DatHeader *header, const char *fileName, int32_t createTime,
                     int32_t seqNum, int32_t startPtNum);

/* Time point setters: index 0 to 3; values in their ranges or nothing set. */
int QkDatSetTimeType(DatHeader *header, int32_t index, int32_t type,
                     int32_t sampleFromRun, int32_t sampleFromFile, int32_t gpsMarkIndex);
int QkDatSetTimeYmd(DatHeader *header, int32_t index, int32_t year, int32_t month,
                    int32_t day, int32_t source);
int QkDatSetTimeHms(DatHeader *header, int32_t index, int32_t hour, int32_t minute,
                    int32_t second, int32_t microsecond, int32_t source);

/* Latitude and longitude -360 to 360 whole degrees; altitude and source as given. */
int QkDatSetLocation(DatHeader *header, int32_t latitude, int32_t longitude,
                     int32_t altitude, int32_t source);

/* Writes the 4096-byte header area at the current position and commits. */
int QkDatWriteHeader(int fd, const DatHeader *header);

/* Writes a tag and byteCount data bytes at the current position and commits. */
int QkDatWriteRecord(int fd, uint32_t tagId, const void *data, uint32_t byteCount);

/* Reads the 1496 header bytes and moves over the 2600 fill bytes. */
int QkDatReadHeader(int fd, DatHeader *header);

/* Reads one 16-byte tag. */
int QkDatReadTag(int fd, DatTag *tag);

/* Reads exactly byteCount bytes into buffer (which must hold them). */
int QkDatReadData(int fd, void *buffer, uint32_t byteCount);

/* Positions the descriptor at byte 4096, the first tag. */
int QkDatSkipHeader(int fd);

/* Moves the position forward over byteCount bytes of record data. */
int QkDatSkipData(int fd, uint32_t byteCount);

#ifdef __cplusplus
}
#endif

#endif
