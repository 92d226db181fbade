/* SPDX-License-Identifier: MIT */
/* The stand-in GAVROK timing device: one model of the device, wrapped by a
 * Windows kernel-mode driver (gavrokkd.c) and by a Linux daemon
 * (gavroksimd.c). It answers the driver's I/O control codes with the
 * driver's buffer layouts, so that applications and the library can be run
 * without the board.
 *
 * What it simulates, from the host's UTC clock (the shell passes the time of
 * every request; the model keeps no timer and no thread):
 *   - a free-running on-board counter of Config.CounterFreq counts per
 *     second, started at Config.CounterStart when the device starts;
 *   - a PPS pulse at every whole second of UTC after the start; event 1 is
 *     the first one. Each pulse latches CountAtPps at the pulse and
 *     CountAtDready at the data-ready of the marked sample point, 1 to 10 ms
 *     later (the A/D clock's phase is not tied to UTC, so it changes from
 *     pulse to pulse);
 *   - the receiver's NMEA sentences for each event (RMC, GGA, GSV by
 *     default, as the recording simulator writes them), complete 0.45 s after
 *     their pulse, or 1.45 s after it while the "late sentences" switch is on;
 *   - the PPS and serial mark queues, 300 entries each (when more wait, the
 *     oldest go), emptied by the read requests;
 *   - the latest-mark block: the latest pulse with the sentences of the event
 *     one before it (Flags 7), or two before it while sentences are late
 *     (Flags 3).
 *
 * The requests that the library passes on without interpreting do this here:
 *   0x900 empties the PPS queue; 0x901 empties the serial queue; 0x903
 *   empties both; 0x904 with 1 makes the sentences late, with any other value
 *   prompt; 0x906 gives the number of PPS entries waiting; 0x907 the number of
 *   serial entries waiting.
 * The serial-mode request takes ports 1 and 2 and modes 0 and 1 and answers
 * with the port and mode in effect. Any other code is refused.
 *
 * Plain C without the C library and without allocation: the state is one
 * SimDevice that the shell owns; every buffer is the caller's. The shell
 * serialises the calls.
 */
#ifndef QK_SIM_GAVROK_SIM_H
#define QK_SIM_GAVROK_SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The model's unit of host time: 100 ns, counted from 1970-01-01 UTC. */
#define SIM_TICKS_PER_SECOND 10000000LL

/* Entries a mark queue holds. */
#define SIM_QUEUE_ENTRIES 300u

#define SIM_PPS_ENTRY_BYTES 24u
#define SIM_SERIAL_ENTRY_BYTES 596u
#define SIM_LATEST_MARK_BYTES 624u
#define SIM_SERIAL_MODE_BYTES 8u
#define SIM_NMEA_SLOTS 7
#define SIM_NMEA_SLOT_BYTES 83

/* The control codes the model answers: device type 0xDD47, function, access,
 * method (0 buffered, 2 out direct). */
#define SIM_CODE(function, access, method) \
    ((0xDD47u << 16) | ((uint32_t)(access) << 14) | ((uint32_t)(function) << 2) | (uint32_t)(method))
#define SIM_COMMAND_900 SIM_CODE(0x900, 2, 0)
#define SIM_COMMAND_901 SIM_CODE(0x901, 2, 0)
#define SIM_SET_SERIAL_MODE SIM_CODE(0x902, 3, 0)
#define SIM_COMMAND_903 SIM_CODE(0x903, 2, 0)
#define SIM_SET_SWITCH_904 SIM_CODE(0x904, 2, 0)
#define SIM_GET_VALUE_906 SIM_CODE(0x906, 1, 0)
#define SIM_GET_VALUE_907 SIM_CODE(0x907, 1, 0)
#define SIM_GET_COUNTER_FREQ SIM_CODE(0x908, 1, 0)
#define SIM_GET_LATEST_MARK SIM_CODE(0x909, 1, 0)
#define SIM_READ_PPS SIM_CODE(0x90B, 1, 2)
#define SIM_READ_SERIAL SIM_CODE(0x90C, 1, 2)

/* The sentences the receiver sends for each event, in this order. */
enum {
    SimSentenceRmc = 1,
    SimSentenceGga = 2,
    SimSentenceZda = 4,
    SimSentenceGll = 8,
    SimSentenceGsv = 16,
    SimSentenceDefault = SimSentenceRmc | SimSentenceGga | SimSentenceGsv
};

/* Results of a request; the shells turn them into their system's codes. */
enum {
    SimOk = 0,
    SimUnknownRequest = 1, /* no such control code */
    SimBufferTooSmall = 2, /* an input or output smaller than the request needs */
    SimBadParameter = 3    /* serial port not 1 or 2, or mode not 0 or 1 */
};

typedef struct SimConfig {
    uint32_t CounterFreq;  /* counts per second, 1 to 2^31 - 1 */
    uint64_t CounterStart; /* counter value at the start */
    uint32_t Sentences;    /* SimSentence... bits; 0 sends none */
    int32_t Satellites;    /* the count in GGA and GSV, 0 to 99 */
} SimConfig;

typedef struct SimDevice {
    SimConfig Config;
    int64_t StartTicks;  /* host time of the start */
    int64_t StartSecond; /* event e is the pulse at second StartSecond + e */
    /* Each queue holds the events Next..Last (empty when Next > Last); an
     * entry is made from its event number when it is read. */
    uint32_t PpsNext, PpsLast;
    uint32_t SerialNext, SerialLast;
    int32_t SerialPort, InterruptMode; /* 0 until the serial-mode request */
    int32_t Late;                      /* sentences 1.45 s after their pulse */
} SimDevice;

/* The configuration of the device that the shells start by default:
 * a 10 MHz counter whose low word wraps 20 s after the start, RMC, GGA and
 * GSV sentences, 9 satellites. */
void SimDefaultConfig(SimConfig *config);

/* Starts the device at host time now: queues empty, no serial mode, prompt
 * sentences, the first pulse at the next whole second. A counter frequency
 * of 0 or above 2^31 - 1 is taken as the default one. */
void SimDeviceStart(SimDevice *device, const SimConfig *config, int64_t now);

/* Answers one request at host time now. in holds inSize bytes, out has room
 * for outSize; they may be the same buffer (the input is read before the
 * output is written). *returned receives the bytes written to out (0 when
 * the request fails). Returns SimOk or the reason of the refusal. */
int32_t SimDeviceRequest(SimDevice *device, int64_t now, uint32_t code, const uint8_t *in,
                         uint32_t inSize, uint8_t *out, uint32_t outSize, uint32_t *returned);

/* Host time of the pulse of an event, and of the data-ready of its marked
 * sample point. */
int64_t SimPulseTime(const SimDevice *device, uint32_t event);
int64_t SimDreadyTime(const SimDevice *device, uint32_t event);

/* The on-board counter at host time t (t not before the start). */
uint64_t SimCounterAt(const SimDevice *device, int64_t t);

/* Writes the sentences of an event's second into the seven 83-byte slots at
 * slots (all 581 bytes are written; unused bytes 0) and returns how many
 * slots are in use. */
int32_t SimSentencesFor(const SimDevice *device, uint32_t event, uint8_t *slots);

#ifdef __cplusplus
}
#endif

#endif
