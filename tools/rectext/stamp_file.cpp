// SPDX-License-Identifier: MIT
// The time-stamp file of a run: opened locked under its fixed name, its
// lines written through the file layer's table with a writer of its own
// (so that every write reaches the table on every platform, as the fault
// sweeps need), then read back as a text stream from the same open file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gavrok_stamp.h"
#include "qkdat_sys.h"
#include "timepass.h"

namespace {

// "%s: cannot write NAME: reason" on standard error; false.
bool CannotWrite(const char *program, const char *name, int error) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, name, std::strerror(error ? error : EIO));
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

bool OpenWorkFile(WorkFile *file, const char *program, const char *name, const char *first, bool sequence,
                  int32_t number) {
    // A recording of the run under the work file's name (or one the name
    // leads to) is refused before the name is touched.
    char input[kMaxInputName + 1];
    std::snprintf(input, sizeof input, "%s", first);
    for (;;) {
        if (QkSysSameFile(input, name)) {
            std::fprintf(stderr, "%s: %s is the recording %s of this run; it is left as it is\n", program, name,
                         input);
            return false;
        }
        if (!sequence || !QkSysSameFile(input, input)) break;
        NextSequenceName(&number, input, sizeof input);
    }
    const int fd = QkSys.openLocked(name);
    if (fd == QkSysBusy) {
        std::fprintf(stderr, "%s: another run is using %s\n", program, name);
        return false;
    }
    if (fd < 0) {
        const int e = errno;
        std::printf("ERROR: Can not open temporary file %s\n", name);
        std::fprintf(stderr, "%s: cannot create %s: %s\n", program, name, std::strerror(e));
        return false;
    }
    file->fd = fd;
    QkTextWriterInit(&file->writer, fd);
    return true;
}

bool FinishWorkFile(WorkFile *file, const char *program, const char *name) {
    if (QkTextWriterFlush(&file->writer) != 0) return CannotWrite(program, name, errno);
    file->stream = QkSys.seek(file->fd, 0, QkSeekSet) == 0 ? QkSysTextStream(file->fd, "r") : nullptr;
    if (!file->stream) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, name, std::strerror(errno));
        return false;
    }
    return true;
}

void CloseWorkFile(WorkFile *file) {
    if (file->stream)
        std::fclose(file->stream);
    else if (file->fd >= 0)
        QkSys.close(file->fd);
    file->stream = nullptr;
    file->fd = -1;
}
