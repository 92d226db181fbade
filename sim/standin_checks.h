/* SPDX-License-Identifier: MIT */
// Checks shared by the end-to-end tests of the two stand-in shells: they
// drive a running stand-in device through the library's own system layer of
// the platform, and compare what comes back with the host's UTC clock.
#ifndef QK_SIM_STANDIN_CHECKS_H
#define QK_SIM_STANDIN_CHECKS_H

#include <cstdint>
#include <string>

#include "gavrok.h"

namespace standin {

// The system's codes for the device's refusals on this platform.
struct Codes {
    uint32_t unknownRequest;  // a control code the device does not know
    uint32_t bufferTooSmall;  // an output too small for the answer
    uint32_t badParameter;    // a serial port other than 1 or 2
    uint32_t noDevice;        // no device of that name
    uint32_t nameTooLong;     // a name too long for the device path
};

// The host's UTC clock, seconds since 1970 with their fraction.
double HostNow();

// Waits until the device holds at least n PPS marks (at most 10 s).
void WaitForPpsMarks(GavrokHandle handle, uint32_t n);

// Issues every request of the library to the device and checks the
// answers: counter frequency, queue counts, PPS and serial marks in order
// with counters and sentences that fit the host's clock, the commands that
// empty the queues, the serial mode, and the refusals.
void CheckEveryRequest(GavrokHandle handle, const Codes &codes);

// GavrokLatestMarkTime (and its record form) against the host's UTC clock,
// with the sentences prompt and late (switch 904), and the moment a new mark
// turns up by the host's clock. *largest receives the largest distance in
// seconds seen: between the mark's time and the host's whole second of its
// pulse, and between the mark's time and the host's clock when it turned up.
void CheckLatestMarkTime(GavrokHandle handle, double *largest);

// Opening failures: an unknown name, a name too long for the device path,
// a null name.
void CheckOpenFailures(const Codes &codes);

// GavrokOpen with COM1 on the device's serial line, COM2 on a file that is
// no serial port, and COM3.
void CheckOpenWithComPorts(const std::string &name);

}  // namespace standin

#endif
