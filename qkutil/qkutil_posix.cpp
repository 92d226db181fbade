// SPDX-License-Identifier: MIT
// POSIX form of the qkutil system layer. Keys come from the terminal on
// standard input, switched to non-canonical, no-echo mode for the time of
// one read; the escape sequences of cursor and function keys are turned into
// the two codes that the Windows console gives for the same keys.
#include "qkutil_sys.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

const int kInputFd = 0;
// The bytes after ESC come in one burst from the terminal; an ESC alone for
// this long is the Escape key itself.
const int kSequenceWaitMs = 50;
// Parameter bytes of a control sequence beyond this are not a key's.
const int kMaxSequenceBytes = 16;
const unsigned char kEscape = 27;

// ---------------------------------------------------------------------------
// Terminal mode for one key read.

// Signals that end a program by default; while the terminal is switched, a
// handler puts it back before the program's own action for the signal runs.
const int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
const int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Valid only while a read holds gKeyLock and the terminal is switched.
struct termios gSavedMode;
struct sigaction gPreviousAction[kSignalCount];
bool gHandled[kSignalCount];
volatile sig_atomic_t gInterrupted = 0;
// The signals above are blocked during the read except inside the wait for
// input, which unblocks them with this mask (null: nothing changed).
sigset_t gProgramMask;
const sigset_t *gWaitMask = nullptr;

// One key read at a time: the terminal's saved mode is shared.
pthread_mutex_t gKeyLock = PTHREAD_MUTEX_INITIALIZER;

// Runs in the reading thread's wait for input, or in another thread of the
// program that does not block the signal. Puts the terminal and the
// program's action back and sends the signal again: the program's action
// gets it once it is unblocked (at the end of the read, or at once in
// another thread), so that the default one ends the program with the
// terminal sane.
void RestoreOnSignal(int sig) {
    int savedErrno = errno;
    tcsetattr(kInputFd, TCSANOW, &gSavedMode);
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) sigaction(sig, &gPreviousAction[i], nullptr);
    gInterrupted = 1;
    raise(sig);
    errno = savedErrno;
}

// Switches the terminal on standard input to non-canonical, no-echo mode
// with Enter read as carriage return, and puts the saved mode back when it
// goes. The terminal's signal keys stay on, so that Ctrl+C still interrupts
// the program. Input that is not a terminal is left alone.
//
// The signals are blocked first: one that comes while the terminal is
// being switched or the key decoded waits, and one that comes in the wait
// for input ends the wait at once (there is no moment between testing
// gInterrupted and waiting where it would be missed).
class RawTerminal {
  public:
    RawTerminal() : active_(false) {
        gInterrupted = 0;
        gWaitMask = nullptr;
        struct termios mode;
        if (tcgetattr(kInputFd, &mode) != 0) return;
        sigset_t block;
        sigemptyset(&block);
        for (int sig : kSignals) sigaddset(&block, sig);
        if (pthread_sigmask(SIG_BLOCK, &block, &gProgramMask) != 0) return;
        gSavedMode = mode;
        gWaitMask = &gProgramMask;
        active_ = true;
        for (int i = 0; i < kSignalCount; ++i) {
            gHandled[i] = false;
            if (sigaction(kSignals[i], nullptr, &gPreviousAction[i]) != 0) continue;
            // A signal the program ignores stays ignored.
            if (gPreviousAction[i].sa_handler == SIG_IGN) continue;
            struct sigaction action = {};
            action.sa_handler = RestoreOnSignal;
            sigemptyset(&action.sa_mask);
            gHandled[i] = sigaction(kSignals[i], &action, nullptr) == 0;
        }
        struct termios raw = gSavedMode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSANOW: keys typed ahead stay in the queue.
        tcsetattr(kInputFd, TCSANOW, &raw);
    }

    // A signal still pending goes to the program's own action, after the
    // terminal is back in its mode.
    ~RawTerminal() {
        if (!active_) return;
        tcsetattr(kInputFd, TCSANOW, &gSavedMode);
        for (int i = 0; i < kSignalCount; ++i)
            if (gHandled[i]) sigaction(kSignals[i], &gPreviousAction[i], nullptr);
        gWaitMask = nullptr;
        pthread_sigmask(SIG_SETMASK, &gProgramMask, nullptr);
    }

    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;

  private:
    bool active_;
};

// Waits up to timeoutMs (0: not at all; -1: without limit) for input. 1
// when a byte can be read; 0 when none came in time, the input has ended,
// or one of the signals above came. Other signals restart the wait.
int InputReady(int timeoutMs) {
    struct timespec limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    for (;;) {
        if (gInterrupted) return 0;
        struct pollfd p = {kInputFd, POLLIN, 0};
        int ready = ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, gWaitMask);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (p.revents & (POLLIN | POLLHUP)) != 0 ? 1 : 0;
    }
}

// Reads one byte, waiting for it as InputReady does; 1 when a byte was read.
int ReadByte(int timeoutMs, unsigned char *byte) {
    for (;;) {
        if (!InputReady(timeoutMs)) return 0;
        ssize_t got = read(kInputFd, byte, 1);
        if (got == 1) return 1;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Cursor and function keys.

enum Key {
    kUp, kDown, kRight, kLeft, kHome, kEnd, kInsert, kDelete, kPageUp, kPageDown,
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kKeyCount
};

// The console's codes of each key: its prefix, then the second code alone
// and with Shift, Ctrl or Alt held.
struct ConsoleCodes {
    unsigned char prefix, plain, shift, ctrl, alt;
};

const ConsoleCodes kConsoleCodes[kKeyCount] = {
    {QKUTIL_KEY_PREFIX_CURSOR, 72, 72, 141, 152},     // Up
    {QKUTIL_KEY_PREFIX_CURSOR, 80, 80, 145, 160},     // Down
    {QKUTIL_KEY_PREFIX_CURSOR, 77, 77, 116, 157},     // Right
    {QKUTIL_KEY_PREFIX_CURSOR, 75, 75, 115, 155},     // Left
    {QKUTIL_KEY_PREFIX_CURSOR, 71, 71, 119, 151},     // Home
    {QKUTIL_KEY_PREFIX_CURSOR, 79, 79, 117, 159},     // End
    {QKUTIL_KEY_PREFIX_CURSOR, 82, 82, 146, 162},     // Insert
    {QKUTIL_KEY_PREFIX_CURSOR, 83, 83, 147, 163},     // Delete
    {QKUTIL_KEY_PREFIX_CURSOR, 73, 73, 132, 153},     // Page Up
    {QKUTIL_KEY_PREFIX_CURSOR, 81, 81, 118, 161},     // Page Down
    {QKUTIL_KEY_PREFIX_FUNCTION, 59, 84, 94, 104},    // F1
    {QKUTIL_KEY_PREFIX_FUNCTION, 60, 85, 95, 105},    // F2
    {QKUTIL_KEY_PREFIX_FUNCTION, 61, 86, 96, 106},    // F3
    {QKUTIL_KEY_PREFIX_FUNCTION, 62, 87, 97, 107},    // F4
    {QKUTIL_KEY_PREFIX_FUNCTION, 63, 88, 98, 108},    // F5
    {QKUTIL_KEY_PREFIX_FUNCTION, 64, 89, 99, 109},    // F6
    {QKUTIL_KEY_PREFIX_FUNCTION, 65, 90, 100, 110},   // F7
    {QKUTIL_KEY_PREFIX_FUNCTION, 66, 91, 101, 111},   // F8
    {QKUTIL_KEY_PREFIX_FUNCTION, 67, 92, 102, 112},   // F9
    {QKUTIL_KEY_PREFIX_FUNCTION, 68, 93, 103, 113},   // F10
    {QKUTIL_KEY_PREFIX_CURSOR, 133, 135, 137, 139},   // F11
    {QKUTIL_KEY_PREFIX_CURSOR, 134, 136, 138, 140},   // F12
};

// Keys named by the last byte of "ESC [ ..." or "ESC O ...", e.g. Up is
// "ESC [ A" (or "ESC O A" in the terminal's application mode), Ctrl+Up
// "ESC [ 1 ; 5 A", F1 "ESC O P".
struct LetterKey {
    unsigned char letter;
    Key key;
};
const LetterKey kLetterKeys[] = {
    {'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome},
    {'F', kEnd}, {'P', kF1}, {'Q', kF2}, {'R', kF3}, {'S', kF4},
};

// Keys named by the number of "ESC [ n ~", e.g. Delete "ESC [ 3 ~", F5
// "ESC [ 15 ~", Shift+F5 "ESC [ 15 ; 2 ~".
struct NumberKey {
    int number;
    Key key;
};
const NumberKey kNumberKeys[] = {
    {1, kHome},  {2, kInsert}, {3, kDelete}, {4, kEnd},  {5, kPageUp}, {6, kPageDown},
    {7, kHome},  {8, kEnd},    {11, kF1},    {12, kF2},  {13, kF3},    {14, kF4},
    {15, kF5},   {17, kF6},    {18, kF7},    {19, kF8},  {20, kF9},    {21, kF10},
    {23, kF11},  {24, kF12},
};

// The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
const Key kConsoleFunctionKeys[] = {kF1, kF2, kF3, kF4, kF5};

const int kNoKey = -1;

int LetterToKey(unsigned char letter) {
    for (const LetterKey &k : kLetterKeys)
        if (k.letter == letter) return k.key;
    return kNoKey;
}

int NumberToKey(int number) {
    for (const NumberKey &k : kNumberKeys)
        if (k.number == number) return k.key;
    return kNoKey;
}

// Stores the console's codes of a key with the terminal's modifier number
// (1 + Shift 1 + Alt 2 + Ctrl 4; 0 or 1: none) and returns 2; returns 0 for
// no key.
int ConsoleKey(int key, int modifier, unsigned char codes[2]) {
    if (key == kNoKey) return 0;
    const ConsoleCodes &c = kConsoleCodes[key];
    int held = modifier > 1 ? modifier - 1 : 0;
    codes[0] = c.prefix;
    codes[1] = (held & 4) ? c.ctrl : (held & 2) ? c.alt : (held & 1) ? c.shift : c.plain;
    return 2;
}

// The rest of "ESC [": up to two numbers "n ; m" and a final byte.
int ReadControlSequence(unsigned char codes[2]) {
    unsigned char byte;
    if (!ReadByte(kSequenceWaitMs, &byte)) return 0;
    if (byte == '[') {
        if (!ReadByte(kSequenceWaitMs, &byte) || byte < 'A' || byte > 'E') return 0;
        return ConsoleKey(kConsoleFunctionKeys[byte - 'A'], 0, codes);
    }
    int numbers[2] = {0, 0};
    int field = 0;
    bool known = true;
    for (int count = 0;; ++count) {
        if (byte >= 0x40 && byte <= 0x7E) break;  // the final byte
        if (count >= kMaxSequenceBytes) return 0;
        if (byte >= '0' && byte <= '9' && field < 2) {
            if (numbers[field] < 1000) numbers[field] = numbers[field] * 10 + (byte - '0');
        } else if (byte == ';') {
            ++field;
        } else {
            known = false;  // other parameter or intermediate bytes
        }
        if (!ReadByte(kSequenceWaitMs, &byte)) return 0;
    }
    if (!known || field > 1) return 0;
    if (byte == '~') return ConsoleKey(NumberToKey(numbers[0]), numbers[1], codes);
    if (numbers[0] > 1) return 0;
    return ConsoleKey(LetterToKey(byte), numbers[1], codes);
}

// Reads one key, waiting for its first byte. Returns the number of its
// console codes, 0 when no key was read, -1 for an escape sequence of a key
// the console has no code for (it is dropped whole).
int ReadKeyCodes(unsigned char codes[2]) {
    unsigned char byte;
    if (!ReadByte(-1, &byte)) return 0;
    if (byte != kEscape) {
        // Enter gives carriage return in the switched mode; a line feed is
        // Enter too, as the terminal's normal mode turns Enter into one
        // when the key was typed before the read began.
        codes[0] = byte == '\n' ? '\r' : byte;
        return 1;
    }
    int count = 0;
    if (!ReadByte(kSequenceWaitMs, &byte)) {
        codes[0] = kEscape;
        return 1;
    }
    if (byte == '[') {
        count = ReadControlSequence(codes);
    } else if (byte == 'O') {
        if (ReadByte(kSequenceWaitMs, &byte)) count = ConsoleKey(LetterToKey(byte), 0, codes);
    } else {
        // ESC and another key at once (Alt held, or typed ahead quickly):
        // the Escape key; the other byte is not kept.
        codes[0] = kEscape;
        return 1;
    }
    return count > 0 ? count : -1;
}

}  // namespace

// Keys of a program that runs without a terminal come from its standard
// input as they are; when that input ends, no key will come, and the wait
// returns with none instead of blocking forever. A key read interrupted by a
// signal that the program survives also returns with none.
int QkUtilSysReadKey(int wait, unsigned char codes[2]) {
    if (wait) {
        pthread_mutex_lock(&gKeyLock);
    } else if (pthread_mutex_trylock(&gKeyLock) != 0) {
        return 0;  // another thread is reading the keys, and gets any that comes
    }
    int count = 0;
    {
        RawTerminal mode;
        if (wait) {
            // An unknown key is passed over: the wait goes on for a known one.
            do {
                count = ReadKeyCodes(codes);
            } while (count < 0 && !gInterrupted);
        } else if (InputReady(0)) {
            count = ReadKeyCodes(codes);
        }
        if (gInterrupted) count = 0;
    }
    pthread_mutex_unlock(&gKeyLock);
    return count < 0 ? 0 : count;
}

void QkUtilSysSleep(int ms) {
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int QkUtilSysCommit(int fd) { return fsync(fd) == 0 ? 0 : -1; }

int QkUtilSysExists(const char *path) { return access(path, F_OK) == 0 ? 1 : 0; }

int QkUtilSysFileSize(int fd, int64_t *size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    *size = static_cast<int64_t>(st.st_size);
    return 1;
}
