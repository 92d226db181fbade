// SPDX-License-Identifier: MIT
#include <stdio.h>

#include "svcdel.h"

// Normal output goes to stdout; SvcDelRun's result becomes the exit code.
int main(int argc, char **argv) { return SvcDelRun(argc, argv, stdout); }
