// SPDX-License-Identifier: MIT
#include "svc_common.h"

namespace {

// Printed in place of the system's text when the system has none for a code.
const char kNoSystemText[] = "(no system message for this error)";

}  // namespace

// The width pads but never cuts: a longer line is printed whole, and an empty one becomes width
// blanks.
void SvcPrintPadded(FILE *out, const char *const *lines, size_t count, int width) {
    for (size_t i = 0; i < count; ++i) fprintf(out, "%-*s\n", width, lines[i]);
}

void SvcPrintFailure(FILE *out, const char *message, unsigned long code) {
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, which
    // therefore starts as null and is released with LocalFree.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPSTR>(&text), 0, nullptr);
    fprintf(out, "\n%s.  Error #%d\n\n%s\n", message, static_cast<int>(code),
            length > 0 && text ? text : kNoSystemText);
    if (text) LocalFree(text);
}

// Handles not yet opened are skipped and closed ones set to null, so this can follow a failure at
// any step and be called twice.
void SvcCloseHandles(SvcHandles *h) {
    if (h->service) CloseServiceHandle(h->service);
    if (h->manager) CloseServiceHandle(h->manager);
    h->service = nullptr;
    h->manager = nullptr;
}

int SvcCheckCommandLine(const SvcCommandLine *program, int argc, char **argv, FILE *out) {
    if (QkCliAnswer(argc, argv, out, program->cli)) return 0;
    fputs(program->cli->banner, out);
    // The run goes on only with -1, which no exit code here uses: those are 0 and 1.
    if (argc == 2 && program->isName(argv[1])) return -1;
    // argc includes the program itself, so two names make argc 3 and are reported as 2.
    if (argc != 2)
        fprintf(stderr, "%s: %d arguments given, one driver name is taken\n", program->cli->name, argc - 1);
    else
        fprintf(stderr, "%s: \"%s\" is not a driver name of the list\n", program->cli->name, argv[1]);
    program->printUsage(out);
    return 1;
}
