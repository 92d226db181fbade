/* SPDX-License-Identifier: MIT */
// Test helper for the fault sweeps of rectext and stampfix: runs a
// program's main routine in-process, in the current directory, under the
// file-layer fault injector placed over or beneath the read-ahead, and
// captures its console and exit code.
#ifndef QK_TESTS_SUPPORT_FAULT_RUN_H
#define QK_TESTS_SUPPORT_FAULT_RUN_H

#include <cstdlib>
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

inline Outcome Run(int (*programMain)(int, char **), const char *program, std::vector<std::string> args,
                   Placement placement, qkfault::Plan plan) {
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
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
