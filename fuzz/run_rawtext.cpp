// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "harness.h"
#include "program_run.h"
#include "rawtext.h"

namespace fuzz {

// Runs RawtextMain in-process on args, catches its stream output in memory and hands it back
// through console.
int RunRawtext(const std::vector<std::string> &args, std::string *console) {
    std::vector<char *> argv = Argv(args);
    char *text = nullptr;
    size_t size = 0;
    std::FILE *stream = open_memstream(&text, &size);
    if (!stream) std::abort();
    const int code = RawtextMain(static_cast<int>(args.size()), argv.data(), stream);
    // Closing comes first: open_memstream settles text and size only on a flush or close.
    std::fclose(stream);
    console->assign(text, size);
    std::free(text);
    return code;
}

}  // namespace fuzz
