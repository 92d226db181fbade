// SPDX-License-Identifier: MIT
#include "stampfix.h"

// Hands the command line to StampfixMain and returns its exit code.
int main(int argc, char **argv) { return StampfixMain(argc, argv); }
