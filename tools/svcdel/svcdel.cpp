// SPDX-License-Identifier: MIT
// svcdel: stops and removes a DORVAN driver service.
#include "svcdel.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "qk_cli.h"
#include "svc_common.h"

namespace {

// A macro rather than a constant, so that the banner can join it as a string literal; kCliProgram
// uses it as well.
#define SVCDEL_REVISION "Rev {01/01/04}"
const char kBanner[] = "DORVAN Kernel Mode Driver Removal Program : " SVCDEL_REVISION "\n";

// The DORVAN driver names with the parallel port each stands for; only the
// names are used here.
struct DorvanDriver {
    const char *name;
    unsigned portBase;
    int interrupt;
};
// Serves both as the list of accepted names and, in this order, as the list the usage text prints.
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

const char kEventLogKey[] = "System\\CurrentControlSet\\Services\\EventLog\\System";

// The comparison is case-sensitive although Windows ignores case in service names: "qkdorvan378"
// is refused.
bool IsDriverName(const char *name) {
    for (const DorvanDriver &known : kDrivers)
        if (strcmp(name, known.name) == 0) return true;
    return false;
}

void PrintNames(FILE *out) {
    for (const DorvanDriver &driver : kDrivers) fprintf(out, "\t%s\n", driver.name);
}

void PrintUsage(FILE *out) {
    SvcPrintPadded(out, kUsage, kUsageWidth);
    PrintNames(out);
}

// The usage text that --help shows: the same without its error line.
void PrintHelpUsage(FILE *out) {
    // Index 3 is the USAGE line; the blank line, the error line and the blank line after it are
    // skipped. Lines inserted above USAGE in kUsage require a new start index.
    for (size_t i = 3; i < sizeof kUsage / sizeof kUsage[0]; ++i)
        fprintf(out, "%-*s\n", kUsageWidth, kUsage[i]);
    PrintNames(out);
}

const QkCliProgram kCliProgram = {"svcdel", kBanner, SVCDEL_REVISION, PrintHelpUsage};
// Joins the name check and the two usage printers for SvcCheckCommandLine, which calls them
// through these pointers.
const SvcCommandLine kCommandLine = {&kCliProgram, IsDriverName, PrintUsage};

// Reports a fatal error, closes what is open and gives the exit code 1.
int Fatal(SvcHandles *rm, const char *message, unsigned long code) {
    // The code arrives as an argument, read before any further system call could change the last
    // error.
    SvcDelReportError(rm->out, message, code);
    // Runs with null handles when an open failed, and for a second time when a registry step fails
    // after Remove has closed them, so SvcCloseHandles has to accept both.
    SvcCloseHandles(rm);
    return 1;
}

// Failing to open or delete the service, or to open or close the registry key, ends the run with
// 1. A failed query, stop or subkey removal is reported and the work goes on.
int Remove(SvcHandles *rm, const char *name) {
    rm->manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!rm->manager) return Fatal(rm, "Could not create service manager", GetLastError());
    rm->service = OpenServiceA(rm->manager, name, SERVICE_ALL_ACCESS);
    if (!rm->service) return Fatal(rm, "Could not open device driver service", GetLastError());

    SERVICE_STATUS status;
    // Without a known state no stop is tried, but the deletion still is.
    if (!QueryServiceStatus(rm->service, &status)) {
        SvcDelReportError(rm->out, "Could not query device driver status", GetLastError());
    } else if (status.dwCurrentState != SERVICE_STOPPED) {
        if (ControlService(rm->service, SERVICE_CONTROL_STOP, &status))
            fprintf(rm->out, "\n%s driver has been stopped.\n", name);
        else
            SvcDelReportError(rm->out, "Could not stop device driver", GetLastError());
    }

    // DeleteService only marks the service. It disappears once it has stopped and the last handle
    // to it is closed.
    if (!DeleteService(rm->service))
        return Fatal(rm, "Could not delete device driver", GetLastError());
    fprintf(rm->out, "%s driver has been successfully removed.\n", name);
    SvcCloseHandles(rm);

    HKEY parent;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEventLogKey, 0, KEY_ALL_ACCESS, &parent);
    // Registry functions return their error code instead of setting the last error. The service is
    // already deleted here, so exit code 1 does not mean that it is still there.
    if (rc != ERROR_SUCCESS) return Fatal(rm, "Could not open EventLog parent key", rc);
    rc = RegDeleteKeyA(parent, name);
    // Not fatal: a missing subkey gives ERROR_FILE_NOT_FOUND and the run still ends with 0.
    if (rc != ERROR_SUCCESS) SvcDelReportError(rm->out, "Could not delete DORVAN EventLog subkey", rc);
    rc = RegCloseKey(parent);
    if (rc != ERROR_SUCCESS) return Fatal(rm, "Could not close EventLog parent key", rc);
    return 0;
}

}  // namespace

extern "C" void SvcDelReportError(FILE *out, const char *message, unsigned long code) {
    SvcPrintFailure(out, message, code);
    if (code == ERROR_INVALID_SERVICE_CONTROL)
        SvcPrintPadded(out, kHelpNotRunning, kHelpWidth);
    else if (code == ERROR_SERVICE_DOES_NOT_EXIST)
        SvcPrintPadded(out, kHelpNotInstalled, kHelpWidth);
    else
        fprintf(out, "Sorry, no extra help available for this error.\n");
}

extern "C" int SvcDelRun(int argc, char **argv, FILE *out) {
    const int code = SvcCheckCommandLine(&kCommandLine, argc, argv, out);
    // A negative code means that the command line holds one accepted name, so argv[1] can be used
    // below.
    if (code >= 0) return code;
    SvcHandles rm = {out, nullptr, nullptr};
    const int removed = Remove(&rm, argv[1]);
    fflush(out);
    return removed;
}
