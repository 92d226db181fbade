/* SPDX-License-Identifier: MIT */
/* GPS timing library: GPS marks and counter arithmetic, NMEA parsing, UTC
 * calendar arithmetic, the time-stamp merge, time-stamp files and sample
 * times, device access and live GPS time, error reporting.
 *
 * C linkage throughout; no operating-system types. The library keeps its
 * process-wide state unguarded: one thread at a time uses it.
 */
#ifndef GAVROK_GAVROK_H
#define GAVROK_GAVROK_H

#include "gavrok_base.h"
#include "gavrok_error.h"
#include "gavrok_marks.h"
#include "gavrok_time.h"
#include "gavrok_nmea.h"
#include "gavrok_merge.h"
#include "gavrok_stamp.h"
#include "gavrok_device.h"
#include "gavrok_live.h"

#endif
