// SPDX-License-Identifier: MIT
// Listing of the recording header, one field per line in header order.
#include <cstdio>

#include "listing_output.h"
#include "rectext.h"

namespace {

const char *TypeName(int32_t code) {
    static const char *const kNames[] = {" (none)\n", " (first point)\n", " (last point)\n",
                                         " (first GPS point)\n", " (last GPS point)\n"};
    return code >= 0 && code < 5 ? kNames[code] : "\n";
}

const char *SourceName(int32_t code) {
    static const char *const kNames[] = {" (none)\n",    " (from calculation)\n",
                                         " (from PC)\n", " (from GPS)\n",
                                         " (from user)\n", " (from acq program)\n",
                                         " (from GPS + on board counter)\n"};
    return code >= 0 && code < 7 ? kNames[code] : "\n";
}

const char *CodingName(int32_t code) {
    static const char *const kNames[] = {" (offset)\n", " (signed)\n"};
    return code >= 0 && code < 2 ? kNames[code] : "\n";
}

// 32-bit fields print as the 32-bit value on every platform.
long L(int32_t v) { return static_cast<long>(v); }

}  // namespace

void WriteHeaderListing(std::FILE *out, const DatHeader *h) {
    // Text fields are printed with a bound: a full 32-byte field (accepted
    // when the byte after it is zero) shows its 32 characters and nothing of
    // the field behind it.
    ListingPrintf(out, "Header:\n");
    ListingPrintf(out, "DatId               = 0x%lX %.4s\n", static_cast<unsigned long>(h->DatId),
                 reinterpret_cast<const char *>(h));
    ListingPrintf(out, "DatRev              = %ld\n", L(h->DatRev));
    ListingPrintf(out, "DatProduct          = %.32s\n", h->DatProduct);
    ListingPrintf(out, "DatApplication      = %.32s\n", h->DatApplication);
    ListingPrintf(out, "DatUnused1          = %ld\n", L(h->DatUnused1));
    ListingPrintf(out, "DatUnused2          = %ld\n", L(h->DatUnused2));
    ListingPrintf(out, "FileName            = %.32s\n", h->FileName);
    ListingPrintf(out, "FileCreateTime      = %ld\n", L(h->FileCreateTime));
    ListingPrintf(out, "FileSeqNum          = %ld\n", L(h->FileSeqNum));
    ListingPrintf(out, "FileStartPtNum      = %ld\n", L(h->FileStartPtNum));
    ListingPrintf(out, "FileUnused1         = %ld\n", L(h->FileUnused1));
    for (int i = 0; i < 4; ++i) {
        const TimePoint &tp = h->TimePoint[i];
        ListingPrintf(out, "TimePoint[%d]:\n", i);
        ListingPrintf(out, "   Type             = %ld", L(tp.Type));
        ListingPrintf(out, "%s", TypeName(tp.Type));
        ListingPrintf(out, "   SampleFromRun    = %ld\n", L(tp.SampleFromRun));
        ListingPrintf(out, "   SampleFromFile   = %ld\n", L(tp.SampleFromFile));
        ListingPrintf(out, "   GpsMarkIndex     = %ld\n", L(tp.GpsMarkIndex));
        ListingPrintf(out, "   Year             = %ld\n", L(tp.Year));
        ListingPrintf(out, "   Month            = %ld\n", L(tp.Month));
        ListingPrintf(out, "   Day              = %ld\n", L(tp.Day));
        ListingPrintf(out, "   YMDSource        = %ld", L(tp.YMDSource));
        ListingPrintf(out, "%s", SourceName(tp.YMDSource));
        ListingPrintf(out, "   Hour             = %ld\n", L(tp.Hour));
        ListingPrintf(out, "   Minute           = %ld\n", L(tp.Minute));
        ListingPrintf(out, "   Second           = %ld\n", L(tp.Second));
        ListingPrintf(out, "   Microsecond      = %ld\n", L(tp.Microsecond));
        ListingPrintf(out, "   HMSSource        = %ld", L(tp.HMSSource));
        ListingPrintf(out, "%s", SourceName(tp.HMSSource));
        ListingPrintf(out, "   Unused1          = %ld\n", L(tp.Unused1));
    }
    ListingPrintf(out, "Channels            = %ld\n", L(h->Channels));
    ListingPrintf(out, "ChannelMarkIndex    = %ld\n", L(h->ChannelMarkIndex));
    ListingPrintf(out, "ChannelPtsPerRecord = %ld\n", L(h->ChannelPtsPerRecord));
    ListingPrintf(out, "ChannelPtsPerFile   = %ld\n", L(h->ChannelPtsPerFile));
    // The table holds 65 entries; a larger channel count lists those 65.
    int channels = h->Channels < QKDAT_MAX_CHANNELS ? h->Channels : QKDAT_MAX_CHANNELS;
    for (int j = 0; j < channels; ++j)
        ListingPrintf(out, "Channel %02d          = %.12s\n", h->Channel[j].ChannelNumber,
                     h->Channel[j].ChannelName);
    ListingPrintf(out, "AtodWordSize        = %ld\n", L(h->AtodWordSize));
    ListingPrintf(out, "AtodDataCoding      = %ld", L(h->AtodDataCoding));
    ListingPrintf(out, "%s", CodingName(h->AtodDataCoding));
    ListingPrintf(out, "AtodSamplingRate    = %lf\n", h->AtodSamplingRate);
    ListingPrintf(out, "AtodSpsMeasured     = %lf\n", h->AtodSpsMeasured);
    ListingPrintf(out, "AtodGain            = %lf\n", h->AtodGain);
    ListingPrintf(out, "AtodFilterCoeff     = %lf\n", h->AtodFilterCoeff);
    ListingPrintf(out, "AtodFilterScale     = %lf\n", h->AtodFilterScale);
    ListingPrintf(out, "CounterType         = %ld\n", L(h->CounterType));
    ListingPrintf(out, "CounterFreq         = %ld\n", L(h->CounterFreq));
    ListingPrintf(out, "LocationLatitude    = %lf\n", h->LocationLatitude);
    ListingPrintf(out, "LocationLongitude   = %lf\n", h->LocationLongitude);
    ListingPrintf(out, "LocationAltitude    = %lf\n", h->LocationAltitude);
    ListingPrintf(out, "LocationSource      = %ld", L(h->LocationSource));
    ListingPrintf(out, "%s", SourceName(h->LocationSource));
    ListingPrintf(out, "LocationUnused1     = %ld\n", L(h->LocationUnused1));
}
