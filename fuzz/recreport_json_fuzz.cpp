// SPDX-License-Identifier: MIT
// recreport's JSON figures and HTML page of an arbitrary recording.
//
// Input: a recording in its compact form.
//
// Properties: exit code 0 or 1; with 0 the JSON file is one JSON value
// by the strict grammar (no NaN, no Infinity, no raw control character,
// every escape whole, every byte of a string valid UTF-8) and nothing
// follows it; the page's figures ("var REPORT = ...;") are such a value
// too, with no "</" in them (nothing the recording holds can end the
// script), and the page ends whole; the recording is unchanged.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "program_run.h"
#include "report.h"

namespace {

// A strict JSON reader: Value parses one value at p and moves past it.
class Json {
  public:
    explicit Json(const std::string &text) : s_(text) {}
    bool Document() {
        Space();
        if (!Value(0)) return false;
        Space();
        return p_ == s_.size();
    }

  private:
    void Space() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
    }
    bool Eat(char c) {
        Space();
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool Literal(const char *word) {
        const std::string w = word;
        if (s_.compare(p_, w.size(), w) != 0) return false;
        p_ += w.size();
        return true;
    }
    bool Digits() {
        const size_t from = p_;
        while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
        return p_ > from;
    }
    bool Number() {
        if (p_ < s_.size() && s_[p_] == '-') ++p_;
        if (p_ < s_.size() && s_[p_] == '0') ++p_;
        else if (!Digits()) return false;
        if (p_ < s_.size() && s_[p_] == '.') {
            ++p_;
            if (!Digits()) return false;
        }
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            ++p_;
            if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
            if (!Digits()) return false;
        }
        return true;
    }
    bool String() {
        if (p_ >= s_.size() || s_[p_] != '"') return false;
        for (++p_; p_ < s_.size();) {
            const unsigned char c = static_cast<unsigned char>(s_[p_]);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++p_ >= s_.size()) return false;
                const char e = s_[p_++];
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i, ++p_)
                        if (p_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[p_]))) return false;
                } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                    return false;
                }
                continue;
            }
            int more = c < 0x80 ? 0 : c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : -1;
            if (more < 0) return false;
            for (++p_; more > 0; --more, ++p_)
                if (p_ >= s_.size() || (static_cast<unsigned char>(s_[p_]) & 0xc0) != 0x80) return false;
        }
        return false;
    }
    bool Value(int depth) {
        if (depth > 64) return false;
        Space();
        if (p_ >= s_.size()) return false;
        const char c = s_[p_];
        if (c == '{') {
            ++p_;
            if (Eat('}')) return true;
            do {
                Space();
                if (!String() || !Eat(':') || !Value(depth + 1)) return false;
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            ++p_;
            if (Eat(']')) return true;
            do {
                if (!Value(depth + 1)) return false;
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '"') return String();
        if (c == 't') return Literal("true");
        if (c == 'f') return Literal("false");
        if (c == 'n') return Literal("null");
        return Number();
    }

    const std::string &s_;
    size_t p_ = 0;
};

// The page's figures: one strict JSON value between "var REPORT = " and
// the ";" that ends its script, holding no "</"; the page ends whole.
void CheckPage(const std::string &page) {
    const std::string start = "\nvar REPORT = ", end = ";\n</script>";
    const size_t from = page.find(start);
    FUZZ_CHECK(from != std::string::npos, "%s", "the page has no figures");
    const size_t to = page.find(end, from);
    FUZZ_CHECK(to != std::string::npos, "%s", "the figures' script does not end");
    const std::string figures = page.substr(from + start.size(), to - from - start.size());
    FUZZ_CHECK(figures.find("</") == std::string::npos, "the figures hold \"</\": %.200s", figures.c_str());
    FUZZ_CHECK(Json(figures).Document(), "the page's figures do not load: %.200s", figures.c_str());
    const std::string tail = "</html>\n";
    FUZZ_CHECK(page.size() >= tail.size() && page.compare(page.size() - tail.size(), tail.size(), tail) == 0, "%s",
               "the page does not end whole");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::ClearScratchDirectory();
    const std::string recording = fuzz::RecordingFromCompact(in.rest());
    fuzz::WriteFile("00000001.DAT", recording);
    std::vector<std::string> args = {"recreport", "00000001.DAT", "--json", "r.json", "-o", "r.html"};
    std::vector<char *> argv = fuzz::Argv(args);
    const int code = RecreportMain(static_cast<int>(args.size()), argv.data());
    FUZZ_CHECK(code == 0 || code == 1, "exit code %d", code);
    FUZZ_CHECK(fuzz::ReadFile("00000001.DAT") == recording, "the recording changed");
    bool exists = false;
    const std::string json = fuzz::ReadFile("r.json", &exists);
    if (code == 0) FUZZ_CHECK(exists, "no JSON after exit 0");
    if (exists) FUZZ_CHECK(Json(json).Document(), "the JSON does not load: %.200s", json.c_str());
    const std::string page = fuzz::ReadFile("r.html", &exists);
    if (code == 0) FUZZ_CHECK(exists, "no page after exit 0");
    if (exists) CheckPage(page);
    return 0;
}
