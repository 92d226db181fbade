/* SPDX-License-Identifier: MIT */
// Shared parts of the fuzz targets: a private scratch directory that every
// run starts empty in, the programs' main routines run in-process, input
// splitting, and the check that turns a broken property into a crash that
// libFuzzer reports (and keeps the input of).
#ifndef FUZZ_HARNESS_H
#define FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Makes a fresh directory under $TMPDIR (or /tmp) the current one for the
// whole process (removed when the process ends normally) and sends
// standard output to /dev/null. Called once, from LLVMFuzzerInitialize.
void EnterScratchDirectory();

// Removes every file of the scratch directory (the programs write fixed
// names there: outputs, "QKDAT.ERR", time-stamp files).
void ClearScratchDirectory();

// The names of the files in the scratch directory, sorted.
std::vector<std::string> ScratchFiles();

// Checks that the scratch directory holds no file but the allowed ones.
void CheckOnlyFiles(const std::vector<std::string> &allowed);

void WriteFile(const std::string &name, const std::string &content);
// The file's bytes; "" for a missing file, exists (optional) tells which.
std::string ReadFile(const std::string &name, bool *exists = nullptr);

// Reads an input from the front: bytes run out as zeros / empty strings.
class Input {
  public:
    Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    double f64();
    std::string take(size_t n);  // at most n bytes
    std::string rest();
    size_t left() const { return static_cast<size_t>(end_ - p_); }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// A recording from its compact fuzz form: the 1496 header bytes, then the
// records. The 2600 zero fill bytes go in between; a compact form shorter
// than the header is the file as it is.
std::string RecordingFromCompact(const std::string &compact);

// Runs rectext's (with the plain listing when asked) or stampfix's main
// routine with the arguments (the program name first) and returns its
// exit code.
int RunRectext(const std::vector<std::string> &args, bool plain = false);
int RunStampfix(const std::vector<std::string> &args);

// rawtext's main routine, its console into *console.
int RunRawtext(const std::vector<std::string> &args, std::string *console);

// Ends the process with the message when a property does not hold.
#define FUZZ_CHECK(cond, ...)                                   \
    do {                                                        \
        if (!(cond)) ::fuzz::Fail(__FILE__, __LINE__, #cond, __VA_ARGS__); \
    } while (0)

[[noreturn]] void Fail(const char *file, int line, const char *cond, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace fuzz

#endif
