// SPDX-License-Identifier: MIT
// svcdel: stops and removes a DORVAN driver service.
#include "svcdel.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "qk_cli.h"

namespace {

#define SVCDEL_REVISION "Rev {01/01/04}"
const char kBanner[] = "DORVAN Kernel Mode Driver Removal Program : " SVCDEL_REVISION "\n";

// The DORVAN driver names with the parallel port each stands for; only the
// names are used here.
struct DorvanDriver {
    const char *name;
    unsigned portBase;
    int interrupt;
};
const DorvanDriver kDrivers[] = {
    {"QkDorvan378", 0x378, 7},
    {"QkDorvan278", 0x278, 5},
    {"QkDorvan3BC", 0x3BC, 7},
};

const int kUsageWidth = 70;
const char *const kUsage[] = {
    "",
    "ERROR: Command line usage",
    "",
    "USAGE: svcdel DorvanDriverName",
    "",
    "This utility removes the DORVAN driver.  To see what drivers are",
    "currently installed, click the Windows NT Devices Applet from the",
    "Control Panel or under Linux run /sbin/lsmod.",
    "",
    "DorvanDriverName must be a name from the following list:",
    "",
};

const int kHelpWidth = 69;
const char *const kHelpNotRunning[] = {
    "This error most likely indicates that the DORVAN device driver",
    "could not be stopped because it was not currently running.  Removal",
    "continues.",
};
const char *const kHelpNotInstalled[] = {
    "",
    "The DORVAN device driver must be installed before it can be removed.",
    "Use svcadd.exe to install it.",
};

// Printed in place of the system's text when the system has none for a code.
const char kNoSystemText[] = "(no system message for this error)";

const char kEventLogKey[] = "System\\CurrentControlSet\\Services\\EventLog\\System";

template <size_t N>
void PrintPadded(FILE *out, const char *const (&lines)[N], int width) {
    for (const char *line : lines) fprintf(out, "%-*s\n", width, line);
}

bool IsDriverName(const char *name) {
    for (const DorvanDriver &known : kDrivers)
        if (strcmp(name, known.name) == 0) return true;
    return false;
}

void PrintNames(FILE *out) {
    for (const DorvanDriver &driver : kDrivers) fprintf(out, "\t%s\n", driver.name);
}

void PrintUsage(FILE *out) {
    PrintPadded(out, kUsage, kUsageWidth);
    PrintNames(out);
}

// The usage text that --help shows: the same without its error line.
void PrintHelpUsage(FILE *out) {
    for (size_t i = 3; i < sizeof kUsage / sizeof kUsage[0]; ++i)
        fprintf(out, "%-*s\n", kUsageWidth, kUsage[i]);
    PrintNames(out);
}

const QkCliProgram kCliProgram = {"svcdel", kBanner, SVCDEL_REVISION, PrintHelpUsage};

struct Removal {
    FILE *out;
    SC_HANDLE manager;
    SC_HANDLE service;
};

void CloseHandles(Removal *rm) {
    if (rm->service) CloseServiceHandle(rm->service);
    if (rm->manager) CloseServiceHandle(rm->manager);
    rm->service = nullptr;
    rm->manager = nullptr;
}

// Reports a fatal error, closes what is open and gives the exit code 1.
int Fatal(Removal *rm, const char *message, unsigned long code) {
    SvcDelReportError(rm->out, message, code);
    CloseHandles(rm);
    return 1;
}

int Remove(Removal *rm, const char *name) {
    rm->manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!rm->manager) return Fatal(rm, "Could not create service manager", GetLastError());
    rm->service = OpenServiceA(rm->manager, name, SERVICE_ALL_ACCESS);
    if (!rm->service) return Fatal(rm, "Could not open device driver service", GetLastError());

    SERVICE_STATUS status;
    if (!QueryServiceStatus(rm->service, &status)) {
        SvcDelReportError(rm->out, "Could not query device driver status", GetLastError());
    } else if (status.dwCurrentState != SERVICE_STOPPED) {
        if (ControlService(rm->service, SERVICE_CONTROL_STOP, &status))
            fprintf(rm->out, "\n%s driver has been stopped.\n", name);
        else
            SvcDelReportError(rm->out, "Could not stop device driver", GetLastError());
    }

    if (!DeleteService(rm->service))
        return Fatal(rm, "Could not delete device driver", GetLastError());
    fprintf(rm->out, "%s driver has been successfully removed.\n", name);
    CloseHandles(rm);

    HKEY parent;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEventLogKey, 0, KEY_ALL_ACCESS, &parent);
    if (rc != ERROR_SUCCESS) return Fatal(rm, "Could not open EventLog parent key", rc);
    rc = RegDeleteKeyA(parent, name);
    if (rc != ERROR_SUCCESS) SvcDelReportError(rm->out, "Could not delete DORVAN EventLog subkey", rc);
    rc = RegCloseKey(parent);
    if (rc != ERROR_SUCCESS) return Fatal(rm, "Could not close EventLog parent key", rc);
    return 0;
}

}  // namespace

extern "C" void SvcDelReportError(FILE *out, const char *message, unsigned long code) {
    char *text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPSTR>(&text), 0, nullptr);
    fprintf(out, "\n%s.  Error #%d\n\n%s\n", message, static_cast<int>(code),
            length > 0 && text ? text : kNoSystemText);
    if (text) LocalFree(text);
    if (code == ERROR_INVALID_SERVICE_CONTROL)
        PrintPadded(out, kHelpNotRunning, kHelpWidth);
    else if (code == ERROR_SERVICE_DOES_NOT_EXIST)
        PrintPadded(out, kHelpNotInstalled, kHelpWidth);
    else
        fprintf(out, "Sorry, no extra help available for this error.\n");
}

extern "C" int SvcDelRun(int argc, char **argv, FILE *out) {
    if (QkCliAnswer(argc, argv, out, &kCliProgram)) return 0;
    fputs(kBanner, out);
    if (argc != 2 || !IsDriverName(argv[1])) {
        // The usage text names no argument: what was wrong goes to
        // standard error.
        if (argc != 2)
            fprintf(stderr, "svcdel: %d arguments given, one driver name is taken\n", argc - 1);
        else
            fprintf(stderr, "svcdel: \"%s\" is not a driver name of the list\n", argv[1]);
        PrintUsage(out);
        return 1;
    }
    Removal rm = {out, nullptr, nullptr};
    int code = Remove(&rm, argv[1]);
    fflush(out);
    return code;
}
