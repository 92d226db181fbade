// Listing of the recording header, one field per line in header order.
#include <cstdio>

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
    std::fprintf(out, "Header:\n");
    std::fprintf(out, "DatId               = 0x%lX %.4s\n", static_cast<unsigned long>(h->DatId),
                 reinterpret_cast<const char *>(h));
    std::fprintf(out, "DatRev              = %ld\n", L(h->DatRev));
    std::fprintf(out, "DatProduct          = %.32s\n", h->DatProduct);
    std::fprintf(out, "DatApplication      = %.32s\n", h->DatApplication);
    std::fprintf(out, "DatUnused1          = %ld\n", L(h->DatUnused1));
    std::fprintf(out, "DatUnused2          = %ld\n", L(h->DatUnused2));
    std::fprintf(out, "FileName            = %.32s\n", h->FileName);
    std::fprintf(out, "FileCreateTime      = %ld\n", L(h->FileCreateTime));
    std::fprintf(out, "FileSeqNum          = %ld\n", L(h->FileSeqNum));
    std::fprintf(out, "FileStartPtNum      = %ld\n", L(h->FileStartPtNum));
    std::fprintf(out, "FileUnused1         = %ld\n", L(h->FileUnused1));
    for (int i = 0; i < 4; ++i) {
        const TimePoint &tp = h->TimePoint[i];
        std::fprintf(out, "TimePoint[%d]:\n", i);
        std::fprintf(out, "   Type             = %ld", L(tp.Type));
        std::fputs(TypeName(tp.Type), out);
        std::fprintf(out, "   SampleFromRun    = %ld\n", L(tp.SampleFromRun));
        std::fprintf(out, "   SampleFromFile   = %ld\n", L(tp.SampleFromFile));
        std::fprintf(out, "   GpsMarkIndex     = %ld\n", L(tp.GpsMarkIndex));
        std::fprintf(out, "   Year             = %ld\n", L(tp.Year));
        std::fprintf(out, "   Month            = %ld\n", L(tp.Month));
        std::fprintf(out, "   Day              = %ld\n", L(tp.Day));
        std::fprintf(out, "   YMDSource        = %ld", L(tp.YMDSource));
        std::fputs(SourceName(tp.YMDSource), out);
        std::fprintf(out, "   Hour             = %ld\n", L(tp.Hour));
        std::fprintf(out, "   Minute           = %ld\n", L(tp.Minute));
        std::fprintf(out, "   Second           = %ld\n", L(tp.Second));
        std::fprintf(out, "   Microsecond      = %ld\n", L(tp.Microsecond));
        std::fprintf(out, "   HMSSource        = %ld", L(tp.HMSSource));
        std::fputs(SourceName(tp.HMSSource), out);
        std::fprintf(out, "   Unused1          = %ld\n", L(tp.Unused1));
    }
    std::fprintf(out, "Channels            = %ld\n", L(h->Channels));
    std::fprintf(out, "ChannelMarkIndex    = %ld\n", L(h->ChannelMarkIndex));
    std::fprintf(out, "ChannelPtsPerRecord = %ld\n", L(h->ChannelPtsPerRecord));
    std::fprintf(out, "ChannelPtsPerFile   = %ld\n", L(h->ChannelPtsPerFile));
    // The table holds 65 entries; a larger channel count lists those 65.
    int channels = h->Channels < QKDAT_MAX_CHANNELS ? h->Channels : QKDAT_MAX_CHANNELS;
    for (int j = 0; j < channels; ++j)
        std::fprintf(out, "Channel %02d          = %.12s\n", h->Channel[j].ChannelNumber,
                     h->Channel[j].ChannelName);
    std::fprintf(out, "AtodWordSize        = %ld\n", L(h->AtodWordSize));
    std::fprintf(out, "AtodDataCoding      = %ld", L(h->AtodDataCoding));
    std::fputs(CodingName(h->AtodDataCoding), out);
    std::fprintf(out, "AtodSamplingRate    = %lf\n", h->AtodSamplingRate);
    std::fprintf(out, "AtodSpsMeasured     = %lf\n", h->AtodSpsMeasured);
    std::fprintf(out, "AtodGain            = %lf\n", h->AtodGain);
    std::fprintf(out, "AtodFilterCoeff     = %lf\n", h->AtodFilterCoeff);
    std::fprintf(out, "AtodFilterScale     = %lf\n", h->AtodFilterScale);
    std::fprintf(out, "CounterType         = %ld\n", L(h->CounterType));
    std::fprintf(out, "CounterFreq         = %ld\n", L(h->CounterFreq));
    std::fprintf(out, "LocationLatitude    = %lf\n", h->LocationLatitude);
    std::fprintf(out, "LocationLongitude   = %lf\n", h->LocationLongitude);
    std::fprintf(out, "LocationAltitude    = %lf\n", h->LocationAltitude);
    std::fprintf(out, "LocationSource      = %ld", L(h->LocationSource));
    std::fputs(SourceName(h->LocationSource), out);
    std::fprintf(out, "LocationUnused1     = %ld\n", L(h->LocationUnused1));
}
