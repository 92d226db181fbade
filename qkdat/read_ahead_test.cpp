// SPDX-License-Identifier: MIT
// The read-ahead gives exactly the bytes and positions of plain reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qkdat_sys.h"
#include "read_ahead.h"
#include "testsupport.h"

TEST(ReadAhead, ReadsSkipsAndWritesLandWhereUnbufferedOnesWould) {
    qktest::TempDir dir;
    std::string content(3 * 1024 * 1024 + 77, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + i / 7);
    qktest::WriteFile(dir.file("f"), content);

    QkSysUseReadAhead();
    int fd = QkSys.openReadWrite(dir.file("f").c_str());
    ASSERT_GE(fd, 0);
    size_t at = 0;
    // Small reads, a skip inside the buffer, one far beyond it, a read larger
    // than the buffer, and a read that runs into the end.
    struct Step {
        char op;  // 'r' read, 's' skip forward
        uint32_t n;
    } steps[] = {{'r', 16}, {'r', 1496}, {'s', 2600}, {'r', 4000}, {'s', 1500000},
                 {'r', 10},  {'r', 1200000}, {'s', 5},  {'r', 600000}};
    std::string got(1300000, '\0');
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(1, s.op) + std::to_string(s.n));
        if (s.op == 's') {
            EXPECT_EQ(QkSys.seek(fd, s.n, QkSeekCur), static_cast<int64_t>(at + s.n));
            at += s.n;
        } else {
            const int32_t n = QkSys.read(fd, &got[0], s.n);
            const size_t expected = std::min<size_t>(s.n, content.size() - at);
            ASSERT_EQ(n, static_cast<int32_t>(expected));
            EXPECT_EQ(got.substr(0, expected), content.substr(at, expected));
            at += expected;
        }
    }
    EXPECT_EQ(QkSys.read(fd, &got[0], 1), 0);  // at the end

    // Back to the start, read a little, then write: the write lands right
    // after what was read, not after what the buffer took in.
    EXPECT_EQ(QkSys.seek(fd, 0, QkSeekSet), 0);
    EXPECT_EQ(QkSys.read(fd, &got[0], 100), 100);
    EXPECT_EQ(QkSys.write(fd, "WXYZ", 4), 4);
    EXPECT_EQ(QkSys.close(fd), 0);
    QkSys = QkSysDefault;
    content.replace(100, 4, "WXYZ");
    EXPECT_EQ(qktest::ReadFile(dir.file("f")), content);
}
