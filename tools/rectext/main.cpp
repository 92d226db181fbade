// SPDX-License-Identifier: MIT
#include "rectext.h"

// Runs RectextMain in its default fast style and returns its exit code.
int main(int argc, char **argv) { return RectextMain(argc, argv); }
