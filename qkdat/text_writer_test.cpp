// SPDX-License-Identifier: MIT
// The text writer gives the bytes a text stream of the platform gives, for
// texts that cross its buffer's end anywhere, put in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qkdat_sys.h"
#include "testsupport.h"
#include "text_writer.h"

TEST(TextWriter, BytesOfTheTextStreamAcrossTheBufferEnd) {
    qktest::TempDir dir;
    // Lines of every length from 0 to 300, so that line ends and runs of
    // text fall on every place of the buffer's end, three buffers long.
    std::string text;
    for (int n = 0; text.size() < 3 * QkTextWriterBytes + 100; n = (n + 1) % 301)
        text += std::string(static_cast<size_t>(n), static_cast<char>('a' + n % 26)) + "\n";
    const std::string expected = qktest::NativeText(text);

    for (size_t piece : {size_t{1}, size_t{7}, size_t{QkTextWriterBytes - 1}, text.size()}) {
        SCOPED_TRACE(piece);
        const std::string path = dir.file("out.txt");
        const int fd = QkSys.create(path.c_str());
        ASSERT_GE(fd, 0);
        QkTextWriter writer;
        QkTextWriterInit(&writer, fd);
        for (size_t at = 0; at < text.size(); at += piece)
            ASSERT_EQ(QkTextWriterPut(&writer, text.data() + at, std::min(piece, text.size() - at)), 0);
        EXPECT_EQ(QkTextWriterFlush(&writer), 0);
        QkSys.close(fd);
        EXPECT_TRUE(qktest::ReadFile(path) == expected);
    }
}
