// Time columns: filled in with the time-stamp pass.
#include <cstring>

#include "rectext.h"

int TimeStampPass() { return 0; }

int SampleTimeText(const DatHeader *header, int timeMode, int32_t, char *text) {
    if (!header || !text || timeMode == 0) return 0;
    std::strcpy(text, "Time error");
    return 0;
}
