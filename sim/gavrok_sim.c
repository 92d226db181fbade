/* SPDX-License-Identifier: MIT */
/* The stand-in device model; see gavrok_sim.h. Everything is written byte by
 * byte, little-endian, in the driver's layouts:
 *
 * PPS entry (24 bytes): 0 Flags, 4 PpsEvent, 8 CountAtPps (u64),
 *   16 CountAtDready (u64).
 * Serial entry (596 bytes): 0 Flags, 4 PpsEvent, 8 NmeaCount,
 *   12 seven sentence slots of 83 bytes, 593 three bytes of padding.
 * Latest-mark block (624 bytes): 0 Flags, 4 PpsEvent, 8 SerialPpsEvent,
 *   12 four spare bytes, 16 CountAtPps (u64), 24 CountAtDready (u64),
 *   32 NmeaCount, 36 seven sentence slots of 83 bytes, 617 seven spare bytes.
 * Serial-mode buffer (8 bytes): 0 port, 4 interrupt mode (both i32).
 */
#include "gavrok_sim.h"

/* The multiplication comes first because 45 / 100 alone would be 0 in integers. The late delay is
   exactly one second longer, so sentences then arrive after the following pulse. */
#define SIM_PROMPT_DELAY (SIM_TICKS_PER_SECOND * 45 / 100)
#define SIM_LATE_DELAY (SIM_TICKS_PER_SECOND * 145 / 100)

/* ---- Bytes ------------------------------------------------------------ */

static void PutU32(uint8_t *p, uint32_t v) {
    /* Storing single bytes needs no alignment of p and does not depend on the host's byte order:
       0x01020304 becomes 04 03 02 01. */
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void PutU64(uint8_t *p, uint64_t v) {
    PutU32(p, (uint32_t)v);
    PutU32(p + 4, (uint32_t)(v >> 32));
}

static uint32_t GetU32(const uint8_t *p) {
    /* Each byte is widened before its shift; a plain p[3] << 24 would be done in int and overflow
       from 0x80 upwards. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void Zero(uint8_t *p, uint32_t n) {
    uint32_t i;
    for (i = 0; i < n; ++i) p[i] = 0;
}

/* ---- Time ------------------------------------------------------------- */

static int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    /* C division rounds toward zero, so a quotient with a remainder and differing signs is lowered
       by one: -1 / 86400 gives 0 and becomes -1. Times before 1970 thus fall in the right day. */
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

typedef struct Civil {
    int32_t Year, Month, Day, Hour, Minute, Second;
} Civil;

/* The UTC calendar fields of a whole second since 1970 (proleptic
 * Gregorian, from the day count by eras of 400 years). */
static Civil CivilFromSecond(int64_t second) {
    Civil c;
    int64_t days = FloorDiv(second, 86400);
    /* Because the day was rounded down, the rest lies in 0 to 86399 even for negative seconds. */
    int64_t rest = second - days * 86400;
    /* Moves day 0 from 1 January 1970 to 1 March of year 0. Years that begin in March have the
       leap day at their end, so month lengths follow one formula. Day 0 gives z 719468, era 4, doe
       135080, yoe 369, doy 306 and mp 10, which is 1 January 1970. */
    int64_t z = days + 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    /* Takes the leap days out before dividing by 365. The last term matters on the final day of an
       era: doe 146096 gives 145999 / 365 = 399, where 146000 would give a year 400 outside the
       era. */
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    /* mp counts months from March as 0, so 10 and 11 are January and February. They belong to the
       next calendar year, which is why the year below gains one for them. */
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    c.Year = (int32_t)(yoe + era * 400 + (month <= 2 ? 1 : 0));
    c.Month = (int32_t)month;
    c.Day = (int32_t)(doy - (153 * mp + 2) / 5 + 1);
    c.Hour = (int32_t)(rest / 3600);
    c.Minute = (int32_t)(rest / 60 % 60);
    c.Second = (int32_t)(rest % 60);
    return c;
}

int64_t SimPulseTime(const SimDevice *device, uint32_t event) {
    /* Pulses fall on whole seconds, whatever fraction the start time had: a device started at
       12:00:00.7 has event 1 at 12:00:01. */
    return (device->StartSecond + (int64_t)event) * SIM_TICKS_PER_SECOND;
}

/* The marked sample point follows its pulse by 1 to 10 ms, a different
 * delay for each pulse. */
static int64_t DreadyDelay(uint32_t event) {
    /* The delay depends on the event number alone, so repeated calls agree although no delay is
       stored. Event 1 gives (1000 + 1237) * 10 = 22370 ticks; the unsigned product may wrap
       without harm. */
    return (int64_t)(1000 + (event * 1237u) % 9000u) * 10;
}

int64_t SimDreadyTime(const SimDevice *device, uint32_t event) {
    return SimPulseTime(device, event) + DreadyDelay(event);
}

uint64_t SimCounterAt(const SimDevice *device, int64_t t) {
    /* t must not lie before StartTicks, or the unsigned difference becomes huge. Events from 1 on
       meet this, as their pulses come after the start. */
    const uint64_t since = (uint64_t)(t - device->StartTicks);
    const uint64_t f = device->Config.CounterFreq;
    const uint64_t whole = since / (uint64_t)SIM_TICKS_PER_SECOND;
    const uint64_t part = since % (uint64_t)SIM_TICKS_PER_SECOND;
    /* Whole seconds and the remainder are scaled apart so that the products stay within 64 bits.
       Multiplying all elapsed ticks by a 10 MHz frequency at once would overflow after about 51
       hours. */
    return device->Config.CounterStart + whole * f + part * f / (uint64_t)SIM_TICKS_PER_SECOND;
}

/* The latest event whose marked sample point has been converted by now;
 * 0 before the first. */
static uint32_t LatestPps(const SimDevice *device, int64_t now) {
    int64_t e = FloorDiv(now, SIM_TICKS_PER_SECOND) - device->StartSecond;
    /* The current second's sample point may still lie ahead. One millisecond after pulse 1, its
       point at 2.237 ms has not come, so e drops to 0. One step back is enough because the delay
       is far below a second. */
    if (e >= 1 && SimDreadyTime(device, (uint32_t)e) > now) --e;
    if (e < 1) return 0;
    return e > 0xFFFFFFFFLL ? 0xFFFFFFFFu : (uint32_t)e;
}

/* The latest event whose sentences the receiver has sent by now. */
static uint32_t LatestSerial(const SimDevice *device, int64_t now) {
    const int64_t delay = device->Late ? SIM_LATE_DELAY : SIM_PROMPT_DELAY;
    /* Shifting the clock back by the delay leaves the pulses whose sentences are complete. At 2.3
       seconds after StartSecond, the prompt delay gives event 1 and the late delay gives 0. */
    int64_t e = FloorDiv(now - delay, SIM_TICKS_PER_SECOND) - device->StartSecond;
    if (e < 1) return 0;
    return e > 0xFFFFFFFFLL ? 0xFFFFFFFFu : (uint32_t)e;
}

/* Brings a queue Next..Last up to the event latest, keeping at most the
 * newest SIM_QUEUE_ENTRIES. */
static void Fill(uint32_t *next, uint32_t *last, uint32_t latest) {
    /* Last never moves back, so entries already queued survive a change to the late delay, which
       can lower the latest event by one. */
    if (latest > *last) *last = latest;
    /* The first test guards the unsigned subtraction: an empty queue has Next one above Last, and
       the difference would wrap. With room for 4 entries and Last at 10, Next would move up to 7
       and older events would be lost. */
    if (*last >= *next && *last - *next >= SIM_QUEUE_ENTRIES) *next = *last - SIM_QUEUE_ENTRIES + 1;
}

static void Advance(SimDevice *device, int64_t now) {
    /* The queues hold only ranges of event numbers, brought up to date from the clock on each
       request. The entries themselves are computed when they are read. */
    Fill(&device->PpsNext, &device->PpsLast, LatestPps(device, now));
    Fill(&device->SerialNext, &device->SerialLast, LatestSerial(device, now));
}

/* Next equal to Last + 1 means empty; both ends are included otherwise, so Next 3 and Last 5 give
   3. */
static uint32_t Waiting(uint32_t next, uint32_t last) { return last >= next ? last - next + 1 : 0; }

/* ---- Sentences ---------------------------------------------------------- */

typedef struct Text {
    /* Add writes no NUL. The terminator comes from SimSentencesFor, which zeroes the slots
       beforehand. */
    uint8_t *At;
    uint32_t Length;
    uint32_t Room; /* characters, without the NUL */
} Text;

/* Characters beyond Room are dropped without any report. */
static void Add(Text *t, const char *s) {
    while (*s && t->Length < t->Room) t->At[t->Length++] = (uint8_t)*s++;
}

/* value as exactly width decimal digits (leading zeros). */
static void AddNumber(Text *t, int32_t value, int width) {
    char digits[12];
    int i;
    uint32_t v = value < 0 ? 0u : (uint32_t)value;
    /* width may be at most 11, the last index of digits. Higher digits are cut off, so 123 at
       width 2 gives "23", and negative values print as zeros. */
    digits[width] = '\0';
    for (i = width - 1; i >= 0; --i) {
        digits[i] = (char)('0' + v % 10);
        v /= 10;
    }
    Add(t, digits);
}

/* Closes a sentence: "*", the two hexadecimal digits of the exclusive-or of
 * every character after "$", CR LF. */
static void Finish(Text *t) {
    static const char hex[] = "0123456789ABCDEF";
    uint8_t sum = 0;
    uint32_t i;
    char tail[6];
    /* Starts at 1 to leave out the "$", and runs before the "*" is added, so neither character
       enters the sum. */
    for (i = 1; i < t->Length; ++i) sum ^= t->At[i];
    tail[0] = '*';
    tail[1] = hex[sum >> 4];
    tail[2] = hex[sum & 15];
    tail[3] = '\r';
    tail[4] = '\n';
    tail[5] = '\0';
    Add(t, tail);
}

static void AddClock(Text *t, const Civil *c) {
    AddNumber(t, c->Hour, 2);
    AddNumber(t, c->Minute, 2);
    AddNumber(t, c->Second, 2);
    /* The fraction is constant because sentence times are whole seconds. */
    Add(t, ".00");
}

/* Writes one sentence of the given kind into an 83-byte slot. */
static void Sentence(uint8_t *slot, uint32_t kind, const Civil *c, int32_t satellites) {
    Text t;
    t.At = slot;
    t.Length = 0;
    /* The last byte stays free for the NUL. The longest sentence here, RMC, takes 73 characters
       with its checksum and line end. */
    t.Room = SIM_NMEA_SLOT_BYTES - 1;
    switch (kind) {
        case SimSentenceRmc:
            /* $GPRMC,120000.00,A,4807.038,N,01131.000,E,000.0,084.4,010326,003.1,W*hh */
            Add(&t, "$GPRMC,");
            AddClock(&t, c);
            Add(&t, ",A,4807.038,N,01131.000,E,000.0,084.4,");
            AddNumber(&t, c->Day, 2);
            AddNumber(&t, c->Month, 2);
            /* RMC carries a two-digit year, so 2026 becomes "26"; ZDA below writes all four
               digits. */
            AddNumber(&t, c->Year % 100, 2);
            Add(&t, ",003.1,W");
            break;
        case SimSentenceGga:
            /* $GPGGA,120000.00,4807.038,N,01131.000,E,1,09,0.9,545.4,M,46.9,M,,*hh */
            Add(&t, "$GPGGA,");
            AddClock(&t, c);
            Add(&t, ",4807.038,N,01131.000,E,1,");
            AddNumber(&t, satellites, 2);
            Add(&t, ",0.9,545.4,M,46.9,M,,");
            break;
        case SimSentenceZda:
            /* $GPZDA,120000.00,01,03,2026,00,00*hh */
            Add(&t, "$GPZDA,");
            AddClock(&t, c);
            Add(&t, ",");
            AddNumber(&t, c->Day, 2);
            Add(&t, ",");
            AddNumber(&t, c->Month, 2);
            Add(&t, ",");
            AddNumber(&t, c->Year, 4);
            Add(&t, ",00,00");
            break;
        case SimSentenceGll:
            /* $GPGLL,4807.038,N,01131.000,E,120000.00,A*hh */
            Add(&t, "$GPGLL,4807.038,N,01131.000,E,");
            AddClock(&t, c);
            Add(&t, ",A");
            break;
        default:
            /* $GPGSV,1,1,09,01,40,083,46,02,17,308,41*hh */
            Add(&t, "$GPGSV,1,1,");
            AddNumber(&t, satellites, 2);
            Add(&t, ",01,40,083,46,02,17,308,41");
            break;
    }
    Finish(&t);
}

int32_t SimSentencesFor(const SimDevice *device, uint32_t event, uint8_t *slots) {
    static const uint32_t kinds[] = {SimSentenceRmc, SimSentenceGga, SimSentenceZda,
                                     SimSentenceGll, SimSentenceGsv};
    /* The sentences carry the time of the event's own pulse, not the time at which they are read. */
    const Civil c = CivilFromSecond(device->StartSecond + (int64_t)event);
    int32_t n = 0;
    uint32_t k;
    /* Clears all slots, so unused ones and the tails of shorter sentences hold no old bytes. */
    Zero(slots, SIM_NMEA_SLOTS * SIM_NMEA_SLOT_BYTES);
    for (k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
        /* Disabled kinds leave no gap: with RMC and ZDA alone, they fill slots 0 and 1 and the
           result is 2. */
        if (!(device->Config.Sentences & kinds[k])) continue;
        Sentence(slots + n * SIM_NMEA_SLOT_BYTES, kinds[k], &c, device->Config.Satellites);
        ++n;
    }
    return n;
}

/* ---- Requests ------------------------------------------------------------ */

static void PutPps(const SimDevice *device, uint32_t event, uint8_t *p) {
    PutU32(p, 3); /* bits 0 and 1: a valid mark */
    PutU32(p + 4, event);
    PutU64(p + 8, SimCounterAt(device, SimPulseTime(device, event)));
    PutU64(p + 16, SimCounterAt(device, SimDreadyTime(device, event)));
}

static void PutSerial(const SimDevice *device, uint32_t event, uint8_t *p) {
    PutU32(p, 1);
    PutU32(p + 4, event);
    /* One call fills the slots and supplies the count stored before them. The slots end at 12 + 7
       * 83 = 593, where the padding starts. */
    PutU32(p + 8, (uint32_t)SimSentencesFor(device, event, p + 12));
    Zero(p + 593, 3);
}

static void PutLatestMark(const SimDevice *device, int64_t now, uint8_t *p) {
    /* Worked out from the clock rather than the queue, so reading the latest mark consumes nothing
       and still works after the queues are cleared. */
    const uint32_t pps = LatestPps(device, now);
    const uint32_t distance = device->Late ? 2u : 1u;
    /* The sentences belong to an earlier pulse than the mark: with mark 5, event 4, or event 3
       when late. 0 means there is none yet, and the slots stay zero. */
    const uint32_t serial = pps > distance ? pps - distance : 0u;
    Zero(p, SIM_LATEST_MARK_BYTES);
    /* Before the first mark the block is all zeros, and the request still succeeds with its full
       size. */
    if (pps == 0) return;
    PutU32(p, device->Late ? 3u : 7u);
    PutU32(p + 4, pps);
    PutU32(p + 8, serial);
    PutU64(p + 16, SimCounterAt(device, SimPulseTime(device, pps)));
    PutU64(p + 24, SimCounterAt(device, SimDreadyTime(device, pps)));
    if (serial != 0) PutU32(p + 32, (uint32_t)SimSentencesFor(device, serial, p + 36));
}

/* Hands out up to the room of out from a queue, oldest first. */
static int32_t Drain(const SimDevice *device, uint32_t *next, uint32_t last, uint32_t size,
                     void (*put)(const SimDevice *, uint32_t, uint8_t *), uint8_t *out,
                     uint32_t outSize, uint32_t *returned) {
    uint32_t n = 0;
    /* Room for less than one entry is an error, while an empty queue succeeds with 0 bytes. */
    if (outSize < size) return SimBufferTooSmall;
    /* Only whole entries are written: 60 bytes hold two 24-byte PPS entries. Moving Next along
       with each one means no entry is handed out twice. */
    while (*next <= last && n < outSize / size && n < SIM_QUEUE_ENTRIES) {
        put(device, *next, out + n * size);
        ++*next;
        ++n;
    }
    *returned = n * size;
    return SimOk;
}

static int32_t Value(uint32_t v, uint8_t *out, uint32_t outSize, uint32_t *returned) {
    if (outSize < 4) return SimBufferTooSmall;
    PutU32(out, v);
    *returned = 4;
    return SimOk;
}

void SimDefaultConfig(SimConfig *config) {
    config->CounterFreq = 10000000u;
    /* Set so that the counter passes 2^32 twenty seconds after the start at the default frequency,
       which soon exercises counts that need more than 32 bits. */
    config->CounterStart = 0x100000000ull - 20ull * 10000000u;
    config->Sentences = SimSentenceDefault;
    config->Satellites = 9;
}

void SimDeviceStart(SimDevice *device, const SimConfig *config, int64_t now) {
    device->Config = *config;
    /* The upper limit keeps the products in SimCounterAt within 64 bits; values outside the range
       fall back to the default. */
    if (device->Config.CounterFreq == 0 || device->Config.CounterFreq > 0x7FFFFFFFu)
        device->Config.CounterFreq = 10000000u;
    /* The sentences give the satellite count two digits, hence the limit of 99. */
    if (device->Config.Satellites < 0 || device->Config.Satellites > 99) device->Config.Satellites = 9;
    device->StartTicks = now;
    device->StartSecond = FloorDiv(now, SIM_TICKS_PER_SECOND);
    /* Next 1 and Last 0 form an empty queue; event 0, the second of the start itself, is never
       queued. */
    device->PpsNext = 1;
    device->PpsLast = 0;
    device->SerialNext = 1;
    device->SerialLast = 0;
    device->SerialPort = 0;
    device->InterruptMode = 0;
    device->Late = 0;
}

int32_t SimDeviceRequest(SimDevice *device, int64_t now, uint32_t code, const uint8_t *in,
                         uint32_t inSize, uint8_t *out, uint32_t outSize, uint32_t *returned) {
    *returned = 0;
    /* Done before any command, so that clearing a queue also drops events that became due since
       the last request. */
    Advance(device, now);
    switch (code) {
        case SIM_COMMAND_900:
            /* Empties the queue by moving Next past Last. Last must keep its value, because Fill
               would otherwise take old events for new ones. */
            device->PpsNext = device->PpsLast + 1;
            return SimOk;
        case SIM_COMMAND_901:
            device->SerialNext = device->SerialLast + 1;
            return SimOk;
        case SIM_COMMAND_903:
            device->PpsNext = device->PpsLast + 1;
            device->SerialNext = device->SerialLast + 1;
            return SimOk;
        case SIM_SET_SWITCH_904:
            if (inSize < 4) return SimBufferTooSmall;
            /* Any value other than 1 switches back to prompt sentences. */
            device->Late = GetU32(in) == 1;
            return SimOk;
        case SIM_SET_SERIAL_MODE: {
            int32_t port, mode;
            if (inSize < SIM_SERIAL_MODE_BYTES || outSize < SIM_SERIAL_MODE_BYTES)
                return SimBufferTooSmall;
            port = (int32_t)GetU32(in);
            mode = (int32_t)GetU32(in + 4);
            /* Both values are checked before either is stored, so a refused request leaves the
               earlier mode in place. */
            if ((port != 1 && port != 2) || (mode != 0 && mode != 1)) return SimBadParameter;
            device->SerialPort = port;
            device->InterruptMode = mode;
            PutU32(out, (uint32_t)port);
            PutU32(out + 4, (uint32_t)mode);
            *returned = SIM_SERIAL_MODE_BYTES;
            return SimOk;
        }
        case SIM_GET_VALUE_906:
            /* Counting does not consume entries; the read requests below do. */
            return Value(Waiting(device->PpsNext, device->PpsLast), out, outSize, returned);
        case SIM_GET_VALUE_907:
            return Value(Waiting(device->SerialNext, device->SerialLast), out, outSize, returned);
        case SIM_GET_COUNTER_FREQ:
            return Value(device->Config.CounterFreq, out, outSize, returned);
        case SIM_GET_LATEST_MARK:
            if (outSize < SIM_LATEST_MARK_BYTES) return SimBufferTooSmall;
            PutLatestMark(device, now, out);
            *returned = SIM_LATEST_MARK_BYTES;
            return SimOk;
        case SIM_READ_PPS:
            return Drain(device, &device->PpsNext, device->PpsLast, SIM_PPS_ENTRY_BYTES, PutPps, out,
                         outSize, returned);
        case SIM_READ_SERIAL:
            return Drain(device, &device->SerialNext, device->SerialLast, SIM_SERIAL_ENTRY_BYTES,
                         PutSerial, out, outSize, returned);
        default:
            return SimUnknownRequest;
    }
}
