// SPDX-License-Identifier: MIT
// The number readers of every text field the programs and libraries read:
// NMEA fields (gavrok_nmea.cpp), time-stamp lines (gavrok_stamp.cpp), the
// sequence number in a recording's file name (the time-stamp pass) and in
// an older ".OUT" file's name (rawtext).
//
// Each reader mirrors one C scanf conversion as the GNU C library performs
// it in the "C" locale, and says below where it differs. A reader takes a
// cursor: on success it stores the number and moves the cursor past the
// characters the conversion consumes (what "%n" would count); on failure
// (the conversion matches nothing) it leaves both as they were. Widths are
// not supported: a caller that wants "%10d" hands over the field cut to ten
// characters. No reader allocates, keeps state or reads past the first
// character that cannot continue its number (a NUL ends every text).
//
// Internal and header-only, so that every library and program can include
// it without linking anything (rawtext links no timing library).
#ifndef FIELDREAD_FIELD_READ_H
#define FIELDREAD_FIELD_READ_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace qkfield {

// The blanks a conversion skips first: isspace in the "C" locale.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit of either case, or -1.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "%lld", and "%ld" where long has 64 bits: blanks, an optional sign, then
// decimal digits up to the first other character (a decimal point ends the
// number). A value beyond 64 bits is held at INT64_MAX or INT64_MIN, as
// strtoll holds it; every digit is still consumed. Same as the conversion.
//
// "%d" stores that value into an int: Low32 gives what the C library then
// keeps, Clamp32 the nearest 32-bit value for a caller that prefers a
// number too large to stay too large.
inline bool ScanDecimal(const char *&cursor, int64_t *value) {
    const char *p = cursor;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!IsDigit(*p)) return false;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; IsDigit(*p); ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (magnitude > (UINT64_MAX - digit) / 10u) overflow = true;
        if (!overflow) magnitude = magnitude * 10u + digit;
    }
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1u;
    if (overflow || magnitude > limit) magnitude = limit;
    // The two's complement of the magnitude: -2^63 included, no overflow.
    *value = negative ? static_cast<int64_t>(0u - magnitude) : static_cast<int64_t>(magnitude);
    cursor = p;
    return true;
}

// The low 32 bits of a "%ld" value: what "%d" stores.
inline int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A "%ld" value held at the limits of 32 bits.
inline int32_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// "%X" (and "%x"): blanks, an optional sign, an optional "0x" or "0X", then
// hexadecimal digits of either case up to the first other character. A
// "0x" with no digit after it is the number 0 and is consumed whole. A
// minus sign negates modulo 2^32.
//
// Differs in one point: the value is taken modulo 2^32 whatever its length,
// where the C library holds a number of more than 16 significant digits at
// 2^64 - 1 first (so it stores 0xFFFFFFFF). Names made of many hex letters
// keep their last eight digits this way.
inline bool ScanHex(const char *&cursor, uint32_t *value) {
    const char *p = cursor;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    } else if (HexDigitValue(*p) < 0) {
        return false;
    }
    for (; HexDigitValue(*p) >= 0; ++p) v = v * 16u + static_cast<uint32_t>(HexDigitValue(*p));
    *value = negative ? 0u - v : v;
    cursor = p;
    return true;
}

// "%lf" (and "%f", "%e", "%g", "%a" into a double): blanks, then the
// longest text that can begin a real number, which strtod converts:
// an optional sign; "nan" or "inf"/"infinity" in any case; or decimal
// digits with one decimal point and an exponent "e" with optional sign,
// or after "0x" hexadecimal digits with one point and an exponent "p".
// Same as the conversion, including the texts where it consumes more than
// strtod would take, and fails where strtod would not:
//   "1e", "1e+"        1, all consumed
//   "0x" alone, "-0x"  no number (strtod reads 0)
//   "infin", "infinit" no number (strtod reads "inf")
//   "nan(1)"           NaN, only "nan" consumed (strtod takes the payload)
// The decimal point is ".": the programs never change the locale.
inline bool ScanReal(const char *&cursor, double *value) {
    const char *p = cursor;
    while (IsSpace(*p)) ++p;
    const char *start = p;
    if (*p == '+' || *p == '-') ++p;
    const char *body = p;
    if (Lower(*p) == 'n') {
        if (Lower(p[1]) != 'a' || Lower(p[2]) != 'n') return false;
        p += 3;
    } else if (Lower(*p) == 'i') {
        if (Lower(p[1]) != 'n' || Lower(p[2]) != 'f') return false;
        p += 3;
        if (Lower(*p) == 'i') {
            static const char kRest[] = "inity";
            for (size_t k = 0; k + 1 < sizeof kRest; ++k)
                if (Lower(p[k]) != kRest[k]) return false;
            p += sizeof kRest - 1;
        }
    } else {
        bool hex = false, digit = false, point = false, exponent = false;
        char exponentChar = 'e';
        if (*p == '0') {
            ++p;
            if (Lower(*p) == 'x') {
                ++p;
                hex = true;
                exponentChar = 'p';
            } else {
                digit = true;
            }
        }
        for (;; ++p) {
            const char c = *p;
            if (IsDigit(c) || (hex && !exponent && HexDigitValue(c) >= 0)) {
                digit = true;
            } else if (exponent && Lower(p[-1]) == exponentChar && (c == '+' || c == '-')) {
            } else if (digit && !exponent && Lower(c) == exponentChar) {
                exponent = point = true;
            } else if (!point && c == '.') {
                point = true;
            } else {
                break;
            }
        }
        if (p == body || (hex && p - body == 2)) return false;
    }
    const size_t taken = static_cast<size_t>(p - start);
    char *end = nullptr;
    double v = strtod(start, &end);
    if (end > p) {
        // strtod went on into a "nan(...)" payload: convert what was taken
        // (a sign and "nan") alone.
        char head[8];
        memcpy(head, start, taken);
        head[taken] = '\0';
        v = strtod(head, &end);
        end = end == head ? const_cast<char *>(start) : const_cast<char *>(p);
    }
    if (end == start) return false;
    *value = v;
    cursor = p;
    return true;
}

}  // namespace qkfield

#endif
