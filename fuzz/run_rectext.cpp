#include <cstdio>

#include "harness.h"
#include "program_run.h"
#include "qkdat_sys.h"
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
    // A fatal exit closes nothing itself.
    RectextState &s = g_rectext;
    if (s.inputFd >= 0) QkSys.close(s.inputFd);
    s.inputFd = -1;
    if (s.output) std::fclose(s.output);
    s.output = nullptr;
    if (s.stampStream) std::fclose(s.stampStream);
    s.stampStream = nullptr;
    return code;
}

}  // namespace fuzz
