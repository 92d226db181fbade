// SPDX-License-Identifier: MIT
// The field readers against the C library's own scanf conversions: value,
// success and the characters consumed ("%n"), on texts made to find the
// edges (signs, blanks, prefixes, empty text, overflow, trailing junk,
// exponents, infinities and NaNs, fields cut to a width).
#include "field_read.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Texts every reader is tried on.
const std::vector<std::string> &Texts() {
    static const std::vector<std::string> texts = {
        "", " ", "0", "7", "-7", "+7", "  42", "\t\n\v\f\r9", "-", "+", "+-1", "- 1", "--1",
        "12abc", "12 34", "1,5", "0012", "00x5", "0x", "0X", "0x5", "0XfF", "-0x5", "+0x1a",
        "0xg", "0x 5", "x5", "-0x", "abc", "ABCDEF", "fedcba98", "Ff*", "1.5", ".5", "-.5", "5.",
        ".", "-.", "1e5", "1E+5", "1e-5", "1e", "1e+", "1E-", "1e5.3", "1.5e3x", "2.5E",
        "0e5", "0x1p3", "0x1P-2", "0x1p", "0x.8", "0x.", "0x.p1", "0x1.8p1", "0xe", "0xep1",
        "0x1p1f", "0x1pa", "0x1p+", "1e+-5",
        "inf", "-INF", "Infinity", "infinityx", "infin", "infinit", "infx", "in", "nan",
        "-NaN", "nan(12)", "nan(", "na", "nanx", "2147483647", "2147483648", "-2147483648",
        "-2147483649", "4294967295", "4294967296", "99999999999", "-99999999999",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551616", "-18446744073709551617",
        "99999999999999999999", "-99999999999999999999",
        "FFFFFFFF", "100000000", "-FFFFFFFF", "-80000000", "FFFFFFFFFFFFFFFF",
        "0x7fffffffffffffff", "123456.789012", "1088942400.123456", "1e308", "1e309", "-1e309",
        "1e-320", "4807.038", "01131.000", "$GPGGA", "0.0000001e999999", "  -0x1A*5C",
        std::string(40, '9'), "0." + std::string(30, '0') + "1",
        // Text after a line end and a NUL is not read.
        std::string("12\n34"), std::string("5\0" "6", 3),
    };
    return texts;
}

// A field cut as the NMEA splitter cuts it: its first ten characters.
std::string Cut(const std::string &text) { return text.substr(0, 10); }

// Bit for bit: the sign of a zero and the payload of a NaN count.
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Skips the comparisons with a C library other than the one the readers
// mirror (the Windows runtime reads some texts otherwise).
#ifdef __GLIBC__
#define REQUIRE_MIRRORED_LIBRARY()
#else
#define REQUIRE_MIRRORED_LIBRARY() GTEST_SKIP() << "the readers mirror the GNU C library's conversions"
#endif

// Reads every text, whole and cut, with the reader and with the
// conversion format (which ends in "%n"): both match or both fail; a match
// consumes the same characters and gives values that same() accepts; a
// failure leaves the cursor and the value alone.
template <typename T, typename Reader, typename Same>
void CompareWithScanf(const char *format, Reader read, Same same) {
    for (const std::string &text : Texts()) {
        for (const std::string &field : {text, Cut(text)}) {
            SCOPED_TRACE("\"" + field + "\" with " + format);
            T expected{}, value{};
            int consumed = -1;
            const int matched = std::sscanf(field.c_str(), format, &expected, &consumed);
            const char *cursor = field.c_str();
            const bool ok = read(cursor, &value);
            ASSERT_EQ(ok, matched == 1);
            if (!ok) {
                EXPECT_EQ(cursor, field.c_str());
                EXPECT_EQ(value, T{});
                continue;
            }
            EXPECT_EQ(cursor - field.c_str(), consumed);
            EXPECT_TRUE(same(field, value, expected)) << value << " vs " << expected;
        }
    }
}

template <typename T>
bool Equal(const std::string &, T a, T b) {
    return a == b;
}

TEST(FieldRead, DecimalIsWhatPercentLldAndPercentDRead) {
    REQUIRE_MIRRORED_LIBRARY();
    auto wide = [](const char *&cursor, long long *out) {
        int64_t v = 0;
        if (!qkfield::ScanDecimal(cursor, &v)) return false;
        *out = v;
        return true;
    };
    CompareWithScanf<long long>("%lld%n", wide, Equal<long long>);
    auto low = [](const char *&cursor, int *out) {
        int64_t v = 0;
        if (!qkfield::ScanDecimal(cursor, &v)) return false;
        *out = qkfield::Low32(v);
        return true;
    };
    CompareWithScanf<int>("%d%n", low, Equal<int>);
}

TEST(FieldRead, HexIsWhatPercentXReadsUpToSixteenDigits) {
    REQUIRE_MIRRORED_LIBRARY();
    auto hex = [](const char *&cursor, unsigned *out) {
        uint32_t v = 0;
        if (!qkfield::ScanHex(cursor, &v)) return false;
        *out = v;
        return true;
    };
    // The C library holds more than 16 significant digits at 2^64 - 1;
    // the reader keeps the low 32 bits (checked in DocumentedResults).
    auto same = [](const std::string &field, unsigned a, unsigned b) {
        errno = 0;
        std::strtoull(field.c_str(), nullptr, 16);
        return errno == ERANGE || a == b;
    };
    CompareWithScanf<unsigned>("%X%n", hex, same);
}

TEST(FieldRead, RealIsWhatPercentLfReads) {
    REQUIRE_MIRRORED_LIBRARY();
    CompareWithScanf<double>("%lf%n", qkfield::ScanReal,
                             [](const std::string &, double a, double b) { return SameDouble(a, b); });
}

// A field cut to ten characters reads as "%10lf" reads the whole text, for
// texts that start with their number (a width does not count the blanks).
TEST(FieldRead, ACutFieldIsTheConversionWithAWidth) {
    REQUIRE_MIRRORED_LIBRARY();
    for (const std::string &text : Texts()) {
        if (text.empty() || qkfield::IsSpace(text[0])) continue;
        SCOPED_TRACE("\"" + text + "\"");
        const std::string field = Cut(text);
        double expected = -777.0, value = -777.0;
        const char *cursor = field.c_str();
        const bool ok = qkfield::ScanReal(cursor, &value);
        ASSERT_EQ(ok, std::sscanf(text.c_str(), "%10lf", &expected) == 1);
        if (ok) {
            EXPECT_TRUE(SameDouble(value, expected)) << value << " vs " << expected;
        }
        int64_t decimal = -777;
        long long expectedDecimal = -777;
        cursor = field.c_str();
        ASSERT_EQ(qkfield::ScanDecimal(cursor, &decimal),
                  std::sscanf(text.c_str(), "%10lld", &expectedDecimal) == 1);
        EXPECT_EQ(decimal, expectedDecimal);
    }
}

// The points every C library is held to here, and the documented
// departures, written out.
TEST(FieldRead, DocumentedResults) {
    struct Case {
        const char *text;
        bool ok;
        int64_t decimal;
        uint32_t hex;
        int consumedHex;
    } cases[] = {
        {"  -12 rest", true, -12, 0u - 0x12u, 5},
        {"0x", true, 0, 0, 2},  // "%d" reads the 0 alone
        {"0xg", true, 0, 0, 2},
        {"99999999999999999999", true, INT64_MAX, 0x99999999u, 20},
        {"-99999999999999999999", true, INT64_MIN, 0x66666667u, 21},
        // More than 16 hex digits: the low 32 bits (the C library: all ones).
        {"AAAAAAAAAAAAAAAAAAAA", false, 0, 0xAAAAAAAAu, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int64_t d = -1;
        const char *cursor = c.text;
        EXPECT_EQ(qkfield::ScanDecimal(cursor, &d), c.ok);
        if (c.ok) {
            EXPECT_EQ(d, c.decimal);
        }
        uint32_t h = 1;
        cursor = c.text;
        ASSERT_TRUE(qkfield::ScanHex(cursor, &h));
        EXPECT_EQ(h, c.hex);
        EXPECT_EQ(cursor - c.text, c.consumedHex);
    }
    EXPECT_EQ(qkfield::Clamp32(INT64_MAX), INT32_MAX);
    EXPECT_EQ(qkfield::Clamp32(-3000000000LL), INT32_MIN);
    EXPECT_EQ(qkfield::Low32(99999999999LL), 1215752191);

    struct RealCase {
        const char *text;
        bool ok;
        double value;
        int consumed;
    } reals[] = {
        {"1e", true, 1.0, 2},       {"1e+", true, 1.0, 3},  {"0x", false, 0, 0},
        {"-0x", false, 0, 0},       {"infin", false, 0, 0}, {"0x1p", true, 1.0, 4},
        {" 4807.038,N", true, 4807.038, 9},
    };
    for (const RealCase &c : reals) {
        SCOPED_TRACE(c.text);
        double v = -1;
        const char *cursor = c.text;
        ASSERT_EQ(qkfield::ScanReal(cursor, &v), c.ok);
        EXPECT_EQ(cursor - c.text, c.consumed);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    double v = 0;
    const char *cursor = "nan(12)";
    ASSERT_TRUE(qkfield::ScanReal(cursor, &v));
    EXPECT_TRUE(std::isnan(v));
    EXPECT_STREQ(cursor, "(12)");
}

}  // namespace
