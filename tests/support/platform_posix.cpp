// SPDX-License-Identifier: MIT
// POSIX form of the test support's platform part.
#include "platform.h"

#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

namespace qktest {
namespace platform {

const char kTextNewline[] = "\n";

std::string ExecutableName(const std::string &program) { return program; }

std::string HostPath(const std::string &path) { return path; }

namespace {

std::string ShellQuote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace

int RunCaptured(const std::string &path, const std::vector<std::string> &args,
                const std::string &dir, const std::string &outPath, const std::string &errPath) {
    std::string cmd = "cd " + ShellQuote(dir) + " && exec " + ShellQuote(path);
    for (const std::string &a : args) cmd += " " + ShellQuote(a);
    cmd += " </dev/null >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
    int status = std::system(cmd.c_str());
    if (status == -1) throw std::runtime_error("cannot start a shell for " + path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace platform
}  // namespace qktest
