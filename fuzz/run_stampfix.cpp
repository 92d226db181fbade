// SPDX-License-Identifier: MIT
#include <cstdio>

#include "harness.h"
#include "program_run.h"
#include "timepass.h"

int StampfixMain(int argc, char **argv);

namespace fuzz {

// stampfix closes everything before each of its exits.
int RunStampfix(const std::vector<std::string> &args) {
    std::vector<char *> argv = Argv(args);
    g_programExit = ThrowProgramEnd;
    int code = -1;
    try {
        StampfixMain(static_cast<int>(args.size()), argv.data());
    } catch (const ProgramEnd &end) {
        code = end.code;
    }
    std::fflush(stdout);
    return code;
}

}  // namespace fuzz
