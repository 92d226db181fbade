// SPDX-License-Identifier: MIT
#include <cstdio>

#include "harness.h"
#include "program_run.h"
#include "rectext.h"

namespace fuzz {

// Runs RectextMain in-process and returns its exit code; plain picks the reference listing style
// over the fast one.
int RunRectext(const std::vector<std::string> &args, bool plain) {
    std::vector<char *> argv = Argv(args);
    const int code = RectextMain(static_cast<int>(args.size()), argv.data(),
                                 plain ? ListingStyle::Plain() : ListingStyle::Fast());
    // Leaves no console text buffered in stdout between runs.
    std::fflush(stdout);
    return code;
}

}  // namespace fuzz
