// SPDX-License-Identifier: MIT
// The system layer on Windows: the clock through GetSystemTimeAsFileTime
// and SetSystemTime (both UTC); the driver through CreateFileA,
// DeviceIoControl and CloseHandle; the serial ports through the
// communications calls.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "gavrok_error.h"
#include "gavrok_sys.h"

namespace {

// 100-ns FILETIME ticks per second, and seconds from 1601-01-01 to
// 1970-01-01.
const int64_t kTicksPerSecond = 10000000;
const int64_t kEpochOffset = 11644473600LL;

bool FitsWord(int32_t v) { return v >= 0 && v <= 0xFFFF; }

}  // namespace

extern "C" {

int64_t GavrokSysClockSeconds(void) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return static_cast<int64_t>(t.QuadPart / kTicksPerSecond) - kEpochOffset;
}

int GavrokSysSetSystemTime(const GavrokClockFields *fields) {
    const GavrokClockFields &f = *fields;
    // A field that does not fit the call's 16-bit words would wrap into
    // another valid-looking value; refuse it as the call refuses bad fields.
    if (!FitsWord(f.Year) || !FitsWord(f.Month) || !FitsWord(f.Day) || !FitsWord(f.Hour) ||
        !FitsWord(f.Minute) || !FitsWord(f.Second) || !FitsWord(f.Millisecond)) {
        GavrokLastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(f.Year);
    st.wMonth = static_cast<WORD>(f.Month);
    st.wDayOfWeek = 7;  // ignored by the call
    st.wDay = static_cast<WORD>(f.Day);
    st.wHour = static_cast<WORD>(f.Hour);
    st.wMinute = static_cast<WORD>(f.Minute);
    st.wSecond = static_cast<WORD>(f.Second);
    st.wMilliseconds = static_cast<WORD>(f.Millisecond);
    if (!SetSystemTime(&st)) {
        GavrokLastError = GetLastError();
        return 0;
    }
    return 1;
}

GavrokHandle GavrokSysOpenDriver(const char *name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GAVROK_INVALID_HANDLE;
    }
    // "\\.\" and the name; a name that does not fit is refused rather
    // than cut, which could open another device.
    char path[GAVROK_DEVICE_PATH_BYTES];
    if (strlen(name) + 4 >= sizeof path) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return GAVROK_INVALID_HANDLE;
    }
    snprintf(path, sizeof path, "\\\\.\\%s", name);
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

int GavrokSysClose(GavrokHandle *handle) {
    const BOOL ok = CloseHandle(*handle);
    *handle = GAVROK_INVALID_HANDLE;
    return ok ? 1 : 0;
}

int GavrokSysIoctl(GavrokHandle handle, uint32_t code, void *input, uint32_t inputSize,
                   void *output, uint32_t outputSize, uint32_t *returned) {
    if ((!input && inputSize > 0) || (!output && outputSize > 0)) {
        SetLastError(ERROR_NOACCESS);
        return 0;
    }
    DWORD count = *returned;
    const BOOL ok =
        DeviceIoControl(handle, code, input, inputSize, output, outputSize, &count, nullptr);
    *returned = count;
    return ok ? 1 : 0;
}

uint32_t GavrokSysLastError(void) { return GetLastError(); }

GavrokHandle GavrokSysOpenComPort(const char *portName) {
    return CreateFileA(portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

int GavrokSysConfigureComPort(GavrokHandle port) {
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = 28;
    if (!GetCommState(port, &dcb)) return GavrokComGetStateFailed;
    dcb.BaudRate = 4800;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.EofChar = 0x0A;
    dcb.EvtChar = 0x0A;
    // Reads return at once with whatever has arrived.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(port, &timeouts)) return GavrokComSetTimeoutsFailed;
    if (!SetCommState(port, &dcb)) return GavrokComSetStateFailed;
    EscapeCommFunction(port, CLRRTS);
    SetCommMask(port, EV_RXFLAG | EV_RING);
    PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return GavrokComConfigured;
}

int GavrokSysCloseComPort(GavrokHandle port) { return CloseHandle(port) ? 1 : 0; }

}  // extern "C"
