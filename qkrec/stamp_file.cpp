// SPDX-License-Identifier: MIT
// The time-stamp file of a run: opened locked under its fixed name, its
// lines written through the file layer's table with a writer of its own
// (so that every write reaches the table on every platform, as the fault
// sweeps need), then read back in blocks from the same open file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gavrok_stamp.h"
#include "qkdat_sys.h"
#include "qkrec_pass_internal.h"

namespace qkrec {

namespace {

// "%s: cannot write NAME: reason" as a notice; false.
bool CannotWrite(const Teller &tell, const char *program, const char *name, int error) {
    tell.Say(QkRecNotice, "%s: cannot write %s: %s\n", program, name, std::strerror(error ? error : EIO));
    return false;
}

}  // namespace

void PutStamp(StampOutput *output, const TimeStamp &stamp) {
    char line[GAVROK_TIME_STAMP_TEXT_BYTES];
    const int n = GavrokFormatTimeStamp(&stamp, output->headerFlag, line, sizeof line);
    if (n > 0) {
        const size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
        QkTextWriterPut(output->writer, line, length);
    }
    output->headerFlag = 0;
    ++output->stamps;
}

bool OpenWorkFile(WorkFile *file, const Teller &tell, const char *program, const char *name, const char *first,
                  bool sequence, int32_t number) {
    // A recording of the run under the work file's name (or one the name
    // leads to) is refused before the name is touched.
    char input[QKREC_MAX_INPUT_NAME + 1];
    std::snprintf(input, sizeof input, "%s", first);
    for (;;) {
        if (QkSysSameFile(input, name)) {
            tell.Say(QkRecNotice, "%s: %s is the recording %s of this run; it is left as it is\n", program, name,
                     input);
            return false;
        }
        if (!sequence || !QkSysSameFile(input, input)) break;
        QkRecNextSequenceName(&number, input, sizeof input);
    }
    const int fd = QkSys.openLocked(name);
    if (fd == QkSysBusy) {
        tell.Say(QkRecNotice, "%s: another run is using %s\n", program, name);
        return false;
    }
    if (fd < 0) {
        const int e = errno;
        tell.Say(QkRecConsole, "ERROR: Can not open temporary file %s\n", name);
        tell.Say(QkRecNotice, "%s: cannot create %s: %s\n", program, name, std::strerror(e));
        return false;
    }
    file->fd = fd;
    QkTextWriterInit(&file->writer, fd);
    return true;
}

bool FinishWorkFile(WorkFile *file, const Teller &tell, const char *program, const char *name) {
    if (QkTextWriterFlush(&file->writer) != 0) return CannotWrite(tell, program, name, errno);
    if (QkSys.seek(file->fd, 0, QkSeekSet) != 0) {
        tell.Say(QkRecNotice, "%s: cannot read %s: %s\n", program, name, std::strerror(errno));
        return false;
    }
    file->reading = true;
    file->ended = false;
    file->at = file->filled = 0;
    return true;
}

// The lines come out of the block, each found with one search for its line
// feed. A read that fails ends the line; one that finds the end ends every
// later line too.
bool ReadWorkLine(WorkFile *file, char *line, size_t size) {
    // On Windows a line ends in "\r\n": a carriage return right before the
    // line feed is no part of the line (any other one is).
    const bool crlf = QkSysTextNewline[0] == '\r';
    size_t length = 0;
    bool any = false;
    bool crKept = false;  // the last character read was a carriage return, kept in line
    for (;;) {
        if (file->at == file->filled) {
            if (file->ended || !file->reading) break;
            const int32_t n = QkSys.read(file->fd, file->block, static_cast<uint32_t>(sizeof file->block));
            if (n <= 0) {
                if (n == 0) file->ended = true;
                break;
            }
            file->at = 0;
            file->filled = static_cast<size_t>(n);
        }
        any = true;
        const char *start = file->block + file->at;
        const size_t left = file->filled - file->at;
        const char *feed = static_cast<const char *>(std::memchr(start, '\n', left));
        const size_t run = feed ? static_cast<size_t>(feed - start) : left;
        const size_t room = size > length + 1 ? size - 1 - length : 0;
        const size_t kept = run < room ? run : room;
        std::memcpy(line + length, start, kept);
        length += kept;
        if (run > 0) crKept = kept == run && start[run - 1] == '\r';
        file->at += run;
        if (feed) {
            ++file->at;
            if (crlf && crKept) --length;
            break;
        }
    }
    if (size > 0) line[length] = '\0';
    return any;
}

void SkipWorkLine(WorkFile *file) {
    char none[1];
    ReadWorkLine(file, none, sizeof none);
}

void CloseWorkFile(WorkFile *file) {
    if (file->fd >= 0) QkSys.close(file->fd);
    file->fd = -1;
    file->reading = false;
}

}  // namespace qkrec
