// SPDX-License-Identifier: MIT
// Tests of the qkutil services that behave alike on every platform.
#include "qkutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "qkdat_sys.h"
#include "testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The duration cast drops fractions, so 29.9 ms counts as 29. The steady clock does not jump when
// the system time is set, which keeps the sleep bounds below meaningful.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A file of the given content, open for reading; closed when the object goes.
class OpenFile {
  public:
    // A failed open leaves a negative descriptor here rather than ending the test, so users check
    // fd() first; the destructor then has nothing to close.
    OpenFile(const std::string &path, const std::string &content) {
        qktest::WriteFile(path, content);
        fd_ = QkSys.openRead(path.c_str());
    }
    ~OpenFile() {
        if (fd_ >= 0) QkSys.close(fd_);
    }
    // A copy would hold the same descriptor number and close it a second time, perhaps after
    // another file had taken it.
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// A descriptor number that is not open: one just closed.
int ClosedDescriptor(const qktest::TempDir &dir) {
    // The number is free again after the close, so the next file opened may receive it. Callers
    // must use the result before opening anything else.
    int fd = QkSys.create(dir.file("closed").c_str());
    QkSys.close(fd);
    return fd;
}

// The result counts the bytes written including the NUL: "abc" into size 3 stores "ab" and a NUL
// and gives 3. A size of zero or less stores nothing, yet the result is still 1.
TEST(QkStringCopy, CopiesAtMostSizeBytesWithTheNul) {
    struct Case {
        const char *src;
        int size;
        int result;
        std::string buffer;  // the whole 8-byte buffer afterwards, filled with '#' before
    };
    // The explicit length 8 keeps the NULs inside the expected strings; without it std::string
    // would stop at the first one.
    const Case cases[] = {
        {"abc", 10, 4, std::string("abc\0####", 8)},
        {"abc", 4, 4, std::string("abc\0####", 8)},  // exactly filled
        {"abc", 3, 3, std::string("ab\0#####", 8)},
        {"abc", 1, 1, std::string("\0#######", 8)},
        {"abc", 0, 1, "########"},
        {"abc", -5, 1, "########"},
        {"abc", INT_MIN, 1, "########"},
        {"", 8, 1, std::string("\0#######", 8)},
        {"abcdefghij", 8, 8, std::string("abcdefg\0", 8)},
        {"abcdefg", 8, 8, std::string("abcdefg\0", 8)},  // exactly filled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.src + "\" into size " + std::to_string(c.size));
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(QkStringCopy(buffer, c.src, c.size), c.result);
        // All eight bytes are compared, so a write past the terminating NUL shows up as a missing
        // '#'.
        EXPECT_EQ(std::string(buffer, sizeof buffer), c.buffer);
    }
}

TEST(QkStringCopy, NullPointersDoNotCrash) {
    EXPECT_EQ(QkStringCopy(nullptr, "abc", 10), 1);
    char buffer[4] = {'#', '#', '#', '#'};
    // A null source acts like an empty string: one NUL is stored and the other three bytes stay as
    // they were.
    EXPECT_EQ(QkStringCopy(buffer, nullptr, 4), 1);
    EXPECT_EQ(std::string(buffer, 4), std::string("\0###", 4));
}

TEST(QkSleep, SleepsOnlyForPositiveTimes) {
    struct Case {
        const char *name;
        int (QKUTIL_CALL *fn)(int);
        int ms;
        long atLeastMs;
    };
    // Negative times must not reach an unsigned sleep: -5 taken as 32 unsigned bits would be
    // 4294967291 ms, about 49 days.
    const Case cases[] = {
        {"QkSleep", QkSleep, 0, 0},       {"QkSleep", QkSleep, -5, 0},
        {"QkSleep", QkSleep, INT_MIN, 0}, {"QkSleep", QkSleep, 30, 30},
        {"QkWait", QkWait, 0, 0},         {"QkWait", QkWait, -5, 0},
        {"QkWait", QkWait, INT_MIN, 0},   {"QkWait", QkWait, 30, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.ms) + ")");
        Clock::time_point start = Clock::now();
        EXPECT_EQ(c.fn(c.ms), 0);
        long took = ElapsedMs(start);
        EXPECT_GE(took, c.atLeastMs);
        // No time to sleep returns at once; the bound is loose for busy machines.
        if (c.atLeastMs == 0) {
            EXPECT_LT(took, 500);
        }
    }
}

TEST(QkCommit, CommitsOpenFilesAndRefusesOthers) {
    qktest::TempDir dir;
    int written = QkSys.create(dir.file("data").c_str());
    ASSERT_GE(written, 0);
    ASSERT_EQ(QkSys.write(written, "12345", 5), 5);
    // The first file is still open here, so the closed number cannot be the same as its own.
    // Nothing may be opened between this line and the loop, or the number could become valid
    // again.
    int closed = ClosedDescriptor(dir);
    struct Case {
        const char *name;
        int fd;
        int result;
    };
    const Case cases[] = {
        {"standard output", 1, 0},
        {"file written", written, 0},
        {"closed descriptor", closed, -1},
        {"negative descriptor", -1, -1},
        {"lowest int", INT_MIN, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QkCommit(c.fd), c.result);
    }
    QkSys.close(written);
}

TEST(QkFileExist, FilesAndDirectoriesExist) {
    qktest::TempDir dir;
    qktest::WriteFile(dir.file("present"), "x");
    struct Case {
        const char *name;
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"file", dir.file("present"), 1},
        {"directory", dir.path(), 1},
        {"missing", dir.file("absent"), 0},
        {"missing directory", dir.file("absent/present"), 0},
        {"empty name", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QkFileExist(c.path.c_str()), c.result);
    }
    // Null is tested outside the table because the path column is a std::string, which cannot hold
    // a null pointer.
    EXPECT_EQ(QkFileExist(nullptr), 0);
}

TEST(QkFileLength, LengthOfAnOpenFile) {
    qktest::TempDir dir;
    // An empty file, a short one, and one whose length does not fit in 16 bits (70000 is above
    // 65535).
    const std::string contents[] = {"", "12345", std::string(70000, 'x')};
    for (const std::string &content : contents) {
        SCOPED_TRACE(content.size());
        // The object closes its descriptor at the end of each round, before the next round writes
        // the same file again.
        OpenFile file(dir.file("data"), content);
        ASSERT_GE(file.fd(), 0);
        testing::internal::CaptureStdout();
        int length = QkFileLength(file.fd());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(length, static_cast<int>(content.size()));
    }
}

TEST(QkFileLength, DescriptorNotOpenPrintsItsMessage) {
    qktest::TempDir dir;
    const int descriptors[] = {0, -1, INT_MIN};  // 0: one just closed
    // The loop variable is a copy, so the placeholder 0 can be replaced by a real closed number
    // without changing the table.
    for (int fd : descriptors) {
        SCOPED_TRACE(fd);
        testing::internal::CaptureStdout();
        // Closed after the capture has opened its own file, which would
        // otherwise take the number.
        if (fd == 0) fd = ClosedDescriptor(dir);
        int length = QkFileLength(fd);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not get file stats\n");
        EXPECT_EQ(length, -1);
    }
}

TEST(QkUtil, RevisionAndSettings) {
    // Starting from 0 proves that the 101 checked below was stored by the call.
    int place = 0;
    EXPECT_EQ(QkUtilRev(&place), 101);
    EXPECT_EQ(place, 101);
    EXPECT_EQ(QkUtilRev(nullptr), 101);
    EXPECT_EQ(QkKeyboardNonBlock(), 0);
    testing::internal::CaptureStdout();
    QkFlushPrint();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
