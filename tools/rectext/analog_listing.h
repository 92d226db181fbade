/* SPDX-License-Identifier: MIT */
// The lines of analog records: one line per sample point. Two writers give
// the same bytes: the fast one formats into a large buffer without printf;
// the plain one prints every field with the listing's format strings and
// serves as the reference that the fast one is checked against.
#ifndef TOOLS_RECTEXT_ANALOG_LISTING_H
#define TOOLS_RECTEXT_ANALOG_LISTING_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qkdat.h"

// One sample as stored: a "TA24" sample is a signed 32-bit word, a "TA16"
// sample a signed 16-bit word widened with its sign.
inline int32_t AnalogSample(const unsigned char *p, bool wide) {
    if (wide) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

struct AnalogRecord {
    const DatHeader *header;
    const unsigned char *data;
    uint32_t tagBytes;
    bool wide;       // "TA24" (4-byte samples) or "TA16" (2-byte samples)
    int hexOutput;   // 1: hexadecimal samples
    int timeMode;    // 0 none, 1 calendar, 2 seconds ("TA24" only)
    int32_t *point;  // number of the next sample point of this width
};

// How many whole sample points a record lists. A point is listed while the
// byte budget (counted in AtodWordSize steps) and the data left (counted in
// the record's own sample width) both still hold all its samples, so a
// partial last point is not listed and nothing past the data is read. A
// channel count or word size of 0 or less lists no lines.
int64_t AnalogLineCount(const DatHeader *header, uint32_t tagBytes, bool wide);

// Whether a point's mark-channel sample is non-zero; a mark channel index
// outside the sample point marks nothing.
bool AnalogMarked(const DatHeader *header, const unsigned char *point, bool wide);

void WriteAnalogFast(std::FILE *out, const AnalogRecord &record);
void WriteAnalogPlain(std::FILE *out, const AnalogRecord &record);

// The writer the record listing uses (the fast one unless a program asks
// for the plain one, as the benchmark's reference converter does).
extern void (*g_writeAnalog)(std::FILE *out, const AnalogRecord &record);

// Formats a sample time: time mode 1 "%4d/%02d/%02d %02d:%02d:%02d.%06ld",
// mode 2 "%18.6lf"; text holds 32 bytes. 0 for a null buffer or another mode.
int FormatSampleTime(int timeMode, double seconds, char *text);

// The same for time modes 1 and 2, returning the text's length.
int FormatSampleTimeLength(int timeMode, double seconds, char *text);

// The time text of a sample point for the listing (time mode 1 or 2, a
// header given): its length, or minus the length of "Time error" when no
// time can be computed.
int SampleTimeTextLength(const DatHeader *header, int timeMode, int32_t sample, char *text);

// The same for count (at most kTimeTextBatch) consecutive sample points
// from first, numbered on as the listing numbers its points: each text in
// its 32-byte slot, each length in lengths. The times of a batch are
// computed first and formatted after, so that the computations of
// neighbouring points overlap in the processor.
constexpr int kTimeTextBatch = 256;
void SampleTimeTexts(const DatHeader *header, int timeMode, int32_t first, int count, char (*texts)[32],
                     int *lengths);

// The texts of count sample times for the listing: time mode 1 or 2 where
// timed, "Time error" (length -10) where not; 32-byte slots.
void FormatSampleTimes(int timeMode, const double *seconds, const bool *timed, int count, char (*texts)[32],
                       int *lengths);

// "%18.6lf" of a value, exactly as printf rounds it; returns the length.
int FormatSeconds(double seconds, char *text);

// Makes the listing print every field with printf (the reference output).
void UsePlainListing();

// Back to the fast writer and time formats (the default).
void UseFastListing();

// Whether the plain listing is in use.
bool PlainListing();

#endif
