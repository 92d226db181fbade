// The test double of the system layer: records what it is asked and answers
// what the test set in GavrokFake. It never touches the machine.
#include "sys_fake.h"

#include <string.h>

#include "gavrok_error.h"

extern "C" {

GavrokFakeState GavrokFake;

void GavrokFakeReset(void) { memset(&GavrokFake, 0, sizeof GavrokFake); }

int64_t GavrokSysClockSeconds(void) {
    ++GavrokFake.ClockReads;
    return GavrokFake.ClockSeconds;
}

int GavrokSysSetSystemTime(double seconds, int32_t year, int32_t month, int32_t day,
                           int32_t hour, int32_t minute, int32_t second, int32_t mode) {
    ++GavrokFake.SetTimeCalls;
    GavrokClockFieldsFor(seconds, year, month, day, hour, minute, second, mode,
                         &GavrokFake.SetTimeFields);
    if (GavrokFake.SetTimeError != 0) {
        GavrokLastError = GavrokFake.SetTimeError;
        return 0;
    }
    return 1;
}

}  // extern "C"
