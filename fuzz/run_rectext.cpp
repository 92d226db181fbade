// SPDX-License-Identifier: MIT
#include <cstdio>

#include "harness.h"
#include "program_run.h"
#include "rectext.h"

namespace fuzz {

int RunRectext(const std::vector<std::string> &args) {
    std::vector<char *> argv = Argv(args);
    g_programExit = ThrowProgramEnd;
    int code = -1;
    try {
        RectextMain(static_cast<int>(args.size()), argv.data());
    } catch (const ProgramEnd &end) {
        code = end.code;
    }
    std::fflush(stdout);
    CloseRectextFiles();
    return code;
}

}  // namespace fuzz
