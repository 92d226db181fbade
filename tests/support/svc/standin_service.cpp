// SPDX-License-Identifier: MIT
// A user-mode service for the svcdel tests that accepts no control at all,
// so that a stop request is refused with ERROR_INVALID_SERVICE_CONTROL. It
// runs until the event "Global\QkStandinServiceQuit" is set (or a minute
// has passed), then reports itself stopped.
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE statusHandle;

DWORD WINAPI Handler(DWORD, DWORD, LPVOID, LPVOID) { return ERROR_CALL_NOT_IMPLEMENTED; }

void Report(DWORD state) {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = 0;
    status.dwWin32ExitCode = NO_ERROR;
    SetServiceStatus(statusHandle, &status);
}

void WINAPI ServiceMain(DWORD, LPSTR *) {
    statusHandle = RegisterServiceCtrlHandlerExA("", Handler, nullptr);
    if (!statusHandle) return;
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, "Global\\QkStandinServiceQuit");
    Report(SERVICE_RUNNING);
    if (quit) {
        WaitForSingleObject(quit, 60000);
        CloseHandle(quit);
    }
    Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
