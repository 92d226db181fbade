// SPDX-License-Identifier: MIT
// The test double of the system layer: records what it is asked and answers
// what the test set in GavrokFake. It never touches the machine.
#include "sys_fake.h"

#include <stdio.h>
#include <string.h>

#include "gavrok_error.h"

namespace {

// Windows' code for a buffer the system cannot reach, which the real layers
// give for a null buffer with a size above 0.
const uint32_t kNoAccess = 998;

// Records a device call; true when it is the one to fail (its code is then
// the system's last error).
bool Record(int32_t kind, GavrokFakeCall **call) {
    static GavrokFakeCall spare;
    const int32_t n = GavrokFake.CallCount++;
    GavrokFakeCall *c = n < GAVROK_FAKE_CALLS ? &GavrokFake.Calls[n] : &spare;
    memset(c, 0, sizeof *c);
    c->Kind = kind;
    c->Handle = GAVROK_INVALID_HANDLE;
    *call = c;
    if (GavrokFake.FailCall != n + 1) return false;
    c->Failed = 1;
    GavrokFake.LastError = GavrokFake.FailError;
    return true;
}

void SetName(GavrokFakeCall *c, const char *name) {
    snprintf(c->Name, sizeof c->Name, "%s", name ? name : "(null)");
}

}  // namespace

extern "C" {

GavrokFakeState GavrokFake;

void GavrokFakeReset(void) { memset(&GavrokFake, 0, sizeof GavrokFake); }

int32_t GavrokFakeCount(int32_t kind) {
    int32_t n = 0;
    for (int32_t i = 0; i < GavrokFake.CallCount && i < GAVROK_FAKE_CALLS; ++i)
        if (GavrokFake.Calls[i].Kind == kind) ++n;
    return n;
}

int64_t GavrokSysClockSeconds(void) {
    ++GavrokFake.ClockReads;
    return GavrokFake.ClockSeconds;
}

int GavrokSysSetSystemTime(const GavrokClockFields *fields) {
    ++GavrokFake.SetTimeCalls;
    GavrokFake.SetTimeFields = *fields;
    if (GavrokFake.SetTimeError != 0) {
        GavrokLastError = GavrokFake.SetTimeError;
        return 0;
    }
    return 1;
}

GavrokHandle GavrokSysOpenDriver(const char *name) {
    GavrokFakeCall *c;
    const bool fail = Record(GavrokFakeOpenDriver, &c);
    SetName(c, name);
    return fail ? GAVROK_INVALID_HANDLE : GAVROK_FAKE_DRIVER;
}

int GavrokSysClose(GavrokHandle *handle) {
    GavrokFakeCall *c;
    const bool fail = Record(GavrokFakeClose, &c);
    c->Handle = *handle;
    *handle = GAVROK_INVALID_HANDLE;
    return fail ? 0 : 1;
}

int GavrokSysIoctl(GavrokHandle handle, uint32_t code, void *input, uint32_t inputSize,
                   void *output, uint32_t outputSize, uint32_t *returned) {
    GavrokFakeCall *c;
    const bool fail = Record(GavrokFakeIoctl, &c);
    c->Handle = handle;
    c->Code = code;
    c->InputSize = inputSize;
    c->OutputSize = outputSize;
    c->OutputGiven = output != nullptr;
    if (input)
        memcpy(c->Input, input,
               inputSize < GAVROK_FAKE_INPUT_BYTES ? inputSize : GAVROK_FAKE_INPUT_BYTES);
    if (fail) return 0;
    if ((!input && inputSize > 0) || (!output && outputSize > 0)) {
        c->Failed = 1;
        GavrokFake.LastError = kNoAccess;
        return 0;
    }
    if (!GavrokFake.Device) {
        *returned = 0;
        return 1;
    }
    uint32_t count = 0, error = 0;
    if (!GavrokFake.Device(code, input, inputSize, output, outputSize, &count, &error)) {
        c->Failed = 1;
        GavrokFake.LastError = error;
        return 0;
    }
    *returned = count;
    return 1;
}

uint32_t GavrokSysLastError(void) { return GavrokFake.LastError; }

GavrokHandle GavrokSysOpenComPort(const char *portName) {
    GavrokFakeCall *c;
    const bool fail = Record(GavrokFakeOpenComPort, &c);
    SetName(c, portName);
    return fail ? GAVROK_INVALID_HANDLE : GAVROK_FAKE_PORT;
}

int GavrokSysConfigureComPort(GavrokHandle port) {
    GavrokFakeCall *c;
    const bool fail = Record(GavrokFakeConfigureComPort, &c);
    c->Handle = port;
    if (!fail) return GavrokComConfigured;
    return GavrokFake.FailComStep != 0 ? GavrokFake.FailComStep : GavrokComGetStateFailed;
}

int GavrokSysCloseComPort(GavrokHandle port) {
    GavrokFakeCall *c;
    const bool fail = Record(GavrokFakeCloseComPort, &c);
    c->Handle = port;
    return fail ? 0 : 1;
}

}  // extern "C"
