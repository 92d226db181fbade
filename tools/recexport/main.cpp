// SPDX-License-Identifier: MIT
#include "qkdat_sys.h"
#include "recexport.h"

int main(int argc, char **argv) {
    QkSysOpenStandardDescriptors();
    // An interrupt removes the temporary files of the outputs.
    QkSysCatchInterrupts();
    return recexport::RecexportMain(argc, argv);
}
