/* SPDX-License-Identifier: MIT */
// The registry of temporary files an interrupt removes (qkdat_sys.h): the
// slots themselves, shared by both platforms' interrupt handlers.
#ifndef QKDAT_TEMP_REGISTRY_H
#define QKDAT_TEMP_REGISTRY_H

#include <csignal>

#include "qkdat_sys.h"

struct QkTempSlot {
    volatile std::sig_atomic_t used;  // set only after name is complete
    char name[QkSysTempNameBytes];
};

// The slots; a handler removes each name whose slot is used.
extern QkTempSlot g_qkTempSlots[QkSysTempSlots];

#endif
