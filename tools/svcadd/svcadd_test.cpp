// SPDX-License-Identifier: MIT
// svcadd under Wine: its service manager and registry are real, and each
// run of this test has a Wine prefix of its own. Every case starts by
// clearing what an earlier case may have left under its names.
#include "svcadd.h"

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

// The names svcadd takes, in the order its usage text lists them. SetUp and TearDown clean up by
// this list, so a name added to the program has to be added here as well, or its service outlives
// the case that installed it.
const char *const kNames[] = {"QkGavrok", "QkGavrok378", "QkGavrok278"};

// The expected texts end their lines with a bare newline. They go through NativeText before being
// compared with the output of a program run, but are compared as they are with the result of
// ReportOf.
const std::string kBanner = "GAVROK Kernel Mode Driver Installation Program : Rev {03/05/03}\n";
const std::string kNoHelp = "Sorry, no extra help available for this error.\n";
// Second half of the EventMessageFile value, a list separated by semicolons with the driver's own
// path in front. %SystemRoot% is stored unexpanded, which is why the value has to be
// REG_EXPAND_SZ.
const std::string kEventLogDll = ";%SystemRoot%\\System32\\IoLogMsg.dll";

// The lines before the name list are padded to 71 characters, blank ones included, so each takes
// 72 with its newline. HelpAndVersion relies on that fixed size when it cuts the text by offset.
// The names follow unpadded.
std::string UsageText() {
    std::string s;
    for (const char *line :
         {"", "ERROR: Command Line Usage: svcadd GavrokDriverName", "",
          "        example: > svcadd QkGavrok", "",
          "This utility installs the GAVROK device driver.  Use GavrokDriverName",
          "as the device name when using svcdel, with the GavrokOpen() function",
          "and with application programs like recorder or monitor.", "",
          "GavrokDriverName must be from the following list:", ""})
        s += Padded(line, 71) + "\n";
    return s + "     QkGavrok\n     QkGavrok378\n     QkGavrok278\n";
}

// The name stands behind two tabs after the padded lines, and a blank line closes the text.
std::string SuccessText(const std::string &name) {
    std::string s;
    for (const char *line :
         {"", "SUCCESS: The device has been installed.", "",
          "Now run the GAVROK diagnostic program selftest to verify the GAVROK is",
          "working correctly.", "",
          "Note that the exact driver name is needed when accessing the GAVROK in:",
          "      calls to GavrokOpen", "      the monitor gps dialog",
          "      the recorder ini file", "      the svcdel utility to remove the driver", "",
          "You can find the name by clicking the Windows NT Devices Applet from",
          "the Control Panel and looking for names that start with Qk.", "",
          "The name of the installed GAVROK device driver is:", ""})
        s += Padded(line, 71) + "\n";
    return s + "\t\t" + name + "\n\n";
}

// A whole report as the program prints it, the system's text included.
std::string Report(const std::string &message, unsigned long code, const std::string &help) {
    // The system's text is looked up at run time, so no test depends on its wording or language.
    // This form does not fit a code without system text: the program then prints a fixed sentence,
    // and that case spells out its expected report.
    return "\n" + message + ".  Error #" + std::to_string(code) + "\n\n" +
           svctest::SystemText(code) + "\n" + help;
}

// Starts with a blank line, while the line about the started driver follows it directly.
std::string InstalledLine(const std::string &name) {
    return "\n" + name + " driver has been successfully installed.\n";
}

std::string ParametersKey(const std::string &name) {
    return "System\\CurrentControlSet\\Services\\" + name + "\\Parameters";
}

class SvcAdd : public ::testing::Test {
  protected:
    void SetUp() override {
        SVCTEST_REQUIRE_WINE();
        for (const char *name : kNames) svctest::RemoveService(name);
    }
    // googletest calls TearDown even when SetUp has failed or skipped the test. The check keeps
    // the removal from touching the service manager of a real Windows system.
    void TearDown() override {
        if (svctest::UnderWine())
            for (const char *name : kNames) svctest::RemoveService(name);
    }

    // Checks the service and the three registry values of an installation
    // from directory dir, through the service manager and the registry.
    static void ExpectInstalled(const std::string &name, const std::string &dir,
                                unsigned long state) {
        const std::string binaryPath = svctest::WindowsPath(dir) + "\\gavrokkd.sys";
        ServiceInfo info;
        // A failing ASSERT leaves only this helper and the calling test goes on. It stops here
        // because the fields of info mean nothing when the query fails.
        ASSERT_EQ(svctest::QueryService(name, &info), 0u);
        EXPECT_EQ(info.displayName, name + " GAVROK Timing Device Driver");
        EXPECT_EQ(info.binaryPath, binaryPath);
        EXPECT_EQ(info.type, 1u);          // kernel driver
        EXPECT_EQ(info.startType, 2u);     // automatic start
        EXPECT_EQ(info.errorControl, 1u);  // normal
        EXPECT_EQ(info.group, "GPS Timing Devices");
        // The one field that depends on the case: running after a full success, stopped when the
        // installation went through but the start failed.
        EXPECT_EQ(info.state, state);

        svctest::RegValue v;
        ASSERT_EQ(svctest::ReadValue(ParametersKey(name), "DriverName", &v), 0);
        EXPECT_EQ(v.type, 1u);  // REG_SZ
        // Registry strings are compared as raw data, which includes the terminating zero:
        // "QkGavrok" has 8 characters and gives 9 bytes.
        EXPECT_EQ(v.data, name + std::string(1, '\0'));
        ASSERT_EQ(svctest::ReadValue(svctest::EventLogKey(name), "EventMessageFile", &v), 0);
        EXPECT_EQ(v.type, 2u);  // REG_EXPAND_SZ
        EXPECT_EQ(v.data, binaryPath + kEventLogDll + std::string(1, '\0'));
        ASSERT_EQ(svctest::ReadValue(svctest::EventLogKey(name), "TypesSupported", &v), 0);
        EXPECT_EQ(v.type, 4u);  // REG_DWORD
        // 7 is the sum of the event types error (1), warning (2) and information (4), stored as a
        // four-byte number.
        EXPECT_EQ(v.data, qktest::Bytes().u32(7).str());
    }
};

TEST_F(SvcAdd, WrongArgumentsPrintTheUsageAndChangeNothing) {
    // Begins with the closing quote of the argument, so the empty argument is reported as a pair
    // of quotes with nothing between them.
    const std::string notListed = "\" is not a driver name of the list\n";
    const struct {
        std::vector<std::string> args;
        std::string err;  // which argument was wrong: the usage text does not say
    } cases[] = {
        {{}, "svcadd: 0 arguments given, one driver name is taken\n"},
        {{"QkGavrok", "QkGavrok378"}, "svcadd: 2 arguments given, one driver name is taken\n"},
        {{"qkgavrok"}, "svcadd: \"qkgavrok" + notListed},
        {{"QKGAVROK278"}, "svcadd: \"QKGAVROK278" + notListed},
        {{"QkDorvan378"}, "svcadd: \"QkDorvan378" + notListed},
        {{""}, "svcadd: \"" + notListed},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE("arguments " + shown);
        qktest::TempDir dir;
        // With a driver file in place, a wrongly accepted argument would lead to a real
        // installation, which the query after the loop would find.
        svctest::PutStandinDriver(dir.path());
        qktest::RunResult r = qktest::RunProgram("svcadd", c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        // The usage text goes to standard output and the reason to standard error, so both streams
        // are compared in full.
        EXPECT_EQ(r.out, qktest::NativeText(kBanner + UsageText()));
        EXPECT_EQ(r.err, qktest::NativeText(c.err));
    }
    // 1060 is ERROR_SERVICE_DOES_NOT_EXIST. One check after the loop covers all cases, since
    // nothing removes services between them.
    ServiceInfo info;
    for (const char *name : kNames) EXPECT_EQ(svctest::QueryService(name, &info), 1060u) << name;
}

// --help and --version answer wherever they stand, with exit code 0, and
// install nothing; the help is the usage text without its error line.
TEST_F(SvcAdd, HelpAndVersion) {
    // Skips two lines of 72 characters, 144 in all: the leading blank line and the error line.
    const std::string usage = UsageText().substr(2 * 72);  // from the blank line after the error line
    // The blank line before USAGE is a bare newline here, unlike the padded blank lines of the
    // usage text.
    const std::string help = kBanner + "\n" + Padded("USAGE: svcadd GavrokDriverName", 71) + "\n" + usage +
                             qktest::StandardOptionLines("svcadd");
    const std::string version = qktest::VersionText("svcadd", "Rev {03/05/03}");
    // The cases with a name in front hold two arguments. They would fail the argument count if the
    // options were not looked for first.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, help},
        {{"QkGavrok", "--help"}, help},
        {{"--version"}, version},
        {{"QkGavrok", "--version"}, version},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        qktest::TempDir dir;
        svctest::PutStandinDriver(dir.path());
        qktest::RunResult r = qktest::RunProgram("svcadd", c.args, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, qktest::NativeText(c.out));
        EXPECT_EQ(r.err, "");
    }
    ServiceInfo info;
    EXPECT_EQ(svctest::QueryService("QkGavrok", &info), 1060u);
}

TEST_F(SvcAdd, InstallsRegistersAndStartsEachName) {
    // Services of earlier rounds stay installed until TearDown, so this also shows that the three
    // names can exist side by side.
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        // A new directory for each name makes the binary path differ from round to round, so a
        // path that did not come from the current directory would be noticed.
        qktest::TempDir dir;
        svctest::PutStandinDriver(dir.path());
        qktest::RunResult r = qktest::RunProgram("svcadd", {name}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, qktest::NativeText(kBanner + InstalledLine(name) + name +
                                            " driver was started.\n" + SuccessText(name)));
        ExpectInstalled(name, dir.path(), SERVICE_RUNNING);
    }
}

TEST_F(SvcAdd, InstallingANameTwiceFailsWithTheServiceExistsNote) {
    qktest::TempDir dir;
    svctest::PutStandinDriver(dir.path());
    // The first run must succeed, or the second would not meet an existing service and would test
    // nothing.
    ASSERT_EQ(qktest::RunProgram("svcadd", {"QkGavrok378"}, dir.path()).exitCode, 0);

    qktest::RunResult r = qktest::RunProgram("svcadd", {"QkGavrok378"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    // 1073 is ERROR_SERVICE_EXISTS. The report follows the banner directly: neither the installed
    // line nor the started line may appear.
    EXPECT_EQ(r.out, qktest::NativeText(
                         kBanner + Report("Could not create device driver service", 1073,
                                          Padded("  Note: Use svcdel.exe to clear out the "
                                                 "previous version and",
                                                 70) +
                                              "\n" + Padded("  try again.", 70) + "\n")));
    // The failed second run must leave the first installation as it was, still running and with
    // its registry values intact.
    ExpectInstalled("QkGavrok378", dir.path(), SERVICE_RUNNING);
}

TEST_F(SvcAdd, WithoutTheDriverFileTheStartFailsAfterTheInstallation) {
    qktest::TempDir dir;
    // The directory is left empty on purpose. The service can still be created, because the driver
    // file is needed only when the service starts.
    qktest::RunResult r = qktest::RunProgram("svcadd", {"QkGavrok"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    // The system's code for a missing driver file differs between Windows
    // and Wine; the report must show whichever it is, with its text.
    const char *message = "Failed to start GAVROK device driver service";
    // Reads the code out of the program's own output, then rebuilds the whole report from it.
    // Without a positive code there is nothing to compare with.
    long code = svctest::ReportedCode(r.out, message);
    ASSERT_GT(code, 0) << r.out;
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + InstalledLine("QkGavrok") +
                                        Report(message, code, kNoHelp)));
    // A failed start undoes nothing: the service and its registry values remain, and only the
    // state differs from a full success.
    ExpectInstalled("QkGavrok", dir.path(), SERVICE_STOPPED);
}

TEST_F(SvcAdd, ACurrentDirectoryTooLongForTheDriverPathIsRefusedBeforeAnythingIsCreated) {
    qktest::TempDir base;
    // 242 characters: the binary path just fits its 256 characters.
    std::string fits = svctest::MakeDirectoryOfLength(base.path(), 242);
    svctest::PutStandinDriver(fits);
    qktest::RunResult r = qktest::RunProgram("svcadd", {"QkGavrok278"}, fits);
    // The separator and "gavrokkd.sys" add 13 characters: 242 + 13 = 255, and the terminating zero
    // fills the 256th place.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    ExpectInstalled("QkGavrok278", fits, SERVICE_RUNNING);

    // 243 is the first length that no longer fits (243 + 13 + 1 = 257); 250 lies clearly beyond
    // the limit.
    for (size_t length : {243u, 250u}) {
        SCOPED_TRACE("directory of " + std::to_string(length) + " characters");
        std::string tooLong = svctest::MakeDirectoryOfLength(base.path(), length);
        svctest::PutStandinDriver(tooLong);
        // Uses another name than the run above, whose QkGavrok278 service is still installed and
        // would hide whether this run created anything.
        r = qktest::RunProgram("svcadd", {"QkGavrok"}, tooLong);
        EXPECT_EQ(r.exitCode, 1);
        // 206 is ERROR_FILENAME_EXCED_RANGE, so the report carries a real system text although the
        // program finds the excess length itself.
        EXPECT_EQ(r.out, qktest::NativeText(
                             kBanner +
                             Report("The current directory is too long for the driver path "
                                    "(242 characters at most)",
                                    206, kNoHelp)));
        ServiceInfo info;
        EXPECT_EQ(svctest::QueryService("QkGavrok", &info), 1060u);
        // The event-log key is checked apart from the service, since either could be left behind
        // without the other.
        EXPECT_FALSE(svctest::KeyExists(svctest::EventLogKey("QkGavrok")));
    }
}

// A drive's root already ends in a separator, unlike other directories. Appending another would
// give "C:\\\\gavrokkd.sys" with two backslashes in the registered path.
TEST_F(SvcAdd, FromADrivesRootTheBinaryPathHasASingleSeparator) {
    const std::string root = "C:/";
    svctest::PutStandinDriver(root);
    qktest::RunResult r = qktest::RunProgram("svcadd", {"QkGavrok"}, root);
    // The root is no temporary directory, so the file has to be removed by hand. This comes before
    // the checks because a failing ASSERT would return and leave it there.
    std::remove("C:/gavrokkd.sys");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    ServiceInfo info;
    ASSERT_EQ(svctest::QueryService("QkGavrok", &info), 0u);
    EXPECT_EQ(info.binaryPath, "C:\\gavrokkd.sys");
    EXPECT_EQ(info.state, static_cast<unsigned long>(SERVICE_RUNNING));
    svctest::RegValue v;
    ASSERT_EQ(svctest::ReadValue(svctest::EventLogKey("QkGavrok"), "EventMessageFile", &v), 0);
    EXPECT_EQ(v.data, "C:\\gavrokkd.sys" + kEventLogDll + std::string(1, '\0'));
}

// The report itself, for codes that no run produces here.
std::string ReportOf(const char *message, unsigned long code) {
    qktest::TempDir dir;
    // Binary mode keeps newlines as they are written, so callers compare without NativeText.
    FILE *f = std::fopen(dir.file("report").c_str(), "wb");
    // The returned sentence matches no expected report, so the caller's comparison fails and shows
    // the reason.
    if (!f) return "cannot open the report file";
    SvcAddReportError(f, message, code);
    // Closing flushes the report to disk and must come before the file is read back.
    std::fclose(f);
    return qktest::ReadFile(dir.file("report"));
}

TEST(SvcAddReport, ACodeWithoutSystemTextShowsAFixedTextInstead) {
    const unsigned long code = 0x2000ABCDu;  // customer bit: no system text
    // Confirms the premise: if the system had a text for this code, the fixed sentence would not
    // be printed.
    ASSERT_EQ(svctest::SystemText(code), "");
    // The code is printed in decimal: 0x20000000 + 0xABCD = 536870912 + 43981 = 536914893.
    EXPECT_EQ(ReportOf("Failed to create parameter key", code),
              "\nFailed to create parameter key.  Error #536914893\n\n"
              "(no system message for this error)\n" +
                  kNoHelp);
}

TEST(SvcAddReport, OnlyServiceExistsGetsTheNote) {
    const std::string note = Padded("  Note: Use svcdel.exe to clear out the previous version and",
                                    70) +
                             "\n" + Padded("  try again.", 70) + "\n";
    struct Case {
        unsigned long code;
        std::string help;
    };
    // The message is the same for the three codes, so the choice of help can come from the code
    // alone.
    for (const Case &c : {Case{1073, note}, Case{1060, kNoHelp}, Case{5, kNoHelp}}) {
        SCOPED_TRACE(c.code);
        // With an empty system text the program prints its fixed sentence, and the expected text
        // from Report would no longer match.
        ASSERT_NE(svctest::SystemText(c.code), "");
        EXPECT_EQ(ReportOf("Could not create device driver service", c.code),
                  Report("Could not create device driver service", c.code, c.help));
    }
}

}  // namespace
