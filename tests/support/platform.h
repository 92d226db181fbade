/* SPDX-License-Identifier: MIT */
// The platform part of the test support, one implementation per platform
// (platform_posix.cpp, platform_win.cpp), chosen by the build.
#ifndef QK_TESTS_SUPPORT_PLATFORM_H
#define QK_TESTS_SUPPORT_PLATFORM_H

#include <functional>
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

// How a test interrupts a running program.
enum class Interrupt {
    kUser,       // the user's Ctrl-C: SIGINT; CTRL_C_EVENT on Windows
    kTerminate,  // a request to end: SIGTERM
};

// The interrupts this platform's tests can deliver: both on POSIX; on
// Windows Ctrl-C only (Wine delivers no other console event).
std::vector<Interrupt> DeliverableInterrupts();

// The exit code of a program that an interrupt ended: 128 + the signal
// number on POSIX, STATUS_CONTROL_C_EXIT on Windows.
int InterruptedExitCode(Interrupt how);

// Starts the program as RunCaptured does, waits until the file waitFor
// exists (at most 60 s), interrupts the program and waits for its end (at
// most 120 s; a program still running then is killed and
// std::runtime_error thrown). *delivered is false when the program ended
// before it could be interrupted. Returns its exit code.
int RunInterrupted(const std::string &path, const std::vector<std::string> &args,
                   const std::string &dir, const std::string &outPath, const std::string &errPath,
                   const std::string &waitFor, Interrupt how, bool *delivered);

// Runs body in a child process (a copy of this one) and returns its exit
// code (128 + the signal number for a signal), -1 where the platform
// cannot copy a process (Windows): the caller then skips. The child ends
// with body's result and no exit routine.
int RunInChild(const std::function<int()> &body);

}  // namespace platform
}  // namespace qktest

#endif
