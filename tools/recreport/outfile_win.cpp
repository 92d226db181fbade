// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "outfile.h"

namespace {

// Turns a Win32 error code into text without its closing full stop and line break, so it can end a
// message; "error 5" stands in when the system has no text for code 5.
std::string SystemMessage(DWORD code) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

}  // namespace

FILE *OutCreateNew(const std::string &path, std::string *reason) {
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return nullptr;
    }
    FILE *f = _fdopen(fd, "wb");
    if (!f) {
        *reason = std::strerror(errno);
        // Closed before the removal: Windows does not delete a file that this descriptor still
        // holds open.
        _close(fd);
        DeleteFileA(path.c_str());
    }
    return f;
}

int OutReplace(const std::string &from, const std::string &to, std::string *reason) {
    // Without the flag the move fails when the destination exists. Win32 calls report through
    // GetLastError, not errno.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    *reason = SystemMessage(GetLastError());
    return 0;
}

int OutIsTerminal(FILE *stream) { return _isatty(_fileno(stream)) ? 1 : 0; }
