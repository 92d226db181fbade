// SPDX-License-Identifier: MIT
// The registry of temporary files an interrupt removes. A slot's name is
// written while the slot is unused and the slot marked used after it, so a
// handler that runs at any moment sees either no name or a whole one; a
// new block is linked only once it is complete, for the same reason.
#include "temp_registry.h"

#include <atomic>
#include <cstring>
#include <new>

QkTempBlock g_qkTempSlots;

extern "C" {

int QkSysTempRegister(const char *path) {
    const size_t length = std::strlen(path);
    if (length >= QkSysTempNameBytes) return -1;
    QkTempBlock *block = &g_qkTempSlots;
    for (;;) {
        for (QkTempSlot &slot : block->slots) {
            if (slot.used) continue;
            std::memcpy(slot.name, path, length + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            slot.used = 1;
            return 0;
        }
        if (!block->next) {
            QkTempBlock *more = new (std::nothrow) QkTempBlock();
            if (!more) return -1;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            block->next = more;
        }
        block = block->next;
    }
}

void QkSysTempForget(const char *path) {
    for (QkTempBlock *block = &g_qkTempSlots; block; block = block->next)
        for (QkTempSlot &slot : block->slots)
            if (slot.used && std::strcmp(slot.name, path) == 0) slot.used = 0;
}

}  // extern "C"
