// SPDX-License-Identifier: MIT
// The library against the stand-in daemon gavroksimd, through the POSIX
// system layer: the daemon serves a private device directory (never
// /run/gavrok), with COM1 on its pseudo-terminal and COM2 on /dev/null, so
// that no real serial port is opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_expect.h"
#include "gavrok.h"
#include "standin_checks.h"
#include "testsupport.h"

// Starts one gavroksimd for the StandinPosix suite and drives it through the calls of gavrok.h.
// SetUpTestSuite names a scratch directory in GAVROK_DEVICE_DIR, puts COM2 there, spawns the
// daemon and polls until an open succeeds. The tests open handles of their own on that shared
// daemon, and the request checks of standin_checks.h compare failures with kCodes.
// TearDownTestSuite ends the daemon first and then looks at its exit code, its output and the
// files it left.
extern char **environ;

namespace {

// The errno values for the shared checks. They are matched by position with the fields of
// standin::Codes, so a changed order would compare failures with the wrong code.
const standin::Codes kCodes = {ENOTTY, ENOBUFS, EINVAL, ENOENT, ENAMETOOLONG};

// A running gavroksimd, ended with SIGTERM.
class Daemon {
  public:
    // log: a file name in dir for the daemon's output.
    Daemon(const std::string &dir, const std::string &log, const std::vector<std::string> &options)
        : log_(dir + "/" + log) {
        std::vector<std::string> args = {qktest::ProgramPath("gavroksimd"), "--dir", dir};
        args.insert(args.end(), options.begin(), options.end());
        // The pointers go into the strings of args, so args has to be complete before they are
        // taken; an insert afterwards could move the strings. The null entry ends the list for
        // posix_spawn.
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens the log as descriptor 1 and then makes 2 a duplicate of it. The two
        // share one file offset, so standard error and standard output do not overwrite each
        // other.
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error instead of setting errno. With -1 in pid_,
        // WaitUntilServing and Stop return at once.
        if (rc != 0) pid_ = -1;
    }
    ~Daemon() { Stop(); }

    // Waits until the device of that name takes connections.
    bool WaitUntilServing(const std::string &name) {
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            GavrokHandle h = GavrokOpenDevice(name.c_str(), nullptr);
            if (h != GAVROK_INVALID_HANDLE) return GavrokClose(h) == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Ends the daemon; its exit code, or -1.
    int Stop() {
        // kill takes 0 and -1 as groups of processes, so a missing or already ended daemon must
        // not get that far. This also makes the destructor harmless after an explicit Stop.
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // Death by an unhandled SIGTERM gives -1, so a caller that expects 0 also checks that the
        // daemon catches the signal and exits by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const { return qktest::ReadFile(log_); }

  private:
    std::string log_;
    pid_t pid_ = -1;
};

class StandinPosix : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new qktest::TempDir;
        setenv("GAVROK_DEVICE_DIR", dir_->path().c_str(), 1);
        ASSERT_EQ(symlink("/dev/null", dir_->file("COM2").c_str()), 0);
        daemon_ = new Daemon(dir_->path(), "daemon.out", {"--serial-link", dir_->file("COM1")});
        ASSERT_TRUE(daemon_->WaitUntilServing("QkGavrok")) << daemon_->Output();
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(daemon_->Stop(), 0);
        EXPECT_EQ(daemon_->Output(),
                  "gavroksimd: serving " + dir_->file("QkGavrok") + "\n");
        // The daemon takes its socket and its serial line with it.
        EXPECT_FALSE(qktest::FileExists(dir_->file("QkGavrok")));
        struct stat st;
        // lstat looks at the link itself; a call that follows links would also report a leftover
        // link as missing once the pseudo-terminal is gone.
        EXPECT_NE(lstat(dir_->file("COM1").c_str(), &st), 0);
        delete daemon_;
        unsetenv("GAVROK_DEVICE_DIR");
        delete dir_;
    }

    static qktest::TempDir *dir_;
    static Daemon *daemon_;
};

qktest::TempDir *StandinPosix::dir_;
Daemon *StandinPosix::daemon_;

TEST_F(StandinPosix, AnswersEveryRequest) {
    GavrokError error = -9;
    GavrokHandle h = GavrokOpenDevice("QkGavrok", &error);
    ASSERT_NE(h, GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, -9);
    standin::CheckEveryRequest(h, kCodes);
    EXPECT_EQ(GavrokClose(h), 1);
}

TEST_F(StandinPosix, LatestMarkTimeIsWithin50MsOfTheHostClock) {
    GavrokHandle h = GavrokOpenDevice("QkGavrok", nullptr);
    ASSERT_NE(h, GAVROK_INVALID_HANDLE);
    // With late sentences the mark needs an event two before it.
    ASSERT_NO_FATAL_FAILURE(standin::WaitForPpsMarks(h, 3));
    // Begins above the limit of 0.05, so the test fails if the check stores no offset.
    double offset = 1;
    standin::CheckLatestMarkTime(h, &offset);
    EXPECT_LT(offset, 0.05);
    EXPECT_EQ(GavrokClose(h), 1);
}

TEST_F(StandinPosix, OpenFailures) { standin::CheckOpenFailures(kCodes); }

TEST_F(StandinPosix, OpenPreparesTheDevicesSerialLine) {
    ASSERT_NO_FATAL_FAILURE(standin::CheckOpenWithComPorts("QkGavrok"));
    // The line keeps its settings after the port was closed.
    const int fd = open(dir_->file("COM1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    // PARENB, CSTOPB and CRTSCTS are in the mask but not in the expected value, so they have to be
    // off: 8 data bits, no parity, one stop bit, no hardware flow control.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(StandinPosix, ClientsShareOneDevice) {
    GavrokHandle a = GavrokOpenDevice("QkGavrok", nullptr);
    GavrokHandle b = GavrokOpenDevice("QkGavrok", nullptr);
    ASSERT_NE(a, GAVROK_INVALID_HANDLE);
    ASSERT_NE(b, GAVROK_INVALID_HANDLE);
    ASSERT_NO_FATAL_FAILURE(standin::WaitForPpsMarks(a, 1));
    EXPECT_EQ(GavrokCommand900(b), 1);
    // The command went in through b and the value is read through a, so the bound shows that both
    // handles reach the same device state. The 99 fails the bound if nothing is stored.
    uint32_t waiting = 99;
    EXPECT_EQ(GavrokGetValue906(a, &waiting), 1);
    EXPECT_LE(waiting, 1u);
    EXPECT_EQ(GavrokClose(a), 1);
    EXPECT_EQ(GavrokClose(b), 1);
}

TEST_F(StandinPosix, ADeviceThatGoesAwayFailsTheRequests) {
    Daemon other(dir_->path(), "other.out", {"--name", "QkGavrok378"});
    ASSERT_TRUE(other.WaitUntilServing("QkGavrok378")) << other.Output();
    GavrokHandle h = GavrokOpenDevice("QkGavrok378", nullptr);
    ASSERT_NE(h, GAVROK_INVALID_HANDLE);
    EXPECT_EQ(other.Stop(), 0);
    // Not 0, so the check below shows that the failing request itself clears the result.
    int32_t frequency = 5;
    EXPECT_EQ(GavrokGetCounterFreq(h, &frequency), 0);
    EXPECT_EQ(frequency, 0);
    EXPECT_NE(GavrokLastError, 0u);
    GavrokError error = -9;
    EXPECT_EQ(GavrokLatestMarkTime(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, &error),
              0);
    EXPECT_EQ(error, GavrokErrorDriverRequest);
    EXPECT_EQ(GavrokClose(h), 1);
}

TEST_F(StandinPosix, DaemonCommandLine) {
    // err counts only for exit code 1; the cases with 2 expect the usage text. The last case
    // relies on the suite's daemon, which already serves QkGavrok in dir_.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"--freq", "0"}, 2, ""},
        {{"--sentences", "RMC,XYZ"}, 2, ""},
        {{"--satellites", "100"}, 2, ""},
        {{"--bogus"}, 2, ""},
        {{"--dir"}, 2, ""},
        {{"--dir", dir_->path()}, 1,
         "gavroksimd: " + dir_->file("QkGavrok") + " is already served\n"},
    };
    const std::string usage =
        "usage: gavroksimd [--dir DIR] [--name NAME] [--freq HZ] [--sentences LIST]\n"
        "                  [--satellites N] [--serial-link PATH]\n";
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        qktest::TempDir cwd;
        const qktest::RunResult r = qktest::RunProgram("gavroksimd", c.args, cwd.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.exitCode == 2 ? usage : c.err);
    }
}

// --help and --version answer on standard output and serve nothing.
TEST(StandinDaemon, HelpAndVersion) {
    const std::string help =
        "usage: gavroksimd [--dir DIR] [--name NAME] [--freq HZ] [--sentences LIST]\n"
        "                  [--satellites N] [--serial-link PATH]\n"
        "Serves a stand-in GAVROK device on the Unix-domain socket DIR/NAME\n"
        "(DIR from $GAVROK_DEVICE_DIR, else /run/gavrok); see gavroksimd(1).\n" +
        qktest::StandardOptionLines("gavroksimd");
    // In the second case --help wins over --freq 0, which alone ends with code 2 in
    // DaemonCommandLine.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, help},
        {{"--freq", "0", "--help"}, help},
        {{"--version"}, qktest::VersionText("gavroksimd", "")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        qktest::TempDir cwd;
        const qktest::RunResult r = qktest::RunProgram("gavroksimd", c.args, cwd.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
