/* SPDX-License-Identifier: MIT */
// Fault injection through the file layer, for tests: an injector puts its
// own entries over those QkSys holds, counts every call, and makes the
// chosen one fail the way a disk or a network share can: a refused call, a
// short transfer, a file that is gone right after it was found. It also
// captures standard output, so that a program's main routine can be run
// in-process and its console compared.
#ifndef QK_TESTS_SUPPORT_FAULT_INJECT_H
#define QK_TESTS_SUPPORT_FAULT_INJECT_H

#include <cstdint>
#include <string>
#include <vector>

namespace qkfault {

// The entries of QkSys, as bits of a mask.
enum Call : unsigned {
    kOpenRead = 1u << 0,
    kOpenReadWrite = 1u << 1,
    kCreate = 1u << 2,
    kClose = 1u << 3,
    kRead = 1u << 4,
    kWrite = 1u << 5,
    kSeek = 1u << 6,
    kCommit = 1u << 7,
    kExists = 1u << 8,
    kCreateNew = 1u << 9,
    kRename = 1u << 10,
    kRemove = 1u << 11,
    kOpenLocked = 1u << 12,
    kOpenAppend = 1u << 13,
    kMakeDir = 1u << 14,
    kOpenLock = 1u << 15,
    kOpenFile = 1u << 16,
    kLink = 1u << 17,
    kCopyAccess = 1u << 18,
    kSyncFolder = 1u << 19,
    kAnyCall = (1u << 20) - 1
};

const char *CallName(Call call);

enum Fault {
    // The call fails: -1 (an open, read, write, seek, commit, close, rename,
    // remove; a close still releases its descriptor) with errno EIO, or
    // ENOSPC for a write (a full disk), or 0 for the existence test.
    kFail,
    // A read or write moves part of the bytes asked for (Plan.shortBytes,
    // or half of them) and says so; other calls fail as with kFail.
    kShort,
    // The existence test answers truly, and then the file is gone (moved
    // aside to its name with ".vanished" added); other calls fail as with
    // kFail.
    kVanish,
    // The process ends at the call, before making it, as a kill ends it:
    // no interrupt handler and no exit routine runs (exit code 137).
    kDie,
};

const char *FaultName(Fault fault);

struct Plan {
    unsigned calls = kAnyCall;  // which calls are counted
    int at = 0;                 // the counted call (from 1) that faults; 0: none
    Fault fault = kFail;
    uint32_t shortBytes = 0;    // bytes a short transfer moves (fewer than asked); 0: half
    bool sticky = false;        // every counted call after the fault fails too (a disk gone)
    int error = 0;              // the errno of a failing call; 0: EIO (ENOSPC for a write)
};

// Installs its entries over the current ones of QkSys on construction and
// puts those back when it goes. One injector at a time.
class Injector {
  public:
    explicit Injector(Plan plan);
    ~Injector();
    Injector(const Injector &) = delete;
    Injector &operator=(const Injector &) = delete;

    int counted() const;  // the calls counted so far
    const std::vector<Call> &log() const;  // the counted calls in order
    bool fired() const;   // the fault was injected
    Call firedCall() const;
};

// Captures what is written to standard output (descriptor 1, with stdout)
// or standard error (descriptor 2, with stderr) from construction to
// stop().
class DescriptorCapture {
  public:
    explicit DescriptorCapture(int fd);
    ~DescriptorCapture();
    DescriptorCapture(const DescriptorCapture &) = delete;
    DescriptorCapture &operator=(const DescriptorCapture &) = delete;
    std::string stop();

  private:
    int fd_;
    int saved_;
    std::string path_;
};

class StdoutCapture : public DescriptorCapture {
  public:
    StdoutCapture() : DescriptorCapture(1) {}
};

class StderrCapture : public DescriptorCapture {
  public:
    StderrCapture() : DescriptorCapture(2) {}
};

}  // namespace qkfault

#endif
