/* SPDX-License-Identifier: MIT */
/* The test double of the system layer (sys_fake.cpp), linked into the
 * tests in place of the platform's layer. It never touches the machine: it
 * records what it was asked and answers what the test set up. Tests call
 * GavrokFakeReset() first. */
#ifndef GAVROK_SYS_SYS_FAKE_H
#define GAVROK_SYS_SYS_FAKE_H

#include <stdint.h>

#include "gavrok_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The device routines, as recorded in GavrokFakeCall.Kind. */
enum {
    GavrokFakeOpenDriver = 1,
    GavrokFakeClose,
    GavrokFakeIoctl,
    GavrokFakeOpenComPort,
    GavrokFakeConfigureComPort,
    GavrokFakeCloseComPort
};

/* The handles the fake opens. */
#define GAVROK_FAKE_DRIVER ((GavrokHandle)(intptr_t)0x4711)
#define GAVROK_FAKE_PORT ((GavrokHandle)(intptr_t)0x4712)

#define GAVROK_FAKE_CALLS 32
#define GAVROK_FAKE_INPUT_BYTES 16

/* One call of a device routine. */
typedef struct GavrokFakeCall {
    int32_t Kind;
    char Name[320];      /* OpenDriver, OpenComPort: the name given ("(null)" for none) */
    GavrokHandle Handle; /* the handle given; for Close the value *handle had */
    uint32_t Code;       /* Ioctl: the request ... */
    uint32_t InputSize, OutputSize;
    uint8_t Input[GAVROK_FAKE_INPUT_BYTES]; /* ... its first input bytes */
    int32_t OutputGiven;                    /* ... whether the output pointer was not null */
    int32_t Failed;                         /* the fake made this call fail */
} GavrokFakeCall;

/* The device behind GavrokSysIoctl. Returns 1 with *returned set, or 0
 * with the system's code in *error. */
typedef int (*GavrokFakeDevice)(uint32_t code, const void *input, uint32_t inputSize,
                                void *output, uint32_t outputSize, uint32_t *returned,
                                uint32_t *error);

typedef struct GavrokFakeState {
    /* What GavrokSysClockSeconds returns. */
    int64_t ClockSeconds;
    /* Calls of GavrokSysClockSeconds. */
    int32_t ClockReads;

    /* 0: GavrokSysSetSystemTime succeeds. Otherwise it fails, storing this
     * code in GavrokLastError. */
    uint32_t SetTimeError;
    /* Calls of GavrokSysSetSystemTime, and the fields of the last one (also
     * recorded when the call was made to fail). */
    int32_t SetTimeCalls;
    GavrokClockFields SetTimeFields;

    /* Calls of the device routines (GavrokSysLastError excepted), in order;
     * the first GAVROK_FAKE_CALLS are kept, CallCount counts them all. */
    GavrokFakeCall Calls[GAVROK_FAKE_CALLS];
    int32_t CallCount;
    /* 0: the device routines succeed. N: the Nth of their calls (from 1)
     * fails with FailError as the system's code; a failing
     * GavrokSysConfigureComPort reports FailComStep (0 counts as
     * GavrokComGetStateFailed). */
    int32_t FailCall;
    uint32_t FailError;
    int32_t FailComStep;
    /* The driver's answers; null: every request succeeds with 0 bytes. */
    GavrokFakeDevice Device;
    /* What GavrokSysLastError returns: the code of the last failure. */
    uint32_t LastError;
} GavrokFakeState;

extern GavrokFakeState GavrokFake;

/* Zeroes every field of GavrokFake. */
void GavrokFakeReset(void);

/* The number of recorded calls of a kind. */
int32_t GavrokFakeCount(int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
