/* SPDX-License-Identifier: MIT */
/* How the POSIX system layer reaches a GAVROK device: the device is served
 * from user space (the stand-in daemon sim/gavroksimd) on a Unix-domain
 * stream socket, and the receiver's serial ports are terminal devices.
 *
 * Names. The device installed as NAME is the socket NAME in the device
 * directory: $GAVROK_DEVICE_DIR when that is set and not empty, else
 * /run/gavrok; a path longer than a socket address holds (107 characters)
 * is refused as too long. The serial port "COMn" is the file "COMn" in the
 * device directory when there is one (a link to the port the device's
 * receiver uses), else /dev/ttyS<n-1>.
 *
 * One request, one answer, in order on the connection; all numbers
 * little-endian u32:
 *   request: control code, input size, output size, then the input bytes;
 *   answer:  error (0 for success, else an errno value), bytes returned
 *            (at most the output size; 0 on failure), then those bytes.
 */
#ifndef GAVROK_SYS_SYS_POSIX_DEVICE_H
#define GAVROK_SYS_SYS_POSIX_DEVICE_H

#define GAVROK_DEVICE_DIR_VARIABLE "GAVROK_DEVICE_DIR"
#define GAVROK_DEVICE_DIR_DEFAULT "/run/gavrok"
#define GAVROK_WIRE_REQUEST_BYTES 12
#define GAVROK_WIRE_ANSWER_BYTES 8

#endif
