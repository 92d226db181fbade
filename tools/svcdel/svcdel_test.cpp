// SPDX-License-Identifier: MIT
// svcdel under Wine: its service manager and registry are real, and each
// run of this test has a Wine prefix of its own. The DORVAN services are set
// up here the way their installer makes them, on the stand-in driver.
#include "svcdel.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_expect.h"
#include "svc_testutil.h"
#include "testsupport.h"

namespace {

using svctest::Padded;
using svctest::ServiceInfo;

// The three names svcdel accepts, in the order of its usage text. The fixture clears the services
// under them before and after each case.
const char *const kNames[] = {"QkDorvan378", "QkDorvan278", "QkDorvan3BC"};

const std::string kBanner = "DORVAN Kernel Mode Driver Removal Program : Rev {01/01/04}\n";
const std::string kNoHelp = "Sorry, no extra help available for this error.\n";

// Padded lines take 71 characters with their newline. The help text is cut out by that size, so
// the width here and the offset used there must change together.
std::string UsageText() {
    std::string s;
    for (const char *line :
         {"", "ERROR: Command line usage", "", "USAGE: svcdel DorvanDriverName", "",
          "This utility removes the DORVAN driver.  To see what drivers are",
          "currently installed, click the Windows NT Devices Applet from the",
          "Control Panel or under Linux run /sbin/lsmod.", "",
          "DorvanDriverName must be a name from the following list:", ""})
        s += Padded(line, 70) + "\n";
    return s + "\tQkDorvan378\n\tQkDorvan278\n\tQkDorvan3BC\n";
}

std::string HelpNotRunning() {
    return Padded("This error most likely indicates that the DORVAN device driver", 69) + "\n" +
           Padded("could not be stopped because it was not currently running.  Removal", 69) +
           "\n" + Padded("continues.", 69) + "\n";
}

// Opens with a padded blank line, which the help for 1052 does not have.
std::string HelpNotInstalled() {
    return Padded("", 69) + "\n" +
           Padded("The DORVAN device driver must be installed before it can be removed.", 69) +
           "\n" + Padded("Use svcadd.exe to install it.", 69) + "\n";
}

// A whole report as the program prints it, the system's text included.
std::string Report(const std::string &message, unsigned long code, const std::string &help) {
    // Takes the system's text at run time, so the tests hold for any wording of it. A code without
    // such text needs its expected report written out.
    return "\n" + message + ".  Error #" + std::to_string(code) + "\n\n" +
           svctest::SystemText(code) + "\n" + help;
}

std::string RemovedLine(const std::string &name) {
    return name + " driver has been successfully removed.\n";
}

class SvcDel : public ::testing::Test {
  protected:
    void SetUp() override {
        SVCTEST_REQUIRE_WINE();
        for (const char *name : kNames) svctest::RemoveService(name);
        // Placed anew for each case, since Install points its services at this file.
        svctest::PutStandinDriver(driverDir_.path());
    }
    // Also runs after a SetUp that failed or skipped the test; the check keeps services outside
    // Wine from being removed.
    void TearDown() override {
        if (svctest::UnderWine())
            for (const char *name : kNames) svctest::RemoveService(name);
    }

    // Installs a DORVAN service on the stand-in driver, started or not.
    void Install(const std::string &name, bool start) {
        ASSERT_EQ(svctest::CreateDorvanService(
                      name, svctest::WindowsPath(driverDir_.path()) + "\\gavrokkd.sys"),
                  0u);
        if (start) {
            ASSERT_EQ(svctest::StartDriverService(name), 0u);
        }
        ServiceInfo info;
        ASSERT_EQ(svctest::QueryService(name, &info), 0u);
        // Makes sure that the wanted state was reached before svcdel runs. A failing ASSERT leaves
        // only Install, not the test that called it.
        ASSERT_EQ(info.state, start ? SERVICE_RUNNING : SERVICE_STOPPED);
    }

    // Removal has two independent parts, the service and its event-log key, and either could be
    // left without the other.
    static void ExpectRemoved(const std::string &name) {
        ServiceInfo info;
        EXPECT_EQ(svctest::QueryService(name, &info), 1060u);
        EXPECT_FALSE(svctest::KeyExists(svctest::EventLogKey(name)));
    }

    // The driver lies in driverDir_ while svcdel runs in the empty dir_, so these cases also show
    // that removal needs no driver file in the current directory.
    qktest::TempDir driverDir_;
    qktest::TempDir dir_;
};

TEST_F(SvcDel, WrongArgumentsHelpAndVersionChangeNothing) {
    // Gives a wrongly accepted command line something to remove. The argument "QkDorvan3bc"
    // differs from this service in case only, and the service manager would take it for the same
    // name.
    Install("QkDorvan3BC", false);
    // Starts with the closing quote, so an empty argument shows as two quotes in a row.
    const std::string notListed = "\" is not a driver name of the list\n";
    const struct {
        std::vector<std::string> args;
        std::string err;  // which argument was wrong: the usage text does not say
    } cases[] = {
        {{}, "svcdel: 0 arguments given, one driver name is taken\n"},
        {{"QkDorvan378", "QkDorvan278"}, "svcdel: 2 arguments given, one driver name is taken\n"},
        {{"QkDorvan3bc"}, "svcdel: \"QkDorvan3bc" + notListed},
        {{"qkdorvan378"}, "svcdel: \"qkdorvan378" + notListed},
        {{"QkGavrok"}, "svcdel: \"QkGavrok" + notListed},
        {{"QkGavrok378"}, "svcdel: \"QkGavrok378" + notListed},
        {{""}, "svcdel: \"" + notListed},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE("arguments " + shown);
        qktest::RunResult r = qktest::RunProgram("svcdel", c.args, dir_.path());
        EXPECT_EQ(r.exitCode, 1);
        // The usage text is the same for each wrong argument; the reason stands on standard error.
        EXPECT_EQ(r.out, qktest::NativeText(kBanner + UsageText()));
        EXPECT_EQ(r.err, qktest::NativeText(c.err));
    }
    // --help and --version answer wherever they stand, with exit code 0,
    // and remove nothing; the help is the usage text without its error line.
    const std::string usage = UsageText().substr(3 * 71);  // from the line after the error line
    const std::string help = kBanner + "\n" + usage + qktest::StandardOptionLines("svcdel");
    const std::string version = qktest::VersionText("svcdel", "Rev {01/01/04}");
    // Two of these cases name the installed service next to the option, so an option noticed too
    // late would show up as a removed service.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } answers[] = {
        {{"--help"}, help},
        {{"QkDorvan3BC", "--help"}, help},
        {{"--version"}, version},
        {{"QkDorvan3BC", "--version"}, version},
    };
    for (const auto &c : answers) {
        SCOPED_TRACE(c.args.back());
        qktest::RunResult r = qktest::RunProgram("svcdel", c.args, dir_.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, qktest::NativeText(c.out));
        EXPECT_EQ(r.err, "");
    }
    // Checked once for both loops: the service and its event-log key must have survived all the
    // runs.
    ServiceInfo info;
    EXPECT_EQ(svctest::QueryService("QkDorvan3BC", &info), 0u);
    EXPECT_TRUE(svctest::KeyExists(svctest::EventLogKey("QkDorvan3BC")));
}

TEST_F(SvcDel, StopsAndRemovesARunningDriverOfEachName) {
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        // Each name is installed just before its own run, so the services are removed one at a
        // time.
        Install(name, true);
        qktest::RunResult r = qktest::RunProgram("svcdel", {name}, dir_.path());
        EXPECT_EQ(r.exitCode, 0);
        // The stopped line comes before the removed line and brings its own blank line.
        EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\n" + name + " driver has been stopped.\n" +
                                            RemovedLine(name)));
        ExpectRemoved(name);
    }
}

TEST_F(SvcDel, RemovesAStoppedDriverWithoutStoppingIt) {
    Install("QkDorvan278", false);
    qktest::RunResult r = qktest::RunProgram("svcdel", {"QkDorvan278"}, dir_.path());
    EXPECT_EQ(r.exitCode, 0);
    // The missing stopped line is the point here: a stop sent to a stopped driver would have
    // failed and added a report.
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + RemovedLine("QkDorvan278")));
    ExpectRemoved("QkDorvan278");
}

TEST_F(SvcDel, ADriverThatIsNotInstalledFailsWithItsHelp) {
    qktest::RunResult r = qktest::RunProgram("svcdel", {"QkDorvan378"}, dir_.path());
    EXPECT_EQ(r.exitCode, 1);
    // The run ends at the failed open, so no report about the event-log key follows.
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + Report("Could not open device driver service",
                                                         1060, HelpNotInstalled())));
}

TEST_F(SvcDel, AMissingEventLogSubkeyIsReportedAndTheRunStillSucceeds) {
    Install("QkDorvan378", false);
    // Takes away the key alone, so that the service part succeeds and only the last step finds
    // nothing to delete.
    svctest::DeleteKey(svctest::EventLogKey("QkDorvan378"));
    qktest::RunResult r = qktest::RunProgram("svcdel", {"QkDorvan378"}, dir_.path());
    EXPECT_EQ(r.exitCode, 0);
    // The report comes after the removed line because the registry is cleaned up once the service
    // is deleted. Its failure leaves the exit code at 0.
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + RemovedLine("QkDorvan378") +
                                        Report("Could not delete DORVAN EventLog subkey",
                                               ERROR_FILE_NOT_FOUND, kNoHelp)));
    ExpectRemoved("QkDorvan378");
}

TEST_F(SvcDel, AStopRefusedWith1052IsReportedAndRemovalContinues) {
    // A user-mode service that accepts no control stands in for a driver
    // that cannot be stopped; it ends when the test sets its event.
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, "Global\\QkStandinServiceQuit");
    ASSERT_NE(quit, nullptr);
    const std::string service =
        svctest::WindowsPath(qktest::ProgramPath("svcdel_standin_service"));
    ASSERT_EQ(svctest::CreateDorvanService("QkDorvan3BC", service, SERVICE_WIN32_OWN_PROCESS), 0u);
    ASSERT_EQ(svctest::StartDriverService("QkDorvan3BC"), 0u);
    ServiceInfo info;
    // A start request returns while the service may still be starting. The loop waits up to 100 *
    // 50 ms = 5 seconds and gives up early if the query fails.
    for (int i = 0; i < 100 && svctest::QueryService("QkDorvan3BC", &info) == 0 &&
                    info.state != SERVICE_RUNNING;
         ++i)
        Sleep(50);
    ASSERT_EQ(info.state, static_cast<unsigned long>(SERVICE_RUNNING));

    qktest::RunResult r = qktest::RunProgram("svcdel", {"QkDorvan3BC"}, dir_.path());
    EXPECT_EQ(r.exitCode, 0);
    // 1052 is ERROR_INVALID_SERVICE_CONTROL. Its report takes the place of the stopped line, and
    // the removed line still follows.
    EXPECT_EQ(r.out, qktest::NativeText(kBanner +
                                        Report("Could not stop device driver", 1052,
                                               HelpNotRunning()) +
                                        RemovedLine("QkDorvan3BC")));
    // ExpectRemoved would not do here: the service still runs, so the service manager keeps its
    // entry until it ends.
    EXPECT_FALSE(svctest::KeyExists(svctest::EventLogKey("QkDorvan3BC")));

    // Marked for deletion, the service goes once it has stopped.
    SetEvent(quit);
    CloseHandle(quit);
    unsigned long error = 0;
    // The query's result is kept in error, so the loop ends at the first failure. After 5 seconds
    // without one, error is still 0 and the check below fails.
    for (int i = 0; i < 100 && (error = svctest::QueryService("QkDorvan3BC", &info)) == 0; ++i)
        Sleep(50);
    EXPECT_EQ(error, 1060u);
}

// The report itself, for codes that no run produces here.
std::string ReportOf(const char *message, unsigned long code) {
    qktest::TempDir dir;
    // Binary mode leaves the newlines alone, so the result is compared without NativeText.
    FILE *f = std::fopen(dir.file("report").c_str(), "wb");
    if (!f) return "cannot open the report file";
    SvcDelReportError(f, message, code);
    // The report has to be flushed by closing the file before it can be read back.
    std::fclose(f);
    return qktest::ReadFile(dir.file("report"));
}

TEST(SvcDelReport, EachCodeGetsItsHelp) {
    struct Case {
        unsigned long code;
        std::string help;
    };
    // 1073, for which svcadd has a note, gets no extra help from svcdel; 5 stands for codes that
    // neither program treats specially.
    for (const Case &c : {Case{1052, HelpNotRunning()}, Case{1060, HelpNotInstalled()},
                          Case{1073, kNoHelp}, Case{5, kNoHelp}}) {
        SCOPED_TRACE(c.code);
        // Report fits only codes that have a system text, so this is checked first.
        ASSERT_NE(svctest::SystemText(c.code), "");
        EXPECT_EQ(ReportOf("Could not stop device driver", c.code),
                  Report("Could not stop device driver", c.code, c.help));
    }
}

TEST(SvcDelReport, ACodeWithoutSystemTextShowsAFixedTextInstead) {
    const unsigned long code = 0x2000ABCDu;  // customer bit: no system text
    ASSERT_EQ(svctest::SystemText(code), "");
    // Written out in full because Report would put an empty line where the program prints its
    // fixed sentence.
    EXPECT_EQ(ReportOf("Could not delete device driver", code),
              "\nCould not delete device driver.  Error #536914893\n\n"
              "(no system message for this error)\n" +
                  kNoHelp);
}

}  // namespace
