/* SPDX-License-Identifier: MIT */
// Helpers shared by the tests: scratch directories, explicit little-endian
// byte builders, whole-file comparison and running a program of the build.
#ifndef QK_TESTS_SUPPORT_TESTSUPPORT_H
#define QK_TESTS_SUPPORT_TESTSUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

namespace qktest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Makes a directory the current one for the object's lifetime.
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::string &dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd &) = delete;
    ScopedCwd &operator=(const ScopedCwd &) = delete;

  private:
    std::string old_;
};

// Little-endian byte builder: every value is written byte by byte, never
// from a structure under test.
class Bytes {
  public:
    Bytes &u8(uint8_t v);
    Bytes &u16(uint16_t v);
    Bytes &i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    Bytes &u32(uint32_t v);
    Bytes &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes &f64(double v);
    // The text followed by zero bytes up to width (cut at width).
    Bytes &text(const std::string &s, size_t width);
    Bytes &raw(const std::string &s);
    Bytes &zeros(size_t n);
    Bytes &append(const Bytes &other);
    // Overwrites 4 bytes at an offset already written.
    Bytes &putU32At(size_t offset, uint32_t v);
    Bytes &putI32At(size_t offset, int32_t v) { return putU32At(offset, static_cast<uint32_t>(v)); }
    Bytes &putF64At(size_t offset, double v);
    // The text followed by zero bytes up to width, over bytes already written.
    Bytes &putTextAt(size_t offset, const std::string &s, size_t width);
    size_t size() const { return data_.size(); }
    const std::vector<uint8_t> &data() const { return data_; }
    std::string str() const { return std::string(data_.begin(), data_.end()); }

  private:
    std::vector<uint8_t> data_;
};

std::string ReadFile(const std::string &path);

// One row of a simulation's truth.csv ("kind,id,sample,utc").
struct TruthRow {
    std::string id;
    int64_t sample = 0;
    double utc = 0.0;
};

// The rows of one kind ("event": the marked points, "file": each file's
// first point) of the truth file at path, in file order.
std::vector<TruthRow> ReadTruth(const std::string &path, const std::string &kind);
void WriteFile(const std::string &path, const std::string &content);
bool FileExists(const std::string &path);

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a program of the build (bin directory) with the arguments in the
// directory dir, capturing its output in files; each argument reaches the
// program as it is given. Standard input is empty.
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &dir);

// Runs a program of the build as RunProgram does and interrupts it once the
// file waitFor exists (platform::RunInterrupted: *delivered is false when
// it ended before the interrupt).
RunResult RunInterrupted(const std::string &program, const std::vector<std::string> &args,
                         const std::string &dir, const std::string &waitFor,
                         platform::Interrupt how, bool *delivered);

// Path of a program of the build.
std::string ProgramPath(const std::string &program);

// A network of five simulated stations in the folders st1 to st5 of dir,
// two files each (datsim): st3 without a mark channel (no GPS), st5 with
// its second file cut inside a record; st1, st2, st4, st5 at 47.k degrees
// north, 11.k east, k00 metres (k the station's number). False when datsim
// failed.
bool SimulateNetwork(const std::string &dir);

// A path of the build machine (QK_SOURCE_DIR, QK_BIN_DIR) as the tests and
// programs of this build name it. Under Wine an absolute POSIX path lies on
// drive Z:, which must be named once a test leaves the build tree's drive.
std::string HostPath(const std::string &path);

// The bytes a text stream writes for s on this platform: on Windows every
// "\n" becomes "\r\n" (listings, time-stamp files, console output); elsewhere
// s itself. For expectations of text output written with plain "\n".
std::string NativeText(const std::string &s);

// The inverse of NativeText: the platform's line ends turned back into
// "\n", for tests that parse text output line by line. Whole outputs are
// better compared with NativeText, which also checks the line ends.
std::string PortableText(const std::string &s);

// Everything written to a stream (a temporary file a program routine wrote
// its console to), from its start; closes the stream.
std::string TakeStream(std::FILE *stream);

// The NMEA 0183 checksum of a sentence body: the exclusive-or of its
// characters (everything between "$" and "*").
unsigned NmeaChecksum(const std::string &body);

// A whole sentence as a receiver sends it: "$", the body, "*", the checksum
// in two upper-case hexadecimal digits, CR LF.
std::string NmeaSentence(const std::string &body);

}  // namespace qktest

#endif
