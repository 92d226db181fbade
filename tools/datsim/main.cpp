// SPDX-License-Identifier: MIT
#include "datsim.h"

// Maps the parser's result to the exit code, running the simulation only on 0.
int main(int argc, char **argv) {
    SimOptions options;
    int parsed = ParseSimOptions(argc, argv, &options);
    if (parsed == 1) return 0;
    if (parsed == 2) return 2;
    return RunSimulation(options);
}
