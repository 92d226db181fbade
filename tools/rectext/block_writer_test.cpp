// SPDX-License-Identifier: MIT
// The block writer takes text in pieces of every size and alignment and
// puts it in the file in order, after what the stream held before.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "block_writer.h"
#include "testsupport.h"

namespace {

// About three megabytes of varied bytes in pieces of 0 to 40000 bytes.
std::vector<std::string> Pieces() {
    std::vector<std::string> pieces;
    uint64_t state = 2024;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    const size_t edges[] = {0, 1, 15, 16, 17, 31, 33, 262143, 262144, 262145};
    for (size_t size : edges) pieces.push_back(std::string(size, 'e'));
    for (size_t total = 0; total < (size_t{3} << 20);) {
        std::string piece(next() % 40001, '\0');
        for (char &c : piece) c = static_cast<char>(next());
        total += piece.size();
        pieces.push_back(piece);
    }
    return pieces;
}

std::string WriteThrough(std::FILE *f, const std::vector<std::string> &pieces) {
    std::fputs("written before\n", f);
    BlockWriter writer;
    writer.Start(f);
    std::string all = "written before\n";
    for (const std::string &p : pieces) {
        writer.Put(p.data(), p.size());
        all += p;
    }
    writer.Stop();
    return all;
}

}  // namespace

TEST(BlockWriter, PiecesReachTheFileInOrder) {
    const std::vector<std::string> pieces = Pieces();
    qktest::TempDir dir;
    const std::string path = dir.file("out.bin");
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string expected = WriteThrough(f, pieces);
    std::fclose(f);
    EXPECT_TRUE(qktest::ReadFile(path) == expected);
}

#ifndef _WIN32
// A stream without a descriptor is written through the stream itself.
TEST(BlockWriter, MemoryStream) {
    const std::vector<std::string> pieces = Pieces();
    char *text = nullptr;
    size_t size = 0;
    std::FILE *f = open_memstream(&text, &size);
    ASSERT_NE(f, nullptr);
    const std::string expected = WriteThrough(f, pieces);
    std::fclose(f);
    EXPECT_TRUE(std::string(text, size) == expected);
    std::free(text);
}

// A file that refuses every write ends the writing without hanging.
TEST(BlockWriter, RefusedWritesEndTheWriting) {
    std::FILE *f = std::fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full";
    WriteThrough(f, Pieces());
    std::fclose(f);
}
#endif
