// The table: a header row of column names, then one row per sample point:
// sample number, ISO 8601 UTC time, seconds since 1970, the chosen
// channels' values, the timing quality. Numbers are formatted here, into
// the output file's large buffer.
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "output.h"
#include "sink.h"

namespace recexport {

namespace {

// Longest row part of one value: "-2147483648,".
constexpr size_t kValueRoom = 12;

char *PutUnsigned(char *p, uint64_t v) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = digits[--n];
    return p;
}

char *PutSigned(char *p, int64_t v) {
    if (v < 0) {
        *p++ = '-';
        return PutUnsigned(p, static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
    }
    return PutUnsigned(p, static_cast<uint64_t>(v));
}

// A column name numpy and pandas take as it is: letters, digits and "_",
// not starting with a digit, not empty, not repeated.
std::string ColumnName(const std::string &name, int index, std::set<std::string> *taken) {
    std::string out;
    for (char c : name) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    while (!out.empty() && out.back() == '_') out.pop_back();
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "ch" + std::to_string(index) + (out.empty() ? "" : "_" + out);
    std::string unique = out;
    for (int n = 2; taken->count(unique); ++n) unique = out + "_" + std::to_string(n);
    taken->insert(unique);
    return unique;
}

class CsvSink : public Sink {
  public:
    explicit CsvSink(const Options &o) : options_(o), file_(1 << 20) {}

    bool Layout(const std::vector<ChannelInfo> &channels) override {
        channels_ = channels.size();
        if (!file_.Open(options_.output, false)) return Fail();
        std::set<std::string> taken = {"sample", "time", "seconds", "quality"};
        std::string header = "sample,time,seconds";
        for (const ChannelInfo &c : channels) header += "," + ColumnName(c.name, c.index, &taken);
        header += ",quality\n";
        return file_.Write(header.data(), header.size()) || Fail();
    }
    void NominalRate(double) override {}

    bool Point(uint32_t sample, const int32_t *values, const PointTime &time) override {
        char *p = file_.Room(80 + kValueRoom * channels_);
        if (!p) return Fail();
        char *const start = p;
        p = PutUnsigned(p, sample);
        *p++ = ',';
        p += FormatIsoTime(time.us, p);
        *p++ = ',';
        int64_t sec = time.us / 1000000, frac = time.us % 1000000;
        if (frac < 0) {
            frac += 1000000;
            --sec;
        }
        if (sec < 0 && frac) {  // -0.25 s: "-1" and 750000 written as "-0.250000"
            *p++ = '-';
            p = PutUnsigned(p, static_cast<uint64_t>(-(sec + 1)));
            frac = 1000000 - frac;
        } else {
            p = PutSigned(p, sec);
        }
        *p++ = '.';
        for (int64_t d = 100000; d; d /= 10) *p++ = static_cast<char>('0' + frac / d % 10);
        for (size_t c = 0; c < channels_; ++c) {
            *p++ = ',';
            p = PutSigned(p, values[c]);
        }
        *p++ = ',';
        p = PutUnsigned(p, static_cast<uint64_t>(time.quality));
        *p++ = '\n';
        file_.Advance(static_cast<size_t>(p - start));
        counts_.Add(time.quality);
        return true;
    }

    bool Break() override { return true; }
    bool Finish() override {
        return file_.Commit() || Fail();
    }
    void Abort() override { file_.Discard(); }
    const std::string &Error() const override { return error_; }
    void Summary(std::FILE *out) const override { counts_.Print(out, "sample points"); }

  private:
    bool Fail() {
        error_ = file_.error();
        return false;
    }

    const Options &options_;
    OutFile file_;
    size_t channels_ = 0;
    QualityCounts counts_;
    std::string error_;
};

}  // namespace

std::unique_ptr<Sink> MakeCsvSink(const Options &options) {
    return std::unique_ptr<Sink>(new CsvSink(options));
}

}  // namespace recexport
