// SPDX-License-Identifier: MIT
// Delivers a Ctrl-C to a program, for the tests of the Windows builds:
//   qktest_ctrlc STATUSFILE WAITFOR COMMANDLINE
// starts COMMANDLINE (one argument: the program and its arguments as a
// command line) with this program's standard handles, waits until the file
// WAITFOR exists, sends CTRL_C_EVENT to the console they share, and waits
// for the program's end. Its exit code is the program's; STATUSFILE
// receives "interrupted" when the event went to the running program,
// "finished" when the program ended before, or "timeout" when WAITFOR did
// not appear in time or the program did not end after the event (it is
// then killed).
//
// Control events reach only the processes attached to one console, and a
// program started without a terminal (as under Wine in the test runs) has
// no console that carries them: this helper makes a console of its own,
// which the program inherits, and swallows the event itself.
#include <windows.h>

#include <cstdio>

namespace {

BOOL WINAPI Swallow(DWORD) { return TRUE; }

bool Exists(const char *path) { return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int Finish(const char *statusFile, const char *status, DWORD code) {
    if (std::FILE *f = std::fopen(statusFile, "w")) {
        std::fputs(status, f);
        std::fclose(f);
    }
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qktest_ctrlc STATUSFILE WAITFOR COMMANDLINE\n");
        return 125;
    }
    const char *statusFile = argv[1];
    const char *waitFor = argv[2];
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    ::FreeConsole();
    if (!::AllocConsole()) {
        std::fprintf(stderr, "qktest_ctrlc: no console (error %lu)\n", ::GetLastError());
        return 125;
    }
    // A handler of its own, not "ignore Ctrl-C": that would be inherited.
    ::SetConsoleCtrlHandler(Swallow, TRUE);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessA(nullptr, argv[3], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "qktest_ctrlc: cannot start %s (error %lu)\n", argv[3], ::GetLastError());
        return 125;
    }
    ::CloseHandle(pi.hThread);
    DWORD code = 0;
    for (int waited = 0; !Exists(waitFor); waited += 2) {
        if (::WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(pi.hProcess, &code);
            return Finish(statusFile, "finished", code);
        }
        if (waited >= 60000) {
            ::TerminateProcess(pi.hProcess, 124);
            return Finish(statusFile, "timeout", 124);
        }
    }
    if (::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(pi.hProcess, &code);
        return Finish(statusFile, "finished", code);
    }
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        std::fprintf(stderr, "qktest_ctrlc: no Ctrl-C sent (error %lu)\n", ::GetLastError());
        ::TerminateProcess(pi.hProcess, 125);
        return 125;
    }
    if (::WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
        ::TerminateProcess(pi.hProcess, 124);
        return Finish(statusFile, "timeout", 124);
    }
    ::GetExitCodeProcess(pi.hProcess, &code);
    // A program that had ended by itself just before the event.
    return Finish(statusFile, code == 0 ? "finished" : "interrupted", code);
}
