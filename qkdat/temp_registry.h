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

// A block of slots. The first block is static; a program with more
// temporary files at once (an archive of many day files) gets further
// blocks, each zeroed and complete before it is linked to the end of the
// chain, and kept until the process ends, so that a handler can walk the
// chain at any moment.
struct QkTempBlock {
    QkTempSlot slots[QkSysTempSlots];
    QkTempBlock *volatile next;
};

// The chain's first block; a handler removes each name whose slot is used.
extern QkTempBlock g_qkTempSlots;

#endif
