// SPDX-License-Identifier: MIT
// Jobs on Windows: CreateProcess with the log as standard output and error
// (an inherited handle), the process handle polled for its end.
#include <windows.h>

#include "jobs.h"

namespace qkstations {

namespace {

// One argument quoted as the C runtime's parser reads it back: backslashes
// doubled before a quote and at the end, quotes escaped.
std::string Quote(const std::string &arg) {
    // An empty argument needs its quotes, or it would vanish from the command line; backslashes
    // alone need none.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // The next character decides what pending backslashes become: before a quote, two turn
        // into five (four for themselves, one for the quote); before any other character they stay
        // two.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    // These would otherwise escape the closing quote: one backslash at the end is written as two.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// The system's text for an error code without its line break, so that it fits a one-line reason;
// empty when there is none.
std::string Reason(DWORD code) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

int64_t JobStart(const std::vector<std::string> &args, const std::string &log, std::string *reason) {
    if (args.empty()) {
        *reason = "no program";
        return -1;
    }
    std::string line;
    for (const std::string &a : args) line += (line.empty() ? "" : " ") + Quote(a);
    // TRUE makes the handles opened with it inheritable, which the child needs to use them as
    // standard streams.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        *reason = log + ": " + Reason(GetLastError());
        return -1;
    }
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA start;
    ZeroMemory(&start, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = out;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    // CreateProcessA may write into the command line, so it gets a mutable copy with a terminator.
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    const BOOL ok = CreateProcessA(args[0].c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &start, &process);
    // Read before the CloseHandle calls, which may change the last error.
    const DWORD error = GetLastError();
    // The child has its own inherited handles; closing these also keeps the next job from
    // inheriting this log.
    CloseHandle(out);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!ok) {
        *reason = args[0] + ": " + Reason(error);
        return -1;
    }
    CloseHandle(process.hThread);
    return reinterpret_cast<intptr_t>(process.hProcess);
}

int JobPoll(int64_t handle, int *exitCode) {
    HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
    // A timeout of 0 asks for the state without blocking the other jobs' polls.
    const DWORD wait = WaitForSingleObject(process, 0);
    if (wait == WAIT_TIMEOUT) return 0;
    DWORD code = 0;
    // The exit code counts only after the wait has seen the end: a running process would give
    // STILL_ACTIVE, 259, like a real code.
    const BOOL ok = wait == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (!ok) return -1;
    *exitCode = static_cast<int>(code);
    return 1;
}

void JobPause() { Sleep(10); }

std::string JobSelfPath() {
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result as large as the buffer means a truncated path, which is given as not found.
    if (n == 0 || n >= sizeof path) return "";
    return std::string(path, n);
}

}  // namespace qkstations
