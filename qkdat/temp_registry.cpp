// SPDX-License-Identifier: MIT
// The registry of temporary files an interrupt removes. A slot's name is
// written while the slot is unused and the slot marked used after it, so a
// handler that runs at any moment sees either no name or a whole one.
#include "temp_registry.h"

#include <atomic>
#include <cstring>

QkTempSlot g_qkTempSlots[QkSysTempSlots];

extern "C" {

int QkSysTempRegister(const char *path) {
    const size_t length = std::strlen(path);
    if (length >= QkSysTempNameBytes) return -1;
    for (QkTempSlot &slot : g_qkTempSlots) {
        if (slot.used) continue;
        std::memcpy(slot.name, path, length + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return 0;
    }
    return -1;
}

void QkSysTempForget(const char *path) {
    for (QkTempSlot &slot : g_qkTempSlots)
        if (slot.used && std::strcmp(slot.name, path) == 0) slot.used = 0;
}

}  // extern "C"
