// SPDX-License-Identifier: MIT
#include <stdio.h>

#include "svcadd.h"

// Hands the command line to SvcAddRun and returns its exit code.
int main(int argc, char **argv) { return SvcAddRun(argc, argv, stdout); }
