// SPDX-License-Identifier: MIT
// The library against the stand-in kernel driver gavrokkd.sys under Wine,
// through the Windows system layer: svcadd installs and starts the driver
// from a scratch directory, the tests drive it, and the service is removed
// through the service manager at the end, leaving no service behind.
// standin-wine-run.sh gives the run a Wine prefix of its own with COM1 on a
// pseudo-terminal of the build machine and COM2 on /dev/null
// (QK_STANDIN_COM1 names the pseudo-terminal); without it the serial-port
// test is skipped, so that no real serial port is ever opened.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gavrok.h"
#include "standin_checks.h"
#include "svc_testutil.h"
#include "testsupport.h"

namespace {

const standin::Codes kCodes = {ERROR_INVALID_FUNCTION, ERROR_INSUFFICIENT_BUFFER,
                               ERROR_INVALID_PARAMETER, ERROR_FILE_NOT_FOUND,
                               ERROR_FILENAME_EXCED_RANGE};
const char kName[] = "QkGavrok";

class StandinDriver : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!svctest::UnderWine()) return;
        svctest::RemoveService(kName);
        dir_ = new qktest::TempDir;
        std::filesystem::copy_file(qktest::HostPath(std::string(QK_BIN_DIR) + "/gavrokkd.sys"),
                                   std::filesystem::path(dir_->path()) / "gavrokkd.sys");
        svcadd_ = new qktest::RunResult(qktest::RunProgram("svcadd", {kName}, dir_->path()));
    }

    static void TearDownTestSuite() {
        if (!svctest::UnderWine()) return;
        // Stop, delete, and wait until the service is gone.
        svctest::RemoveService(kName);
        svctest::ServiceInfo info;
        EXPECT_EQ(svctest::QueryService(kName, &info), 1060u);
        EXPECT_FALSE(svctest::KeyExists(std::string("System\\CurrentControlSet\\Services\\") + kName));
        EXPECT_FALSE(svctest::KeyExists(svctest::EventLogKey(kName)));
        // The driver took its device with it.
        GavrokError error = -9;
        EXPECT_EQ(GavrokOpenDevice(kName, &error), GAVROK_INVALID_HANDLE);
        EXPECT_EQ(error, GavrokErrorDeviceDriver);
        EXPECT_EQ(GavrokLastError, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
        delete svcadd_;
        delete dir_;
    }

    void SetUp() override {
        SVCTEST_REQUIRE_WINE();
        ASSERT_EQ(svcadd_->exitCode, 0) << svcadd_->out;
    }

    static qktest::TempDir *dir_;
    static qktest::RunResult *svcadd_;
};

qktest::TempDir *StandinDriver::dir_;
qktest::RunResult *StandinDriver::svcadd_;

TEST_F(StandinDriver, SvcaddInstalledAndStartedItFromTheCurrentDirectory) {
    svctest::ServiceInfo info;
    ASSERT_EQ(svctest::QueryService(kName, &info), 0u);
    EXPECT_EQ(info.state, static_cast<unsigned long>(SERVICE_RUNNING));
    EXPECT_EQ(info.binaryPath, svctest::WindowsPath(dir_->path()) + "\\gavrokkd.sys");
}

TEST_F(StandinDriver, AnswersEveryRequest) {
    GavrokError error = -9;
    GavrokHandle h = GavrokOpenDevice(kName, &error);
    ASSERT_NE(h, GAVROK_INVALID_HANDLE) << "last system error " << GavrokLastError;
    EXPECT_EQ(error, -9);
    standin::CheckEveryRequest(h, kCodes);
    EXPECT_EQ(GavrokClose(h), 1);
    EXPECT_EQ(GavrokLastError, 0u);
}

TEST_F(StandinDriver, LatestMarkTimeIsWithin50MsOfTheHostClock) {
    GavrokHandle h = GavrokOpenDevice(kName, nullptr);
    ASSERT_NE(h, GAVROK_INVALID_HANDLE);
    // With late sentences the mark needs an event two before it.
    ASSERT_NO_FATAL_FAILURE(standin::WaitForPpsMarks(h, 3));
    double offset = 1;
    standin::CheckLatestMarkTime(h, &offset);
    EXPECT_LT(offset, 0.05);
    EXPECT_EQ(GavrokClose(h), 1);
}

TEST_F(StandinDriver, OpenFailures) {
    standin::CheckOpenFailures(kCodes);
    // The longest name that fits is looked up as it is.
    const std::string longest(251, 'Q');
    GavrokError error = -9;
    EXPECT_EQ(GavrokOpenDevice(longest.c_str(), &error), GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, GavrokErrorDeviceDriver);
    EXPECT_NE(GavrokLastError, static_cast<uint32_t>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(StandinDriver, OpenPreparesCom1OnAPseudoTerminal) {
    const char *pty = std::getenv("QK_STANDIN_COM1");
    if (!pty || !*pty) GTEST_SKIP() << "COM1 is not known to be a pseudo-terminal";
    ASSERT_NO_FATAL_FAILURE(standin::CheckOpenWithComPorts(kName));

    // The port keeps the settings after it was closed; Wine reads them back
    // from the terminal.
    HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(port, &dcb));
    CloseHandle(port);
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
}

}  // namespace
