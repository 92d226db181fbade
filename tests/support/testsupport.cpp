// SPDX-License-Identifier: MIT
#include "testsupport.h"

#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef QK_BIN_DIR
// Supplies the tests with scratch directories, byte strings built field by field, whole-file reads
// and writes, and runs of the build's programs. A run goes through Captured, which hands the
// platform layer two file names in a TempDir, then reads both files into a RunResult before the
// directory is removed. Captured text keeps the platform's line ends, so a test converts its
// expectation with NativeText or the output with PortableText. SimulateNetwork combines the run
// and file helpers to lay out a set of recordings.
#define QK_BIN_DIR "."
#endif

namespace fs = std::filesystem;

namespace qktest {

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path();
    static unsigned counter = 0;
    std::random_device rd;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "qktest-%lu-%u-%d",
                      static_cast<unsigned long>(rd()), counter++, attempt);
        fs::path p = base / name;
        std::error_code ec;
        // False also when the name already exists, so a directory made by someone else is never
        // taken over; the next round draws a new random number and counter value.
        if (fs::create_directory(p, ec)) {
            path_ = p.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

// The old directory is saved before the change. The current directory belongs to the whole
// process, so these objects must end in reverse order of creation; declare one after the TempDir
// it enters, so that the directory is left before it is removed.
ScopedCwd::ScopedCwd(const std::string &dir) : old_(fs::current_path().string()) {
    fs::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    fs::current_path(old_, ec);
}

Bytes &Bytes::u8(uint8_t v) {
    data_.push_back(v);
    return *this;
}

Bytes &Bytes::u16(uint16_t v) {
    data_.push_back(static_cast<uint8_t>(v & 0xFF));
    data_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

Bytes &Bytes::u32(uint32_t v) {
    // Shifting makes the order independent of the host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Bytes &Bytes::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) data_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
}

// For example, "ab" at width 4 gives 61 62 00 00; a text as long as width or longer gets no
// terminating zero.
Bytes &Bytes::text(const std::string &s, size_t width) {
    for (size_t i = 0; i < width; ++i)
        data_.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    return *this;
}

Bytes &Bytes::raw(const std::string &s) {
    data_.insert(data_.end(), s.begin(), s.end());
    return *this;
}

Bytes &Bytes::zeros(size_t n) {
    data_.insert(data_.end(), n, 0);
    return *this;
}

Bytes &Bytes::append(const Bytes &other) {
    data_.insert(data_.end(), other.data_.begin(), other.data_.end());
    return *this;
}

Bytes &Bytes::putU32At(size_t offset, uint32_t v) {
    // at() throws std::out_of_range instead of growing the data. With 6 bytes present and offset
    // 4, bytes 4 and 5 are already overwritten when the third write throws.
    for (int i = 0; i < 4; ++i) data_.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
}

Bytes &Bytes::putF64At(size_t offset, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) data_.at(offset + i) = static_cast<uint8_t>(bits >> (8 * i));
    return *this;
}

Bytes &Bytes::putTextAt(size_t offset, const std::string &s, size_t width) {
    for (size_t i = 0; i < width; ++i)
        data_.at(offset + i) = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
    return *this;
}

// A file that cannot be opened gives an empty string, just as an empty file does; FileExists tells
// them apart.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool FileExists(const std::string &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string ProgramPath(const std::string &program) {
    return platform::HostPath(QK_BIN_DIR) + "/" + platform::ExecutableName(program);
}

std::string HostPath(const std::string &path) { return platform::HostPath(path); }

std::string NativeText(const std::string &s) {
    std::string t;
    t.reserve(s.size());
    for (char c : s) {
        if (c == '\n')
            t += platform::kTextNewline;
        else
            t += c;
    }
    return t;
}

std::string PortableText(const std::string &s) {
    const std::string nl = platform::kTextNewline;
    if (nl == "\n") return s;
    std::string t;
    t.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // Near the end compare sees fewer characters than nl holds and does not match, so a final
        // lone "\r" is copied as it stands.
        if (s.compare(i, nl.size(), nl) == 0) {
            t += '\n';
            i += nl.size();
        } else {
            t += s[i++];
        }
    }
    return t;
}

namespace {

// A run with its output captured in files: run(outPath, errPath) gives the
// exit code.
template <typename Run>
RunResult Captured(Run run) {
    // Must outlive both reads below; its destructor deletes the captured files.
    TempDir capture;
    RunResult r;
    r.exitCode = run(capture.file("out"), capture.file("err"));
    r.out = ReadFile(capture.file("out"));
    r.err = ReadFile(capture.file("err"));
    return r;
}

}  // namespace

RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &dir) {
    return Captured([&](const std::string &out, const std::string &err) {
        return platform::RunCaptured(ProgramPath(program), args, dir, out, err);
    });
}

RunResult RunInterrupted(const std::string &program, const std::vector<std::string> &args,
                         const std::string &dir, const std::string &waitFor,
                         platform::Interrupt how, bool *delivered) {
    return Captured([&](const std::string &out, const std::string &err) {
        return platform::RunInterrupted(ProgramPath(program), args, dir, out, err, waitFor, how,
                                        delivered);
    });
}

std::vector<TruthRow> ReadTruth(const std::string &path, const std::string &kind) {
    std::vector<TruthRow> rows;
    std::istringstream in(PortableText(ReadFile(path)));
    std::string line;
    const std::string prefix = kind + ",";
    while (std::getline(in, line)) {
        // The comma in the prefix stops a kind from matching a longer one that starts alike, and
        // the header line is skipped because its first field is "kind".
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::istringstream fields(line.substr(prefix.size()));
        TruthRow row;
        std::string sample, utc;
        std::getline(fields, row.id, ',');
        std::getline(fields, sample, ',');
        std::getline(fields, utc, ',');
        // An empty or non-numeric field makes the conversion throw, so a malformed row ends the
        // test instead of giving zeros.
        row.sample = std::stoll(sample);
        row.utc = std::stod(utc);
        rows.push_back(row);
    }
    return rows;
}

std::string TakeStream(std::FILE *stream) {
    std::string out;
    // A stream open for update needs a flush or a reposition between writing and reading. The
    // caller must not use the stream after this call, which closes it.
    std::fflush(stream);
    std::rewind(stream);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) out.append(buffer, n);
    std::fclose(stream);
    return out;
}

unsigned NmeaChecksum(const std::string &body) {
    unsigned sum = 0;
    // The cast prevents sign extension: a negative char would otherwise set bits above the low
    // byte and break the two-digit form.
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    return sum;
}

// Body "AB" gives 0x41 ^ 0x42 = 0x03, hence "$AB*03" and CR LF. The tail takes six bytes with its
// terminating zero.
std::string NmeaSentence(const std::string &body) {
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", NmeaChecksum(body));
    return "$" + body + tail;
}

bool SimulateNetwork(const std::string &dir) {
    for (int k = 1; k <= 5; ++k) {
        const std::string folder = "st" + std::to_string(k);
        std::filesystem::create_directory(dir + "/" + folder);
        // The folder is given relative to dir because datsim runs there. Station 2, for example,
        // gets the position "47.2,11.2,200".
        std::vector<std::string> args = {"--files", "2", "--out", folder};
        if (k == 3) args.push_back("--no-mark");
        else args.insert(args.end(), {"--position", "47." + std::to_string(k) + ",11." + std::to_string(k) + "," +
                                                         std::to_string(k * 100)});
        if (RunProgram("datsim", args, dir).exitCode != 0) return false;
    }
    const std::string second = dir + "/st5/00000002.DAT";
    // ReadFile finishes before WriteFile truncates the same file, so the first 10000 bytes
    // survive.
    WriteFile(second, ReadFile(second).substr(0, 10000));
    return true;
}

}  // namespace qktest
