// SPDX-License-Identifier: MIT
// Listing of the recording header, one field per line in header order.
#include <cstdio>

#include "listing_output.h"
#include "rectext.h"

namespace {

// The text carries the line end, so it finishes the line the caller began with the number: code 3
// gives " (first GPS point)" and a newline. Any code outside 0 to 4, negative ones included, gives
// the newline alone, and the number stands without a name.
const char *TypeName(int32_t code) {
    // The longest name, with its newline and terminating zero, fills all 20 bytes of a row; a
    // longer one needs wider rows.
    static const char kNames[][20] = {" (none)\n", " (first point)\n", " (last point)\n",
                                         " (first GPS point)\n", " (last GPS point)\n"};
    return code >= 0 && code < 5 ? kNames[code] : "\n";
}

// Serves the date, the time of day and the location alike. Codes outside 0 to 6 end the line
// without a name; a new name needs the bound in the return raised with it.
const char *SourceName(int32_t code) {
    static const char kNames[][32] = {" (none)\n",    " (from calculation)\n",
                                         " (from PC)\n", " (from GPS)\n",
                                         " (from user)\n", " (from acq program)\n",
                                         " (from GPS + on board counter)\n"};
    return code >= 0 && code < 7 ? kNames[code] : "\n";
}

// Code 0 is offset and 1 is signed; for other codes only the line end is returned, as in the two
// functions above.
const char *CodingName(int32_t code) {
    static const char kNames[][12] = {" (offset)\n", " (signed)\n"};
    return code >= 0 && code < 2 ? kNames[code] : "\n";
}

// 32-bit fields print as the 32-bit value on every platform.
long L(int32_t v) { return static_cast<long>(v); }

}  // namespace

// Checks no values: a field with an unknown code is still listed by its number. Needs an output
// that is already open, since Printf drops the text otherwise.
void WriteHeaderListing(ListingOutput &out, const DatHeader *h) {
    // Text fields are printed with a bound: a full 32-byte field (accepted
    // when the byte after it is zero) shows its 32 characters and nothing of
    // the field behind it.
    out.Printf("Header:\n");
    // The identifier is shown twice, as a hex number and as the first four bytes of the header
    // read as characters. Those bytes need no terminating zero, hence the bound of 4.
    out.Printf("DatId               = 0x%lX %.4s\n", static_cast<unsigned long>(h->DatId),
                 reinterpret_cast<const char *>(h));
    out.Printf("DatRev              = %ld\n", L(h->DatRev));
    out.Printf("DatProduct          = %.32s\n", h->DatProduct);
    out.Printf("DatApplication      = %.32s\n", h->DatApplication);
    out.Printf("DatUnused1          = %ld\n", L(h->DatUnused1));
    out.Printf("DatUnused2          = %ld\n", L(h->DatUnused2));
    out.Printf("FileName            = %.32s\n", h->FileName);
    out.Printf("FileCreateTime      = %ld\n", L(h->FileCreateTime));
    out.Printf("FileSeqNum          = %ld\n", L(h->FileSeqNum));
    out.Printf("FileStartPtNum      = %ld\n", L(h->FileStartPtNum));
    out.Printf("FileUnused1         = %ld\n", L(h->FileUnused1));
    // All four time points are listed, also those whose type is 0 and shows as (none).
    for (int i = 0; i < 4; ++i) {
        const TimePoint &tp = h->TimePoint[i];
        out.Printf("TimePoint[%d]:\n", i);
        // No newline here: TypeName supplies it in the next call. The source and coding fields
        // below are split the same way, so the two calls must stay together.
        out.Printf("   Type             = %ld", L(tp.Type));
        out.Printf("%s", TypeName(tp.Type));
        out.Printf("   SampleFromRun    = %ld\n", L(tp.SampleFromRun));
        out.Printf("   SampleFromFile   = %ld\n", L(tp.SampleFromFile));
        out.Printf("   GpsMarkIndex     = %ld\n", L(tp.GpsMarkIndex));
        out.Printf("   Year             = %ld\n", L(tp.Year));
        out.Printf("   Month            = %ld\n", L(tp.Month));
        out.Printf("   Day              = %ld\n", L(tp.Day));
        out.Printf("   YMDSource        = %ld", L(tp.YMDSource));
        out.Printf("%s", SourceName(tp.YMDSource));
        out.Printf("   Hour             = %ld\n", L(tp.Hour));
        out.Printf("   Minute           = %ld\n", L(tp.Minute));
        out.Printf("   Second           = %ld\n", L(tp.Second));
        out.Printf("   Microsecond      = %ld\n", L(tp.Microsecond));
        out.Printf("   HMSSource        = %ld", L(tp.HMSSource));
        out.Printf("%s", SourceName(tp.HMSSource));
        out.Printf("   Unused1          = %ld\n", L(tp.Unused1));
    }
    out.Printf("Channels            = %ld\n", L(h->Channels));
    out.Printf("ChannelMarkIndex    = %ld\n", L(h->ChannelMarkIndex));
    out.Printf("ChannelPtsPerRecord = %ld\n", L(h->ChannelPtsPerRecord));
    out.Printf("ChannelPtsPerFile   = %ld\n", L(h->ChannelPtsPerFile));
    // The table holds 65 entries; a larger channel count lists those 65.
    int channels = h->Channels < QKDAT_MAX_CHANNELS ? h->Channels : QKDAT_MAX_CHANNELS;
    // A channel count of zero or less lists no channels. The label shows the number stored in the
    // entry, not the index j, so the labels need not run in order.
    for (int j = 0; j < channels; ++j)
        out.Printf("Channel %02d          = %.12s\n", h->Channel[j].ChannelNumber,
                     h->Channel[j].ChannelName);
    out.Printf("AtodWordSize        = %ld\n", L(h->AtodWordSize));
    out.Printf("AtodDataCoding      = %ld", L(h->AtodDataCoding));
    out.Printf("%s", CodingName(h->AtodDataCoding));
    // These floating-point fields get six digits after the point, so a coefficient of 0.0000004 is
    // listed as 0.000000.
    out.Printf("AtodSamplingRate    = %lf\n", h->AtodSamplingRate);
    out.Printf("AtodSpsMeasured     = %lf\n", h->AtodSpsMeasured);
    out.Printf("AtodGain            = %lf\n", h->AtodGain);
    out.Printf("AtodFilterCoeff     = %lf\n", h->AtodFilterCoeff);
    out.Printf("AtodFilterScale     = %lf\n", h->AtodFilterScale);
    out.Printf("CounterType         = %ld\n", L(h->CounterType));
    out.Printf("CounterFreq         = %ld\n", L(h->CounterFreq));
    out.Printf("LocationLatitude    = %lf\n", h->LocationLatitude);
    out.Printf("LocationLongitude   = %lf\n", h->LocationLongitude);
    out.Printf("LocationAltitude    = %lf\n", h->LocationAltitude);
    out.Printf("LocationSource      = %ld", L(h->LocationSource));
    out.Printf("%s", SourceName(h->LocationSource));
    out.Printf("LocationUnused1     = %ld\n", L(h->LocationUnused1));
}
