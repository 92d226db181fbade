// SPDX-License-Identifier: MIT
// svcadd: installs, registers and starts the GAVROK driver service.
#include "svcadd.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "qk_cli.h"
#include "svc_common.h"

namespace {

// Registers a kernel driver file in the current directory as a service under one of a fixed list
// of names and starts it. SvcAddRun has the command line checked first, so only a listed name
// reaches Install, which creates the service, writes its registry keys and then starts it.
// SvcHandles carries the output stream and the open service handles through these steps, and a
// fatal failure leaves through Fatal, which reports it and closes them. Failed writes of registry
// values are only reported, and the run goes on.
#define SVCADD_REVISION "Rev {03/05/03}"
const char kBanner[] = "GAVROK Kernel Mode Driver Installation Program : " SVCADD_REVISION "\n";

// Each name becomes the service name and a part of the registry keys. A new one must fit the
// buffers of Install: the longest here, 11 characters, makes an event log key of 61 characters in
// a buffer of 128.
const char *const kDriverNames[] = {"QkGavrok", "QkGavrok378", "QkGavrok278"};

const int kUsageWidth = 71;
const char *const kUsage[] = {
    "",
    "ERROR: Command Line Usage: svcadd GavrokDriverName",
    "",
    "        example: > svcadd QkGavrok",
    "",
    "This utility installs the GAVROK device driver.  Use GavrokDriverName",
    "as the device name when using svcdel, with the GavrokOpen() function",
    "and with application programs like recorder or monitor.",
    "",
    "GavrokDriverName must be from the following list:",
    "",
};

const int kSuccessWidth = 71;
const char *const kSuccess[] = {
    "",
    "SUCCESS: The device has been installed.",
    "",
    "Now run the GAVROK diagnostic program selftest to verify the GAVROK is",
    "working correctly.",
    "",
    "Note that the exact driver name is needed when accessing the GAVROK in:",
    "      calls to GavrokOpen",
    "      the monitor gps dialog",
    "      the recorder ini file",
    "      the svcdel utility to remove the driver",
    "",
    "You can find the name by clicking the Windows NT Devices Applet from",
    "the Control Panel and looking for names that start with Qk.",
    "",
    "The name of the installed GAVROK device driver is:",
    "",
};

const int kNoteWidth = 70;
const char *const kServiceExistsNote[] = {
    "  Note: Use svcdel.exe to clear out the previous version and",
    "  try again.",
};

// The leading backslash is the separator, which Install skips when the directory already ends in
// one.
const char kDriverFile[] = "\\gavrokkd.sys";
// Appended to the driver path, so the semicolon separates two message files. %SystemRoot% stays
// unexpanded in the registry.
const char kEventMessageDll[] = ";%SystemRoot%\\System32\\IoLogMsg.dll";
const char kLoadOrderGroup[] = "GPS Timing Devices";

// The binary path is the current directory and kDriverFile in 256
// characters; the directory gets room for 243 of them, terminator included.
const DWORD kBinaryPathSize = 256;
const DWORD kDirectoryRoom = 243;
// 243 characters with the terminator and 13 for the file name make exactly 256; the terminator is
// counted once.
static_assert(kDirectoryRoom + sizeof kDriverFile - 1 <= kBinaryPathSize,
              "the driver file name fits behind the longest directory");

// The comparison is exact, case included: "qkgavrok" is refused.
bool IsDriverName(const char *name) {
    for (const char *known : kDriverNames)
        if (strcmp(name, known) == 0) return true;
    return false;
}

void PrintNames(FILE *out) {
    for (const char *name : kDriverNames) fprintf(out, "     %s\n", name);
}

void PrintUsage(FILE *out) {
    SvcPrintPadded(out, kUsage, kUsageWidth);
    PrintNames(out);
}

// The usage text that --help shows: the same without its error line.
void PrintHelpUsage(FILE *out) {
    fprintf(out, "%-*s\n", kUsageWidth, "USAGE: svcadd GavrokDriverName");
    // Starts behind the blank line and the error line, so these two must stay the first entries of
    // kUsage.
    for (size_t i = 2; i < sizeof kUsage / sizeof kUsage[0]; ++i)
        fprintf(out, "%-*s\n", kUsageWidth, kUsage[i]);
    PrintNames(out);
}

const QkCliProgram kCliProgram = {"svcadd", kBanner, SVCADD_REVISION, PrintHelpUsage};
const SvcCommandLine kCommandLine = {&kCliProgram, IsDriverName, PrintUsage};

// Reports a fatal error, closes what is open and gives the exit code 1.
int Fatal(SvcHandles *in, const char *message, unsigned long code) {
    // The code comes in as an argument because it must be taken right at the failed call: printing
    // or closing handles may change the last error.
    SvcAddReportError(in->out, message, code);
    SvcCloseHandles(in);
    return 1;
}

int Install(SvcHandles *in, const char *name) {
    in->manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!in->manager) return Fatal(in, "Could not create service manager", GetLastError());

    // A directory that leaves no room for the file name would make a wrong
    // (or overrunning) binary path: refused before anything is created.
    char binaryPath[kBinaryPathSize];
    // On success this gives the length without the terminator, 242 at most; if the room is too
    // small, the size needed with the terminator, 243 or more. The one comparison below therefore
    // tells the two apart.
    DWORD length = GetCurrentDirectoryA(kDirectoryRoom, binaryPath);
    if (length == 0) return Fatal(in, "Could not get the current directory", GetLastError());
    if (length >= kDirectoryRoom)
        return Fatal(in,
                     "The current directory is too long for the driver path "
                     "(242 characters at most)",
                     ERROR_FILENAME_EXCED_RANGE);
    // Only a drive's root ("C:\") ends in a backslash; the file name then
    // follows it directly instead of making a doubled separator.
    const char *file = kDriverFile;
    // "C:\" gives "C:\gavrokkd.sys", and "C:\drv" gives "C:\drv\gavrokkd.sys".
    if (binaryPath[length - 1] == '\\') ++file;
    strcat(binaryPath, file);

    char displayName[64];
    snprintf(displayName, sizeof displayName, "%s GAVROK Timing Device Driver", name);

    DWORD tag = 1;
    // The automatic start has the system load the driver at every boot, from the path as it is
    // now, so the file must stay in this directory. The tag is an output: the system stores the
    // number it assigns within the load order group.
    in->service = CreateServiceA(in->manager, name, displayName, SERVICE_ALL_ACCESS,
                                 SERVICE_KERNEL_DRIVER, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                 binaryPath, kLoadOrderGroup, &tag, nullptr, nullptr, nullptr);
    if (!in->service) return Fatal(in, "Could not create device driver service", GetLastError());

    char keyName[128];
    HKEY key;
    DWORD disposition;
    snprintf(keyName, sizeof keyName, "System\\CurrentControlSet\\Services\\%s\\Parameters", name);
    // An existing key is opened instead of failing. Registry functions return their error
    // directly, so rc is reported here and not GetLastError.
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS) return Fatal(in, "Failed to create parameter key", rc);
    // The size of a string value includes its terminator, hence the added 1.
    rc = RegSetValueExA(key, "DriverName", 0, REG_SZ, reinterpret_cast<const BYTE *>(name),
                        static_cast<DWORD>(strlen(name) + 1));
    if (rc != ERROR_SUCCESS) fprintf(in->out, "Failed writing name parameter key values to registry\n");
    rc = RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Fatal(in, "Failed to close parameter key", rc);

    // keyName and key are used again from here, which is why the parameter key had to be closed
    // first.
    snprintf(keyName, sizeof keyName, "System\\CurrentControlSet\\Services\\EventLog\\System\\%s",
             name);
    rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS) return Fatal(in, "Failed creating Event Log Key", rc);
    char messageFile[kBinaryPathSize + sizeof kEventMessageDll];
    // For "C:\drv" the value is "C:\drv\gavrokkd.sys;%SystemRoot%\System32\IoLogMsg.dll". The
    // buffer has room for the longest path with the whole suffix.
    snprintf(messageFile, sizeof messageFile, "%s%s", binaryPath, kEventMessageDll);
    // REG_EXPAND_SZ marks the value as holding a variable, so that its readers expand
    // %SystemRoot%.
    LONG rcFile = RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                                 reinterpret_cast<const BYTE *>(messageFile),
                                 static_cast<DWORD>(strlen(messageFile) + 1));
    DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    LONG rcTypes = RegSetValueExA(key, "TypesSupported", 0, REG_DWORD,
                                  reinterpret_cast<const BYTE *>(&types), sizeof types);
    // Both values are tried before either result is looked at, so one failure does not keep the
    // other from being written.
    if (rcFile != ERROR_SUCCESS || rcTypes != ERROR_SUCCESS)
        fprintf(in->out, "Failed writing event log key values to registry\n");
    rc = RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Fatal(in, "Failed closing Event Log Key", rc);

    fprintf(in->out, "\n%s driver has been successfully installed.\n", name);

    // Started last, so the parameters and the event log entry are in place when the driver loads.
    // If the start fails, the service stays registered, and another run with the same name gets
    // ERROR_SERVICE_EXISTS.
    if (!StartServiceA(in->service, 0, nullptr))
        return Fatal(in, "Failed to start GAVROK device driver service", GetLastError());
    fprintf(in->out, "%s driver was started.\n", name);

    // Closing the handles neither stops nor removes the driver, and the output stream stays open
    // for the text below.
    SvcCloseHandles(in);

    SvcPrintPadded(in->out, kSuccess, kSuccessWidth);
    fprintf(in->out, "\t\t%s\n\n", name);
    return 0;
}

}  // namespace

extern "C" void SvcAddReportError(FILE *out, const char *message, unsigned long code) {
    SvcPrintFailure(out, message, code);
    // An existing service is the one code with advice of its own, as svcdel can clear it.
    if (code == ERROR_SERVICE_EXISTS)
        SvcPrintPadded(out, kServiceExistsNote, kNoteWidth);
    else
        fprintf(out, "Sorry, no extra help available for this error.\n");
}

extern "C" int SvcAddRun(int argc, char **argv, FILE *out) {
    // 0 or 1 means the run is over, after an answer or a usage error; with -1, argv[1] is a listed
    // name.
    const int code = SvcCheckCommandLine(&kCommandLine, argc, argv, out);
    if (code >= 0) return code;
    SvcHandles in = {out, nullptr, nullptr};
    const int installed = Install(&in, argv[1]);
    fflush(out);
    return installed;
}
