// SPDX-License-Identifier: MIT
#include "fault_inject.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "qkdat_sys.h"

namespace qkfault {

namespace {

// Stands between the program and the file layer while an Injector exists: its constructor saves
// QkSys in g_lower and puts the wrappers below in its place, and its destructor puts the saved
// table back. A wrapper asks Hit what becomes of the call, then passes it to g_lower, cuts it
// short or fails it. The wrappers are free functions without an object, so plan, count and log are
// shared by the whole file, without locking, and only one Injector may exist. DescriptorCapture
// works apart from this and redirects a standard stream into a temporary file.
QkSysCalls g_lower;
Plan g_plan;
int g_count = 0;
std::vector<Call> g_log;
bool g_fired = false;
Call g_firedCall = kOpenRead;
bool g_installed = false;

// What becomes of a counted call.
enum Action { kPass, kInject, kRefuse };

// Calls outside the mask pass uncounted, also after a sticky fault. With calls = kRead | kWrite
// and at = 3, the sequence open, read, write, read injects at the second read; a write after it is
// refused if the plan is sticky and passes otherwise. The count starts at 1, so at = 0 never
// matches.
Action Hit(Call call) {
    if (!(g_plan.calls & call)) return kPass;
    g_log.push_back(call);
    if (++g_count == g_plan.at) {
        if (g_plan.fault == kDie) std::_Exit(137);
        g_fired = true;
        g_firedCall = call;
        return kInject;
    }
    return g_fired && g_plan.sticky ? kRefuse : kPass;
}

// -1 with the errno of a failing device, or the plan's own.
int Failed(int error = EIO) {
    errno = g_plan.error ? g_plan.error : error;
    return -1;
}

int OpenRead(const char *path) { return Hit(kOpenRead) == kPass ? g_lower.openRead(path) : Failed(); }
int OpenReadWrite(const char *path) {
    return Hit(kOpenReadWrite) == kPass ? g_lower.openReadWrite(path) : Failed();
}
int Create(const char *path) { return Hit(kCreate) == kPass ? g_lower.create(path) : Failed(); }
int CreateNew(const char *path) { return Hit(kCreateNew) == kPass ? g_lower.createNew(path) : Failed(); }
int Rename(const char *from, const char *to) {
    return Hit(kRename) == kPass ? g_lower.rename(from, to) : Failed();
}
int Remove(const char *path) { return Hit(kRemove) == kPass ? g_lower.remove(path) : Failed(); }
int OpenLocked(const char *path) { return Hit(kOpenLocked) == kPass ? g_lower.openLocked(path) : Failed(); }
int OpenAppend(const char *path) { return Hit(kOpenAppend) == kPass ? g_lower.openAppend(path) : Failed(); }
int MakeDir(const char *path) { return Hit(kMakeDir) == kPass ? g_lower.makeDir(path) : Failed(); }
int OpenLock(const char *path) { return Hit(kOpenLock) == kPass ? g_lower.openLock(path) : Failed(); }
int OpenFile(const char *path) { return Hit(kOpenFile) == kPass ? g_lower.openFile(path) : Failed(); }
int Link(const char *from, const char *to) { return Hit(kLink) == kPass ? g_lower.link(from, to) : Failed(); }
int CopyAccess(const char *from, int fd) {
    return Hit(kCopyAccess) == kPass ? g_lower.copyAccess(from, fd) : Failed();
}

int SyncFolder(const char *path) {
    return Hit(kSyncFolder) == kPass ? g_lower.syncFolder(path) : Failed();
}

int Close(int fd) {
    // Closed first, whatever Hit says, so that an injected failure leaks no descriptor.
    const int result = g_lower.close(fd);
    return Hit(kClose) == kPass ? result : Failed();
}

// The bytes a short transfer of count moves.
uint32_t ShortCount(uint32_t count) {
    // With shortBytes = 100, a count of 4096 moves 100 bytes and a count of 80 moves 40, since 100
    // would not be short. A count of 1 gives 0.
    return g_plan.shortBytes > 0 && g_plan.shortBytes < count ? g_plan.shortBytes : count / 2;
}

int32_t Read(int fd, void *buffer, uint32_t count) {
    switch (Hit(kRead)) {
        case kPass: return g_lower.read(fd, buffer, count);
        // A short read is a real, smaller one: the file position moves on by what was read, and
        // the caller can go on from there.
        case kInject: return g_plan.fault == kShort ? g_lower.read(fd, buffer, ShortCount(count)) : Failed();
        default: return Failed();
    }
}

int32_t Write(int fd, const void *buffer, uint32_t count) {
    switch (Hit(kWrite)) {
        case kPass: return g_lower.write(fd, buffer, count);
        case kInject:
            return g_plan.fault == kShort ? g_lower.write(fd, buffer, ShortCount(count)) : Failed(ENOSPC);
        default: return Failed(ENOSPC);
    }
}

int64_t Seek(int fd, int64_t offset, int whence) {
    return Hit(kSeek) == kPass ? g_lower.seek(fd, offset, whence) : Failed();
}

int Commit(int fd) { return Hit(kCommit) == kPass ? g_lower.commit(fd) : Failed(); }

int Exists(const char *path) {
    switch (Hit(kExists)) {
        case kPass: return g_lower.exists(path);
        case kInject:
            if (g_plan.fault == kVanish) {
                const int found = g_lower.exists(path);
                // std::rename directly, not through QkSys, so the move is neither counted nor
                // subject to the plan.
                if (found) std::rename(path, (std::string(path) + ".vanished").c_str());
                return found;
            }
            return 0;
        default: return 0;
    }
}

}  // namespace

const char *CallName(Call call) {
    switch (call) {
        case kOpenRead: return "openRead";
        case kOpenReadWrite: return "openReadWrite";
        case kCreate: return "create";
        case kClose: return "close";
        case kRead: return "read";
        case kWrite: return "write";
        case kSeek: return "seek";
        case kCommit: return "commit";
        case kExists: return "exists";
        case kCreateNew: return "createNew";
        case kRename: return "rename";
        case kRemove: return "remove";
        case kOpenLocked: return "openLocked";
        case kOpenAppend: return "openAppend";
        case kMakeDir: return "makeDir";
        case kOpenLock: return "openLock";
        case kOpenFile: return "openFile";
        case kLink: return "link";
        case kCopyAccess: return "copyAccess";
        case kSyncFolder: return "syncFolder";
        default: return "?";
    }
}

const char *FaultName(Fault fault) {
    switch (fault) {
        case kFail: return "fail";
        case kShort: return "short";
        case kVanish: return "vanish";
        case kDie: return "die";
    }
    return "?";
}

Injector::Injector(Plan plan) {
    if (g_installed) throw std::logic_error("one fault injector at a time");
    g_installed = true;
    // Saved before the table is replaced, or the wrappers would call themselves without end. The
    // throw above comes before any change, so it leaves the installed injector working.
    g_lower = QkSys;
    g_plan = plan;
    g_count = 0;
    g_log.clear();
    g_fired = false;
    // By position, in the order of the fields of QkSysCalls. Many entries have the same signature,
    // so two of them swapped would still compile.
    QkSys = {OpenRead,  OpenReadWrite, Create, Close,  Read,       Write,      Seek,   Commit,
             Exists,    CreateNew,     Rename, Remove, OpenLocked, OpenAppend, MakeDir,
             OpenLock,  OpenFile,      Link,   CopyAccess, SyncFolder};
}

Injector::~Injector() {
    QkSys = g_lower;
    g_installed = false;
}

int Injector::counted() const { return g_count; }
const std::vector<Call> &Injector::log() const { return g_log; }
bool Injector::fired() const { return g_fired; }
Call Injector::firedCall() const { return g_firedCall; }

namespace {

std::FILE *StreamOf(int fd) { return fd == 2 ? stderr : stdout; }

}  // namespace

DescriptorCapture::DescriptorCapture(int fd) : fd_(fd) {
    static unsigned counter = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("qkfault-fd" + std::to_string(fd) + "-" + std::to_string(static_cast<long>(getpid())) + "-" +
              std::to_string(counter++)))
                .string();
    // Text still buffered belongs to the time before the capture and has to go to the real stream.
    std::fflush(StreamOf(fd_));
    saved_ = dup(fd_);
    // Text mode, as the console has: line ends come out as the platform
    // writes them.
    std::FILE *f = std::fopen(path_.c_str(), "w");
    if (saved_ < 0 || !f) throw std::runtime_error("cannot capture a standard stream");
    dup2(fileno(f), fd_);
    std::fclose(f);
}

DescriptorCapture::~DescriptorCapture() { stop(); }

std::string DescriptorCapture::stop() {
    // saved_ below 0 marks a finished capture, so the destructor after stop(), or a second stop(),
    // changes nothing and returns no text.
    if (saved_ < 0) return std::string();
    // Flushed before the descriptor is switched back, or the end of the captured text would come
    // out on the real stream.
    std::fflush(StreamOf(fd_));
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::string text;
    if (std::FILE *f = std::fopen(path_.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    std::remove(path_.c_str());
    return text;
}

}  // namespace qkfault
