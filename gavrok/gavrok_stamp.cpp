// SPDX-License-Identifier: MIT
// Time-stamp file lines, timing methods and sample times.
#include "gavrok_stamp.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "field_read.h"
#include "gavrok_error.h"
#include "gavrok_report_internal.h"
#include "gavrok_marks.h"
#include "gavrok_time.h"

namespace {

const char kHeaderLine[] = "Valid  PpsEvent      Sample    CountObc         CountAtPps      "
                           "CountAtDready   SecSince1970     Nsat Ysrc Hsrc\n";

// Longest line the reader looks at. A line the writer produces stays far
// below it even for extreme values (a huge SecSince1970 prints some 320
// digits); the rest of a longer line is dropped unread.
const size_t kLineChars = GAVROK_TIME_STAMP_LINE_BYTES;

// Fixed allowance from the pulse to the counter's data-ready latch.
const double kDreadyAllowance = 0.000042;

const double kMinRate = 0.000001;
const double kMinSpan = 0.00001;

int Invalid() {
    GavrokFormatError("Invalid parameter\n");
    return 0;
}

int Usable(const TimeStamp *s) {
    return s && s->Valid == GavrokStampComplete && s->Ysrc != 0 && s->Hsrc != 0;
}

uint32_t High(uint64_t v) { return (uint32_t)(v >> 32); }
uint32_t Low(uint64_t v) { return (uint32_t)v; }

int32_t Wrap32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

// A double truncated toward zero to 32 bits; NaN gives 0 and values
// beyond the range give its nearest end.
int32_t TruncInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}

// --- Line scanning. Each field is read by the reader of the writer's
// conversion (field_read.h: "%X", "%ld", "%lf"), which skips blanks first as
// that conversion does, and takes the whole number written there: the
// writer's widths are minimum widths, so a wider number (say a Sample of
// -1000000000) still reads back whole. Integers keep their low 32 bits.

int ScanHex(const char *&p, uint32_t *out) { return qkfield::ScanHex(p, out) ? 1 : 0; }

int ScanDecimal(const char *&p, uint32_t *out) {
    int64_t v = 0;
    if (!qkfield::ScanDecimal(p, &v)) return 0;
    *out = (uint32_t)qkfield::Low32(v);
    return 1;
}

int ScanReal(const char *&p, double *out) { return qkfield::ScanReal(p, out) ? 1 : 0; }

// Reads up to and including the next line feed; keeps at most size - 1
// characters of it, NUL-terminated. Returns 0 when the stream was already
// at its end.
int ReadLine(FILE *stream, char *line, size_t size) {
    size_t len = 0;
    int c, any = 0;
    while ((c = getc(stream)) != EOF) {
        any = 1;
        if (c == '\n') break;
        if (len + 1 < size) line[len++] = (char)c;
    }
    line[len] = '\0';
    return any;
}

// Fields of a line in their order.
int ScanLine(const char *p, TimeStamp *s) {
    uint32_t u;
    double d;
    if (p[0] != '0' || p[1] != 'x') return 0;
    p += 2;
    if (!ScanHex(p, &u)) return 0;
    s->Valid = u;
    if (!ScanDecimal(p, &u)) return 1;
    s->PpsEvent = u;
    if (!ScanDecimal(p, &u)) return 2;
    s->Sample = (int32_t)u;
    if (!ScanDecimal(p, &u)) return 3;
    s->CountObc = (int32_t)u;
    if (!ScanHex(p, &u)) return 4;
    s->CountAtPps = ((uint64_t)u << 32) | Low(s->CountAtPps);
    if (!ScanHex(p, &u)) return 5;
    s->CountAtPps = (s->CountAtPps & 0xFFFFFFFF00000000ull) | u;
    if (!ScanHex(p, &u)) return 6;
    s->CountAtDready = ((uint64_t)u << 32) | Low(s->CountAtDready);
    if (!ScanHex(p, &u)) return 7;
    s->CountAtDready = (s->CountAtDready & 0xFFFFFFFF00000000ull) | u;
    if (!ScanReal(p, &d)) return 8;
    s->SecSince1970 = d;
    if (!ScanDecimal(p, &u)) return 9;
    s->Nsat = (int32_t)u;
    if (!ScanDecimal(p, &u)) return 10;
    s->Ysrc = (int32_t)u;
    if (!ScanDecimal(p, &u)) return 11;
    s->Hsrc = (int32_t)u;
    return 12;
}

} // namespace

// --- Line formatting. The line is put together field by field with the
// widths of "0x%1X  %10ld  %10ld  %10ld  %08lX %08lX  %08lX %08lX  %18lf
// %2d  %2d  %2d\n", and gives the very bytes that format gives; only a time
// with a fraction (or none at all: an infinity or NaN) goes through
// snprintf.

namespace {

// Writes the digits of v in the given base (upper-case hex), at least
// minDigits of them with leading zeros, and returns the end.
char *PutDigits(char *p, uint64_t v, unsigned base, int minDigits) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[v % base];
        v /= base;
    } while (v != 0);
    while (n < minDigits) digits[n++] = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}

// A text of length n right-aligned in width columns.
char *PutAligned(char *p, const char *text, int n, int width) {
    for (int blanks = width - n; blanks > 0; --blanks) *p++ = ' ';
    memcpy(p, text, (size_t)n);
    return p + n;
}

// A signed decimal right-aligned in width columns ("%10ld", "%2d").
char *PutSigned(char *p, int32_t value, int width) {
    char text[16];
    char *end = text;
    if (value < 0) *end++ = '-';
    end = PutDigits(end, value < 0 ? 0u - (uint64_t)(int64_t)value : (uint64_t)value, 10, 1);
    return PutAligned(p, text, (int)(end - text), width);
}

// The time as "%18lf" does it. A whole number of seconds (every time the
// merge takes from a sentence of whole seconds) is written here digit by
// digit, exactly; any other value by snprintf. room: bytes free at p.
char *PutSeconds(char *p, double v, size_t room) {
    const double kWholeLimit = 9007199254740992.0;  // 2^53: every integer below is exact
    if (v == v && fabs(v) < kWholeLimit && v == (double)(int64_t)v) {
        char text[32];
        char *end = text;
        if (signbit(v)) *end++ = '-';
        end = PutDigits(end, (uint64_t)(int64_t)fabs(v), 10, 1);
        memcpy(end, ".000000", 7);
        end += 7;
        return PutAligned(p, text, (int)(end - text), 18);
    }
    const int n = snprintf(p, room, "%18lf", v);
    return n > 0 ? p + ((size_t)n < room ? (size_t)n : room - 1) : p;
}

// The line of a stamp, NUL-terminated, into text (room for the longest);
// its length.
size_t PutStampLine(const TimeStamp &s, char *text, size_t room) {
    char *p = text;
    *p++ = '0';
    *p++ = 'x';
    p = PutDigits(p, s.Valid, 16, 1);
    // PpsEvent is written as a signed number.
    const int32_t decimals[] = {(int32_t)s.PpsEvent, s.Sample, s.CountObc};
    for (int32_t v : decimals) {
        *p++ = ' ';
        *p++ = ' ';
        p = PutSigned(p, v, 10);
    }
    const uint64_t counters[] = {s.CountAtPps, s.CountAtDready};
    for (uint64_t counter : counters) {
        *p++ = ' ';
        *p++ = ' ';
        p = PutDigits(p, High(counter), 16, 8);
        *p++ = ' ';
        p = PutDigits(p, Low(counter), 16, 8);
    }
    *p++ = ' ';
    *p++ = ' ';
    p = PutSeconds(p, s.SecSince1970, room - (size_t)(p - text));
    const int32_t small[] = {s.Nsat, s.Ysrc, s.Hsrc};
    for (int32_t v : small) {
        *p++ = ' ';
        *p++ = ' ';
        p = PutSigned(p, v, 2);
    }
    *p++ = '\n';
    *p = '\0';
    return (size_t)(p - text);
}

}  // namespace

int GavrokFormatTimeStamp(const TimeStamp *stamp, int32_t header, char *out, size_t size) {
    if (!stamp || !out || size == 0) return -1;
    // The whole text goes straight into a buffer that holds the longest;
    // into a smaller one it is cut as snprintf cuts it.
    char local[GAVROK_TIME_STAMP_TEXT_BYTES];
    char *text = size >= sizeof local ? out : local;
    size_t length = 0;
    if (header) {
        length = sizeof kHeaderLine - 1;
        memcpy(text, kHeaderLine, length);
    }
    length += PutStampLine(*stamp, text + length, sizeof local - length);
    if (text == local) {
        const size_t kept = length < size ? length : size - 1;
        memcpy(out, local, kept);
        out[kept] = '\0';
    }
    return (int)length;
}

int GavrokWriteTimeStamp(FILE *stream, const TimeStamp *stamp, int32_t header) {
    if (!stream || !stamp) return 0;
    char text[GAVROK_TIME_STAMP_TEXT_BYTES];
    const int n = GavrokFormatTimeStamp(stamp, header, text, sizeof text);
    return n >= 0 && fputs(text, stream) >= 0 ? 1 : 0;
}

int GavrokReadTimeStamp(FILE *stream, TimeStamp *stamp, int32_t skip) {
    if (!stream || !stamp) return 0;
    if (skip) {
        int c;
        while ((c = getc(stream)) != EOF && c != '\n') {
        }
    }
    char line[kLineChars];
    if (!ReadLine(stream, line, sizeof line)) return 0;
    return ScanLine(line, stamp);
}

int GavrokScanTimeStamp(const char *line, TimeStamp *stamp) {
    if (!line || !stamp) return 0;
    return ScanLine(line, stamp);
}

// The count channel follows the mark channel in recordings of more than
// eight channels. It is taken only from a mark channel inside the sample
// point, so an unset or damaged ChannelMarkIndex (the header's -12345) never
// yields a channel index outside it: such a recording keeps method 2 with
// no count channel, and the merge refuses its blocks.
int GavrokTimingMethod(int32_t channels, int32_t markChannel, int32_t *countChannel) {
    int32_t count = -1;
    if (channels > 8 && markChannel >= 0 && markChannel < channels - 1) count = markChannel + 1;
    if (countChannel) *countChannel = count;
    if (count != -1) return GavrokMethodCountChannel;
    if (markChannel == -1) return GavrokMethodRate;
    return GavrokMethodPps;
}

int32_t GavrokSampleDelta(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a - (uint32_t)b);
}

int GavrokSampleAfter(int32_t a, int32_t b) { return GavrokSampleDelta(a, b) > 0 ? 1 : 0; }

// Sample-number differences are taken modulo 2^32 (GavrokSampleDelta), so a
// run whose numbers pass 2^31 keeps its times; every number is a valid
// sample point. Each operation makes the line of its two stamps and reads
// the sample point's time from it.
int GavrokTimeFromRate(const TimeStamp *stamp0, const TimeStamp *stamp1, double rate,
                       int32_t sample, double *seconds) {
    (void)stamp1;
    if (!seconds) return Invalid();
    GavrokTimeLine line;
    return GavrokTimeLineRate(stamp0, rate, &line) && GavrokTimeLineAt(&line, sample, seconds);
}

int GavrokTimeFromPps(const TimeStamp *stamp0, const TimeStamp *stamp1, double counterFreq,
                      int32_t counterType, int32_t sample, double *seconds) {
    if (!seconds) return Invalid();
    GavrokTimeLine line;
    return GavrokTimeLinePps(stamp0, stamp1, counterFreq, counterType, &line) &&
           GavrokTimeLineAt(&line, sample, seconds);
}

int GavrokTimeFromCountChannel(const TimeStamp *stamp0, const TimeStamp *stamp1,
                               double ticksPerPoint, int32_t sample, double *seconds) {
    if (!seconds) return Invalid();
    GavrokTimeLine line;
    return GavrokTimeLineCountChannel(stamp0, stamp1, ticksPerPoint, &line) &&
           GavrokTimeLineAt(&line, sample, seconds);
}

// A line holds what does not depend on the sample point: the checks, the
// counter deltas and the spans. GavrokTimeLineAt computes
// (y1 - y0) * (x - x0) / (x1 - x0) + y0 as GavrokInterpolate does, with the
// differences of the constant ends taken once.
static int NoLine(GavrokTimeLine *line, int result) {
    if (line) {
        line->Method = 0;
        line->Leap = 0;
        line->LeapAt = line->Midnight = 0.0;
    }
    return result;
}

// The first of a month at 00:00:00 UTC.
static int MonthStart(double midnight) {
    int32_t year, month, day, hour, minute, second, micro;
    return GavrokSecondsToDate(midnight, &year, &month, &day, &hour, &minute, &second, &micro) && day == 1 &&
           hour == 0 && minute == 0 && second == 0 && micro == 0;
}

// The midnight a stamp of an inserted second's pulse precedes (its time is
// that midnight's last microsecond, see LeapPulseTime in the merge), or 0.
static double LeapPulseMidnight(double seconds) {
    const double midnight = floor((seconds + 0.5) / 86400.0) * 86400.0;
    return fabs(seconds - (midnight - 0.000001)) < 0.0000003 && MonthStart(midnight) ? midnight : 0.0;
}

// The leap second of a pulse line from stamps a and b, n pulses apart, if
// it has one (see GavrokTimeLineLeap).
static void SetLeap(GavrokTimeLine *line, const TimeStamp &a, const TimeStamp &b, uint32_t n) {
    line->Leap = 0;
    line->LeapAt = line->Midnight = 0.0;
    const double day = 86400.0;
    double midnight;
    if ((midnight = LeapPulseMidnight(b.SecSince1970)) != 0.0) {
        // The second stamp is the inserted second's pulse: it begins where
        // the pulses count to it.
        line->Leap = 1;
        line->LeapAt = a.SecSince1970 + (double)n;
    } else if ((midnight = LeapPulseMidnight(a.SecSince1970)) != 0.0) {
        line->Leap = 1;
        line->LeapAt = a.SecSince1970;
    } else {
        // The pulse of the inserted (or the left-out) second lost: the
        // times of the stamps tell it.
        const double dt = b.SecSince1970 - a.SecSince1970;
        const int leap = fabs(dt - ((double)n - 1.0)) < 0.001 ? 1 : fabs(dt - ((double)n + 1.0)) < 0.001 ? -1 : 0;
        midnight = floor(a.SecSince1970 / day + 1.0) * day;
        if (leap == 0 || !(midnight <= b.SecSince1970 + 0.001) || !MonthStart(midnight)) return;
        line->Leap = leap;
        line->LeapAt = leap > 0 ? midnight : midnight - 1.0;
    }
    line->Midnight = midnight;
}

int GavrokTimeLineRate(const TimeStamp *stamp0, double rate, GavrokTimeLine *line) {
    if (!Usable(stamp0) || !line || !(rate >= kMinRate)) return NoLine(line, Invalid());
    GavrokClearError();
    line->Method = GavrokMethodRate;
    line->Sample0 = stamp0->Sample;
    line->Rate = rate;
    line->Base = stamp0->SecSince1970;
    line->Leap = 0;
    line->LeapAt = line->Midnight = 0.0;
    return 1;
}

int GavrokTimeLinePps(const TimeStamp *stamp0, const TimeStamp *stamp1, double counterFreq,
                      int32_t counterType, GavrokTimeLine *line) {
    if (!Usable(stamp0) || !Usable(stamp1) || !(counterFreq >= kMinSpan) ||
        (counterType != 0 && counterType != 1) || !line)
        return NoLine(line, Invalid());
    GavrokClearError();
    const TimeStamp &a = *stamp0, &b = *stamp1;
    int32_t c = GavrokCountDelta(Low(a.CountAtDready), High(a.CountAtDready), Low(a.CountAtPps),
                                 High(a.CountAtPps), counterType);
    int32_t d = GavrokCountDelta(Low(b.CountAtPps), High(b.CountAtPps), Low(a.CountAtPps),
                                 High(a.CountAtPps), counterType);
    int32_t e = GavrokCountDelta(Low(b.CountAtDready), High(b.CountAtDready), Low(a.CountAtPps),
                                 High(a.CountAtPps), counterType);
    uint32_t n = b.PpsEvent - a.PpsEvent;
    // The spans GavrokInterpolate checks: sample points (counted from
    // stamp 0), then ticks.
    const double x0 = 0.0, x1 = GavrokSampleDelta(b.Sample, a.Sample), ticks = d;
    if (!(fabs(x1 - x0) >= kMinSpan) || !(fabs(ticks - 0.0) >= kMinSpan)) return NoLine(line, 0);
    line->Method = GavrokMethodPps;
    line->Sample0 = a.Sample;
    line->X0 = x0;
    line->Dx = x1 - x0;
    line->Y0 = c;
    line->Dy = (double)e - (double)c;
    line->Allowance = kDreadyAllowance * counterFreq;
    line->N = (double)n - 0.0;
    line->D = ticks - 0.0;
    line->Base = a.SecSince1970;
    SetLeap(line, a, b, n);
    return 1;
}

int GavrokTimeLineCountChannel(const TimeStamp *stamp0, const TimeStamp *stamp1,
                               double ticksPerPoint, GavrokTimeLine *line) {
    if (!Usable(stamp0) || !Usable(stamp1) || !(ticksPerPoint >= kMinSpan) || !line)
        return NoLine(line, Invalid());
    GavrokClearError();
    const TimeStamp &a = *stamp0, &b = *stamp1;
    uint32_t n = b.PpsEvent - a.PpsEvent;
    double span;
    GavrokScale(ticksPerPoint, 0, 0, GavrokSampleDelta(b.Sample, a.Sample), &span);
    const double x0 = -(double)a.CountObc, x1 = span - b.CountObc;
    if (!(fabs(x1 - x0) >= kMinSpan)) return NoLine(line, 0);
    line->Method = GavrokMethodCountChannel;
    line->X0 = x0;
    line->Dx = x1 - x0;
    line->Y0 = 0.0;
    line->Dy = (double)n - 0.0;
    line->TicksPerPoint = ticksPerPoint;
    line->Sample0 = a.Sample;
    line->Base = a.SecSince1970;
    SetLeap(line, a, b, n);
    return 1;
}

namespace {

// The time on a line of the sample point points sample points after its
// first stamp, by the line's method.
template <int kMethod>
double LineTime(const GavrokTimeLine &l, double points) {
    if (kMethod == GavrokMethodRate) return points / l.Rate + l.Base;
    if (kMethod == GavrokMethodPps) {
        double k = l.Dy * (points - l.X0) / l.Dx + l.Y0;
        k -= l.Allowance;
        return l.N * (k - 0.0) / l.D + 0.0 + l.Base;
    }
    const double pos = points * l.TicksPerPoint + 0.0;
    return l.Dy * (pos - l.X0) / l.Dx + l.Y0 + l.Base;
}

// The time with 86400-second days of a time the pulses count across a
// leap second (see GavrokTimeLineLeap).
double AcrossLeap(const GavrokTimeLine &l, double counted) {
    if (l.Leap > 0 && counted >= l.LeapAt)
        return counted >= l.LeapAt + 1.0 ? counted - (l.LeapAt + 1.0) + l.Midnight : l.Midnight - 0.000001;
    if (l.Leap < 0 && counted >= l.LeapAt) return counted - l.LeapAt + l.Midnight;
    return counted;
}

// The times of count consecutive sample points from sample on: the choice
// of method is made once, outside the loop.
template <int kMethod>
void LineTimes(const GavrokTimeLine &l, int32_t sample, int count, double *seconds) {
    const uint32_t first = static_cast<uint32_t>(sample);
    for (int i = 0; i < count; ++i) {
        const int32_t point = static_cast<int32_t>(first + static_cast<uint32_t>(i));
        seconds[i] = LineTime<kMethod>(l, GavrokSampleDelta(point, l.Sample0));
    }
    if (kMethod != GavrokMethodRate && l.Leap != 0)
        for (int i = 0; i < count; ++i) seconds[i] = AcrossLeap(l, seconds[i]);
}

}  // namespace

int GavrokTimeLineLeap(const GavrokTimeLine *line, int32_t sample) {
    if (!line || line->Leap <= 0) return 0;
    const double points = GavrokSampleDelta(sample, line->Sample0);
    double counted;
    switch (line->Method) {
        case GavrokMethodPps: counted = LineTime<GavrokMethodPps>(*line, points); break;
        case GavrokMethodCountChannel: counted = LineTime<GavrokMethodCountChannel>(*line, points); break;
        default: return 0;
    }
    return counted >= line->LeapAt && counted < line->LeapAt + 1.0 ? 1 : 0;
}

int GavrokTimeLineAt(const GavrokTimeLine *line, int32_t sample, double *seconds) {
    return GavrokTimeLineRun(line, sample, 1, seconds);
}

int GavrokTimeLineRun(const GavrokTimeLine *line, int32_t sample, int count, double *seconds) {
    if (!line || !seconds || count < 1) return 0;
    switch (line->Method) {
        case GavrokMethodRate:
            LineTimes<GavrokMethodRate>(*line, sample, count, seconds);
            return count;
        case GavrokMethodPps:
            LineTimes<GavrokMethodPps>(*line, sample, count, seconds);
            return count;
        case GavrokMethodCountChannel:
            LineTimes<GavrokMethodCountChannel>(*line, sample, count, seconds);
            return count;
        default:
            return 0;
    }
}

// A NaN span fails as well as one too short.
int GavrokInterpolate(double x0, double y0, double x1, double y1, double x, double *out) {
    if (!out || !(fabs(x1 - x0) >= kMinSpan)) return 0;
    *out = (y1 - y0) * (x - x0) / (x1 - x0) + y0;
    return 1;
}

int GavrokScale(double a, double b, double c, double d, double *out) {
    if (!out) return 0;
    *out = (d - b) * a + c;
    return 1;
}

// Ticks that the data-ready span gains (or loses) for points that are
// missing (or surplus) between two TimeStamps. No expected points (a rate
// of 0) give no correction rather than a division by zero.
static double MissingPointTicks(int64_t expected, int64_t actual, double nominalDreadyTicks) {
    if (expected == actual || expected == 0) return 0.0;
    return (double)(expected - actual) * nominalDreadyTicks / (double)expected;
}

int GavrokStampOutlier(const TimeStamp *stamp0, const TimeStamp *stamp1,
                       int32_t samplesPerSecond, int32_t counterType, double nominalPpsTicks,
                       double ppsTolerance, double nominalDreadyTicks, double dreadyTolerance,
                       double *ppsTicks, double *ppsDeviation, double *dreadyTicks,
                       double *dreadyDeviation) {
    if (!stamp0 || !stamp1) return Invalid();
    GavrokClearError();
    const TimeStamp &a = *stamp0, &b = *stamp1;
    if (a.PpsEvent == b.PpsEvent) return -1;
    int32_t n = (int32_t)(b.PpsEvent - a.PpsEvent);
    double p = GavrokCountDelta(Low(b.CountAtPps), High(b.CountAtPps), Low(a.CountAtPps),
                                High(a.CountAtPps), counterType);
    double ppsDev = (p - nominalPpsTicks) / n;
    double d = GavrokCountDelta(Low(b.CountAtDready), High(b.CountAtDready), Low(a.CountAtDready),
                                High(a.CountAtDready), counterType);
    d += MissingPointTicks((int64_t)samplesPerSecond * n, GavrokSampleDelta(b.Sample, a.Sample),
                           nominalDreadyTicks);
    double dreadyDev = d - nominalDreadyTicks;
    int outlier = (ppsDev > 0 && ppsDev > ppsTolerance) || (ppsDev < 0 && ppsDev < -ppsTolerance) ||
                  (dreadyDev > 0 && dreadyDev > dreadyTolerance) ||
                  (dreadyDev < 0 && dreadyDev < -dreadyTolerance);
    if (ppsTicks) *ppsTicks = p;
    if (ppsDeviation) *ppsDeviation = ppsDev;
    if (dreadyTicks) *dreadyTicks = d;
    if (dreadyDeviation) *dreadyDeviation = dreadyDev;
    return outlier ? 1 : 0;
}

// With both a and b complete, c follows b at the spans measured from a to
// b. With only one complete, the spans are the nominal tick counts
// (truncated toward zero) and the complete one is the base: an incomplete
// TimeStamp's counter values are never used.
int GavrokStampRepair(const TimeStamp *a, const TimeStamp *b, TimeStamp *c,
                      int32_t samplesPerSecond, int32_t counterType, double nominalPpsTicks,
                      double nominalDreadyTicks) {
    if (!c) return Invalid();
    int aComplete = a && a->Valid == GavrokStampComplete;
    int bComplete = b && b->Valid == GavrokStampComplete;
    if (!aComplete && !bComplete) {
        GavrokFormatError("No timestamps valid, can't compute outlier replacement\n");
        return 0;
    }
    GavrokClearError();
    const TimeStamp &base = bComplete ? *b : *a;
    int32_t p, q;
    if (aComplete && bComplete) {
        p = GavrokCountDelta(Low(b->CountAtPps), High(b->CountAtPps), Low(a->CountAtPps),
                             High(a->CountAtPps), counterType);
        q = GavrokCountDelta(Low(b->CountAtDready), High(b->CountAtDready), Low(a->CountAtDready),
                             High(a->CountAtDready), counterType);
    } else {
        p = TruncInt32(nominalPpsTicks);
        q = TruncInt32(nominalDreadyTicks);
    }
    int32_t n = (int32_t)(c->PpsEvent - base.PpsEvent);
    double correction = MissingPointTicks((int64_t)samplesPerSecond * n,
                                          GavrokSampleDelta(c->Sample, base.Sample), nominalDreadyTicks);
    c->CountAtPps = GavrokCountAdvance(Low(base.CountAtPps), High(base.CountAtPps),
                                       Wrap32((int64_t)p * n), counterType);
    c->CountAtDready =
        GavrokCountAdvance(Low(base.CountAtDready), High(base.CountAtDready),
                           Wrap32((int64_t)q * n - TruncInt32(correction)), counterType);
    return 1;
}
