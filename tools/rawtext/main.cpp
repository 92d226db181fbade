// SPDX-License-Identifier: MIT
// rawtext: converts a ".HDR" header file and ".OUT" data files to ASCII text.
#include <stdio.h>

#include "rawtext.h"

int main(int argc, char **argv) { return RawtextMain(argc, argv, stdout); }
