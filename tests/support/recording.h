/* SPDX-License-Identifier: MIT */
// Recording files built byte by byte for tests, independent of the library's
// structures: offsets are those of the file format.
#ifndef QK_TESTS_SUPPORT_RECORDING_H
#define QK_TESTS_SUPPORT_RECORDING_H

#include <cstdint>
#include <string>

#include "testsupport.h"

namespace qktest {

// Header field offsets of the file format.
namespace off {
constexpr size_t DatId = 0, DatRev = 4, DatProduct = 8, DatApplication = 40, DatUnused1 = 72,
                 DatUnused2 = 76, FileName = 80, FileCreateTime = 112, FileSeqNum = 116,
                 FileStartPtNum = 120, FileUnused1 = 124, TimePoint0 = 128, TimePointSize = 56,
                 Channels = 352, ChannelMarkIndex = 356, ChannelPtsPerRecord = 360,
                 ChannelPtsPerFile = 364, Channel0 = 368, AtodWordSize = 1408,
                 AtodDataCoding = 1412, AtodSamplingRate = 1416, AtodSpsMeasured = 1424,
                 AtodGain = 1432, AtodFilterCoeff = 1440, AtodFilterScale = 1448,
                 CounterType = 1456, CounterFreq = 1460, LocationLatitude = 1464,
                 LocationLongitude = 1472, LocationAltitude = 1480, LocationSource = 1488,
                 LocationUnused1 = 1492;
// Offsets inside a time point.
constexpr size_t TpType = 0, TpSampleFromRun = 4, TpSampleFromFile = 8, TpGpsMarkIndex = 12,
                 TpYear = 16, TpMonth = 20, TpDay = 24, TpYMDSource = 28, TpHour = 32,
                 TpMinute = 36, TpSecond = 40, TpMicrosecond = 44, TpHMSSource = 48,
                 TpUnused1 = 52;
}  // namespace off

// The 1496 bytes of a header with every default of a fresh header.
Bytes DefaultHeaderBytes();

// The 1496 header bytes followed by the 2600 zero fill bytes.
Bytes HeaderArea(const Bytes &header1496);

// A tag of four characters (or any 32-bit word) and its data.
Bytes Record(const std::string &tag4, const Bytes &data);
Bytes RecordWithCount(const std::string &tag4, uint32_t tagBytes, const Bytes &data);

// Sets channel entry j.
void SetChannel(Bytes &header, int j, int32_t number, const std::string &name);

}  // namespace qktest

#endif
