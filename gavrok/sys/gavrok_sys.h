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

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Clock ---------------------------------------------------------- */

/* The UTC fields the clock is set to: whole seconds, milliseconds 0. */
typedef struct GavrokClockFields {
    int32_t Year;
    int32_t Month;
    int32_t Day;
    int32_t Hour;
    int32_t Minute;
    int32_t Second;
} GavrokClockFields;

/* Chooses the fields for GavrokSysSetSystemTime (platform-independent; in
 * the library core): mode 1 takes year..second as given and ignores
 * seconds; any other mode takes the calendar fields of the seconds with the
 * fraction dropped (never rounded up). */
void GavrokClockFieldsFor(double seconds, int32_t year, int32_t month, int32_t day,
                          int32_t hour, int32_t minute, int32_t second, int32_t mode,
                          GavrokClockFields *out);

/* The system clock as whole seconds since 1970-01-01 00:00:00 UTC.
 * Does not fail; does not touch GavrokLastError. */
int64_t GavrokSysClockSeconds(void);

/* Sets the system clock, as UTC, to the fields GavrokClockFieldsFor gives
 * for the arguments (milliseconds 0). Returns 1 on success, GavrokLastError
 * untouched; returns 0 when the system refuses, with the system's error
 * number (Windows: GetLastError, POSIX: errno) in GavrokLastError. */
int GavrokSysSetSystemTime(double seconds, int32_t year, int32_t month, int32_t day,
                           int32_t hour, int32_t minute, int32_t second, int32_t mode);

/* ---- Driver and serial port -----------------------------------------
 * GavrokSysOpenDriver, GavrokSysClose, GavrokSysIoctl, GavrokSysLastError,
 * GavrokSysOpenComPort, GavrokSysConfigureComPort, GavrokSysCloseComPort
 * belong here, with the device operations. */

#ifdef __cplusplus
}
#endif

#endif
