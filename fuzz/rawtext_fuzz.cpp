// SPDX-License-Identifier: MIT
// rawtext on an arbitrary header file and data file.
//
// Input: a control byte (bit 0: "/hex"; bit 1: "/seq", the data file then
// being 0000001F.OUT), the length of the header file (16 bits, taken
// modulo 300), the header file's bytes, then the data file's bytes.
//
// Properties: exit code 0 or 1; neither input is changed and no file but
// the listing is written; a data file that begins with "QKQK" is refused;
// after a complete run the listing's data section equals the one written
// here from the format (a frame per line, each sample with its sign
// extension, the frame index and the mark flag).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

int32_t I32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u);
    return static_cast<int32_t>(v);
}

// The channel name at byte offset at: up to 12 bytes, ending at a NUL.
std::string Name(const std::string &header, size_t at) {
    std::string name;
    for (size_t i = at; i < at + 12 && i < header.size() && header[i] != '\0'; ++i) name += header[i];
    return name;
}

// The data section as the format describes it: the lines after the column
// titles.
std::string ExpectedData(const std::string &header, const std::string &data, bool hex) {
    const int channels = I32(header, 32);
    if (channels <= 0) return "";
    int digital = -1, mark = -1;
    for (int k = 0; k < channels; ++k) {
        const std::string name = Name(header, 84 + 16 * k);
        if (name == "DGTL") digital = k;
        if (name == "MARK") mark = k;
    }
    const int afterMark = mark >= 0 ? mark + 1 : -1;
    const uint32_t extend = I32(header, 44) == 1 ? 0xFF000000u : 0u;
    const size_t frameBytes = 4 * static_cast<size_t>(channels);
    std::string text;
    char field[64];
    for (size_t frame = 0; (frame + 1) * frameBytes <= data.size(); ++frame) {
        for (int k = 0; k < channels; ++k) {
            uint32_t v = static_cast<uint32_t>(I32(data, frame * frameBytes + 4 * k));
            if (k != digital && k != mark && k != afterMark && (v & 0x800000u)) v |= extend;
            if (hex)
                std::snprintf(field, sizeof field, "%08lX ", static_cast<unsigned long>(v));
            else
                std::snprintf(field, sizeof field, "%8ld ", static_cast<long>(static_cast<int32_t>(v)));
            text += field;
        }
        const bool marked = mark >= 0 && I32(data, frame * frameBytes + 4 * mark) != 0;
        std::snprintf(field, sizeof field, "%8" PRIu64 "  %c\n", static_cast<uint64_t>(frame),
                      marked ? '<' : ' ');
        text += field;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    const bool hex = control & 1, sequence = control & 2;
    const std::string header = in.take(in.u16() % 300);
    const std::string body = in.rest();
    const std::string dataName = sequence ? "0000001F.OUT" : "rec.out";
    const std::string listingName = sequence ? "0000001F.ASC" : "rec.ASC";
    std::vector<std::string> args = {"rawtext", "rec.hdr", dataName};
    if (hex) args.push_back("/hex");
    if (sequence) args.push_back("/seq");

    fuzz::ClearScratchDirectory();
    fuzz::WriteFile("rec.hdr", header);
    fuzz::WriteFile(dataName, body);
    std::string console;
    const int code = fuzz::RunRawtext(args, &console);
    FUZZ_CHECK(code == 0 || code == 1, "exit code %d", code);
    FUZZ_CHECK(fuzz::ReadFile("rec.hdr") == header, "the header file was changed");
    FUZZ_CHECK(fuzz::ReadFile(dataName) == body, "the data file was changed");
    fuzz::CheckOnlyFiles({"rec.hdr", dataName, listingName});
    if (body.size() >= 4 && body.compare(0, 4, "QKQK") == 0)
        FUZZ_CHECK(code == 1, "a data file beginning with QKQK was converted");
    if (code != 0) return 0;

    bool listed = false;
    const std::string listing = fuzz::ReadFile(listingName, &listed);
    FUZZ_CHECK(listed, "exit code 0 without a listing");
    const std::string titles = "   Index\n";
    const size_t at = listing.rfind(titles);
    FUZZ_CHECK(at != std::string::npos, "no column titles in the listing");
    FUZZ_CHECK(listing.substr(at + titles.size()) == ExpectedData(header, body, hex),
               "the data section differs from the format");
    return 0;
}
