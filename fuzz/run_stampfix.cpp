// SPDX-License-Identifier: MIT
#include <cstdio>

#include "harness.h"
#include "program_run.h"
#include "stampfix.h"

namespace fuzz {

// Runs StampfixMain in-process on args and flushes stdout before handing back the exit code.
int RunStampfix(const std::vector<std::string> &args) {
    std::vector<char *> argv = Argv(args);
    const int code = StampfixMain(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    return code;
}

}  // namespace fuzz
