// SPDX-License-Identifier: MIT
#include "harness.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

// Set once by EnterScratchDirectory; the exit handler removes this path and Fail prints it.
std::string g_scratch;

// Removes the scratch directory when the fuzzer ends normally; after a
// finding it stays for inspection.
void RemoveScratchDirectory() {
    ClearScratchDirectory();
    // The process must leave the directory by an absolute path first, and rmdir succeeds only on
    // an empty directory, hence the clearing before it.
    if (chdir("/") == 0) rmdir(g_scratch.c_str());
}

}  // namespace

void EnterScratchDirectory() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qkfuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()) || chdir(name.data()) != 0) {
        std::perror("fuzz: scratch directory");
        std::abort();
    }
    g_scratch = name.data();
    // Registered after g_scratch was constructed, so the handler runs before the string is
    // destroyed. abort runs no such handlers, which is what keeps the directory after a failed
    // check.
    std::atexit(RemoveScratchDirectory);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

std::vector<std::string> ScratchFiles() {
    DIR *dir = opendir(".");
    if (!dir) std::abort();
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void ClearScratchDirectory() {
    // ScratchFiles has read the whole list before the first unlink, so the directory does not
    // change while it is being read.
    for (const std::string &n : ScratchFiles()) unlink(n.c_str());
}

void CheckOnlyFiles(const std::vector<std::string> &allowed) {
    for (const std::string &n : ScratchFiles()) {
        // An allowed name may be absent; only extra names fail.
        FUZZ_CHECK(std::find(allowed.begin(), allowed.end(), n) != allowed.end(),
                   "the run left a file it had no business writing: %s", n.c_str());
    }
}

void WriteFile(const std::string &name, const std::string &content) {
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size())
        std::abort();
    std::fclose(f);
}

std::string ReadFile(const std::string &name, bool *exists) {
    std::FILE *f = std::fopen(name.c_str(), "rb");
    if (exists) *exists = f != nullptr;
    if (!f) return std::string();
    std::string s;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    std::fclose(f);
    return s;
}

uint8_t Input::u8() { return p_ < end_ ? *p_++ : 0; }

uint16_t Input::u16() {
    // Low byte first: 34 12 gives 0x1234. Reading in two statements fixes the order of the reads,
    // which a single expression would leave open.
    uint16_t v = u8();
    return static_cast<uint16_t>(v | (u8() << 8));
}

uint32_t Input::u32() {
    uint32_t v = u16();
    return v | (static_cast<uint32_t>(u16()) << 16);
}

double Input::f64() {
    // Any bit pattern can result, NaN and infinities included.
    uint64_t bits = u32();
    bits |= static_cast<uint64_t>(u32()) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string Input::take(size_t n) {
    if (n > left()) n = left();
    std::string s(reinterpret_cast<const char *>(p_), n);
    p_ += n;
    return s;
}

std::string Input::rest() { return take(left()); }

std::string RecordingFromCompact(const std::string &compact) {
    // 1496 + 2600 = 4096, the offset where the records begin: a compact form of 1500 bytes becomes
    // 4100, its last four at 4096.
    const size_t kHeader = 1496, kFill = 2600;
    if (compact.size() < kHeader) return compact;
    return compact.substr(0, kHeader) + std::string(kFill, '\0') + compact.substr(kHeader);
}

void Fail(const char *file, int line, const char *cond, const char *format, ...) {
    // Reports go to stderr because standard output was sent to /dev/null.
    std::fprintf(stderr, "\n%s:%d: property failed: %s\n  ", file, line, cond);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n  scratch directory: %s\n", g_scratch.c_str());
    std::abort();
}

}  // namespace fuzz
