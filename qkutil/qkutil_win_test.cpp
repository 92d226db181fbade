// SPDX-License-Identifier: MIT
// Tests of the Windows form of qkutil: flushing through the system handle,
// and the real DLL loaded at run time by qkutil_load.
#include "qkutil.h"

#include <gtest/gtest.h>

#include <string>

#include "qkdat_sys.h"
#include "testsupport.h"

namespace {

// FlushFileBuffers needs a handle with write access: a file open only for
// reading cannot be committed.
TEST(QkCommitWin, FileOpenForReadingIsNotCommitted) {
    qktest::TempDir dir;
    qktest::WriteFile(dir.file("read"), "abc");
    int fd = QkSys.openRead(dir.file("read").c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(QkCommit(fd), -1);
    QkSys.close(fd);
}

// qkutil.dll, loaded by its file name, with every export called but the key
// wait: no file can stand in for the console's keyboard, and a program whose
// output goes to files has no key waiting.
TEST(QkUtilLoad, EveryExportIsFoundAndCalled) {
    qktest::TempDir dir;
    qktest::RunResult r = qktest::RunProgram("qkutil_load", {}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, qktest::NativeText("11 exports found\n"
                                         "QkUtilRev: 101, place 101\n"
                                         "QkKeyboardNonBlock: 0\n"
                                         "QkFlushPrint: returned\n"
                                         "QkStringCopy: 3 \"ab\"\n"
                                         "QkSleep: 0\n"
                                         "QkWait: 0\n"
                                         "QkFileLength: 5\n"
                                         "QkCommit: 0, standard output 0\n"
                                         "QkFileExist: 1, removed 0\n"
                                         "QkGetKeyCheck: -1\n"
                                         "QkGetKeyWait: not called\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(qktest::FileExists(dir.file("QKLOAD.TMP")));
}

}  // namespace
