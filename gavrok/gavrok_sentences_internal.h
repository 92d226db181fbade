/* SPDX-License-Identifier: MIT */
// The walk over the NMEA sentence slots of a serial entry (GpsSerialRecord)
// or of the driver's latest-mark block (GavrokLatestMark): seven slots of
// 83 bytes, of which the first NmeaCount are in use. Internal to the library
// (C++ only): the time-stamp merge and the live time walk their slots with
// it, each offering the sentences to its own extractors in its own order and
// stopping by its own rule.
#ifndef GAVROK_GAVROK_SENTENCES_INTERNAL_H
#define GAVROK_GAVROK_SENTENCES_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "gavrok_base.h"

namespace gavrok {

// Hands over the slots in use, from slot 0 on, each as a NUL-terminated
// sentence:
//   - the count is taken clamped to 0..GAVROK_NMEA_SLOTS, so a damaged or
//     negative NmeaCount never leads past the seventh slot;
//   - each slot is copied and ended first, so a slot without its NUL (one
//     the driver filled to the last byte) is read as its 83 bytes and never
//     past them;
//   - an empty slot is handed over as an empty sentence, which no sentence
//     rule accepts; nothing is skipped, so sentence k is always slot k.
class NmeaSlotWalk {
  public:
    NmeaSlotWalk(const char (*slots)[GAVROK_NMEA_SLOT_BYTES], int32_t count)
        : slots_(slots), count_(Clamp(count)) {}

    // Slots in use after clamping.
    int32_t Count() const { return count_; }

    // The next slot in use as a sentence (valid until the next call), or
    // null after the last.
    const char *Next() {
        if (next_ >= count_) return nullptr;
        memcpy(sentence_, slots_[next_++], GAVROK_NMEA_SLOT_BYTES);
        sentence_[GAVROK_NMEA_SLOT_BYTES] = '\0';
        return sentence_;
    }

  private:
    static int32_t Clamp(int32_t count) {
        return count < 0 ? 0 : count > GAVROK_NMEA_SLOTS ? GAVROK_NMEA_SLOTS : count;
    }

    const char (*slots_)[GAVROK_NMEA_SLOT_BYTES];
    int32_t count_;
    int32_t next_ = 0;
    char sentence_[GAVROK_NMEA_SLOT_BYTES + 1];
};

}  // namespace gavrok

#endif
