// SPDX-License-Identifier: MIT
// The plain analog writer: every field with its format string. A library
// of its own (rectext_plain_listing), linked into the reference converter
// rectext_plain and the tests only.
#include <cstring>

#include "analog_listing.h"
#include "listing_output.h"
#include "rectext.h"
#include "timecolumn.h"

// Prints analog records a field at a time through Printf, one line per sample point. The writer
// takes its line count from AnalogLineCount, then walks the data sample by sample while the
// caller's point number advances once per line. That number carries on into the next record,
// whereas the line number restarts at 0.
bool AnalogMarked(const DatHeader *h, const unsigned char *point, bool wide) {
    const int32_t m = h->ChannelMarkIndex;
    if (m < 0 || m >= h->Channels) return false;
    return AnalogSample(point + static_cast<int64_t>(m) * (wide ? 4 : 2), wide) != 0;
}

void WriteAnalogPlain(ListingOutput &out, const AnalogRecord &r) {
    const DatHeader *h = r.header;
    const int64_t lines = AnalogLineCount(h, r.tagBytes, r.wide);
    const int width = r.wide ? 4 : 2;
    const unsigned char *p = r.data;
    for (int64_t line = 0; line < lines; ++line) {
        // Taken before the channel loop, while p is still at the point's first sample.
        const char mark = AnalogMarked(h, p, r.wide) ? '<' : ' ';
        out.Printf("%010d  %03d", *r.point, static_cast<int>(line));
        for (int32_t k = 0; k < h->Channels; ++k, p += width) {
            int32_t v = AnalogSample(p, r.wide);
            if (r.wide) {
                // Going through uint32_t keeps -1 at FFFFFFFF where long has 64 bits.
                if (r.hexOutput == 1)
                    out.Printf("  0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(v)));
                else
                    out.Printf("   %+9ld", static_cast<long>(v));
            } else {
                // The sample is already sign-extended, so 4 is only a minimum width: -1 prints as
                // 0xFFFFFFFF, 255 as 0x00FF.
                if (r.hexOutput == 1)
                    out.Printf("  0x%04X", static_cast<unsigned>(v));
                else
                    out.Printf("  %+6d", v);
            }
        }
        if (r.wide && r.timeMode != 0) {
            char text[32];
            SampleTimeText(*r.time, h, r.timeMode, *r.point, text);
            out.Printf(" %s", text);
        }
        out.Printf(" %c%c\n", mark, mark);
        *r.point = static_cast<int32_t>(static_cast<uint32_t>(*r.point) + 1u);
    }
}

ListingStyle ListingStyle::Plain() { return ListingStyle{WriteAnalogPlain, true}; }
