// SPDX-License-Identifier: MIT
// The sentence-slot walk shared by the merge and the live time.
#include "gavrok_sentences_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Seven slots: "S0".."S6", slot 2 empty, slot 4 filled to its last byte
// with no NUL, the byte after it (slot 5's first) not part of it.
struct Slots {
    char text[GAVROK_NMEA_SLOTS][GAVROK_NMEA_SLOT_BYTES];
    Slots() {
        std::memset(text, 0, sizeof text);
        for (int k = 0; k < GAVROK_NMEA_SLOTS; ++k) text[k][0] = 'S', text[k][1] = char('0' + k);
        text[2][0] = '\0';
        std::memset(text[4], 'x', GAVROK_NMEA_SLOT_BYTES);
    }
};

std::vector<std::string> Walk(const Slots &slots, int32_t count) {
    gavrok::NmeaSlotWalk walk(slots.text, count);
    std::vector<std::string> seen;
    while (const char *s = walk.Next()) seen.push_back(s);
    EXPECT_EQ(static_cast<int32_t>(seen.size()), walk.Count());
    EXPECT_EQ(walk.Next(), nullptr);  // stays at the end
    return seen;
}

TEST(SentenceWalk, HandsOverTheSlotsInUseInOrderAndNeverPastTheSeventh) {
    const Slots slots;
    const std::string full(GAVROK_NMEA_SLOT_BYTES, 'x');
    struct Case {
        int32_t count;
        std::vector<std::string> expected;
    } cases[] = {
        {-5, {}},
        {0, {}},
        {1, {"S0"}},
        {3, {"S0", "S1", ""}},
        {5, {"S0", "S1", "", "S3", full}},
        {7, {"S0", "S1", "", "S3", full, "S5", "S6"}},
        {1000, {"S0", "S1", "", "S3", full, "S5", "S6"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "NmeaCount " << c.count);
        EXPECT_EQ(Walk(slots, c.count), c.expected);
    }
}

}  // namespace
