// SPDX-License-Identifier: MIT
// Output files written under a temporary name and renamed when complete.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qkdat_sys.h"

namespace recexport {

// The file calls go through the recording file layer: one implementation
// per platform, and the same seam the tests fail calls through.
int OutCreateNew(const char *path) { return QkSys.createNew(path); }

int OutOpenAppend(const char *path) { return QkSys.openAppend(path); }

int OutMakeDirs(const char *path) { return QkSysMakeDirs(path); }

std::string OutLastError() { return std::strerror(errno); }

int OutStdout() { return QkSysBinaryStdout(); }

int OutOpenRead(const char *path) { return QkSys.openRead(path); }

int OutOpenFile(const char *path) { return QkSys.openFile(path); }

int64_t OutSeek(int fd, int64_t offset) { return QkSys.seek(fd, offset, QkSeekSet); }

long OutRead(int fd, void *buffer, size_t count) {
    for (;;) {
        const int32_t n = QkSys.read(fd, buffer, static_cast<uint32_t>(count < 0x40000000u ? count : 0x40000000u));
        if (n >= 0 || errno != EINTR) return n;
    }
}

int OutWriteAll(int fd, const void *buffer, size_t count) {
    const char *p = static_cast<const char *>(buffer);
    while (count > 0) {
        const uint32_t part = static_cast<uint32_t>(count < 0x40000000u ? count : 0x40000000u);
        const int32_t n = QkSys.write(fd, p, part);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

// A file system that cannot commit (EINVAL, EROFS) is no failure of ours.
int OutCommit(int fd) { return QkSys.commit(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : -1; }

int OutClose(int fd) { return QkSys.close(fd); }

int OutRename(const char *from, const char *to) { return QkSys.rename(from, to); }

int OutRemove(const char *path) { return QkSys.remove(path); }

int OutExists(const char *path) { return QkSys.exists(path); }

OutFile::OutFile(size_t bufferBytes, bool writeBehind) : buffer_(bufferBytes), writeBehind_(writeBehind) {
    if (writeBehind_) behind_.resize(bufferBytes);
}

OutFile::~OutFile() { Discard(); }

bool OutFile::Fail(const std::string &what, const std::string &reason) {
    error_ = (stdout_ ? std::string("standard output") : final_) + ": " + what + ": " + reason;
    return false;
}

bool OutFile::Drain() {
    if (!writing_.valid()) return true;
    const std::string reason = writing_.get();
    return reason.empty() || Fail("write failed", reason);
}

bool OutFile::Open(const std::string &finalName, bool keepContent, const Inspect &inspect) {
    final_ = finalName;
    used_ = 0;
    keep_ = keepContent;
    hadContent_ = appended_ = false;
    if (finalName == "-") {
        stdout_ = true;
        fd_ = OutStdout();
        open_ = true;
        return true;
    }
    // The temporary name: the final name with ".part", numbered when a
    // file of that name is already there (another run, or one that died).
    // Each is registered before it is made, so that an interrupt at any
    // moment removes it.
    for (int n = 0; n < 1000 && fd_ < 0; ++n) {
        temp_ = final_ + ".part" + (n ? std::to_string(n) : std::string());
        if (QkSysTempRegister(temp_.c_str()) != 0) {
            errno = ENAMETOOLONG;
            break;
        }
        fd_ = OutCreateNew(temp_.c_str());
        if (fd_ >= 0) break;
        const int e = errno;
        QkSysTempForget(temp_.c_str());
        errno = e;
        if (e != EEXIST) break;
    }
    if (fd_ < 0) {
        const std::string reason = OutLastError();
        temp_.clear();
        return Fail("cannot create a temporary file", reason);
    }
    open_ = true;
    if (keepContent) return KeepEarlier(inspect);
    return true;
}

// The final file's content goes first into the temporary file, checked
// (inspect) and with the file's access bits and group. Only a regular file
// is read: a link, device or FIFO under an archive's name is refused, never
// followed, copied or waited on.
bool OutFile::KeepEarlier(const Inspect &inspect) {
    const int in = OutOpenFile(final_.c_str());
    if (in < 0) {
        if (errno == ENOENT) return true;
        if (errno == ELOOP) return Fail("refused", "a symbolic link, not a file of its own");
        if (errno == ENODEV) return Fail("refused", "not a regular file (a device, FIFO, folder or socket)");
        return Fail("cannot read the existing file");
    }
    hadContent_ = true;
    std::vector<char> old;
    for (;;) {
        const long n = OutRead(in, buffer_.data(), buffer_.size());
        if (n < 0) {
            Fail("cannot read the existing file");
            OutClose(in);
            return false;
        }
        if (n == 0) break;
        old.insert(old.end(), buffer_.data(), buffer_.data() + n);
    }
    OutClose(in);
    std::string reason;
    if (inspect && !inspect(final_, old, &reason)) return Fail("refused", reason);
    if (QkSys.copyAccess(final_.c_str(), fd_) != 0) return Fail("cannot give the new file the old one's access");
    if (OutWriteAll(fd_, old.data(), old.size()) != 0) return Fail("write failed");
    return true;
}

bool OutFile::Flush() {
    if (!Drain()) return false;
    if (used_ == 0) return true;
    if (!writeBehind_) {
        if (OutWriteAll(fd_, buffer_.data(), used_) != 0) return Fail("write failed");
        used_ = 0;
        return true;
    }
    // The full buffer goes to the second thread; the other one fills.
    buffer_.swap(behind_);
    if (buffer_.size() < behind_.size()) buffer_.resize(behind_.size());
    const int fd = fd_;
    const char *data = behind_.data();
    const size_t bytes = used_;
    used_ = 0;
    writing_ = std::async(std::launch::async, [fd, data, bytes] {
        return OutWriteAll(fd, data, bytes) == 0 ? std::string() : OutLastError();
    });
    return true;
}

bool OutFile::Suspend() {
    if (stdout_ || fd_ < 0) return true;
    if (!Flush() || !Drain()) return false;
    const int fd = fd_;
    fd_ = -1;
    if (OutClose(fd) != 0) return Fail("write failed");
    return true;
}

bool OutFile::Resume() {
    if (fd_ >= 0 || stdout_) return true;
    fd_ = OutOpenAppend(temp_.c_str());
    if (fd_ < 0) return Fail("cannot reopen the temporary file");
    return true;
}

char *OutFile::MakeRoom(size_t need) {
    if (!Flush()) return nullptr;
    if (buffer_.size() < need) buffer_.resize(need);
    return buffer_.data() + used_;
}

bool OutFile::Write(const void *data, size_t count) {
    appended_ = true;
    char *room = Room(std::min(count, buffer_.size()));
    if (!room) return false;
    if (count > buffer_.size()) {
        if (!Flush() || !Drain()) return false;
        if (OutWriteAll(fd_, data, count) != 0) return Fail("write failed");
        return true;
    }
    std::memcpy(room, data, count);
    used_ += count;
    return true;
}

bool OutFile::Commit() { return Finish() && Publish(); }

bool OutFile::Finish() {
    if (!open_ || finished_) return true;
    if (!Resume() || !Flush() || !Drain()) return false;
    if (stdout_) {
        open_ = false;
        return true;
    }
    if (OutCommit(fd_) != 0) return Fail("write failed");
    const int fd = fd_;
    fd_ = -1;
    if (OutClose(fd) != 0) return Fail("write failed");
    finished_ = true;
    return true;
}

bool OutFile::Publish(bool keepEarlier, bool journaled) {
    if (!open_) return true;
    if (!finished_) return Finish() && Publish(keepEarlier, journaled);
    backup_.clear();
    if (keepEarlier && hadContent_) {
        backup_ = backupName();
        // A journaled backup outlives an interrupt: the next run puts it
        // back in place.
        if ((!journaled && QkSysTempRegister(backup_.c_str()) != 0) || QkSys.link(final_.c_str(), backup_.c_str()) != 0) {
            const std::string reason = OutLastError();
            QkSysTempForget(backup_.c_str());
            backup_.clear();
            return Fail("cannot keep the earlier file", reason);
        }
    }
    if (OutRename(temp_.c_str(), final_.c_str()) != 0) {
        const std::string reason = OutLastError();
        if (!backup_.empty()) {
            OutRemove(backup_.c_str());
            QkSysTempForget(backup_.c_str());
            backup_.clear();
        }
        return Fail("cannot rename the temporary file", reason);
    }
    QkSysTempForget(temp_.c_str());
    open_ = false;
    finished_ = false;
    temp_.clear();
    return true;
}

bool OutFile::Drop() {
    if (!open_) return true;
    if (!finished_ && !Finish()) return false;
    if (OutRemove(temp_.c_str()) != 0) return Fail("cannot remove the temporary file");
    QkSysTempForget(temp_.c_str());
    open_ = finished_ = false;
    temp_.clear();
    return true;
}

bool OutFile::Restore() {
    if (!backup_.empty()) {
        if (OutRename(backup_.c_str(), final_.c_str()) != 0) return Fail("cannot put the earlier file back");
        QkSysTempForget(backup_.c_str());
        backup_.clear();
        return true;
    }
    if (hadContent_) return Fail("cannot put the earlier file back", "no backup of it");
    if (OutRemove(final_.c_str()) != 0) return Fail("cannot remove the new file");
    return true;
}

bool OutFile::DropEarlier() {
    if (backup_.empty()) return true;
    // Once more after a failure: the files are all in place by now, and a
    // backup left over is the only harm.
    if (OutRemove(backup_.c_str()) != 0 && OutRemove(backup_.c_str()) != 0)
        return Fail("cannot remove the backup " + backup_);
    QkSysTempForget(backup_.c_str());
    backup_.clear();
    return true;
}

void OutFile::Discard() {
    if (writing_.valid()) writing_.wait();
    if (!open_) return;
    open_ = false;
    finished_ = false;
    used_ = 0;
    if (stdout_) return;
    if (fd_ >= 0) OutClose(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        OutRemove(temp_.c_str());
        QkSysTempForget(temp_.c_str());
    }
    temp_.clear();
}

OutFiles::OutFiles(size_t bufferBytes, bool keepContent, int maxOpen, OutFile::Inspect inspect)
    : bufferBytes_(bufferBytes), keepContent_(keepContent), maxOpen_(maxOpen), inspect_(std::move(inspect)) {}

OutFiles::~OutFiles() {
    DiscardAll();
    for (auto &entry : files_) delete entry.second;
    if (lock_ >= 0) OutClose(lock_);
}

bool OutFiles::Lock(const std::string &root, const char *lockName) {
    if (lock_ >= 0) return true;
    const std::string name = root + "/" + lockName;
    lock_ = QkSys.openLock(name.c_str());
    if (lock_ < 0) {
        error_ = name + ": cannot lock the archive: " + OutLastError();
        return false;
    }
    root_ = root;
    journal_ = root + "/.journal";
    return Recover();
}

namespace {

const char kJournalHead[] = "recexport journal 1";

// The whole of a small file read raw; false with errno.
bool ReadWhole(const std::string &name, std::string *text) {
    const int fd = OutOpenFile(name.c_str());
    if (fd < 0) return false;
    char block[4096];
    long n;
    while ((n = OutRead(fd, block, sizeof block)) > 0) text->append(block, static_cast<size_t>(n));
    const int e = errno;
    OutClose(fd);
    errno = e;
    return n == 0;
}

// The folder part of a file's name ("." for none).
std::string FolderOf(const std::string &name) {
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : name.substr(0, slash ? slash : 1);
}

}  // namespace

std::string OutFiles::Inside(const std::string &name) const {
    const std::string prefix = root_ + "/";
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : std::string();
}

bool OutFiles::WriteJournal(const std::vector<OutFile *> &changed) {
    std::string text = std::string(kJournalHead) + "\n";
    for (OutFile *f : changed) {
        const std::string names[3] = {Inside(f->name()), Inside(f->tempName()),
                                      keepContent_ ? Inside(f->backupName()) : std::string()};
        if (names[0].empty() || names[1].empty()) {
            error_ = f->name() + ": not inside the archive " + root_;
            return false;
        }
        text += "file\t" + names[0] + "\t" + names[1] + "\t" + names[2] + "\n";
    }
    // Written whole under a second name, then renamed: the journal a later
    // run finds is always complete.
    const std::string part = journal_ + ".part";
    OutRemove(part.c_str());  // left by a run that died writing it
    const int fd = QkSysTempRegister(part.c_str()) == 0 ? OutCreateNew(part.c_str()) : -1;
    bool ok = fd >= 0 && OutWriteAll(fd, text.data(), text.size()) == 0 && OutCommit(fd) == 0;
    std::string reason = OutLastError();
    if (fd >= 0 && OutClose(fd) != 0 && ok) {
        ok = false;
        reason = OutLastError();
    }
    if (ok && OutRename(part.c_str(), journal_.c_str()) != 0) {
        ok = false;
        reason = OutLastError();
    }
    if (!ok) OutRemove(part.c_str());
    QkSysTempForget(part.c_str());
    if (ok && QkSys.syncFolder(root_.c_str()) != 0) {
        reason = OutLastError();
        OutRemove(journal_.c_str());
        ok = false;
    }
    if (!ok) error_ = journal_ + ": cannot write the journal: " + reason;
    return ok;
}

bool OutFiles::MarkCommitted() {
    const int fd = OutOpenAppend(journal_.c_str());
    bool ok = fd >= 0 && OutWriteAll(fd, "commit\n", 7) == 0 && OutCommit(fd) == 0;
    if (fd >= 0 && OutClose(fd) != 0) ok = false;
    if (!ok) error_ = journal_ + ": cannot write the journal: " + OutLastError();
    return ok;
}

bool OutFiles::Recover() {
    recovered_.clear();
    const std::string part = journal_ + ".part";
    if (OutExists(part.c_str())) OutRemove(part.c_str());
    std::string text;
    if (!OutExists(journal_.c_str())) return true;
    if (!ReadWhole(journal_, &text)) {
        error_ = journal_ + ": cannot read the journal: " + OutLastError();
        return false;
    }
    // The lines: the head, a line per file, and "commit" once every file
    // was in place.
    std::vector<std::vector<std::string>> files;
    bool committed = false, head = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line cut short is no line
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!head) {
            head = line == kJournalHead;
            if (!head) break;
            continue;
        }
        if (line == "commit") {
            committed = true;
            continue;
        }
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        if (fields.size() != 4 || fields[0] != "file" || fields[1].empty() || fields[2].empty()) {
            head = false;
            break;
        }
        files.push_back(fields);
    }
    if (!head) {
        error_ = journal_ + ": not a journal this program reads; the archive is left as it is";
        return false;
    }
    std::string failed;
    auto full = [&](const std::string &name) { return root_ + "/" + name; };
    for (const std::vector<std::string> &f : files) {
        const std::string final = full(f[1]), temp = full(f[2]), backup = f[3].empty() ? "" : full(f[3]);
        if (!committed) {
            if (!backup.empty()) {
                // The earlier file back under its name (a backup still
                // naming the same file, taken just before the rename,
                // changes nothing).
                if (OutExists(backup.c_str()) && OutRename(backup.c_str(), final.c_str()) != 0)
                    failed += "; " + final + ": " + OutLastError();
            } else if (!OutExists(temp.c_str()) && OutExists(final.c_str()) && OutRemove(final.c_str()) != 0) {
                failed += "; " + final + ": " + OutLastError();  // a new file already in place
            }
        }
        if (!backup.empty() && OutExists(backup.c_str()) && OutRemove(backup.c_str()) != 0)
            failed += "; " + backup + ": " + OutLastError();
        if (OutExists(temp.c_str()) && OutRemove(temp.c_str()) != 0) failed += "; " + temp + ": " + OutLastError();
    }
    if (failed.empty() && (QkSys.syncFolder(root_.c_str()), OutRemove(journal_.c_str()) != 0))
        failed = "; " + journal_ + ": " + OutLastError();
    if (!failed.empty()) {
        error_ = journal_ + ": cannot end the change of a run that did not finish" + failed;
        return false;
    }
    recovered_ = committed ? "removed the backups a finished run left behind"
                           : "undid the change of a run that did not finish: " + std::to_string(files.size()) +
                                 (files.size() == 1 ? " day file is" : " day files are") + " as before it";
    return true;
}

OutFile *OutFiles::Get(const std::string &finalName) {
    OutFile *file;
    auto it = files_.find(finalName);
    if (it == files_.end()) {
        file = new OutFile(bufferBytes_);
        files_[finalName] = file;
        if (!file->Open(finalName, keepContent_, inspect_)) {
            error_ = file->error();
            return nullptr;
        }
    } else {
        file = it->second;
        auto at = std::find(open_.begin(), open_.end(), file);
        if (at != open_.end()) {
            open_.erase(at);
            open_.push_back(file);
            return file;
        }
        if (!file->Resume()) {
            error_ = file->error();
            return nullptr;
        }
    }
    open_.push_back(file);
    if (static_cast<int>(open_.size()) > maxOpen_) {
        OutFile *oldest = open_.front();
        open_.erase(open_.begin());
        if (!oldest->Suspend()) {
            error_ = oldest->error();
            return nullptr;
        }
    }
    return file;
}

bool OutFiles::CommitAll() {
    // Every file's data reaches the disk before the first is renamed, and
    // the files that received nothing new are left as they were. Then each
    // file is renamed into place, its earlier file kept under a second
    // name: a failing rename puts back every file renamed before it, so
    // that the run changes all of them or none. In a locked folder the
    // journal names them all first (see the class).
    std::vector<OutFile *> changed;
    for (auto &entry : files_) {
        OutFile *f = entry.second;
        if (!(f->unchanged() ? f->Drop() : f->Finish())) {
            error_ = f->error();
            return false;
        }
        if (!f->unchanged()) changed.push_back(f);
    }
    const bool journaled = lock_ >= 0 && !changed.empty();
    if (journaled && !WriteJournal(changed)) return false;
    std::vector<OutFile *> placed;
    auto undo = [&]() {
        bool undone = true;
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            if (!(*it)->Restore()) {
                error_ += "; " + (*it)->error();
                undone = false;
            }
        }
        // With every earlier file back the journal has done its work;
        // otherwise the next run ends the change.
        if (journaled && undone) OutRemove(journal_.c_str());
        return false;
    };
    for (OutFile *f : changed) {
        if (!f->Publish(keepContent_, journaled)) {
            error_ = f->error();
            return undo();
        }
        placed.push_back(f);
    }
    if (journaled) {
        // The renames reach the disk before the journal says they are done.
        std::vector<std::string> folders;
        for (OutFile *f : placed) folders.push_back(FolderOf(f->name()));
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        for (const std::string &folder : folders) {
            if (QkSys.syncFolder(folder.c_str()) != 0) {
                error_ = folder + ": cannot commit the renamed files: " + OutLastError();
                return undo();
            }
        }
        if (!MarkCommitted()) return undo();
    }
    bool dropped = true;
    for (OutFile *f : placed) {
        if (!f->DropEarlier()) {
            std::fprintf(stderr, "recexport: %s\n", f->error().c_str());
            dropped = false;
        }
    }
    // A backup left over stays named in the journal, for the next run to
    // remove; so does a journal that cannot be removed (twice tried).
    if (journaled && dropped && OutRemove(journal_.c_str()) != 0 && OutRemove(journal_.c_str()) != 0)
        std::fprintf(stderr, "recexport: %s: cannot remove the journal: %s\n", journal_.c_str(), OutLastError().c_str());
    open_.clear();
    return true;
}

void OutFiles::DiscardAll() {
    for (auto &entry : files_) entry.second->Discard();
    open_.clear();
}

}  // namespace recexport
