// SPDX-License-Identifier: MIT
// Device access: opening the driver, its requests, the mark reads and the
// preparation of the receiver's serial port. Every system call goes through
// the system layer (sys/gavrok_sys.h).
#include "gavrok_device.h"

#include <string.h>

#include "gavrok_error.h"
#include "gavrok_report_internal.h"
#include "gavrok_merge.h"
#include "sys/gavrok_sys.h"

static_assert(IOCTL_GAVROK_COMMAND_900 == 0xDD47A400u, "0x900");
static_assert(IOCTL_GAVROK_COMMAND_901 == 0xDD47A404u, "0x901");
static_assert(IOCTL_GAVROK_SET_SERIAL_MODE == 0xDD47E408u, "0x902");
static_assert(IOCTL_GAVROK_COMMAND_903 == 0xDD47A40Cu, "0x903");
static_assert(IOCTL_GAVROK_SET_SWITCH_904 == 0xDD47A410u, "0x904");
static_assert(IOCTL_GAVROK_GET_VALUE_906 == 0xDD476418u, "0x906");
static_assert(IOCTL_GAVROK_GET_VALUE_907 == 0xDD47641Cu, "0x907");
static_assert(IOCTL_GAVROK_GET_COUNTER_FREQ == 0xDD476420u, "0x908");
static_assert(IOCTL_GAVROK_GET_LATEST_MARK == 0xDD476424u, "0x909");
static_assert(IOCTL_GAVROK_READ_PPS == 0xDD47642Eu, "0x90B");
static_assert(IOCTL_GAVROK_READ_SERIAL == 0xDD476432u, "0x90C");

namespace {

// Messages of a port that opened but could not be configured, by the
// GavrokCom... code of the step that failed.
// Held as arrays, not pointers, so the table is read-only data.
const char kComMessages[][40] = {
    "",
    "Failed to get state of COM port\n",
    "Failed to set Timeouts for COM port\n",
    "Failed to set State for COM port\n",
};

// A request with a 4-byte input and no output. The commands 0x900, 0x901
// and 0x903 carry no value; their input is 0 rather than whatever the stack
// held.
int Command(GavrokHandle handle, uint32_t code, uint32_t input) {
    return GavrokDeviceRequest(handle, code, &input, sizeof input, nullptr, 0, nullptr);
}

// A request with a 4-byte output and no input. The answer goes to a place
// of the library first, so a null place only means it is not wanted.
int Value(GavrokHandle handle, uint32_t code, uint32_t *value) {
    uint32_t answer = 0;
    if (value) *value = 0;
    const int ok = GavrokDeviceRequest(handle, code, nullptr, 0, &answer, sizeof answer, nullptr);
    if (value) *value = answer;
    return ok;
}

uint32_t ReadMarks(GavrokHandle handle, uint32_t code, void *entries, uint32_t entryBytes,
                   uint32_t limit, GavrokError *error) {
    if (limit == 0) {
        GavrokReportError(error, GavrokErrorNone);
        return 0;
    }
    const uint32_t room = limit < GAVROK_MARKS_PER_READ ? limit : GAVROK_MARKS_PER_READ;
    uint32_t returned = 0;
    if (!GavrokDeviceRequest(handle, code, nullptr, 0, entries, room * entryBytes, &returned)) {
        GavrokReportError(error, GavrokErrorDriverRequest);
        return 0;
    }
    GavrokReportError(error, GavrokErrorNone);
    // A driver that reports more than it was offered does not make the
    // caller read past the buffer it gave.
    const uint32_t count = returned / entryBytes;
    return count < room ? count : room;
}

GavrokHandle OpenFailed(GavrokError *error) {
    GavrokLastError = GavrokSysLastError();
    GavrokReportError(error, GavrokErrorDeviceDriver);
    return GAVROK_INVALID_HANDLE;
}

}  // namespace

extern "C" {

int GavrokDeviceRequest(GavrokHandle handle, uint32_t code, void *input, uint32_t inputSize,
                        void *output, uint32_t outputSize, uint32_t *returned) {
    if (handle == GAVROK_INVALID_HANDLE) {
        GavrokLastError = GAVROK_ERROR_INVALID_HANDLE;
        return 0;
    }
    // The system always gets a byte-count place of ours: it starts at 0, so
    // a failed request reports 0 bytes.
    uint32_t count = 0;
    const int ok = GavrokSysIoctl(handle, code, input, inputSize, output, outputSize, &count);
    if (returned) *returned = count;
    GavrokLastError = ok ? 0 : GavrokSysLastError();
    return ok ? 1 : 0;
}

GavrokHandle GavrokOpenDevice(const char *name, GavrokError *error) {
    GavrokHandle handle = GavrokSysOpenDriver(name);
    if (handle == GAVROK_INVALID_HANDLE) return OpenFailed(error);
    GavrokLastError = 0;
    return handle;
}

GavrokHandle GavrokOpen(const char *name, int32_t serialPort, GavrokError *error) {
    GavrokClearError();
    if (serialPort < 1 || serialPort > 8) {
        GavrokReportError(error, GavrokErrorSerialNum);
        return GAVROK_INVALID_HANDLE;
    }
    GavrokHandle handle = GavrokSysOpenDriver(name);
    if (handle == GAVROK_INVALID_HANDLE) return OpenFailed(error);
    GavrokLastError = 0;
    if (!GavrokInitComPort(serialPort)) {
        GavrokSysClose(&handle);
        GavrokReportError(error, GavrokErrorSerialPort);
        return GAVROK_INVALID_HANDLE;
    }
    if (!GavrokSetSerialMode(handle, serialPort, 1)) {
        GavrokFormatError("Could not init serial port,interrupt mode\n");
        GavrokSysClose(&handle);
        GavrokReportError(error, GavrokErrorSerialPort);
        return GAVROK_INVALID_HANDLE;
    }
    GavrokMergeReset();
    return handle;
}

int GavrokClose(GavrokHandle handle) {
    if (handle == GAVROK_INVALID_HANDLE) {
        GavrokLastError = GAVROK_ERROR_INVALID_HANDLE;
        return 0;
    }
    if (!GavrokSysClose(&handle)) {
        GavrokLastError = GavrokSysLastError();
        return 0;
    }
    GavrokLastError = 0;
    return 1;
}

int GavrokCommand900(GavrokHandle handle) { return Command(handle, IOCTL_GAVROK_COMMAND_900, 0); }
int GavrokCommand901(GavrokHandle handle) { return Command(handle, IOCTL_GAVROK_COMMAND_901, 0); }
int GavrokCommand903(GavrokHandle handle) { return Command(handle, IOCTL_GAVROK_COMMAND_903, 0); }

int GavrokSetSwitch904(GavrokHandle handle, int32_t onOff) {
    return Command(handle, IOCTL_GAVROK_SET_SWITCH_904, onOff == 1 ? 1u : 0u);
}

int GavrokGetValue906(GavrokHandle handle, uint32_t *value) {
    return Value(handle, IOCTL_GAVROK_GET_VALUE_906, value);
}

int GavrokGetValue907(GavrokHandle handle, uint32_t *value) {
    return Value(handle, IOCTL_GAVROK_GET_VALUE_907, value);
}

int GavrokGetCounterFreq(GavrokHandle handle, int32_t *frequency) {
    uint32_t answer = 0;
    const int ok = Value(handle, IOCTL_GAVROK_GET_COUNTER_FREQ, &answer);
    if (frequency) *frequency = static_cast<int32_t>(answer);
    return ok;
}

uint32_t GavrokReadPpsMarks(GavrokHandle handle, GpsPpsRecord *entries, uint32_t limit,
                            GavrokError *error) {
    return ReadMarks(handle, IOCTL_GAVROK_READ_PPS, entries, GAVROK_PPS_RECORD_BYTES, limit,
                     error);
}

uint32_t GavrokReadSerialMarks(GavrokHandle handle, GpsSerialRecord *entries, uint32_t limit,
                               GavrokError *error) {
    return ReadMarks(handle, IOCTL_GAVROK_READ_SERIAL, entries, GAVROK_SERIAL_RECORD_BYTES,
                     limit, error);
}

int GavrokSetSerialMode(GavrokHandle handle, int32_t serialPort, int32_t interruptMode) {
    if ((serialPort != 1 && serialPort != 2) || (interruptMode != 0 && interruptMode != 1))
        return 0;
    // Port and mode, little-endian i32 each; the answer comes back into the
    // same bytes and is not looked at.
    uint8_t buffer[GAVROK_SERIAL_MODE_BYTES];
    const uint32_t words[2] = {static_cast<uint32_t>(serialPort),
                               static_cast<uint32_t>(interruptMode)};
    for (int i = 0; i < 8; ++i) buffer[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    return GavrokDeviceRequest(handle, IOCTL_GAVROK_SET_SERIAL_MODE, buffer, sizeof buffer,
                               buffer, sizeof buffer, nullptr);
}

int GavrokInitComPort(int32_t serialPort) {
    const char *name = serialPort == 1 ? "COM1" : serialPort == 2 ? "COM2" : nullptr;
    if (!name) return 0;
    GavrokHandle port = GavrokSysOpenComPort(name);
    if (port == GAVROK_INVALID_HANDLE) return 0;
    const int step = GavrokSysConfigureComPort(port);
    if (step >= GavrokComGetStateFailed && step <= GavrokComSetStateFailed)
        GavrokFormatError("%s", kComMessages[step]);
    GavrokSysCloseComPort(port);
    return step == GavrokComConfigured ? 1 : 0;
}

int32_t GavrokCounterDiff(uint64_t a, uint64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a - b));
}

}  // extern "C"
