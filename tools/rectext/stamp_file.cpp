// SPDX-License-Identifier: MIT
// The time-stamp file of a run: opened locked under its fixed name, its
// lines written through the file layer's table with a writer of its own
// (so that every write reaches the table on every platform, as the fault
// sweeps need), then read back as a text stream from the same open file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qkdat_sys.h"
#include "timepass.h"

namespace {

const char kHeaderLine[] = "Valid  PpsEvent      Sample    CountObc         CountAtPps      "
                           "CountAtDready   SecSince1970     Nsat Ysrc Hsrc\n";

uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }

// "%s: cannot write NAME: reason" on standard error; false.
bool CannotWrite(const char *program, const char *name, int error) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, name, std::strerror(error ? error : EIO));
    return false;
}

}  // namespace

// The fields as GavrokWriteTimeStamp prints them: every signed field passes
// through int32_t first, so that a long wider than 32 bits changes nothing.
std::string TimeStampLine(const TimeStamp &stamp, int header) {
    char line[512];
    const char *format = "0x%1X  %10ld  %10ld  %10ld  %08lX %08lX  %08lX %08lX  %18lf  %2d  %2d  %2d\n";
    const auto print = [&](char *to, size_t size) {
        return std::snprintf(to, size, format, static_cast<unsigned>(stamp.Valid),
                             static_cast<long>(static_cast<int32_t>(stamp.PpsEvent)), static_cast<long>(stamp.Sample),
                             static_cast<long>(stamp.CountObc), static_cast<unsigned long>(High(stamp.CountAtPps)),
                             static_cast<unsigned long>(Low(stamp.CountAtPps)),
                             static_cast<unsigned long>(High(stamp.CountAtDready)),
                             static_cast<unsigned long>(Low(stamp.CountAtDready)), stamp.SecSince1970,
                             static_cast<int>(stamp.Nsat), static_cast<int>(stamp.Ysrc), static_cast<int>(stamp.Hsrc));
    };
    std::string text = header ? kHeaderLine : "";
    const int n = print(line, sizeof line);
    if (n < 0) return text;
    if (static_cast<size_t>(n) < sizeof line) return text + line;
    // A time far outside any year prints some hundreds of digits.
    std::string longLine(static_cast<size_t>(n) + 1, '\0');
    print(&longLine[0], longLine.size());
    longLine.resize(static_cast<size_t>(n));
    return text + longLine;
}

void PutStamp(StampOutput *output, const TimeStamp &stamp) {
    const std::string line = TimeStampLine(stamp, output->headerFlag);
    QkTextWriterPut(output->writer, line.data(), line.size());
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
