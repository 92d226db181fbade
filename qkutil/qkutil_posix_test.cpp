// SPDX-License-Identifier: MIT
// Tests of the POSIX form of qkutil: keys read from a pseudo-terminal (never
// a real keyboard), pipes, files too long for a 32-bit length, and the real
// library loaded at run time by qkutil_load.
#include "qkutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Printable(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[8];
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// A pseudo-terminal: the test types into the master side and reads what
// the program shows; the program's standard input and output are the slave.
class Terminal {
  public:
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char *name = ptsname(master_);
        if (name != nullptr) slave_ = open(name, O_RDWR | O_NOCTTY);
        if (slave_ >= 0) tcgetattr(slave_, &initial_);
    }
    ~Terminal() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int slave() const { return slave_; }
    const termios &initial() const { return initial_; }

    termios Mode() const {
        termios t;
        tcgetattr(slave_, &t);
        return t;
    }

    void Type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Everything shown on the terminal so far: read until nothing more comes.
    std::string Shown() {
        std::string shown;
        char buffer[256];
        pollfd p = {master_, POLLIN, 0};
        while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            shown.append(buffer, static_cast<size_t>(got));
        }
        return shown;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    termios initial_{};
};

void ExpectSameMode(const termios &actual, const termios &expected) {
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(0, std::memcmp(actual.c_cc, expected.c_cc, sizeof actual.c_cc));
}

// What a key read in a child process gave.
struct KeyRun {
    bool exited = false;     // the child ended normally
    int signal = 0;          // else the signal that ended it
    int key = -2;            // the function's result
    int handlerRan = 0;      // the child's own signal handler ran
    int handlerKept = 0;     // and was still its action afterwards
    long ms = 0;             // time from the start to the end of the child
    termios during{};        // the terminal's mode while the child read
};

// The child's own action for a signal, in the cases that install one.
volatile sig_atomic_t gChildHandlerRan = 0;
void ChildHandler(int) { gChildHandlerRan = 1; }

enum class ChildSignals { Default, OwnHandler, Ignored };

// Runs fn in a child process whose standard input and output are the
// terminal. With keys, waits until the child has switched the terminal,
// then types them; with a signal, sends it at that moment instead.
KeyRun RunOnTerminal(Terminal &term, int (QKUTIL_CALL *fn)(void), const std::string &keys,
                     int sendSignal = 0, ChildSignals setup = ChildSignals::Default,
                     int setupSignal = 0) {
    KeyRun run;
    int result[2];
    if (pipe(result) != 0) return run;
    std::fflush(stdout);
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        if (setup == ChildSignals::OwnHandler) {
            struct sigaction a = {};
            a.sa_handler = ChildHandler;
            sigaction(setupSignal, &a, nullptr);
        } else if (setup == ChildSignals::Ignored) {
            signal(setupSignal, SIG_IGN);
        }
        dup2(term.slave(), 0);
        dup2(term.slave(), 1);
        int values[3] = {fn(), gChildHandlerRan, 0};
        std::fflush(stdout);
        struct sigaction now = {};
        if (setupSignal != 0 && sigaction(setupSignal, nullptr, &now) == 0)
            values[2] = now.sa_handler == ChildHandler;
        ssize_t ignored = write(result[1], values, sizeof values);
        (void)ignored;
        _exit(0);
    }
    close(result[1]);
    if (!keys.empty() || sendSignal != 0) {
        // The child switches the terminal right before it waits for a key.
        for (int i = 0; i < 5000 && (term.Mode().c_lflag & ICANON); ++i) usleep(1000);
        run.during = term.Mode();
        if (sendSignal != 0) kill(pid, sendSignal);
        // Keys after a signal come once the child has surely had it.
        if (sendSignal != 0 && !keys.empty()) usleep(100000);
        if (!keys.empty()) term.Type(keys);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    run.exited = WIFEXITED(status);
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    int values[3];
    if (read(result[0], values, sizeof values) == static_cast<ssize_t>(sizeof values)) {
        run.key = values[0];
        run.handlerRan = values[1];
        run.handlerKept = values[2];
    }
    close(result[0]);
    return run;
}

class QkKeys : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(term.ok()); }
    Terminal term;
};

TEST_F(QkKeys, CheckWithoutKeyReturnsAtOnce) {
    KeyRun run = RunOnTerminal(term, QkGetKeyCheck, "");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.key, -1);
    EXPECT_LT(run.ms, 1000);
    EXPECT_EQ(term.Shown(), "");
    ExpectSameMode(term.Mode(), term.initial());
}

// A key typed while QkGetKeyWait waits: the terminal does not echo it, the
// cursor and function keys give the console's second code, and the
// terminal's mode is the same as before afterwards.
TEST_F(QkKeys, WaitGivesTheConsoleCodeOfEachKey) {
    struct Case {
        const char *keys;
        int code;
        const char *shown;
    };
    const Case cases[] = {
        {"\r", 13, "\r\n"},   // Enter prints a line feed (the terminal adds its CR)
        {"a", 'a', ""},       {" ", ' ', ""},        {"\x7f", 0x7f, ""},
        {"\x1b[A", 72, ""},   {"\x1b[B", 80, ""},    {"\x1b[D", 75, ""},
        {"\x1b[C", 77, ""},   {"\x1b[H", 71, ""},    {"\x1b[F", 79, ""},
        {"\x1bOA", 72, ""},   {"\x1bOH", 71, ""},    // application cursor mode
        {"\x1b[1~", 71, ""},  {"\x1b[4~", 79, ""},   {"\x1b[7~", 71, ""},
        {"\x1b[8~", 79, ""},  {"\x1b[5~", 73, ""},   {"\x1b[6~", 81, ""},
        {"\x1b[2~", 82, ""},  {"\x1b[3~", 83, ""},
        {"\x1bOP", 59, ""},   {"\x1bOQ", 60, ""},    {"\x1bOR", 61, ""},
        {"\x1bOS", 62, ""},   {"\x1b[11~", 59, ""},  {"\x1b[15~", 63, ""},
        {"\x1b[17~", 64, ""}, {"\x1b[18~", 65, ""},  {"\x1b[19~", 66, ""},
        {"\x1b[20~", 67, ""}, {"\x1b[21~", 68, ""},  {"\x1b[23~", 133, ""},
        {"\x1b[24~", 134, ""},
        {"\x1b[[A", 59, ""},  {"\x1b[[E", 63, ""},   // Linux console F1, F5
        {"\x1b[1;5A", 141, ""}, {"\x1b[1;5D", 115, ""}, {"\x1b[1;3B", 160, ""},
        {"\x1b[5;5~", 132, ""}, {"\x1b[15;2~", 88, ""}, {"\x1b[1;5P", 94, ""},
        {"\x1b", 27, ""},     // Escape alone
        {"\x1bx", 27, ""},    // Escape and another key at once
        {"\x1b[99~x", 'x', ""},     // a key without a console code is passed over
        {"\x1b[?1;2cy", 'y', ""},   // so is a terminal report
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Printable(c.keys));
        KeyRun run = RunOnTerminal(term, QkGetKeyWait, c.keys);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.key, c.code);
        EXPECT_EQ(run.during.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(Printable(term.Shown()), Printable(c.shown));
        ExpectSameMode(term.Mode(), term.initial());
    }
}

// Keys typed before the read, while the terminal was in its normal mode,
// are read too; Enter then arrives as a line feed and still gives 13.
TEST_F(QkKeys, CheckReadsKeysTypedAhead) {
    struct Case {
        const char *keys;
        int code;
    };
    const Case cases[] = {{"q", 'q'}, {"\r", 13}, {"\x1b[B", 80}, {"\x1b[15~", 63}};
    for (const Case &c : cases) {
        SCOPED_TRACE(Printable(c.keys));
        term.Type(c.keys);
        term.Shown();  // the terminal's own echo of the typing
        KeyRun run = RunOnTerminal(term, QkGetKeyCheck, "");
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.key, c.code);
        EXPECT_EQ(Printable(term.Shown()), c.code == 13 ? "\\x0D\\x0A" : "");
        ExpectSameMode(term.Mode(), term.initial());
        // Nothing of the key is left over for the next read.
        EXPECT_EQ(RunOnTerminal(term, QkGetKeyCheck, "").key, -1);
    }
}

TEST_F(QkKeys, SignalDuringWaitRestoresTheTerminal) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        KeyRun run = RunOnTerminal(term, QkGetKeyWait, "", sig);
        EXPECT_EQ(run.during.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_FALSE(run.exited);
        EXPECT_EQ(run.signal, sig);  // the program's default action still ran
        ExpectSameMode(term.Mode(), term.initial());
    }
}

TEST_F(QkKeys, SignalWithTheProgramsOwnHandlerEndsTheWait) {
    KeyRun run = RunOnTerminal(term, QkGetKeyWait, "", SIGTERM, ChildSignals::OwnHandler, SIGTERM);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.key, -1);
    EXPECT_EQ(run.handlerRan, 1);
    EXPECT_EQ(run.handlerKept, 1);
    ExpectSameMode(term.Mode(), term.initial());
}

TEST_F(QkKeys, IgnoredSignalStaysIgnored) {
    KeyRun run = RunOnTerminal(term, QkGetKeyWait, "z", SIGINT, ChildSignals::Ignored, SIGINT);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.key, 'z');
    ExpectSameMode(term.Mode(), term.initial());
}

// Standard input that is not a terminal: its bytes are the keys, and at its
// end the wait returns -1 instead of blocking.
TEST(QkKeysWithoutTerminal, InputEndGivesNoKey) {
    qktest::TempDir dir;
    qktest::WriteFile(dir.file("keys"), "a\n");
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(dir.file("keys").c_str(), O_RDONLY);
        dup2(fd, 0);
        int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        int codes[] = {QkGetKeyCheck(), QkGetKeyWait(), QkGetKeyWait(), QkGetKeyCheck()};
        _exit(codes[0] == 'a' && codes[1] == 13 && codes[2] == -1 && codes[3] == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Descriptor 1 is never flushed, even when flushing it would fail (a pipe);
// any other descriptor of a pipe cannot be committed.
TEST(QkCommitPosix, StandardOutputIsNotFlushed) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    int saved = dup(1);
    dup2(fds[1], 1);
    int onStdout = QkCommit(1);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(onStdout, 0);
    EXPECT_EQ(QkCommit(fds[1]), -1);
    close(fds[0]);
    close(fds[1]);
}

// A length beyond 32 bits fails like an unreadable status instead of
// returning a wrapped number.
TEST(QkFileLengthPosix, FileBeyondTwoGibibytesFails) {
    qktest::TempDir dir;
    struct Case {
        long long size;
        int result;
        const char *shown;
    };
    const Case cases[] = {
        {2147483647LL, 2147483647, ""},
        {2147483648LL, -1, "Could not get file stats\n"},
        {4294967301LL, -1, "Could not get file stats\n"},  // 4 GiB + 5 would wrap to 5
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        int fd = open(dir.file("big").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);  // sparse: no disk used
        testing::internal::CaptureStdout();
        int length = QkFileLength(fd);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown);
        EXPECT_EQ(length, c.result);
        close(fd);
    }
}

// libqkutil.so, loaded by its file name, with every export called; the keys
// come from a file as the program's standard input.
TEST(QkUtilLoad, EveryExportIsFoundAndCalled) {
    qktest::TempDir dir;
    qktest::WriteFile(dir.file("keys"), "k\r");
    qktest::RunResult r = qktest::RunProgram("qkutil_load", {"keys"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "11 exports found\n"
              "QkUtilRev: 101, place 101\n"
              "QkKeyboardNonBlock: 0\n"
              "QkFlushPrint: returned\n"
              "QkStringCopy: 3 \"ab\"\n"
              "QkSleep: 0\n"
              "QkWait: 0\n"
              "QkFileLength: 5\n"
              "QkCommit: 0, standard output 0\n"
              "QkFileExist: 1, removed 0\n"
              "QkGetKeyCheck: 107\n"
              "\n"  // Enter, shown by the library
              "QkGetKeyWait: 13\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(qktest::FileExists(dir.file("QKLOAD.TMP")));
}

}  // namespace
