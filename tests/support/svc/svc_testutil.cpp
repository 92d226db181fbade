// SPDX-License-Identifier: MIT
#include "svc_testutil.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "testsupport.h"

#ifndef QK_STANDIN_DRIVER
// Sets up, reads back and clears Windows services and their event-log registry keys, and prepares
// the paths and texts that tests compare. Each service call opens its own connection to the
// service manager and closes it on return; a manager that cannot be opened throws, while later
// failures come back as system error codes. CreateDorvanService writes the service and its key,
// and RemoveService takes both away, using QueryService to see when the service is gone.
#define QK_STANDIN_DRIVER "gavrokkd_standin.sys"
#endif

namespace fs = std::filesystem;

namespace svctest {

// Wine's ntdll exports wine_get_version and the Windows one does not. The library is loaded in
// every process, so a handle lookup is enough.
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A line already width characters or longer comes back unchanged.
std::string Padded(const std::string &line, int width) {
    std::string s = line;
    if (s.size() < static_cast<size_t>(width)) s.append(width - s.size(), ' ');
    return s;
}

// With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast of
// its address. The buffer is copied and then released with LocalFree.
std::string SystemText(unsigned long code) {
    char *text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                             code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string s = n > 0 && text ? std::string(text, n) : std::string();
    if (text) LocalFree(text);
    return s;
}

// Takes the first match and reads digits up to the next other character: "Error #1060" followed by
// a line break gives 1060.
long ReportedCode(const std::string &out, const std::string &message) {
    const std::string head = message + ".  Error #";
    size_t at = out.find(head);
    if (at == std::string::npos) return -1;
    return std::strtol(out.c_str() + at + head.size(), nullptr, 10);
}

std::string WindowsPath(const std::string &path) {
    std::string s = path;
    for (char &c : s)
        if (c == '/') c = '\\';
    return s;
}

void PutStandinDriver(const std::string &dir) {
    fs::copy_file(qktest::HostPath(QK_STANDIN_DRIVER), fs::path(dir) / "gavrokkd.sys",
                  fs::copy_options::overwrite_existing);
}

// Appends components of at most 100 characters, slash included. With a base of 10 and a length of
// 111, 101 remain; taking 100 would leave a lone slash, so 99 are taken and the last component is
// "/d". Base must be at least two characters shorter than length.
std::string MakeDirectoryOfLength(const std::string &base, size_t length) {
    std::string path = base;
    if (length < path.size() + 2) throw std::invalid_argument("directory length too short");
    size_t remaining = length - path.size();
    while (remaining > 0) {
        size_t take = remaining < 100 ? remaining : 100;
        if (remaining - take == 1) --take;  // leave room for one more "/x"
        path += "/" + std::string(take - 1, 'd');
        remaining -= take;
    }
    fs::create_directories(path);
    return path;
}

namespace {

// Owns one service handle, which may be null. Copying is deleted because two owners would close
// the same handle twice.
struct Scm {
    SC_HANDLE h;
    explicit Scm(SC_HANDLE handle) : h(handle) {}
    ~Scm() {
        if (h) CloseServiceHandle(h);
    }
    Scm(const Scm &) = delete;
    Scm &operator=(const Scm &) = delete;
};

SC_HANDLE OpenManager() {
    SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!m) throw std::runtime_error("cannot open the service manager");
    return m;
}

// Polls for about ten seconds (200 times 50 ms), then checks once more after the last sleep. The
// result is false when the condition never held.
template <typename Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

}  // namespace

// The error code is read before the Scm destructors run, so closing the handles cannot replace it.
// On an error info keeps its old contents.
unsigned long QueryService(const std::string &name, ServiceInfo *info) {
    Scm manager(OpenManager());
    Scm service(OpenServiceA(manager.h, name.c_str(), SERVICE_ALL_ACCESS));
    if (!service.h) return GetLastError();
    DWORD needed = 0;
    // This first call only asks for the size. The second fills the buffer with the structure and
    // the strings it points to, so these are copied out before the buffer goes.
    QueryServiceConfigA(service.h, nullptr, 0, &needed);
    std::vector<char> buffer(needed + 16);
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buffer.data());
    if (!QueryServiceConfigA(service.h, config, static_cast<DWORD>(buffer.size()), &needed))
        return GetLastError();
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service.h, &status)) return GetLastError();
    info->type = config->dwServiceType;
    info->startType = config->dwStartType;
    info->errorControl = config->dwErrorControl;
    info->state = status.dwCurrentState;
    info->displayName = config->lpDisplayName ? config->lpDisplayName : "";
    info->binaryPath = config->lpBinaryPathName ? config->lpBinaryPathName : "";
    info->group = config->lpLoadOrderGroup ? config->lpLoadOrderGroup : "";
    return 0;
}

// A registry error leaves the new service in place; RemoveService clears it.
unsigned long CreateDorvanService(const std::string &name, const std::string &binaryPath,
                                  unsigned long serviceType) {
    Scm manager(OpenManager());
    Scm service(CreateServiceA(manager.h, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                               serviceType, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                               binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service.h) return GetLastError();
    HKEY key;
    // Registry functions return their error directly instead of through GetLastError.
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, EventLogKey(name).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return static_cast<unsigned long>(rc);
    DWORD types = 7;
    rc = RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<BYTE *>(&types),
                        sizeof types);
    RegCloseKey(key);
    return static_cast<unsigned long>(rc);
}

// A service that is already running counts as an error here, as StartServiceA refuses it.
unsigned long StartDriverService(const std::string &name) {
    Scm manager(OpenManager());
    Scm service(OpenServiceA(manager.h, name.c_str(), SERVICE_ALL_ACCESS));
    if (!service.h) return GetLastError();
    if (!StartServiceA(service.h, 0, nullptr)) return GetLastError();
    return 0;
}

// The inner block closes this function's handles before the wait below: a deleted service stays in
// the database while a handle to it is open.
void RemoveService(const std::string &name) {
    {
        Scm manager(OpenManager());
        Scm service(OpenServiceA(manager.h, name.c_str(), SERVICE_ALL_ACCESS));
        if (service.h) {
            SERVICE_STATUS status;
            if (QueryServiceStatus(service.h, &status) &&
                status.dwCurrentState != SERVICE_STOPPED) {
                ControlService(service.h, SERVICE_CONTROL_STOP, &status);
                // The stop request can return before the service has stopped. When the service
                // refuses to stop, the wait runs out and the deletion is still requested.
                WaitFor([&] {
                    return QueryServiceStatus(service.h, &status) &&
                           status.dwCurrentState == SERVICE_STOPPED;
                });
            }
            DeleteService(service.h);
        }
    }
    // Only "does not exist" ends the wait early, so a service still marked for deletion is waited
    // for. Without a service the first check succeeds.
    WaitFor([&] {
        ServiceInfo info;
        return QueryService(name, &info) == ERROR_SERVICE_DOES_NOT_EXIST;
    });
    DeleteKey(EventLogKey(name));
}

std::string EventLogKey(const std::string &name) {
    return "System\\CurrentControlSet\\Services\\EventLog\\System\\" + name;
}

// Any failure to open the key, such as denied access, also gives false.
bool KeyExists(const std::string &key) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// Removes the subkeys too; the result is ignored, so a missing key is no error.
void DeleteKey(const std::string &key) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str()); }

// The data are the raw stored bytes: the value 7 written by CreateDorvanService reads back as four
// bytes, 7 0 0 0, and a string keeps its stored terminating zero. On an error out is left
// unchanged.
long ReadValue(const std::string &key, const std::string &value, RegValue *out) {
    HKEY h;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = 0, size = 0;
    rc = RegQueryValueExA(h, value.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExA(h, value.c_str(), nullptr, &type, data.data(), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return rc;
    out->type = type;
    out->data.assign(data.begin(), data.begin() + size);
    return 0;
}

}  // namespace svctest
