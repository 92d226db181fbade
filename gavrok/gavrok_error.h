/* SPDX-License-Identifier: MIT */
/* Error reporting of the GPS timing library.
 *
 * The library prints nothing but warnings about data it mended on its own
 * (a GPS date moved on by a lost week count), which also go to standard
 * error. It reports through three process-wide items
 * that applications read directly: an error code stored through an
 * optional GavrokError pointer of the operation, the message buffer
 * GavrokErrorText, and the last operating-system error GavrokLastError.
 * None of them is guarded: one thread at a time uses the library.
 */
#ifndef GAVROK_GAVROK_ERROR_H
#define GAVROK_GAVROK_ERROR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An error code. Operations take it as a pointer that may be null (the
 * code is then not stored). */
typedef int32_t GavrokError;

enum {
    GavrokErrorNone = 0,          /* "NONE" */
    GavrokErrorNotAvailable = 1,  /* "NOT AVAILABLE": counter frequency 0 */
    GavrokErrorInterruptNum = 2,  /* "INTERRUPT NUM": named, never reported */
    GavrokErrorInterruptMode = 3, /* "INTERRUPT MODE": named, never reported */
    GavrokErrorSerialNum = 4,     /* "SERIAL NUM": port number outside 1 to 8 */
    GavrokErrorSerialPort = 5,    /* "SERIAL PORT": COM port or serial mode failed */
    GavrokErrorDeviceDriver = 6,  /* "DEVICE DRIVER": opening the driver failed */
    GavrokErrorDriverRequest = 7, /* "DRIVER REQUEST": a driver request failed */
    GavrokErrorKernelArea = 8,    /* "KERNEL AREA": named, never reported */
    GavrokErrorKeypress = 9,      /* "KEYPRESS": named, never reported */
    GavrokErrorBadParameter = 10  /* "BAD PARAMETER": an argument was refused */
};

#define GAVROK_ERROR_NAME_SLOTS 14
#define GAVROK_ERROR_TEXT_BYTES 1024
#define GAVROK_LIBRARY_REVISION 113

/* Names of the codes 0 to 10, indexed by code; slots 11 to 13 are null. */
extern const char *const GavrokErrorNames[GAVROK_ERROR_NAME_SLOTS];

/* The last error or warning message, NUL-terminated, ending with a line
 * feed. Each message replaces the previous one; an operation that uses the
 * buffer clears it (first character NUL) when it starts. */
extern char GavrokErrorText[GAVROK_ERROR_TEXT_BYTES];

/* The last operating-system error the library saw; starts at 0. Written by
 * the library only. */
extern uint32_t GavrokLastError;

/* Stores the library revision (113) in *rev when rev is not null and
 * returns it. */
int GavrokLibraryRev(int *rev);

#ifdef __cplusplus
}
#endif

#endif
