// SPDX-License-Identifier: MIT
// rectext with every listed field printed through its format string: the
// reference converter of the benchmark, whose output the fast listing
// must equal byte for byte.
#include "rectext.h"

int main(int argc, char **argv) { return RectextMain(argc, argv, ListingStyle::Plain()); }
