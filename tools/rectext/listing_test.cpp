// The record listing called in-process on data buffers of exactly the
// record's size, so that any read past a record's data is caught.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gavrok.h"
#include "recording.h"
#include "rectext.h"
#include "testsupport.h"

using qktest::Bytes;
namespace off = qktest::off;

namespace {

DatHeader Header(int32_t channels, int32_t markIndex, int32_t wordSize) {
    DatHeader h;
    QkDatInitHeader(&h);
    h.Channels = channels;
    h.ChannelMarkIndex = markIndex;
    h.AtodWordSize = wordSize;
    h.AtodSamplingRate = 100.0;
    return h;
}

// Lists one record body from a heap buffer of exactly its bytes.
std::string Body(const DatHeader &h, const std::string &tag4, const Bytes &data, int hex = 0,
                 int32_t start = 0) {
    g_rectext.pointNumber16 = g_rectext.pointNumber24 = start;
    std::vector<unsigned char> exact(data.data().begin(), data.data().end());
    uint32_t tagId;
    std::memcpy(&tagId, tag4.data(), 4);
    std::FILE *f = std::tmpfile();
    WriteRecordBody(f, &h, exact.empty() ? nullptr : exact.data(), tagId,
                    static_cast<uint32_t>(exact.size()), hex, 0);
    std::string out(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    size_t n = std::fread(&out[0], 1, out.size(), f);
    out.resize(n);
    std::fclose(f);
    return out;
}

}  // namespace

struct BodyCase {
    const char *name;
    DatHeader header;
    std::string tag;
    Bytes data;
    std::string expected;
};

TEST(RecordListing, OpenCasesStayInsideTheRecord) {
    Bytes sentence;
    sentence.u32(0).u32(9).i32(9);  // NmeaCount 9 lists the seven slots
    for (int k = 0; k < 7; ++k) sentence.text(k == 6 ? std::string(83, 'Z') : "$S" + std::to_string(k) + "\r\n", 83);
    sentence.zeros(3);
    Bytes negative;
    negative.u32(0).u32(4).i32(-1).zeros(581 + 3);
    const BodyCase cases[] = {
        {"partial last point", Header(2, -1, 4), "TA24", Bytes().i32(1).i32(2).i32(3),
         "0000000000  000          +1          +2   \n"},
        {"partial 16-bit point", Header(3, -1, 2), "TA16", Bytes().i16(1).i16(2).i16(3).i16(4),
         "0000000000  000      +1      +2      +3   \n"},
        {"word size larger than the sample", Header(1, -1, 8), "TA24", Bytes().i32(1).i32(2).i32(3),
         "0000000000  000          +1   \n"},
        {"word size smaller than the sample", Header(1, -1, 2), "TA24", Bytes().i32(1).i32(2),
         "0000000000  000          +1   \n0000000001  001          +2   \n"},
        {"no channels", Header(0, -1, 4), "TA24", Bytes().i32(1), ""},
        {"negative channels", Header(-2, -1, 4), "TA16", Bytes().i16(1), ""},
        {"word size 0", Header(1, -1, 0), "TA24", Bytes().i32(1), ""},
        {"unset mark index", Header(1, QkDatUnset, 4), "TA24", Bytes().i32(5),
         "0000000000  000          +5   \n"},
        {"mark index past the point", Header(1, 1, 4), "TA24", Bytes().i32(5).i32(6),
         "0000000000  000          +5   \n0000000001  001          +6   \n"},
        {"PPS bytes short of an entry", Header(1, -1, 4), "TPPS", Bytes().zeros(23), ""},
        {"serial bytes short of an entry", Header(1, -1, 4), "TSER", Bytes().zeros(595), ""},
        {"sentence count above 7, slot without zero", Header(1, -1, 4), "TSER", sentence,
         "Serial for PpsEvent = 9, NMEA string count = 9\n$S0\r\n$S1\r\n$S2\r\n$S3\r\n$S4\r\n$S5\r\n" +
             std::string(83, 'Z')},
        {"negative sentence count", Header(1, -1, 4), "TSER", negative,
         "Serial for PpsEvent = 4, NMEA string count = -1\n"},
        {"empty unknown record", Header(1, -1, 4), "WXYZ", Bytes(), "Unknown data type 0x5A595857\n\n"},
    };
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Body(c.header, c.tag, c.data), c.expected);
    }
}

TEST(RecordListing, SampleFormats) {
    struct {
        const char *tag;
        int32_t value;
        int hex;
        const char *text;
    } cases[] = {
        {"TA16", 0, 0, "      +0"},         {"TA16", -32768, 0, "  -32768"},
        {"TA16", 32767, 0, "  +32767"},     {"TA16", -1, 1, "  0xFFFFFFFF"},
        {"TA16", 255, 1, "  0x00FF"},       {"TA16", -32768, 1, "  0xFFFF8000"},
        {"TA24", 0, 0, "          +0"},     {"TA24", -8388608, 0, "    -8388608"},
        {"TA24", 2147483647, 0, "   +2147483647"}, {"TA24", -1, 1, "  0xFFFFFFFF"},
        {"TA24", 255, 1, "  0x000000FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.value) + (c.hex ? " hex" : ""));
        Bytes d;
        if (std::string(c.tag) == "TA16")
            d.i16(static_cast<int16_t>(c.value));
        else
            d.i32(c.value);
        DatHeader h = Header(1, -1, std::string(c.tag) == "TA16" ? 2 : 4);
        EXPECT_EQ(Body(h, c.tag, d, c.hex, -42), std::string("-000000042  000") + c.text + "   \n");
    }
}
