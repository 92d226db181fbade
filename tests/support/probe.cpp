// SPDX-License-Identifier: MIT
// Test helper for RunProgram: prints each argument on a line of its own in
// brackets on standard output, "err" on standard error, and ends with the
// exit code given by a first argument "exit=N". With the argument "touch"
// it also creates the file "probe.out" in the current directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        if (i == 1 && std::strncmp(argv[i], "exit=", 5) == 0) code = std::atoi(argv[i] + 5);
        if (std::strcmp(argv[i], "touch") == 0) {
            FILE *f = std::fopen("probe.out", "w");
            if (f) std::fclose(f);
        }
        std::printf("[%s]\n", argv[i]);
    }
    std::fprintf(stderr, "err\n");
    return code;
}
