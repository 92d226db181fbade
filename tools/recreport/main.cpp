// SPDX-License-Identifier: MIT
#include "report.h"

// Hands the command line to RecreportMain and exits with its result.
int main(int argc, char **argv) { return RecreportMain(argc, argv); }
