// SPDX-License-Identifier: MIT
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

// Tests the helpers that other tests rely on: running a program with its output captured, and
// converting line ends both ways. The runs use qktest_probe, whose expected output is each
// argument in brackets on a line of its own, so a changed, split or lost argument shows up in the
// comparison.
TEST(RunProgram, PassesEveryArgumentUnchangedAndCapturesBothStreams) {
    qktest::TempDir dir;
    const std::vector<std::string> args = {
        "exit=3",  "plain",     "two words", "",          "quote\"inside", "trail\\",
        "a\\\\\"b", "back\\slash", "/seq",   "it's",      "%PATH%",        "tab\tin"};
    qktest::RunResult r = qktest::RunProgram("qktest_probe", args, dir.path());
    std::string expected;
    for (const std::string &a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, qktest::NativeText(expected));
    EXPECT_EQ(r.err, qktest::NativeText("err\n"));
}

TEST(RunProgram, RunsInTheGivenDirectory) {
    qktest::TempDir dir;
    qktest::RunResult r = qktest::RunProgram("qktest_probe", {"touch"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, qktest::NativeText("[touch]\n"));
    // Looked up by full path, so the file is found only if the program really ran in dir.
    EXPECT_TRUE(qktest::FileExists(dir.file("probe.out")));
}

TEST(NativeText, TurnsEveryNewlineIntoThePlatformsLineEnd) {
    const std::string nl = qktest::NativeText("\n");
    EXPECT_TRUE(nl == "\n" || nl == "\r\n");
    EXPECT_EQ(qktest::NativeText("a\n\nb\n"), "a" + nl + nl + "b" + nl);
    EXPECT_EQ(qktest::NativeText("no newline"), "no newline");
}

TEST(PortableText, UndoesNativeText) {
    // The "\r" inside "cr\ralone" belongs to no line end and must come through both conversions.
    for (const std::string s : {"", "a\n", "\n\nb\nc", "cr\ralone\n", "end"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(qktest::PortableText(qktest::NativeText(s)), s);
    }
}

}  // namespace
