// SPDX-License-Identifier: MIT
#include "recexport.h"

int main(int argc, char **argv) { return recexport::RecexportMain(argc, argv); }
