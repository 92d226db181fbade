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
} GavrokFakeState;

extern GavrokFakeState GavrokFake;

/* Zeroes every field of GavrokFake. */
void GavrokFakeReset(void);

#ifdef __cplusplus
}
#endif

#endif
