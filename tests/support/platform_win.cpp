// SPDX-License-Identifier: MIT
// Windows form of the test support's platform part. The tests run under
// Wine too, where the build machine's own paths lie on drive Z:.
#include "platform.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace qktest {
namespace platform {

const char kTextNewline[] = "\r\n";

std::string ExecutableName(const std::string &program) { return program + ".exe"; }

std::string HostPath(const std::string &path) {
    if (!path.empty() && path[0] == '/' && (path.size() < 2 || path[1] != '/')) return "Z:" + path;
    return path;
}

namespace {

// One argument as the C runtime's command-line parser gives it back:
// quoted, with the backslashes before a quote (and at the end) doubled.
std::string ArgQuote(const std::string &s) {
    std::string q = "\"";
    size_t i = 0;
    for (;;) {
        size_t backslashes = 0;
        while (i < s.size() && s[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == s.size()) {
            q.append(backslashes * 2, '\\');
            break;
        }
        if (s[i] == '"') {
            q.append(backslashes * 2 + 1, '\\');
        } else {
            q.append(backslashes, '\\');
        }
        q += s[i++];
    }
    return q + "\"";
}

HANDLE OpenInheritable(const std::string &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
    }
};

}  // namespace

namespace {

// Starts the command line in dir with the capture files as its standard
// output and error and returns the process's handle.
HANDLE Start(const std::string &path, const std::string &cmd, const std::string &dir,
             const std::string &outPath, const std::string &errPath) {
    Handle in{OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING)};
    Handle out{OpenInheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS)};
    Handle err{OpenInheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS)};
    if (in.h == INVALID_HANDLE_VALUE || out.h == INVALID_HANDLE_VALUE ||
        err.h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open the capture files for " + path);

    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.h;
    si.hStdOutput = out.h;
    si.hStdError = err.h;
    PROCESS_INFORMATION pi = {};
    // Under Wine a start now and then fails with ERROR_INTERNAL_ERROR while
    // the prefix's services are busy; such a start is tried again a few
    // times. Any other failure ends the test at once.
    DWORD error = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             dir.c_str(), &si, &pi)) {
            error = 0;
            break;
        }
        error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR) break;
        ::Sleep(200);
    }
    if (error != 0)
        throw std::runtime_error("cannot start " + path + " (error " + std::to_string(error) + ")");
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
}

std::string CommandLine(const std::string &path, const std::vector<std::string> &args) {
    std::string cmd = ArgQuote(path);
    for (const std::string &a : args) cmd += " " + ArgQuote(a);
    return cmd;
}

int WaitForExit(HANDLE process, const std::string &path) {
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code))
        throw std::runtime_error("no exit code from " + path);
    return static_cast<int>(code);
}

}  // namespace

int RunCaptured(const std::string &path, const std::vector<std::string> &args,
                const std::string &dir, const std::string &outPath, const std::string &errPath) {
    Handle process{Start(path, CommandLine(path, args), dir, outPath, errPath)};
    return WaitForExit(process.h, path);
}

std::vector<Interrupt> DeliverableInterrupts() { return {Interrupt::kUser}; }

int InterruptedExitCode(Interrupt) { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

// The Ctrl-C comes from a helper of the build (ctrlc_win.cpp) that shares a
// console with the program; it writes what happened into a status file.
int RunInterrupted(const std::string &path, const std::vector<std::string> &args,
                   const std::string &dir, const std::string &outPath, const std::string &errPath,
                   const std::string &waitFor, Interrupt how, bool *delivered) {
    if (how != Interrupt::kUser) throw std::runtime_error("only Ctrl-C can be delivered here");
    const std::string helper = HostPath(QK_BIN_DIR "/qktest_ctrlc.exe");
    const std::string statusFile = outPath + ".status";
    const std::string cmd =
        CommandLine(helper, {HostPath(statusFile), waitFor, CommandLine(path, args)});
    Handle process{Start(helper, cmd, dir, outPath, errPath)};
    const int code = WaitForExit(process.h, helper);
    std::string status;
    if (std::FILE *f = std::fopen(statusFile.c_str(), "r")) {
        char text[32] = {};
        if (std::fgets(text, sizeof text, f)) status = text;
        std::fclose(f);
        std::remove(statusFile.c_str());
    }
    if (status == "timeout") throw std::runtime_error(path + ": " + waitFor + " did not appear or the program did not end");
    if (status != "interrupted" && status != "finished")
        throw std::runtime_error("the Ctrl-C helper failed for " + path + " (exit code " + std::to_string(code) + ")");
    *delivered = status == "interrupted";
    return code;
}

int RunInChild(const std::function<int()> &) { return -1; }

}  // namespace platform
}  // namespace qktest
