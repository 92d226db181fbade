// SPDX-License-Identifier: MIT
// Tests of the GPS mark entries and the counter arithmetic.
#include "gavrok_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "testsupport.h"

using qktest::Bytes;

namespace {

// The wire form of a PPS entry, written field by field.
Bytes PpsBytes(uint32_t flags, uint32_t event, uint64_t atPps, uint64_t atDready) {
    // Each 64-bit counter goes out low word first, the order of the struct fields. The array
    // functions take the high word first, so the two orders must not be mixed up.
    Bytes b;
    b.u32(flags).u32(event);
    b.u32(static_cast<uint32_t>(atPps)).u32(static_cast<uint32_t>(atPps >> 32));
    b.u32(static_cast<uint32_t>(atDready)).u32(static_cast<uint32_t>(atDready >> 32));
    return b;
}

// Lo and Hi split one 64-bit table value into the word pair the counter functions take: (10 << 32)
// | 999900 gives low 999900 and high 10.
uint32_t Lo(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t Hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

}  // namespace

TEST(GavrokMarksLayout, PpsEntryReadsTheWireBytes) {
    // The bytes of the event number and of the last counter all differ from their neighbours, so a
    // swapped word or a wrong byte order shows up in the checks.
    Bytes b = PpsBytes(3, 0x01020304, (1ull << 33) - 1, 0x1122334455667788ull);
    ASSERT_EQ(b.size(), sizeof(GpsPpsRecord));
    GpsPpsRecord r;
    std::memcpy(&r, b.data().data(), sizeof r);
    EXPECT_EQ(r.Flags, 3u);
    EXPECT_EQ(r.PpsEvent, 0x01020304u);
    // High word 1, low word 0xFFFFFFFF: 2^33 - 1.
    EXPECT_EQ(r.CountAtPpsHigh, 1u);
    EXPECT_EQ(r.CountAtPpsLow, 0xFFFFFFFFu);
    EXPECT_EQ(r.CountAtDreadyHigh, 0x11223344u);
    EXPECT_EQ(r.CountAtDreadyLow, 0x55667788u);
}

TEST(GavrokMarksLayout, SerialEntryReadsTheWireBytes) {
    Bytes b;
    // The flags of a serial entry are not interpreted, so an arbitrary pattern has to come through
    // unchanged.
    b.u32(0xA5A5A5A5u).u32(42).i32(2);
    b.text("$GPZDA,one\r\n", 83).text("$GPGGA,two\r\n", 83);
    for (int k = 2; k < 7; ++k) b.zeros(83);
    b.u8(0xEE).u8(0xEE).u8(0xEE);
    // The size adds up only if each text call fills a whole slot: 12 + 2 * 83 + 5 * 83 + 3 = 596.
    ASSERT_EQ(b.size(), sizeof(GpsSerialRecord));
    GpsSerialRecord r;
    std::memcpy(&r, b.data().data(), sizeof r);
    EXPECT_EQ(r.Flags, 0xA5A5A5A5u);
    EXPECT_EQ(r.PpsEvent, 42u);
    EXPECT_EQ(r.NmeaCount, 2);
    EXPECT_STREQ(r.NmeaStrings[0], "$GPZDA,one\r\n");
    EXPECT_STREQ(r.NmeaStrings[1], "$GPGGA,two\r\n");
    // This is the entry's last byte, at offset 595, so finding the marker here shows that the
    // slots before it take exactly 581 bytes.
    EXPECT_EQ(r.Padding[2], 0xEE);
    int32_t pps = 0, serial = 0;
    EXPECT_EQ(GavrokRecordSizes(&pps, &serial), 1);
    EXPECT_EQ(pps, 24);
    EXPECT_EQ(serial, 596);
    EXPECT_EQ(GavrokRecordSizes(nullptr, nullptr), 1);
}

TEST(GavrokMarks, SentenceCountIsClampedToTheSlots) {
    const struct { int32_t stored, walked; } cases[] = {
        {0, 0}, {3, 3}, {7, 7}, {8, 7}, {INT32_MAX, 7}, {-1, 0}, {INT32_MIN, 0}};
    // The slots stay zeroed throughout, so a stored count of 3 yielding 3 shows that empty slots
    // are counted too.
    GpsSerialRecord r{};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        r.NmeaCount = c.stored;
        EXPECT_EQ(GavrokSerialSentenceCount(&r), c.walked);
    }
    EXPECT_EQ(GavrokSerialSentenceCount(nullptr), 0);
}

TEST(GavrokMarks, CountDelta) {
    // The second row has high words 7 and 3, which type 0 must ignore. Type 7 stands for any
    // nonzero type. In the last row 2148000000 reads back as -2146967296 after subtracting 2^32.
    const struct {
        uint64_t a, b;
        int32_t type;
        int32_t delta;
    } cases[] = {
        // Plain counter: the low words only, wrapping.
        {5, 0xFFFFFFFBull, 0, 10},
        {0x700000005ull, 0x3FFFFFFFBull, 0, 10},
        {0x80000000ull, 0, 0, INT32_MIN},
        {0, 1, 0, -1},
        // Seconds and microseconds.
        {(11ull << 32) | 100, (10ull << 32) | 999900, 1, 200},
        {(10ull << 32) | 999900, (11ull << 32) | 100, 1, -200},
        {(10ull << 32) | 5, (10ull << 32) | 5, 7, 0},
        // 2148 s is more than 32 signed bits of microseconds: it wraps.
        {2148ull << 32, 0, 1, static_cast<int32_t>(static_cast<uint32_t>(2148000000u))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " - " << c.b << " type "
                                        << c.type);
        EXPECT_EQ(GavrokCountDelta(Lo(c.a), Hi(c.a), Lo(c.b), Hi(c.b), c.type), c.delta);
    }
}

TEST(GavrokMarks, CountAdvance) {
    // The deltas of exactly plus and minus 1000000 sit on the limit of the whole-second loops,
    // where the low-word loop has to do the carry or borrow. INT32_MAX splits into 2147 s and
    // 483647 us, so 250000 becomes 733647 without a further carry.
    const struct {
        uint64_t from;
        int32_t delta;
        int32_t type;
        uint64_t to;
    } cases[] = {
        {(10ull << 32) | 999900, 200, 1, (11ull << 32) | 100},
        {(10ull << 32) | 999900, -1000100, 1, (9ull << 32) | 999800},
        {(10ull << 32) | 999900, 1000000, 1, (11ull << 32) | 999900},
        {(10ull << 32) | 999900, -1000000, 1, (9ull << 32) | 999900},
        {(10ull << 32) | 0, -1, 1, (9ull << 32) | 999999},
        {(10ull << 32) | 999999, 1, 1, (11ull << 32) | 0},
        {(10ull << 32) | 0, 0, 1, (10ull << 32) | 0},
        {(0ull << 32) | 0, -1, 1, (0xFFFFFFFFull << 32) | 999999},
        {(5000ull << 32) | 250000, INT32_MAX, 1, (7147ull << 32) | 733647},
        {(5000ull << 32) | 250000, INT32_MIN, 1, (2852ull << 32) | 766352},
        // Plain counter: 64-bit addition of the sign-extended delta.
        {0xFFFFFFFFull, 1, 0, 1ull << 32},
        {1ull << 32, -1, 0, 0xFFFFFFFFull},
        {0, -1, 0, 0xFFFFFFFFFFFFFFFFull},
        {0xFFFFFFFFFFFFFFFFull, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from << std::dec << " + " << c.delta
                                        << " type " << c.type);
        EXPECT_EQ(GavrokCountAdvance(Lo(c.from), Hi(c.from), c.delta, c.type), c.to);
    }
}

// With a low word in 0..999999 the advance is plain arithmetic on
// microseconds, and the delta of the result against the start gives the
// delta back.
TEST(GavrokMarks, AdvanceAgreesWithMicrosecondArithmetic) {
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 rng(12345);
    // The bounds keep the seconds from wrapping. The largest negative delta takes away less than
    // 2148 s, so the total stays positive and division and remainder give the expected words; the
    // top leaves 65535 s of room.
    std::uniform_int_distribution<uint32_t> high(3000, 0xFFFF0000u);
    std::uniform_int_distribution<uint32_t> low(0, 999999);
    std::uniform_int_distribution<int32_t> delta(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-3000000, 3000000);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t h = high(rng), l = low(rng);
        // Odd rounds draw from the full 32-bit range, even rounds stay within 3 s of zero, where
        // the single carry and borrow steps matter most.
        const int32_t d = (i % 2) ? delta(rng) : small(rng);
        // Widened to 64 bits before multiplying, since the seconds alone reach about 4.3e15
        // microseconds.
        const int64_t total = static_cast<int64_t>(h) * 1000000 + l + d;
        const uint64_t got = GavrokCountAdvance(l, h, d, 1);
        SCOPED_TRACE(testing::Message() << h << ":" << l << " + " << d);
        ASSERT_EQ(Hi(got), static_cast<uint64_t>(total / 1000000));
        ASSERT_EQ(Lo(got), static_cast<uint64_t>(total % 1000000));
        // This holds over the whole delta range even when the seconds term alone leaves 32 signed
        // bits: -2148 s is -2148000000, and the low-word difference brings the sum back into
        // range.
        ASSERT_EQ(GavrokCountDelta(Lo(got), Hi(got), l, h, 1), d);
    }
}

TEST(GavrokMarks, PpsArraysCountZeroTouchesNothing) {
    // One array can stand in for all six outputs because nothing may be written for a count of 0.
    uint32_t a[1] = {77};
    // The preset 99 is none of the codes checked here, so a written "none" can be told from an
    // untouched error.
    GavrokError e = 99;
    EXPECT_EQ(GavrokPpsArrays(0, 0, nullptr, a, a, a, a, a, a, &e), 1);
    EXPECT_EQ(e, GavrokErrorNone);
    EXPECT_EQ(a[0], 77u);
    e = 99;
    // The same in the packing direction with every array null, which passes only because the count
    // is tested before any pointer.
    EXPECT_EQ(GavrokPpsArrays(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, &e), 1);
    EXPECT_EQ(e, GavrokErrorNone);
}

TEST(GavrokMarks, PpsArraysRefuseMissingEntriesAndNegativeCounts) {
    uint32_t a[2] = {};
    GpsPpsRecord r[2] = {};
    GavrokError e = 99;
    EXPECT_EQ(GavrokPpsArrays(0, 2, nullptr, a, a, a, a, a, a, &e), 0);
    EXPECT_EQ(e, GavrokErrorBadParameter);
    e = 99;
    // Entries and arrays are valid here, so only the negative count can cause the refusal.
    EXPECT_EQ(GavrokPpsArrays(0, -1, r, a, a, a, a, a, a, &e), 0);
    EXPECT_EQ(e, GavrokErrorBadParameter);
    // With a null error pointer the refusal must still come back through the return value.
    EXPECT_EQ(GavrokPpsArrays(0, 2, nullptr, a, a, a, a, a, a, nullptr), 0);
}

TEST(GavrokMarks, PpsArraysUnpackAndPack) {
    GpsPpsRecord in[2];
    // The words of the two entries count from 1 to 8, so any exchange of high and low, or of the
    // two counters, gives a wrong number.
    Bytes b = PpsBytes(3, 10, 0x0000000100000002ull, 0x0000000300000004ull);
    b.append(PpsBytes(7, 11, 0x0000000500000006ull, 0x0000000700000008ull));
    std::memcpy(in, b.data().data(), sizeof in);

    // Unpacking: null arrays are skipped, the error is not written.
    uint32_t flags[2] = {}, event[2] = {}, ppsHi[2] = {}, ppsLo[2] = {}, drHi[2] = {},
             drLo[2] = {};
    GavrokError e = 99;
    ASSERT_EQ(GavrokPpsArrays(0, 2, in, flags, nullptr, ppsHi, ppsLo, nullptr, drLo, &e), 1);
    EXPECT_EQ(e, 99);
    EXPECT_EQ(flags[0], 3u);
    EXPECT_EQ(flags[1], 7u);
    // The entry holds event 10, but the event array was not passed and so keeps its initial zero.
    EXPECT_EQ(event[0], 0u);
    EXPECT_EQ(ppsHi[0], 1u);
    EXPECT_EQ(ppsLo[0], 2u);
    EXPECT_EQ(ppsHi[1], 5u);
    EXPECT_EQ(ppsLo[1], 6u);
    EXPECT_EQ(drHi[1], 0u);
    EXPECT_EQ(drLo[1], 8u);
    // The second unpacking fills the arrays skipped above, because the packing below needs all
    // six.
    ASSERT_EQ(GavrokPpsArrays(0, 2, in, flags, event, ppsHi, ppsLo, drHi, drLo, &e), 1);

    // Packing with one array missing fails and leaves the entries alone.
    GpsPpsRecord out[2];
    std::memset(out, 0x5A, sizeof out);
    const std::vector<uint8_t> untouched(reinterpret_cast<uint8_t *>(out),
                                         reinterpret_cast<uint8_t *>(out) + sizeof out);
    uint32_t *arrays[6] = {flags, event, ppsHi, ppsLo, drHi, drLo};
    // Each array is left out in turn, so a pointer dropped from the combined null check would fail
    // at its own index.
    for (int missing = 0; missing < 6; ++missing) {
        SCOPED_TRACE(missing);
        uint32_t *p[6];
        for (int k = 0; k < 6; ++k) p[k] = k == missing ? nullptr : arrays[k];
        e = 99;
        EXPECT_EQ(GavrokPpsArrays(1, 2, out, p[0], p[1], p[2], p[3], p[4], p[5], &e), 0);
        EXPECT_EQ(e, GavrokErrorBadParameter);
        EXPECT_EQ(0, std::memcmp(out, untouched.data(), sizeof out));
    }

    // A full pack gives the original bytes back.
    e = 99;
    // Any nonzero direction packs, including a negative one.
    ASSERT_EQ(GavrokPpsArrays(-3, 2, out, flags, event, ppsHi, ppsLo, drHi, drLo, &e), 1);
    EXPECT_EQ(e, 99);
    // Comparing whole entries is valid because six 32-bit fields leave no padding between them.
    EXPECT_EQ(0, std::memcmp(out, b.data().data(), sizeof out));
}

TEST(GavrokMarks, SerialArraysCountZeroReturnsZero) {
    uint32_t a[1] = {77};
    int32_t n[1] = {77};
    char text[GAVROK_SERIAL_TEXT_BYTES] = {'q'};
    GavrokError e = 99;
    EXPECT_EQ(GavrokSerialArrays(0, 0, nullptr, a, a, n, text, &e), 0);
    EXPECT_EQ(e, GavrokErrorNone);
    EXPECT_EQ(a[0], 77u);
    EXPECT_EQ(n[0], 77);
    EXPECT_EQ(text[0], 'q');
    e = 99;
    GpsSerialRecord r{};
    EXPECT_EQ(GavrokSerialArrays(0, 2, nullptr, a, a, n, text, &e), 0);
    EXPECT_EQ(e, GavrokErrorBadParameter);
    e = 99;
    // A single entry is enough, since the negative count is refused before any entry is read.
    EXPECT_EQ(GavrokSerialArrays(0, -2, &r, a, a, n, text, &e), 0);
    EXPECT_EQ(e, GavrokErrorBadParameter);
}

TEST(GavrokMarks, SerialArraysUnpackAndPack) {
    // Two entries on the wire, each with distinct slots and padding.
    Bytes b;
    for (int i = 0; i < 2; ++i) {
        // NmeaCount is 1 and 2 while all seven slots carry text, so a copy limited to the slots in
        // use would fail the comparison below.
        b.u32(0x100 + i).u32(500 + i).i32(i + 1);
        for (int k = 0; k < 7; ++k) {
            b.text("$S" + std::to_string(i) + std::to_string(k) + "\r\n", 83);
        }
        b.u8(0xE0).u8(0xE1).u8(0xE2);
    }
    GpsSerialRecord in[2];
    ASSERT_EQ(b.size(), sizeof in);
    std::memcpy(in, b.data().data(), sizeof in);

    uint32_t flags[2] = {}, event[2] = {};
    int32_t count[2] = {};
    std::vector<char> text(2 * GAVROK_SERIAL_TEXT_BYTES, 'z');
    GavrokError e = 99;
    ASSERT_EQ(GavrokSerialArrays(0, 2, in, flags, nullptr, count, text.data(), &e), 1);
    EXPECT_EQ(e, 99);
    EXPECT_EQ(flags[1], 0x101u);
    EXPECT_EQ(event[1], 0u);
    EXPECT_EQ(count[1], 2);
    // Entry i's slots at 581 i, byte for byte, without the padding.
    for (int i = 0; i < 2; ++i) {
        // The strides differ: entry 1 starts at 581 in the text block, but its slots start at 596
        // + 12 = 608 on the wire.
        EXPECT_EQ(0, std::memcmp(text.data() + i * 581, b.data().data() + i * 596 + 12, 581));
    }
    ASSERT_EQ(GavrokSerialArrays(0, 2, in, flags, event, count, text.data(), &e), 1);

    GpsSerialRecord out[2];
    std::memset(out, 0x5A, sizeof out);
    e = 99;
    EXPECT_EQ(GavrokSerialArrays(1, 2, out, flags, event, nullptr, text.data(), &e), 0);
    EXPECT_EQ(e, GavrokErrorBadParameter);
    // Flags is the first field packing stores, so its surviving fill pattern shows that the
    // missing count array was noticed before any write.
    EXPECT_EQ(out[0].Flags, 0x5A5A5A5Au);
    ASSERT_EQ(GavrokSerialArrays(1, 2, out, flags, event, count, text.data(), &e), 1);
    // Everything but the padding comes back; the padding is not touched.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // 593 is the offset of the padding, so the comparison covers every field that packing
        // writes and stops there.
        EXPECT_EQ(0, std::memcmp(&out[i], b.data().data() + i * 596, 593));
        EXPECT_EQ(out[i].Padding[0], 0x5A);
    }
}
