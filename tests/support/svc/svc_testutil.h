/* SPDX-License-Identifier: MIT */
// Helpers of the svcadd and svcdel tests, which run under Wine in a prefix
// of their own: reading services and registry values back, setting up and
// clearing services, and the expected texts.
#ifndef QK_TESTS_SUPPORT_SVC_TESTUTIL_H
#define QK_TESTS_SUPPORT_SVC_TESTUTIL_H

#include <string>

namespace svctest {

// True under Wine. The service tests change the service database and the
// registry, so they run only there, never on a Windows machine of one's own.
bool UnderWine();

// The line padded with blanks to width characters.
std::string Padded(const std::string &line, int width);

// The system's text for an error code, as FormatMessageA gives it ("" when
// it has none).
std::string SystemText(unsigned long code);

// The code in the report line "<message>.  Error #<code>" of a program's
// output, or -1 when the output has no such line.
long ReportedCode(const std::string &out, const std::string &message);

// A path with its slashes turned into backslashes.
std::string WindowsPath(const std::string &path);

// Copies the stand-in kernel driver into dir as "gavrokkd.sys".
void PutStandinDriver(const std::string &dir);

// A directory inside base (created with its parents) whose path has exactly
// length characters.
std::string MakeDirectoryOfLength(const std::string &base, size_t length);

struct ServiceInfo {
    unsigned long type = 0;
    unsigned long startType = 0;
    unsigned long errorControl = 0;
    unsigned long state = 0;
    std::string displayName;
    std::string binaryPath;
    std::string group;
};

// 0 with the service's settings and state when it exists, else the error
// of opening it.
unsigned long QueryService(const std::string &name, ServiceInfo *info);

// Creates a service as the DORVAN driver's installer does (demand start)
// with its event-log subkey; 0 or the system error. The type is a kernel
// driver unless given (a user-mode service stands in for a driver that
// refuses to stop).
unsigned long CreateDorvanService(const std::string &name, const std::string &binaryPath,
                                  unsigned long serviceType = 1 /* kernel driver */);

// Starts a service; 0 or the system error.
unsigned long StartDriverService(const std::string &name);

// Stops and deletes the service, if there is one, waits until it is gone
// and deletes its event-log subkey: a clean slate for the next case.
void RemoveService(const std::string &name);

// The event-log subkey of a driver name.
std::string EventLogKey(const std::string &name);
bool KeyExists(const std::string &key);
void DeleteKey(const std::string &key);

struct RegValue {
    unsigned long type = 0;
    std::string data;
};
// 0 with a value under HKEY_LOCAL_MACHINE, or the registry's error.
long ReadValue(const std::string &key, const std::string &value, RegValue *out);

}  // namespace svctest

#define SVCTEST_REQUIRE_WINE()                                                      \
    do {                                                                            \
        if (!svctest::UnderWine())                                                  \
            GTEST_SKIP() << "changes the service database: runs under Wine only"; \
    } while (0)

#endif
