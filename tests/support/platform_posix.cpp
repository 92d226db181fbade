// SPDX-License-Identifier: MIT
// POSIX form of the test support's platform part.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace qktest {
namespace platform {

// Runs programs, or a function of the test itself, in child processes and reduces the wait status
// to one number: the exit code, or 128 plus the signal number. A plain captured run hands a quoted
// command line to the shell and blocks until it ends. A run to be interrupted forks directly,
// since it needs the process id to poll the child and to signal it.
const char kTextNewline[] = "\n";

std::string ExecutableName(const std::string &program) { return program; }

std::string HostPath(const std::string &path) { return path; }

namespace {

// Single quotes keep the shell from expanding anything. A quote inside closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'.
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

// The redirections belong to the exec command and are opened after the cd, so relative output
// names are resolved in dir. exec puts the program in the shell's place, which makes the status
// its own.
int RunCaptured(const std::string &path, const std::vector<std::string> &args,
                const std::string &dir, const std::string &outPath, const std::string &errPath) {
    std::string cmd = "cd " + ShellQuote(dir) + " && exec " + ShellQuote(path);
    for (const std::string &a : args) cmd += " " + ShellQuote(a);
    cmd += " </dev/null >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
    int status = std::system(cmd.c_str());
    if (status == -1) throw std::runtime_error("cannot start a shell for " + path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

int SignalOf(Interrupt how) { return how == Interrupt::kUser ? SIGINT : SIGTERM; }

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The child's side: its directory and standard streams, then the program.
[[noreturn]] void StartChild(const std::string &path, const std::vector<std::string> &args,
                             const std::string &dir, const std::string &outPath, const std::string &errPath) {
    // Opened before chdir, so relative output names count from the caller's directory, while a
    // relative program path counts from dir.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // _exit skips the exit handlers and the unwritten stream buffers copied from the parent.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(dir.c_str()) != 0)
        ::_exit(127);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

std::vector<Interrupt> DeliverableInterrupts() { return {Interrupt::kUser, Interrupt::kTerminate}; }

// SIGINT is 2 and SIGTERM is 15, so the codes are 130 and 143.
int InterruptedExitCode(Interrupt how) { return 128 + SignalOf(how); }

// *delivered also ends up false when the program exits with 0 after the signal was sent; any other
// end counts as interrupted.
int RunInterrupted(const std::string &path, const std::vector<std::string> &args,
                   const std::string &dir, const std::string &outPath, const std::string &errPath,
                   const std::string &waitFor, Interrupt how, bool *delivered) {
    using Clock = std::chrono::steady_clock;
    *delivered = false;
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot start " + path);
    if (child == 0) StartChild(path, args, dir, outPath, errPath);
    int status = 0;
    struct stat st;
    const auto appearBy = Clock::now() + std::chrono::seconds(60);
    while (::stat(waitFor.c_str(), &st) != 0 && Clock::now() < appearBy) {
        // With WNOHANG the result is 0 while the child runs. Once it is the child's id, the
        // process is reaped and its id must not be signalled again.
        if (::waitpid(child, &status, WNOHANG) == child) return ExitCodeOf(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A zombie still takes the signal without harm; waitpid says whether
    // the program had already ended.
    if (::waitpid(child, &status, WNOHANG) == child) return ExitCodeOf(status);
    if (::stat(waitFor.c_str(), &st) != 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        throw std::runtime_error(waitFor + " did not appear within 60 s");
    }
    ::kill(child, SignalOf(how));
    const auto endBy = Clock::now() + std::chrono::seconds(120);
    // Polling instead of a blocking wait lets the deadline be checked.
    while (::waitpid(child, &status, WNOHANG) != child) {
        if (Clock::now() >= endBy) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            throw std::runtime_error(path + " did not end after the interrupt");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A program that ended by itself before the signal arrived.
    *delivered = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return ExitCodeOf(status);
}

int RunInChild(const std::function<int()> &body) {
    // Output still buffered here would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) std::_Exit(body());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Only the low eight bits of body's result survive: 256 comes back as 0.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace platform
}  // namespace qktest
