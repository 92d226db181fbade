/* SPDX-License-Identifier: MIT */
// Output files that appear whole or not at all. A file is written under a
// temporary name beside its final one (created exclusively, so two runs
// never share one) and renamed over the final name when it is complete; a
// run that fails removes it. Standard output ("-") is written directly.
//
// Every file call goes through the recording file layer (QkSys in
// qkdat_sys.h), one implementation per platform and the seam tests fail
// calls through; each temporary name is registered there while it exists,
// so that an interrupt removes it.
#ifndef TOOLS_RECEXPORT_OUTPUT_H
#define TOOLS_RECEXPORT_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace recexport {

// ---- File calls over the file layer ------------------------------------

// Creates a new file for writing; fails when the name exists. A descriptor
// or -1.
int OutCreateNew(const char *path);
// Opens an existing file for appending; a descriptor or -1.
int OutOpenAppend(const char *path);
// Opens an existing file for reading; a descriptor or -1.
int OutOpenRead(const char *path);
// Reads up to count bytes: the number read, 0 at the end, -1 on error.
long OutRead(int fd, void *buffer, size_t count);
// Writes all count bytes; 0 or -1.
int OutWriteAll(int fd, const void *buffer, size_t count);
// Commits the written data to the disk (not for standard output); 0 or -1.
int OutCommit(int fd);
// Closes a descriptor; 0 or -1.
int OutClose(int fd);
// Gives the file at from the name to, replacing a file of that name; 0 or -1.
int OutRename(const char *from, const char *to);
// Removes a file; 0 or -1.
int OutRemove(const char *path);
// 1 when a file or folder of that name exists.
int OutExists(const char *path);
// Opens an existing regular file for reading, never through a link nor a
// device or FIFO; a descriptor, or -1 (ENOENT when there is none).
int OutOpenFile(const char *path);
// Moves the position of a file open for reading; the new position or -1.
int64_t OutSeek(int fd, int64_t offset);
// Makes a folder and the missing folders above it; 0 or -1.
int OutMakeDirs(const char *path);
// The reason of the latest failure of a call above, as text.
std::string OutLastError();
// The descriptor of standard output, set to binary mode where that matters.
int OutStdout();

// ---- Files ------------------------------------------------------------

// One output file, buffered. Open creates the temporary file (with copy,
// the final file's present content first); Commit writes the rest, commits
// and renames; Discard removes the temporary file. Errors leave a message
// naming the file and the reason in error(). With writeBehind, a full
// buffer is written by a second thread while the next one fills (a second
// buffer of the same size), so that formatting and the system's copy of
// the bytes overlap.
class OutFile {
  public:
    explicit OutFile(size_t bufferBytes = 1 << 20, bool writeBehind = false);
    ~OutFile();
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;

    // What a file with kept content checks in the content it keeps (the
    // whole of it, read once): true, or false with the reason.
    using Inspect = std::function<bool(const std::string &name, const std::vector<char> &old, std::string *reason)>;

    bool Open(const std::string &finalName, bool keepContent, const Inspect &inspect = nullptr);
    // Closes the temporary file to reopen it later (fewer open files).
    bool Suspend();
    bool Resume();
    bool Write(const void *data, size_t count);
    // The buffer's free part, to format into; Advance marks n bytes used.
    char *Room(size_t need) {
        return buffer_.size() - used_ >= need ? buffer_.data() + used_ : MakeRoom(need);
    }
    void Advance(size_t n) {
        used_ += n;
        appended_ = true;
    }
    bool Commit();  // Finish, then Publish
    // Writes the rest, commits it to the disk and closes the temporary file.
    bool Finish();
    // Gives the finished temporary file its final name. With keepEarlier,
    // an earlier final file keeps a second name (its backup) until
    // DropEarlier, so that Restore can give it back. The backup is left to
    // an interrupt only when no journal names it (journaled).
    bool Publish(bool keepEarlier = false, bool journaled = false);
    // Whether the file kept an earlier content and received nothing more:
    // it need not replace the final file.
    bool unchanged() const { return keep_ && !appended_; }
    // Removes the temporary file of an unchanged file; false when that fails.
    bool Drop();
    // After Publish: puts the earlier file back, or removes a file that is
    // new; false when that fails.
    bool Restore();
    // Removes the earlier file's backup; false when that fails.
    bool DropEarlier();
    void Discard();
    const std::string &error() const { return error_; }
    const std::string &name() const { return final_; }
    const std::string &tempName() const { return temp_; }
    // The backup name Publish(true) gives an earlier final file; "" when
    // there was none.
    std::string backupName() const { return hadContent_ ? temp_ + ".old" : std::string(); }

  private:
    char *MakeRoom(size_t need);
    bool KeepEarlier(const Inspect &inspect);
    bool Flush();
    // Waits for the buffer being written behind; false when it failed.
    bool Drain();
    bool Fail(const std::string &what, const std::string &reason = OutLastError());

    std::vector<char> buffer_;
    size_t used_ = 0;
    bool writeBehind_;
    std::vector<char> behind_;            // the buffer the second thread writes
    std::future<std::string> writing_;    // its outcome: "" or the reason of a failure
    int fd_ = -1;
    bool stdout_ = false;
    bool open_ = false;
    bool finished_ = false;  // written, committed and closed; not yet renamed
    bool keep_ = false;        // the final file's earlier content comes first
    bool hadContent_ = false;  // there was an earlier final file
    bool appended_ = false;    // something written after the earlier content
    std::string final_, temp_, backup_, error_;
};

// The files of a run, by final name: each is opened on first use and kept
// (suspended when more than a few are open); CommitAll renames every one,
// DiscardAll removes them.
//
// A folder of shared files (an archive whose files runs add to) is locked
// for the run: Lock waits for the lock file in its root, so that runs into
// one archive follow one another, each reading the files as the one before
// left them. CommitAll then renames all or none: each earlier file keeps a
// second name until every file is in place, and a failing rename puts the
// earlier files back.
//
// So that a run killed while it renames (no handler runs) changes nothing
// either, the locked folder holds a journal while the renames go on:
// ".journal" in its root names every file of the run (final, temporary and
// backup names, relative to the root) and is on the disk before the first
// rename. A line "commit" is added once every file is in place; the
// journal is removed when the backups are. Lock finds a journal a run left
// behind and ends that run's change: without "commit" it puts every
// earlier file back and removes the new ones (the run did not finish);
// with it, it only removes what is left of the backups.
//
//   recexport journal 1
//   file<TAB>FINAL<TAB>TEMPORARY<TAB>BACKUP (empty: the file is new)
//   ...
//   commit
class OutFiles {
  public:
    explicit OutFiles(size_t bufferBytes, bool keepContent, int maxOpen, OutFile::Inspect inspect = nullptr);
    ~OutFiles();
    // Waits for the lock of the folder root (its file lockName); false
    // with error() when it cannot be taken.
    // It then ends the change of a run the journal shows did not end
    // (recovered() then says what was done).
    bool Lock(const std::string &root, const char *lockName);
    // What Lock did with a journal it found: "" when there was none.
    const std::string &recovered() const { return recovered_; }
    OutFile *Get(const std::string &finalName);
    bool CommitAll();
    void DiscardAll();
    const std::string &error() const { return error_; }

  private:
    size_t bufferBytes_;
    bool keepContent_;
    int maxOpen_;
    OutFile::Inspect inspect_;
    bool WriteJournal(const std::vector<OutFile *> &changed);
    bool MarkCommitted();
    bool Recover();
    std::string Inside(const std::string &name) const;

    int lock_ = -1;
    std::string root_, journal_, recovered_;
    std::map<std::string, OutFile *> files_;
    std::vector<OutFile *> open_;  // resumed files, most recent last
    std::string error_;
};

}  // namespace recexport

#endif
