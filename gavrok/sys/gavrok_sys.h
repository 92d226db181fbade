/* SPDX-License-Identifier: MIT */
/* The system layer of the GPS timing library: every operating-system call
 * the library makes goes through the routines declared here. One
 * implementation per platform is chosen by the build (sys_win.cpp,
 * sys_posix.cpp); the tests link sys_fake.cpp instead, which records the
 * calls and can be told to fail them (sys_fake.h).
 *
 * Each routine returns what its comment says and writes GavrokLastError
 * only where its comment says so; the operations above the layer decide
 * everything else.
 */
#ifndef GAVROK_SYS_GAVROK_SYS_H
#define GAVROK_SYS_GAVROK_SYS_H

#include <stdint.h>

#include "gavrok_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Clock ---------------------------------------------------------- */

/* The UTC fields the clock is set to, finished by the library: a date of
 * the Gregorian calendar and a time of day (the library gives whole seconds,
 * Millisecond 0). */
typedef struct GavrokClockFields {
    int32_t Year;
    int32_t Month;
    int32_t Day;
    int32_t Hour;
    int32_t Minute;
    int32_t Second;
    int32_t Millisecond;
} GavrokClockFields;

/* The system clock as whole seconds since 1970-01-01 00:00:00 UTC.
 * Does not fail; does not touch GavrokLastError. */
int64_t GavrokSysClockSeconds(void);

/* Sets the system clock, as UTC, to *fields (required). Returns 1 on
 * success, GavrokLastError untouched; returns 0 when the system refuses (or
 * the fields are no moment the system can hold), with the system's error
 * number (Windows: GetLastError, POSIX: errno) in GavrokLastError. */
int GavrokSysSetSystemTime(const GavrokClockFields *fields);

/* ---- Driver and serial port -----------------------------------------
 * None of these writes GavrokLastError: a routine that fails leaves its
 * reason for GavrokSysLastError, and the device operations decide what to
 * record. Handles are the system's own (GavrokHandle), invalid ones
 * GAVROK_INVALID_HANDLE. */

/* The longest device path, with its NUL. */
#define GAVROK_DEVICE_PATH_BYTES 256

/* Opens the driver installed as name for reading and writing, shared with
 * other openers (Windows: "\\.\<name>"). A null name, or one whose device
 * path does not fit GAVROK_DEVICE_PATH_BYTES, is refused before any system
 * call (the system's "invalid parameter" and "name too long" codes).
 * Returns the handle or GAVROK_INVALID_HANDLE. */
GavrokHandle GavrokSysOpenDriver(const char *name);

/* Closes *handle and sets *handle to GAVROK_INVALID_HANDLE whatever the
 * result. Returns 1, or 0 when the system refuses. */
int GavrokSysClose(GavrokHandle *handle);

/* Issues one request and waits for its completion. *returned (required)
 * receives the byte count the system reported (a failed request may leave
 * it as it was). A null buffer with a size above 0 fails without reaching
 * the driver (Windows: ERROR_NOACCESS; POSIX: EFAULT). Returns 1 or 0. */
int GavrokSysIoctl(GavrokHandle handle, uint32_t code, void *input, uint32_t inputSize,
                   void *output, uint32_t outputSize, uint32_t *returned);

/* The system's code of the last failure of this layer in this thread
 * (Windows: GetLastError; POSIX: errno). The layer keeps no copy: read it
 * right after the failed routine, before another system call replaces it. */
uint32_t GavrokSysLastError(void);

/* Opens a serial port by its name ("COM1", "COM2") for reading and writing,
 * exclusively. Returns the handle or GAVROK_INVALID_HANDLE. */
GavrokHandle GavrokSysOpenComPort(const char *portName);

/* What GavrokSysConfigureComPort did: the port is configured, or the step
 * that failed. */
enum {
    GavrokComConfigured = 0,
    GavrokComGetStateFailed = 1,
    GavrokComSetTimeoutsFailed = 2,
    GavrokComSetStateFailed = 3
};

/* Configures an open port for the receiver: reads its settings; makes
 * reads return at once with what has arrived; sets 4800 baud, 8 data bits,
 * no parity, one stop bit, no hardware or software flow control, DTR and
 * RTS not driven by the port, line feed as end and event character, other
 * settings kept; then clears RTS, asks for the event-character and ring
 * events, and purges both directions (these last three unchecked). Stops at
 * the first of the three checked steps that fails and returns its
 * GavrokCom... code. */
int GavrokSysConfigureComPort(GavrokHandle port);

/* Closes a serial port. Returns 1, or 0 when the system refuses. */
int GavrokSysCloseComPort(GavrokHandle port);

#ifdef __cplusplus
}
#endif

#endif
