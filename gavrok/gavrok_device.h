/* SPDX-License-Identifier: MIT */
/* Device access: the GAVROK timing device through its driver.
 *
 * An application opens the driver by the name it was installed under
 * (svcadd), issues the driver's requests and prepares the serial port on
 * which the GPS receiver sends its sentences. Operations return 1 for
 * success and 0 for failure unless said otherwise. They report through the
 * library's error items (gavrok_error.h): the code through an optional
 * GavrokError pointer, messages in GavrokErrorText, and in GavrokLastError 0
 * when their system calls succeed, the system's error code after a failed
 * one, and 1058 when they are given GAVROK_INVALID_HANDLE.
 */
#ifndef GAVROK_GAVROK_DEVICE_H
#define GAVROK_GAVROK_DEVICE_H

#include <stdint.h>

#include "gavrok_base.h"
#include "gavrok_error.h"
#include "gavrok_marks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The device handle GavrokHandle and GAVROK_INVALID_HANDLE: gavrok_base.h. */

/* GavrokLastError after an operation was given GAVROK_INVALID_HANDLE. */
#define GAVROK_ERROR_INVALID_HANDLE 1058u

/* The driver's I/O control codes: device type 0xDD47, then the required
 * access (1 read, 2 write, 3 both), the function number and the transfer
 * method (0 buffered, 2 out direct). */
#define GAVROK_DEVICE_TYPE 0xDD47u
#define GAVROK_CTL_CODE(function, access, method)                           \
    ((GAVROK_DEVICE_TYPE << 16) | ((uint32_t)(access) << 14) |              \
     ((uint32_t)(function) << 2) | (uint32_t)(method))
#define IOCTL_GAVROK_COMMAND_900 GAVROK_CTL_CODE(0x900, 2, 0)      /* 0xDD47A400 */
#define IOCTL_GAVROK_COMMAND_901 GAVROK_CTL_CODE(0x901, 2, 0)      /* 0xDD47A404 */
#define IOCTL_GAVROK_SET_SERIAL_MODE GAVROK_CTL_CODE(0x902, 3, 0)  /* 0xDD47E408 */
#define IOCTL_GAVROK_COMMAND_903 GAVROK_CTL_CODE(0x903, 2, 0)      /* 0xDD47A40C */
#define IOCTL_GAVROK_SET_SWITCH_904 GAVROK_CTL_CODE(0x904, 2, 0)   /* 0xDD47A410 */
#define IOCTL_GAVROK_GET_VALUE_906 GAVROK_CTL_CODE(0x906, 1, 0)    /* 0xDD476418 */
#define IOCTL_GAVROK_GET_VALUE_907 GAVROK_CTL_CODE(0x907, 1, 0)    /* 0xDD47641C */
#define IOCTL_GAVROK_GET_COUNTER_FREQ GAVROK_CTL_CODE(0x908, 1, 0) /* 0xDD476420 */
#define IOCTL_GAVROK_GET_LATEST_MARK GAVROK_CTL_CODE(0x909, 1, 0)  /* 0xDD476424 */
#define IOCTL_GAVROK_READ_PPS GAVROK_CTL_CODE(0x90B, 1, 2)         /* 0xDD47642E */
#define IOCTL_GAVROK_READ_SERIAL GAVROK_CTL_CODE(0x90C, 1, 2)      /* 0xDD476432 */

/* Most entries one mark read delivers. */
#define GAVROK_MARKS_PER_READ 300u

/* The serial-mode buffer: port (1 COM1, 2 COM2) and interrupt mode (0, 1),
 * i32 each; the driver answers into the same 8 bytes. */
#define GAVROK_SERIAL_MODE_BYTES 8u

/* Opens the driver installed as name, prepares COM<serialPort> (4800 baud,
 * 8N1, no flow control), tells the driver to use that port in interrupt
 * mode 1, and empties the time-stamp merge. Clears GavrokErrorText first.
 * Errors: 4 port outside 1..8 (nothing is called); 6 the driver does not
 * open (a name too long for the 256-byte device path is refused, not cut);
 * 5 the port is not 1 or 2, cannot be prepared, or the driver refuses the
 * serial mode (the driver is closed again). On success *error is not
 * written. Returns the handle or GAVROK_INVALID_HANDLE. */
GavrokHandle GavrokOpen(const char *name, int32_t serialPort, GavrokError *error);

/* Opens the driver only: no serial port, no merge reset, GavrokErrorText
 * untouched. Error 6 when it does not open. */
GavrokHandle GavrokOpenDevice(const char *name, GavrokError *error);

/* Closes the handle (the caller's copy must not be used again). A close
 * that the system refuses returns 0 with the system's error in
 * GavrokLastError. */
int GavrokClose(GavrokHandle handle);

/* Requests 0x900, 0x901, 0x903: a 4-byte input the library sets to 0, no
 * output. */
int GavrokCommand900(GavrokHandle handle);
int GavrokCommand901(GavrokHandle handle);
int GavrokCommand903(GavrokHandle handle);

/* Request 0x904 with the input 1 when onOff is 1, else 0. */
int GavrokSetSwitch904(GavrokHandle handle, int32_t onOff);

/* Requests 0x906, 0x907 and the counter frequency (counts per second):
 * 4 bytes of output. A non-null value is first set to 0 and receives the
 * driver's answer; a null one means the answer is not wanted. */
int GavrokGetValue906(GavrokHandle handle, uint32_t *value);
int GavrokGetValue907(GavrokHandle handle, uint32_t *value);
int GavrokGetCounterFreq(GavrokHandle handle, int32_t *frequency);

/* Fetch the marks the driver holds into entries, which must have room for
 * the smaller of limit and 300 entries. Return the number of entries
 * delivered (never more than that room): error 0 when the request succeeded
 * or limit is 0 (no request then), error 7 with a count of 0 when it
 * failed. */
uint32_t GavrokReadPpsMarks(GavrokHandle handle, GpsPpsRecord *entries, uint32_t limit,
                            GavrokError *error);
uint32_t GavrokReadSerialMarks(GavrokHandle handle, GpsSerialRecord *entries, uint32_t limit,
                               GavrokError *error);

/* Tells the driver which COM port the receiver is on (1 or 2) and the
 * interrupt mode (0 or 1); other values return 0 without a request and
 * leave GavrokLastError alone. */
int GavrokSetSerialMode(GavrokHandle handle, int32_t serialPort, int32_t interruptMode);

/* Prepares COM1 (port 1) or COM2 (port 2): 4800 baud, 8 data bits, no
 * parity, one stop bit, no flow control, reads that return at once, RTS
 * cleared, input and output purged; then closes the port again. Other
 * numbers return 0. A port that opens but cannot be configured leaves its
 * message in GavrokErrorText; GavrokLastError is not written. */
int GavrokInitComPort(int32_t serialPort);

/* The one route of every driver request: issues code with the buffers and
 * waits for it. *returned (optional) receives the byte count the system
 * reported (0 when the request failed). GAVROK_INVALID_HANDLE: returns 0,
 * GavrokLastError 1058, *returned not written. */
int GavrokDeviceRequest(GavrokHandle handle, uint32_t code, void *input, uint32_t inputSize,
                        void *output, uint32_t outputSize, uint32_t *returned);

/* a - b cut to its low 32 bits, read as signed (wraps modulo 2^32). */
int32_t GavrokCounterDiff(uint64_t a, uint64_t b);

#ifdef __cplusplus
}
#endif

#endif
