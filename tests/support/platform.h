/* SPDX-License-Identifier: MIT */
// The platform part of the test support, one implementation per platform
// (platform_posix.cpp, platform_win.cpp), chosen by the build.
#ifndef QK_TESTS_SUPPORT_PLATFORM_H
#define QK_TESTS_SUPPORT_PLATFORM_H

#include <string>
#include <vector>

namespace qktest {
namespace platform {

// The line end that text streams write.
extern const char kTextNewline[];

// The file name of a program of the build ("name.exe" on Windows).
std::string ExecutableName(const std::string &program);

// A path of the build machine as this platform's programs name it.
std::string HostPath(const std::string &path);

// Runs the program at path with the arguments in the directory dir, its
// standard output and standard error going to the files outPath and errPath
// and its standard input empty; returns its exit code (128 + the signal
// number when a signal ended it). Throws std::runtime_error when the
// program cannot be started.
int RunCaptured(const std::string &path, const std::vector<std::string> &args,
                const std::string &dir, const std::string &outPath, const std::string &errPath);

}  // namespace platform
}  // namespace qktest

#endif
