/* SPDX-License-Identifier: MIT */
// Test helper for the fault sweeps of the programs: runs a program's main
// routine in-process, in the current directory, under the file-layer fault
// injector (placed over or beneath the read-ahead), and captures its
// console and exit code; writes a sweep's inputs into its scratch
// directories; says which faults a sweep tries at a call.
#ifndef QK_TESTS_SUPPORT_FAULT_RUN_H
#define QK_TESTS_SUPPORT_FAULT_RUN_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_inject.h"
#include "qkdat_sys.h"
#include "read_ahead.h"
#include "testsupport.h"

namespace faultrun {

enum Placement { kOverReadAhead, kUnderReadAhead };

struct Outcome {
    int code = -1;
    std::string console;
    std::vector<qkfault::Call> calls;  // every call the run made
    bool fired = false;
    qkfault::Call firedCall = qkfault::kExists;
};

// The argument vector of a main routine: program name, args, null. Points
// into args, which must outlive it.
inline std::vector<char *> Argv(std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return argv;
}

inline Outcome Run(int (*programMain)(int, char **), const char *program, std::vector<std::string> args,
                   Placement placement, qkfault::Plan plan) {
    args.insert(args.begin(), program);
    std::vector<char *> argv = Argv(args);
    Outcome o;
    QkSysStopReadAhead();
    QkSys = QkSysDefault;
    if (placement == kOverReadAhead) QkSysUseReadAhead();
    {
        qkfault::StdoutCapture console;
        qkfault::Injector injector(plan);
        o.code = programMain(static_cast<int>(args.size()), argv.data());
        o.console = console.stop();
        o.calls = injector.log();
        o.fired = injector.fired();
        o.firedCall = injector.firedCall();
        if (placement == kUnderReadAhead) QkSysStopReadAhead();
    }
    QkSysStopReadAhead();
    QkSys = QkSysDefault;
    return o;
}

// Run in the folder dir (the current folder again afterwards), with what
// the program writes to standard error in *err.
inline Outcome RunIn(const std::string &dir, int (*programMain)(int, char **), const char *program,
                     const std::vector<std::string> &args, Placement placement, qkfault::Plan plan, std::string *err) {
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    Outcome o;
    {
        qkfault::StderrCapture capture;
        o = Run(programMain, program, args, placement, plan);
        *err = capture.stop();
    }
    std::filesystem::current_path(was);
    return o;
}

// The same for a main routine that writes its console to the stream it is
// given (a temporary file here), without the read-ahead.
inline Outcome RunWithConsole(int (*programMain)(int, char **, std::FILE *), const char *program,
                              std::vector<std::string> args, qkfault::Plan plan) {
    args.insert(args.begin(), program);
    std::vector<char *> argv = Argv(args);
    Outcome o;
    std::FILE *console = std::tmpfile();
    {
        qkfault::Injector injector(plan);
        o.code = programMain(static_cast<int>(args.size()), argv.data(), console);
        o.calls = injector.log();
        o.fired = injector.fired();
        o.firedCall = injector.firedCall();
    }
    o.console = qktest::TakeStream(console);
    return o;
}

// Writes the inputs of a sweep (name -> bytes) into a scratch directory.
inline void WriteFiles(const std::string &dir, const std::map<std::string, std::string> &files) {
    for (const auto &f : files) qktest::WriteFile(dir + "/" + f.first, f.second);
}

// The faults a sweep tries at a call: the call fails; a read or a write
// also moves only part of its bytes; an existence test also finds a file
// that vanishes right after.
inline std::vector<qkfault::Fault> FaultsFor(qkfault::Call call) {
    std::vector<qkfault::Fault> faults = {qkfault::kFail};
    if (call == qkfault::kRead || call == qkfault::kWrite) faults.push_back(qkfault::kShort);
    if (call == qkfault::kExists) faults.push_back(qkfault::kVanish);
    return faults;
}

// The last line of a console text (without its line end); before (optional)
// receives the line before it.
inline std::string LastLine(const std::string &text, std::string *before = nullptr) {
    std::string t = qktest::PortableText(text);
    if (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t at = t.rfind('\n');
    if (before) {
        const std::string head = at == std::string::npos ? "" : t.substr(0, at);
        const size_t prev = head.rfind('\n');
        *before = prev == std::string::npos ? head : head.substr(prev + 1);
    }
    return at == std::string::npos ? t : t.substr(at + 1);
}

inline bool StartsWith(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace faultrun

#endif
